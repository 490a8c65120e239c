/*
 * Checks how command lines are split and joined by the Windows rules, then how processes are
 * started, watched and ended on top of that. The first tests are pure text work. The ProcessTest
 * ones start the helper program, which writes what it sees to a file, returns a given code, or
 * blocks on a fifo until the test lets go. Waiting on the fifo and on the process end keeps the
 * results independent of timing.
 */
#include "platform/kernel/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "helper_process.h"
#include "tests/support/sandbox.h"

namespace kernel = inkpopup::platform::kernel;
using inkpopup::testing::Fifo;
using inkpopup::testing::ReadFile;
using inkpopup::testing::StartHelper;
using inkpopup::text::FromUtf8;

namespace {

using Args = std::vector<std::u16string>;

// Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
// quote a plain character. Three and a quote thus give a backslash and a quote, while four and a
// quote give two backslashes and open a quoted part. Elsewhere they stand for themselves, as in
// the argument with three before a "b".
TEST(SplitCommandLine, FollowsTheWindowsRules) {
    // Two quotes in a row inside a quoted part give one quote and end that part. In a"b"" c d the
    // argument is therefore ab" and the blank after it separates again. The program name follows
    // simpler rules and ends at its closing quote, so "a b"c splits into two.
    struct Case {
        std::u16string line;
        Args args;
    } cases[] = {
        {u"", {}},
        {u"  \t ", {}},
        {u"prog", {u"prog"}},
        {u"\"abc\" d e", {u"abc", u"d", u"e"}},
        {u"prog a\\\\\\b d\"e f\"g h", {u"prog", u"a\\\\\\b", u"de fg", u"h"}},
        {u"prog a\\\\\\\"b c d", {u"prog", u"a\\\"b", u"c", u"d"}},
        {u"prog a\\\\\\\\\"b c\" d e", {u"prog", u"a\\\\b c", u"d", u"e"}},
        {u"prog a\"b\"\" c d", {u"prog", u"ab\"", u"c", u"d"}},
        {u"prog \"a \"\"\"b c\"", {u"prog", u"a \"b c"}},
        {u"prog \"\" x", {u"prog", u"", u"x"}},
        {u"prog\targ1 \t arg2", {u"prog", u"arg1", u"arg2"}},
        // The program keeps its backslashes, even before a quote.
        {u"C:\\Tools\\reg.exe -D", {u"C:\\Tools\\reg.exe", u"-D"}},
        {u"\"C:\\Program Files\\Vornak\\reg.exe\" -D -S2 -VKW3 -R",
         {u"C:\\Program Files\\Vornak\\reg.exe", u"-D", u"-S2", u"-VKW3", u"-R"}},
        {u"\"a b\"c d", {u"a b", u"c", u"d"}},
        {u"prog \"unterminated arg", {u"prog", u"unterminated arg"}},
        {u"prog trailing\\", {u"prog", u"trailing\\"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kernel::SplitCommandLine(c.line), c.args) << inkpopup::text::ToUtf8(c.line);
    }
}

TEST(JoinCommandLine, IsSplitBackIntoTheSameArguments) {
    // The awkward cases are an empty argument, which needs quotes to survive, and one with a blank
    // and a final backslash, which must be doubled or it would escape the closing quote.
    const Args args = {u"/opt/my tools/prog", u"plain", u"", u"two words", u"quote\"inside", u"back\\slash",
                       u"ends with\\", u"\\\\\"", u"tab\there", u"\u05e9\u05dc\u05d5\u05dd"};
    EXPECT_EQ(kernel::SplitCommandLine(kernel::JoinCommandLine(args)), args);
}

// Lines made of the characters that matter to the rules: whatever the split gives, joining
// and splitting again gives the same (a program name holding a quote cannot be written).
TEST(SplitCommandLine, JoiningWhatItSplitGivesTheSameArguments) {
    const char16_t alphabet[] = {u'a', u'b', u' ', u'\t', u'"', u'\\'};
    // A fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<size_t> length(0, 16);
    for (int round = 0; round < 5000; ++round) {
        std::u16string line;
        for (size_t i = length(random); i > 0; --i) {
            line += alphabet[pick(random)];
        }
        const Args args = kernel::SplitCommandLine(line);
        // An empty list is not skipped: joined and split again, it must still be empty.
        if (!args.empty() && args[0].find(u'"') != std::u16string::npos) {
            continue;
        }
        EXPECT_EQ(kernel::SplitCommandLine(kernel::JoinCommandLine(args)), args) << inkpopup::text::ToUtf8(line);
    }
}

class ProcessTest : public inkpopup::testing::SandboxTest {};

TEST_F(ProcessTest, ReportsStillActiveWhileRunningThenTheExitCode) {
    Fifo go(sandbox_.Path("go"));
    auto process = StartHelper({"block", go.path()});
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(process->IsRunning());
    EXPECT_EQ(process->ExitCode(), kernel::STILL_ACTIVE);
    // The helper is blocked on the fifo, so this wait runs out however fast or slow the machine
    // is.
    EXPECT_EQ(process->Wait(20), kernel::WAIT_TIMEOUT);
    // The helper reads the end of the file and returns 0. It may even open the fifo after this
    // point, since it does so without blocking.
    go.Release();
    EXPECT_EQ(process->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_FALSE(process->IsRunning());
    EXPECT_EQ(process->ExitCode(), 0u);

    auto failing = StartHelper({"exit", "7"});
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(failing->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(failing->ExitCode(), 7u);
}

TEST_F(ProcessTest, ArgumentsArriveExactlyWithoutAnyShell) {
    const auto out = sandbox_.Path("args.txt");
    const std::u16string line = u"\"" + FromUtf8(KERNEL_HELPER) + u"\" args \"" + FromUtf8(out.string()) +
                                u"\" \"$HOME; rm -rf x\" * `id` \"say \\\"hi\\\"\" C:\\dir\\ \"a b\"";
    auto process = kernel::Process::Start(line);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(process->ExitCode(), 0u);
    EXPECT_EQ(ReadFile(out), "$HOME; rm -rf x\n*\n`id`\nsay \"hi\"\nC:\\dir\\\na b\n");
}

TEST_F(ProcessTest, AProgramThatCannotStartGivesNoProcess) {
    // Four failures: a missing file, a data file, a line of blanks, and a name found nowhere in
    // the path. Each must show at the start as null, not later as the exit code of a child that
    // could not run its program.
    std::string error;
    EXPECT_EQ(kernel::Process::Start(FromUtf8(sandbox_.Path("missing").string()), {}, &error), nullptr);
    EXPECT_NE(error, "");
    const auto notExecutable = sandbox_.WriteFile("data.txt", "text");
    EXPECT_EQ(kernel::Process::Start(FromUtf8(notExecutable.string())), nullptr);
    EXPECT_EQ(kernel::Process::Start(u"   "), nullptr);
    EXPECT_EQ(kernel::Process::Start(u"inkpopup-no-such-program-anywhere"), nullptr);
}

TEST_F(ProcessTest, ABareProgramNameIsFoundInPath) {
    const auto out = sandbox_.Path("where.txt");
    // After "-c" and the script, sh takes the next argument as $0. The output path thus reaches
    // the script without being quoted into its text.
    auto process = kernel::Process::Start(Args{u"sh", u"-c", u"echo found > \"$0\"", FromUtf8(out.string())});
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(ReadFile(out), "found\n");
}

TEST_F(ProcessTest, StartsInTheGivenWorkingFolder) {
    const auto folder = sandbox_.Path("work/here");
    std::filesystem::create_directories(folder);
    const auto out = sandbox_.Path("pwd.txt");
    kernel::StartOptions options;
    options.workingFolder = folder;
    auto process = kernel::Process::Start(Args{FromUtf8(KERNEL_HELPER), u"pwd", FromUtf8(out.string())}, options);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    // getcwd gives the path with symbolic links resolved, so both sides are made canonical before
    // they are compared.
    EXPECT_EQ(std::filesystem::canonical(ReadFile(out)), std::filesystem::canonical(folder));
}

TEST_F(ProcessTest, TheChildInheritsOnlyTheStandardDescriptors) {
    // It stays open across the start, so a plain fork and exec would hand it to the child.
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    const auto out = sandbox_.Path("fds.txt");
    auto process = StartHelper({"fds", out.string()});
    ::close(leaked);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    std::istringstream list(ReadFile(out));
    std::vector<int> inherited;
    for (std::string fd; std::getline(list, fd);) {
        inherited.push_back(std::stoi(fd));
    }
    // Without this check an empty list would pass, as the loop below would have nothing to test.
    // The helper leaves out the descriptor it uses for the listing itself.
    EXPECT_FALSE(inherited.empty()) << "the helper listed nothing";
    for (int fd : inherited) {
        EXPECT_LT(fd, 3) << "descriptor " << fd << " crossed over";
    }
}

TEST_F(ProcessTest, ASignalEndsTheProcessWith128PlusItsNumber) {
    Fifo go(sandbox_.Path("go"));
    auto process = StartHelper({"block", go.path()});
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(::kill(static_cast<pid_t>(process->id()), SIGTERM), 0);
    ASSERT_EQ(process->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    // SIGTERM is 15, so the code is 143, the same convention shells use.
    EXPECT_EQ(process->ExitCode(), 128u + SIGTERM);
}

TEST_F(ProcessTest, OpenByIdTellsWhetherAnotherProcessStillRuns) {
    auto self = kernel::Process::Open(kernel::CurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->IsRunning());
    EXPECT_EQ(self->ExitCode(), kernel::STILL_ACTIVE);

    Fifo go(sandbox_.Path("go"));
    auto child = StartHelper({"block", go.path()});
    ASSERT_NE(child, nullptr);
    // A second, independent handle made from the id alone. It can wait for the end of the process,
    // but the exit code is known only to the handle that started it, so this one gives no value.
    auto observer = kernel::Process::Open(child->id());
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(observer->id(), child->id());
    EXPECT_EQ(observer->ExitCode(), kernel::STILL_ACTIVE);
    go.Release();
    EXPECT_EQ(observer->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_FALSE(observer->IsRunning());
    EXPECT_EQ(observer->ExitCode(), std::nullopt) << "not our child: its status is unknown";

    // Once reaped, the id names no process any more.
    ASSERT_EQ(child->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    // The id is copied first, since the handle it comes from is destroyed on the next line.
    const kernel::DWORD id = child->id();
    child.reset();
    EXPECT_EQ(kernel::Process::Open(id), nullptr);
    EXPECT_EQ(kernel::Process::Open(0), nullptr);
}

}  // namespace
