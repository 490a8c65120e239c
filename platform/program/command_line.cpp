/*
 * Wraps a CLI11 parser so that help, version, usage errors and failures of the work end in fixed
 * output and exit statuses. Options and commands are added first; Run then parses the arguments,
 * calls the work and turns the exceptions it knows into messages. Usage errors look at the parse
 * state left in the app to name the command that was chosen.
 */
#include "platform/program/command_line.h"

#include <iostream>
#include <memory>
#include <vector>

namespace inkpopup::program {

namespace {

// Help in the wording of the usage errors: "usage: NAME [OPTIONS] COMMAND".
std::shared_ptr<CLI::Formatter> MakeFormatter() {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "usage");
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->label("SUBCOMMANDS", "COMMANDS");
    formatter->column_width(34);
    return formatter;
}

// The innermost command the arguments chose: its usage line is the one that helps.
const CLI::App* ChosenCommand(const CLI::App& app) {
    // Goes down one level per turn and starts from the program itself, which is the answer when no
    // command was parsed. If several commands of one level were parsed, the first is taken.
    const CLI::App* chosen = &app;
    for (;;) {
        const std::vector<const CLI::App*> parsed =
            chosen->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
        if (parsed.empty()) return chosen;
        chosen = parsed.front();
    }
}

std::string CommandPath(const CLI::App* command) {
    std::string path = command->get_name();
    // Walks from the command up to the program and puts each parent in front, giving
    // "inkpopup-host popup" for its popup command.
    for (const CLI::App* parent = command->get_parent(); parent; parent = parent->get_parent())
        path = parent->get_name() + " " + path;
    return path;
}

}  // namespace

std::string ProjectVersion() { return INKPOPUP_PROJECT_VERSION; }

// `name_` must stay declared before `app_`, because members are initialised in declaration order
// and `app_` is built from it.
CommandLine::CommandLine(std::string programName, std::string description)
    : name_(std::move(programName)), app_(std::move(description), name_) {
    formatter_ = MakeFormatter();
    app_.formatter(formatter_);
    app_.set_help_flag("-h,--help", "Print this help and exit");
    app_.set_version_flag("--version", name_ + " " + ProjectVersion(), "Print the version and exit");
    // CLI11 applies these defaults to options as they are created, and commands take them over
    // when added, so this has to come before either.
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::App* CommandLine::AddCommand(const std::string& name, const std::string& description) {
    return app_.add_subcommand(name, description)->group("Commands");
}

int CommandLine::ReportUsageError(const std::string& message, std::ostream& err) const {
    const CLI::App* command = ChosenCommand(app_);
    const std::string path = CommandPath(command);
    err << name_ << ": " << message << "\n"
        << formatter_->make_usage(command, path) << "Run '" << path << " --help' for more information.\n";
    return kExitUsage;
}

int CommandLine::Run(int argc, const char* const* argv, const std::function<int()>& work, std::ostream& out,
                     std::ostream& err) {
    try {
        app_.parse(argc, argv);
    } catch (const CLI::Success& e) {
        app_.exit(e, out, err);
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        return ReportUsageError(e.what(), err);
    }
    // The work starts only after a good parse, so the variables bound to options are filled in.
    // Exceptions of other types pass through to the caller.
    try {
        return work();
    } catch (const UsageError& e) {
        return ReportUsageError(e.what(), err);
    } catch (const CLI::ParseError& e) {
        return ReportUsageError(e.what(), err);
    } catch (const Failure& e) {
        err << name_ << ": " << e.what() << "\n";
        return kExitFailure;
    }
}

int CommandLine::Run(int argc, const char* const* argv, const std::function<int()>& work) {
    const int status = Run(argc, argv, work, std::cout, std::cerr);
    // Flushes what the work printed before the status goes back; an exception that leaves the
    // other Run skips this.
    std::cout.flush();
    return status;
}

}  // namespace inkpopup::program
