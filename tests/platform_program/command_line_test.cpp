// The programs' shared command line: what --help, --version, usage errors and failures
// print, where, and with which exit status; the program's work runs only on good input.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/program/command_line.h"

namespace inkpopup::testing {
namespace {

using program::CommandLine;

// What the work of the example program does once its arguments are good.
enum class Work { Succeed, ReturnSeven, UsageMistake, Fail };

// The status starts at -1, which no test expects, so a status that was never set cannot pass as a
// result.
struct Outcome {
    int status = -1;
    bool worked = false;
    std::string out, err;
};

// "example [--port N] [--name NAME]" with one command "greet NAME [--loud]".
Outcome RunExample(std::vector<std::string> args, Work work = Work::Succeed) {
    // A new command line is built for each call, so nothing parsed in one case reaches the next.
    // The variables below are bound to the options and must live until Run has returned.
    CommandLine line("example", "An example program.");
    int port = 0;
    std::string name, greeted;
    line.app().add_option("--port", port, "Port")->type_name("N");
    line.app().add_option("--name", name, "Name")->type_name("NAME");
    // The command is optional: without one the work still runs, as the failure test does with
    // --port alone.
    CLI::App* greet = line.AddCommand("greet", "Greets someone");
    bool loud = false;
    greet->add_flag("--loud", loud, "Loudly");
    greet->add_option("WHO", greeted, "Who is greeted")->required();

    // The program name has to go in before the pointers are collected, because an insert may move
    // the strings and leave earlier pointers dangling.
    args.insert(args.begin(), "example");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    Outcome outcome;
    // Run parses first and calls the lambda only if that succeeds. The lambda's return value
    // becomes the exit status, and the two exception types become the usage and failure statuses.
    // Passing string streams lets the tests see which stream each text went to.
    outcome.status = line.Run(static_cast<int>(argv.size()), argv.data(), [&] {
        // Set before the switch so that work which throws still counts as having run.
        outcome.worked = true;
        switch (work) {
        case Work::ReturnSeven: return 7;
        case Work::UsageMistake: throw program::UsageError("--port and --name exclude each other");
        case Work::Fail: throw program::Failure("cannot open port " + std::to_string(port));
        case Work::Succeed: break;
        }
        return 0;
    }, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Asking for help or the version is a success: status 0, text on the output stream, nothing on the
// error stream. Help after a command describes that command, so "greet --help" shows WHO and
// --loud.
TEST(ProgramCommandLineTest, HelpAndVersionPrintOnStandardOutputAndDoNoWork) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    } cases[] = {
        {{"--help"}, {"An example program.", "usage: example [OPTIONS] [COMMAND]", "--port N", "Commands:", "greet"}},
        {{"-h"}, {"usage: example [OPTIONS] [COMMAND]"}},
        {{"greet", "--help"}, {"Greets someone", "usage: example greet [OPTIONS] WHO", "--loud"}},
        {{"--version"}, {std::string("example ") + INKPOPUP_TEST_PROJECT_VERSION + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Outcome outcome = RunExample(c.args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_FALSE(outcome.worked);
        EXPECT_EQ(outcome.err, "");
        // Each text may stand anywhere in the output, so the order and spacing of the help can
        // change without breaking the test.
        for (const std::string& text : c.shown) EXPECT_NE(outcome.out.find(text), std::string::npos) << outcome.out;
    }
    EXPECT_EQ(program::ProjectVersion(), INKPOPUP_TEST_PROJECT_VERSION);
}

// The usage line follows the command that was reached: a bad --port shows the program's own, while
// a missing WHO or an extra "Bob" shows that of greet. A UsageError thrown by the work after a
// good parse is reported in the same form.
TEST(ProgramCommandLineTest, UsageErrorsNameTheMistakeAndTheCommandsUsage) {
    struct Case {
        std::vector<std::string> args;
        Work work;
        const char* message;
        const char* usage;
    } cases[] = {
        {{"--bogus"}, Work::Succeed, "example: The following argument was not expected: --bogus\n",
         "usage: example [OPTIONS] [COMMAND]\nRun 'example --help' for more information.\n"},
        {{"--port"}, Work::Succeed, "example: --port: 1 required N missing\n", "usage: example [OPTIONS]"},
        {{"--port", "ten"}, Work::Succeed, "example: Could not convert: --port = ten\n", "usage: example [OPTIONS]"},
        {{"greet"}, Work::Succeed, "example: WHO is required\n",
         "usage: example greet [OPTIONS] WHO\nRun 'example greet --help' for more information.\n"},
        {{"greet", "Ann", "Bob"}, Work::Succeed, "example: The following argument was not expected: Bob\n",
         "usage: example greet [OPTIONS] WHO\n"},
        {{"greet", "Ann"}, Work::UsageMistake, "example: --port and --name exclude each other\n",
         "usage: example greet [OPTIONS] WHO\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome outcome = RunExample(c.args, c.work);
        EXPECT_EQ(outcome.status, program::kExitUsage);
        // Parse errors must stop before the work; only the case whose work itself raises the
        // mistake gets that far.
        EXPECT_EQ(outcome.worked, c.work == Work::UsageMistake);
        EXPECT_EQ(outcome.out, "");
        // rfind with position 0 can match only at the very start, so this checks that the error
        // text begins with the message.
        EXPECT_EQ(outcome.err.rfind(c.message, 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.usage), std::string::npos) << outcome.err;
    }
}

TEST(ProgramCommandLineTest, GoodArgumentsRunTheWorkAndItsAnswerIsTheExitStatus) {
    // Options of the program stand before the command and those of the command after it. The 7
    // returned by the work must come out unchanged.
    const Outcome seven = RunExample({"--port", "80", "--port", "8080", "greet", "--loud", "Ann"}, Work::ReturnSeven);
    EXPECT_TRUE(seven.worked);
    EXPECT_EQ(seven.status, 7);
    EXPECT_EQ(seven.err, "");

    // A failure of the work names the program and says nothing about usage; a value given
    // twice counts with its last.
    const Outcome failed = RunExample({"--port", "80", "--port", "8080"}, Work::Fail);
    EXPECT_TRUE(failed.worked);
    EXPECT_EQ(failed.status, program::kExitFailure);
    // The whole text is compared, which shows both that the port is 8080 rather than 80 and that
    // no usage lines follow.
    EXPECT_EQ(failed.err, "example: cannot open port 8080\n");
}

}  // namespace
}  // namespace inkpopup::testing
