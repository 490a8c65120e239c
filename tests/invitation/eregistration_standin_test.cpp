/*
 * Runs the built sim_eregistration program as a real child process and checks the record it
 * leaves: its arguments, pid and exit code. Start spawns it, Wait reaps it, and ereg::ReadRuns
 * parses the record file afterwards. Environment entries steer the child: the exit code it
 * returns, the file it records in and a FIFO that holds it. A last test checks the record's field
 * escaping with no process at all.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/eregistration/eregistration_record.h"
#include "tests/support/sandbox.h"

extern char** environ;

namespace inkpopup::testing {
namespace {

namespace ereg = sim::eregistration;

class ERegistrationStandInTest : public SandboxTest {
protected:
    // Starts the stand-in with argv (no shell) and extra environment entries.
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::string program = (BuildRoot() / "simulator" / "eregistration" / "sim_eregistration").string();
        std::vector<char*> argv{program.data()};
        // argv and envp take writable char pointers, so they point into these local copies, which
        // must stay unchanged and alive until posix_spawn returns.
        std::vector<std::string> argsCopy = args;
        for (auto& a : argsCopy) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        return pid;
    }
    int Wait(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        // A child ended by a signal gives -1, which no exit code (0 to 255) can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ERegistrationStandInTest, RecordsArgvAndExitCode) {
    pid_t pid = Start({"-D", "-S2", "-VKW3", "-R", "with space\tand tab\\"}, {"INKPOPUP_EREG_EXIT_CODE=7"});
    EXPECT_EQ(Wait(pid), 7);
    auto runs = ereg::ReadRuns(ereg::RecordFile());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].pid, pid);
    ASSERT_EQ(runs[0].argv.size(), 6u);
    // argv[0] is the program's path, so the five arguments passed are compared from the second
    // entry on.
    EXPECT_EQ(std::vector<std::string>(runs[0].argv.begin() + 1, runs[0].argv.end()),
              (std::vector<std::string>{"-D", "-S2", "-VKW3", "-R", "with space\tand tab\\"}));
    EXPECT_EQ(runs[0].exitCode, 7);
    EXPECT_EQ(ereg::RecordFile().parent_path(), sandbox_.root());
}

TEST_F(ERegistrationStandInTest, RecordFileFromEnvironmentAndDefaultExitCode) {
    std::string record = sandbox_.Path("elsewhere/runs.log").string();
    EXPECT_EQ(Wait(Start({}, {"INKPOPUP_EREG_RECORD=" + record})), 0);
    EXPECT_EQ(Wait(Start({"x"}, {"INKPOPUP_EREG_RECORD=" + record, "INKPOPUP_EREG_EXIT_CODE=nonsense"})), 0);
    auto runs = ereg::ReadRuns(record);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].argv.size(), 2u);
    // Both runs went to the file named in the environment, so the default one holds nothing.
    EXPECT_TRUE(ereg::ReadRuns(ereg::RecordFile()).empty());
}

TEST_F(ERegistrationStandInTest, HoldsUntilTheTestReleasesIt) {
    std::string fifo = sandbox_.Path("hold.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = Start({"-R"}, {"INKPOPUP_EREG_HOLD=" + fifo, "INKPOPUP_EREG_EXIT_CODE=3"});
    // Opening for writing waits for the program to open its end, after it recorded its start.
    int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    auto running = ereg::ReadRuns(ereg::RecordFile());
    ASSERT_EQ(running.size(), 1u);
    // The start is recorded before the hold and the exit code after it, so a held run has no code
    // yet.
    EXPECT_FALSE(running[0].exitCode);
    // Closing the only write end gives the child end of file, and it runs on to exit.
    close(writer);
    EXPECT_EQ(Wait(pid), 3);
    EXPECT_EQ(ereg::ReadRuns(ereg::RecordFile())[0].exitCode, 3);
}

TEST(ERegistrationRecord, EscapingRoundTrips) {
    for (std::string s : {"", "plain", "a\tb", "back\\slash", "line\nfeed\r", "\\t literal"})
        EXPECT_EQ(ereg::UnescapeField(ereg::EscapeField(s)), s);
}

}  // namespace
}  // namespace inkpopup::testing
