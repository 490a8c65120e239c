// The command line of every inkpopup program, on CLI11: the same --help and --version,
// the same wording of errors and the same exit statuses.
//
//   inkpopup::program::CommandLine line("inkpopup-example", "What the program is for.");
//   CLI::App& app = line.app();
//   app.add_option("--port", port, "Port to listen on");
//   return line.Run(argc, argv, [&] { return Serve(port); });
//
// Exit statuses: 0 after --help or --version (printed on standard output); 2 for usage
// errors, which print "<program>: <what is wrong>", the usage line of the command and a
// pointer to --help on standard error; 1 when the program's work throws Failure
// ("<program>: <message>"); otherwise what the work returns.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

namespace inkpopup::program {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A mistake in the command line that the parser cannot see (options that exclude each
// other, a value of the wrong shape): reported as a usage error.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program could not do its work: reported with its message, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The version of the inkpopup project the program belongs to ("1.0.0").
std::string ProjectVersion();

class CommandLine {
public:
    CommandLine(std::string programName, std::string description);

    // Options, positionals and commands are added here. A value option given twice keeps
    // its last value unless it is told otherwise.
    CLI::App& app() { return app_; }
    // A command of a program that has several ("inkpopup-host popup"), listed under
    // "Commands" in the help.
    CLI::App* AddCommand(const std::string& name, const std::string& description);

    // Parses the arguments and runs `work` when they are good. Output goes to `out`
    // (help, version) and `err` (errors).
    int Run(int argc, const char* const* argv, const std::function<int()>& work, std::ostream& out,
            std::ostream& err);
    int Run(int argc, const char* const* argv, const std::function<int()>& work);

private:
    int ReportUsageError(const std::string& message, std::ostream& err) const;

    std::string name_;
    CLI::App app_;
    std::shared_ptr<CLI::Formatter> formatter_;
};

}  // namespace inkpopup::program
