// inkpopup-host: a command-line stand-in for the printer maker's status monitor. It loads
// the module with dlopen as the monitor does and makes one call per command:
//
//   inkpopup-host [--module FILE] COMMAND [ARGS]
//
//   popup             FY07/FY09 ink popup, W or A form, request built from options
//   close             FY07BrisvoClose
//   close-ex NAME     FY07BrisvoCloseExW/A
//   delete-cache NAME FY07BrisvoDeleteCashW/A
//   allow-invitation PRINTER DRIVER MODEL MODE   FY08BrisvoIsAllowInvitationW/A
//   invitation-timer PRINTER DRIVER              FY08BrisvoIsInvitationTimerW/A
//   maintenance-fy09  FY09BrisvoMaintenancePopUpW/A
//   maintenance-fy11  FY11BrisvoMaintenancePopUpW
//   sandbox DIR       a sandbox root from the simulator
//   demo              sandbox + the maker's web service + ink popup for the sample printer
//
// Exit status: 0 when the call was made (its answer is printed; it is data), 2 for usage
// errors, 1 when the module cannot be loaded or the sandbox cannot be made. `demo` exits 0
// only when the popup answered a dialog result (and, with --png, the picture was written).
// The command line is the programs' shared one (platform/program): --help for the program
// and for each command, --version.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/demo_watcher.h"
#include "host/popup_request.h"
#include "host/sandbox_setup.h"
#include "host/screen_capture.h"
#include "inkpopup/inkpopup.h"
#include "platform/program/command_line.h"
#include "platform/program/install_layout.h"
#include "platform/text/text.h"
#include "simulator/web_service/web_service.h"

namespace {

namespace fs = std::filesystem;
using namespace inkpopup;
using namespace inkpopup::host;

using program::UsageError;
// The module or the sandbox failed us: exit status 1.
using HostFailure = program::Failure;

constexpr int kExitCalled = program::kExitSuccess;
constexpr int kExitFailure = program::kExitFailure;

constexpr char kDefaultPrinter[] = "Vornak PX-100";
constexpr char kCartridgeFormat[] =
    "\"NAME[|NAME2][,color=N][,level=N][,condition=N|normal|low|end][,m1=N][,m2=N][,extra=N][,param=N]\"";

// One command's options and arguments, declared with CLI11 and read back by name.
class CommandOptions {
public:
    // CLI11 keeps references to the strings in single_, repeated_ and positional_ and fills them
    // during parsing. The object must therefore not be copied once options are declared, which is
    // why DeclareCommands stores it in its deque first and adds the options through the returned
    // reference.
    explicit CommandOptions(CLI::App* command) : command_(command) {}

    CLI::App* command() const { return command_; }
    CommandOptions& Flag(const std::string& name, const std::string& help) {
        command_->add_flag(name, help);
        return *this;
    }
    // An option with a value; given twice, the last value counts.
    CommandOptions& Valued(const std::string& name, const std::string& valueName, const std::string& help) {
        // single_[name] creates the string that CLI11 writes to; map nodes keep their address when
        // later options are added. The key has to be the same spelling that handlers pass to
        // Value.
        command_->add_option(name, single_[name], help)->type_name(valueName)->take_last();
        return *this;
    }
    // An option that may be given several times, one value each time; every value counts.
    CommandOptions& Repeated(const std::string& name, const std::string& valueName, const std::string& help) {
        // Without allow_extra_args(false) a vector option also takes the words after its first
        // value: "--cartridge A B" would read B as a second cartridge.
        command_->add_option(name, repeated_[name], help)->type_name(valueName)->allow_extra_args(false)->take_all();
        return *this;
    }
    // A name without dashes makes a positional argument in CLI11. Arg counts them from 0 in the
    // order of these calls, and required() makes parsing fail when one is missing, so handlers
    // read them unchecked.
    CommandOptions& Argument(const std::string& name, const std::string& help) {
        positional_.emplace_back();
        command_->add_option(name, positional_.back(), help)->required();
        return *this;
    }

    // CLI11 throws for a name the command did not declare, so a helper shared by several commands
    // may ask only for options that each of them has. StringFileOption, for one, needs
    // --string-file on the command of its caller.
    bool Has(const std::string& option) const { return command_->count(option) != 0; }
    // nullopt means not given, which differs from an empty value: StringFileOption takes an empty
    // one as it is and looks in the sandbox only on nullopt.
    std::optional<std::string> Value(const std::string& option) const {
        if (!Has(option)) return std::nullopt;
        return single_.at(option);
    }
    std::vector<std::string> Values(const std::string& option) const {
        auto it = repeated_.find(option);
        return it == repeated_.end() ? std::vector<std::string>() : it->second;
    }
    const std::string& Arg(size_t index) const { return positional_.at(index); }

private:
    CLI::App* command_;
    std::map<std::string, std::string> single_;
    std::map<std::string, std::vector<std::string>> repeated_;
    std::deque<std::string> positional_;  // stable addresses for CLI11
};

// Base 0 lets the prefix choose the base: "16", "0x10" and "020" all give 16. The text must be
// used up, so "12ab" (2 of 4 characters read) is refused, and "3000000000" fits long long but not
// int32_t. Empty or overlong input makes stoll throw; the empty catch leads it to the same
// UsageError.
int32_t ParseInt(const std::string& text, const char* what) {
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used, 0);
        if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
    } catch (const std::exception&) {
    }
    throw UsageError(std::string("bad number for ") + what + ": \"" + text + "\"");
}

// A narrow argument of an "A" export: the text in the machine's ANSI code page.
std::string Ansi(const std::string& utf8) {
    // A text the code page cannot hold ends as a usage error here, before a changed name could
    // reach the module.
    auto converted = text::ToAnsi(text::FromUtf8(utf8));
    if (!converted) throw UsageError("\"" + utf8 + "\" cannot be written in the ANSI code page " + text::AnsiCodePageName());
    return *converted;
}

// The module, loaded the way the status monitor loads it and kept until the process ends.
class Module {
public:
    // RTLD_NOW resolves the module's undefined functions here, so a missing dependency shows up as
    // a load failure and not in the middle of a popup call. RTLD_LOCAL keeps its symbols out of
    // the lookups of other libraries; Get reaches them through the handle.
    explicit Module(const std::string& path) : path_(path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            // dlerror clears its message when read, so one call is kept in a variable and tested;
            // a second call would return null.
            const char* why = dlerror();
            throw HostFailure("cannot load the module " + path + ": " + (why ? why : "unknown error"));
        }
    }
    // Callers name the type with decltype(&Export), which takes the signature from the header
    // without evaluating it, so the compiler checks the arguments while no link-time reference to
    // the module arises. The cast itself checks nothing: the type and the name string must belong
    // to the same export.
    template <class Function>
    Function Get(const char* name) const {
        void* symbol = dlsym(handle_, name);
        if (!symbol) throw HostFailure("the module " + path_ + " does not export " + name);
        return reinterpret_cast<Function>(symbol);
    }

private:
    std::string path_;
    void* handle_ = nullptr;
};

// The module installed with this program (by its SONAME, as a monitor links it), else the
// build tree's.
std::string DefaultModule() {
    if (const auto installed = program::InstalledLayout()) return (installed->libraries / INKPOPUP_HOST_MODULE_SONAME).string();
    return INKPOPUP_HOST_DEFAULT_MODULE;
}

// State shared by the handlers of one run. modulePath starts with the default and is overwritten
// when --module is parsed; the first Load uses what it then holds, and later calls return the same
// Module. Loading late lets the sandbox command work without a module and lets Demo prepare the
// environment first.
struct Context {
    std::string modulePath = DefaultModule();
    std::optional<Module> module;
    const Module& Load() {
        if (!module) module.emplace(modulePath);
        return *module;
    }
};

void PrintAnswer(const char* exportName, int32_t answer, const std::string& meaning = "") {
    std::cout << exportName << " answered " << answer;
    if (!meaning.empty()) std::cout << ": " << meaning;
    std::cout << "\n";
}

std::optional<fs::path> SandboxRootFromEnvironment() {
    const char* root = std::getenv("INKPOPUP_ROOT");
    if (!root || !*root) return std::nullopt;
    return fs::path(root);
}

// A resource file: the option's value, else the file of that name in the sandbox.
std::string ResourceOption(const CommandOptions& line, const char* option, const char* sandboxFile) {
    // The option wins over the sandbox, and the sandbox path is returned without a look at whether
    // the file exists. Callers that end in the UsageError do so before loading the module.
    if (auto value = line.Value(option)) return *value;
    if (auto root = SandboxRootFromEnvironment()) return (MonitorFolder(*root) / sandboxFile).string();
    throw UsageError(std::string(option) + " is needed when INKPOPUP_ROOT does not name a sandbox");
}

// The string file: the option's value (may be empty), else the sandbox's English file
// when there is one, else none.
std::string StringFileOption(const CommandOptions& line) {
    if (auto value = line.Value("--string-file")) return *value;
    if (auto root = SandboxRootFromEnvironment()) {
        const fs::path file = MonitorFolder(*root) / "UT_English.ini";
        // With the error code, a folder that cannot be read counts as having no file instead of
        // throwing.
        std::error_code ec;
        if (fs::exists(file, ec)) return file.string();
    }
    return "";
}

void ReportDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        std::cout << "display " << display << " is available for the module's window\n";
    else
        std::cout << "no display (DISPLAY is not set): the module's window cannot appear on a screen\n";
}

// The module's result, printed with its meaning.
void PrintPopupAnswer(const char* exportName, int32_t result) {
    PrintAnswer(exportName, result, PopupResultMeaning(result));
}

// Used for the exit status of Demo alone: these three answers give success and any other gives
// failure. Popup prints the same answers but exits with kExitCalled for each of them.
bool IsDialogResult(int32_t result) { return result == 2 || result == 17553 || result == 17554; }

// Arguments of a popup call in UTF-8, before conversion for the chosen form. The defaults select
// FY09BrisvoPopupW, which Demo relies on by leaving fy07 and ansi alone. stringFile is passed by
// that form only; readInkCodes and reserved by both FY09 forms.
struct PopupCall {
    bool fy07 = false;
    bool ansi = false;
    std::string printer;
    std::string bitmaps;
    std::string strings;
    std::string stringFile;
    int32_t readInkCodes = 0;
    int32_t reserved = 0;
};

// fy07 and ansi pick one of four exports: fy07 false with ansi true, say, gives FY09BrisvoPopupA,
// called without a string file. exportName is set on each path so that the caller can print it.
// The converted strings are locals that outlive the call, which keeps the c_str pointers valid
// until the module returns.
int32_t CallPopup(Context& context, const PopupCall& call, const PopupRequest* request, const char*& exportName) {
    const Module& module = context.Load();
    if (call.ansi) {
        const std::string printer = Ansi(call.printer), bitmaps = Ansi(call.bitmaps), strings = Ansi(call.strings);
        if (call.fy07) {
            exportName = "FY07BrisvoPopupA";
            return module.Get<decltype(&FY07BrisvoPopupA)>(exportName)(printer.c_str(), bitmaps.c_str(),
                                                                       strings.c_str(), request);
        }
        exportName = "FY09BrisvoPopupA";
        return module.Get<decltype(&FY09BrisvoPopupA)>(exportName)(printer.c_str(), bitmaps.c_str(), strings.c_str(),
                                                                   request, call.readInkCodes, call.reserved);
    }
    const std::u16string printer = text::FromUtf8(call.printer), bitmaps = text::FromUtf8(call.bitmaps),
                         strings = text::FromUtf8(call.strings), stringFile = text::FromUtf8(call.stringFile);
    if (call.fy07) {
        exportName = "FY07BrisvoPopupW";
        return module.Get<decltype(&FY07BrisvoPopupW)>(exportName)(printer.c_str(), bitmaps.c_str(), strings.c_str(),
                                                                   request);
    }
    exportName = "FY09BrisvoPopupW";
    return module.Get<decltype(&FY09BrisvoPopupW)>(exportName)(printer.c_str(), bitmaps.c_str(), strings.c_str(),
                                                               request, call.readInkCodes, call.reserved,
                                                               stringFile.c_str());
}

// The option checks and resource lookups come before CallPopup, which loads the module, so a usage
// error is reported even where no module could be loaded.
int Popup(Context& context, const CommandOptions& line) {
    PopupCall call;
    call.fy07 = line.Has("--fy07");
    call.ansi = line.Has("--ansi");
    if (call.fy07 && (line.Has("--read-ink-codes") || line.Has("--reserved") || line.Has("--string-file")))
        throw UsageError("--read-ink-codes, --reserved and --string-file need the FY09 forms");
    if (call.ansi && line.Has("--string-file")) throw UsageError("--string-file needs the FY09 W form");
    if (line.Has("--mode") && line.Has("--no-mode")) throw UsageError("--mode and --no-mode exclude each other");
    call.printer = line.Value("--printer").value_or(kDefaultPrinter);
    call.bitmaps = ResourceOption(line, "--bitmaps", "VKPOPBMP.DLL");
    call.strings = ResourceOption(line, "--strings", "VKPOPSTR.DLL");
    // Left empty for the other forms, so their calls do not look in the sandbox for a file they
    // cannot pass on.
    if (!call.fy07 && !call.ansi) call.stringFile = StringFileOption(line);
    call.readInkCodes = line.Has("--read-ink-codes") ? 1 : 0;
    if (auto reserved = line.Value("--reserved")) call.reserved = ParseInt(*reserved, "--reserved");

    std::vector<CartridgeSpec> cartridges;
    // The sample records come first whatever the order on the command line; a --cartridge given
    // with them is added after them.
    if (line.Has("--sample-cartridges")) cartridges = SampleCartridges();
    for (const std::string& text : line.Values("--cartridge")) {
        std::string error;
        auto spec = ParseCartridge(text, error);
        if (!spec) throw UsageError("--cartridge \"" + text + "\": " + error);
        cartridges.push_back(*spec);
    }
    // No value means a request without a mode text, which is not the same as an empty text: --mode
    // "" still sets mode. With neither option it is MENU.
    std::optional<std::u16string> mode;
    if (!line.Has("--no-mode")) mode = text::FromUtf8(line.Value("--mode").value_or("MENU"));
    const int32_t viewMode = line.Has("--view-mode") ? ParseInt(*line.Value("--view-mode"), "--view-mode") : 10;
    // Must stay alive until CallPopup returns, since the module gets a pointer from request.get().
    const RequestRecord request(mode, viewMode, cartridges);

    ReportDisplay();
    const char* exportName = "";
    const int32_t result = CallPopup(context, call, request.get(), exportName);
    PrintPopupAnswer(exportName, result);
    return kExitCalled;
}

int Close(Context& context, const CommandOptions&) {
    context.Load().Get<decltype(&FY07BrisvoClose)>("FY07BrisvoClose")();
    std::cout << "FY07BrisvoClose returned (it has no result)\n";
    return kExitCalled;
}

// The exports that take one name, in their W form or (--ansi) their A form.
int32_t CallWithName(Context& context, const CommandOptions& line, const char* wideExport,
                     const char* narrowExport, const char*& exportName) {
    // DeclareCommands gives both commands that come here exactly one argument, so index 0 exists.
    // exportName is left with the chosen name for the caller to print.
    const std::string& name = line.Arg(0);
    const Module& module = context.Load();
    if (line.Has("--ansi")) {
        exportName = narrowExport;
        return module.Get<int32_t (*)(const char*)>(exportName)(Ansi(name).c_str());
    }
    exportName = wideExport;
    return module.Get<int32_t (*)(const char16_t*)>(exportName)(text::FromUtf8(name).c_str());
}

int CloseEx(Context& context, const CommandOptions& line) {
    const char* exportName = "";
    const int32_t result = CallWithName(context, line, "FY07BrisvoCloseExW", "FY07BrisvoCloseExA", exportName);
    PrintAnswer(exportName, result, result == -3 ? "argument missing" : result == -1 ? "failure" : "");
    return kExitCalled;
}

int DeleteCache(Context& context, const CommandOptions& line) {
    const char* exportName = "";
    const int32_t result = CallWithName(context, line, "FY07BrisvoDeleteCashW", "FY07BrisvoDeleteCashA", exportName);
    const char* meaning = result == 0    ? "removed or absent"
                          : result == -1 ? "failure"
                          : result == -2 ? "the removal failed"
                          : result == -3 ? "argument missing"
                                         : "";
    PrintAnswer(exportName, result, meaning);
    return kExitCalled;
}

int AllowInvitation(Context& context, const CommandOptions& line) {
    // Read before the module is loaded and also with --ansi, where it is not passed on: a bad MODE
    // is a usage error in both forms.
    const int32_t mode = ParseInt(line.Arg(3), "MODE");
    const Module& module = context.Load();
    int32_t result;
    const char* exportName;
    if (line.Has("--ansi")) {
        // The narrow form reads no argument at all.
        exportName = "FY08BrisvoIsAllowInvitationA";
        result = module.Get<decltype(&FY08BrisvoIsAllowInvitationA)>(exportName)();
    } else {
        exportName = "FY08BrisvoIsAllowInvitationW";
        const std::u16string printer = text::FromUtf8(line.Arg(0)), driver = text::FromUtf8(line.Arg(1)),
                             model = text::FromUtf8(line.Arg(2));
        result = module.Get<decltype(&FY08BrisvoIsAllowInvitationW)>(exportName)(printer.c_str(), driver.c_str(),
                                                                                 model.c_str(), nullptr, nullptr, mode);
    }
    PrintAnswer(exportName, result, result == 1 ? "allowed" : result == 0 ? "not allowed" : "");
    return kExitCalled;
}

int InvitationTimer(Context& context, const CommandOptions& line) {
    const Module& module = context.Load();
    int32_t result;
    const char* exportName;
    if (line.Has("--ansi")) {
        exportName = "FY08BrisvoIsInvitationTimerA";
        result = module.Get<decltype(&FY08BrisvoIsInvitationTimerA)>(exportName)();
    } else {
        exportName = "FY08BrisvoIsInvitationTimerW";
        const std::u16string printer = text::FromUtf8(line.Arg(0)), driver = text::FromUtf8(line.Arg(1));
        result = module.Get<decltype(&FY08BrisvoIsInvitationTimerW)>(exportName)(printer.c_str(), driver.c_str());
    }
    PrintAnswer(exportName, result, "milliseconds until the monitor asks again");
    return kExitCalled;
}

int MaintenanceFy09(Context& context, const CommandOptions& line) {
    // Returns before the resource lookups, so this form works without --bitmaps, --strings or a
    // sandbox.
    if (line.Has("--ansi")) {
        // The narrow form is not supported by the module and reads no argument.
        const int32_t result = context.Load().Get<decltype(&FY09BrisvoMaintenancePopUpA)>("FY09BrisvoMaintenancePopUpA")();
        PrintAnswer("FY09BrisvoMaintenancePopUpA", result, PopupResultMeaning(result));
        return kExitCalled;
    }
    const std::u16string printer = text::FromUtf8(line.Value("--printer").value_or(kDefaultPrinter));
    const std::u16string bitmaps = text::FromUtf8(ResourceOption(line, "--bitmaps", "VKPOPBMP.DLL"));
    const std::u16string strings = text::FromUtf8(ResourceOption(line, "--strings", "VKPOPSTR.DLL"));
    const std::u16string stringFile = text::FromUtf8(StringFileOption(line));
    ReportDisplay();
    const int32_t result = context.Load().Get<decltype(&FY09BrisvoMaintenancePopUpW)>("FY09BrisvoMaintenancePopUpW")(
        printer.c_str(), bitmaps.c_str(), strings.c_str(), stringFile.c_str());
    PrintAnswer("FY09BrisvoMaintenancePopUpW", result, PopupResultMeaning(result));
    return kExitCalled;
}

// There is no A form here, so the command declares no --ansi and this code must not ask for it.
// The waste-pad text goes before the string file in the call, and without --wpb it is an empty
// string, not a null pointer.
int MaintenanceFy11(Context& context, const CommandOptions& line) {
    const std::u16string printer = text::FromUtf8(line.Value("--printer").value_or(kDefaultPrinter));
    const std::u16string bitmaps = text::FromUtf8(ResourceOption(line, "--bitmaps", "VKPOPBMP.DLL"));
    const std::u16string strings = text::FromUtf8(ResourceOption(line, "--strings", "VKPOPSTR.DLL"));
    const std::u16string wpb = text::FromUtf8(line.Value("--wpb").value_or(""));
    const std::u16string stringFile = text::FromUtf8(StringFileOption(line));
    ReportDisplay();
    const int32_t result = context.Load().Get<decltype(&FY11BrisvoMaintenancePopUpW)>("FY11BrisvoMaintenancePopUpW")(
        printer.c_str(), bitmaps.c_str(), strings.c_str(), wpb.c_str(), stringFile.c_str());
    PrintAnswer("FY11BrisvoMaintenancePopUpW", result, PopupResultMeaning(result));
    return kExitCalled;
}

// Turns whatever standard exception the setup throws into HostFailure, so that a failed setup ends
// with the exit status for failures and a message that names the step.
SandboxSetup MakeSandbox(const fs::path& root, const SandboxOptions& options) {
    try {
        return SetUpSandbox(root, options);
    } catch (const std::exception& e) {
        throw HostFailure(std::string("cannot set up the sandbox: ") + e.what());
    }
}

// Prints name=value lines for both Sandbox and Demo. The trace line is left out when no trace file
// was set, so a reader of the output must not count on it.
void PrintSandbox(const SandboxSetup& setup) {
    std::cout << "printer=" << text::ToUtf8(setup.printerName) << "\n"
              << "driver=" << text::ToUtf8(setup.driverName) << "\n"
              << "driver_folder=" << setup.driverFolder.string() << "\n"
              << "strings=" << setup.stringModule.string() << "\n"
              << "bitmaps=" << setup.bitmapModule.string() << "\n"
              << "string_file=" << setup.stringFile.string() << "\n";
    if (!setup.traceFile.empty()) std::cout << "trace=" << setup.traceFile.string() << "\n";
}

int Sandbox(Context&, const CommandOptions& line) {
    const fs::path root = line.Arg(0);
    SandboxOptions options;
    // Both options are needed for the forced state: --online alone leaves the decision to the real
    // connection, and --base-url alone sets the address but stays offline.
    options.online = line.Has("--online");
    options.bannerBaseUrl = line.Value("--base-url").value_or("");
    // A web service named by address runs on this machine: its banner needs the online state.
    options.forceOnline = options.online && !options.bannerBaseUrl.empty();
    options.trace = line.Has("--trace");
    options.px200 = line.Has("--px200");
    const SandboxSetup setup = MakeSandbox(root, options);
    PrintSandbox(setup);
    std::cout << "INKPOPUP_ROOT=" << setup.root.string() << "\n";
    return kExitCalled;
}

// A fresh folder for the demo's sandbox, removed when the demo ends unless kept.
class DemoRoot {
public:
    explicit DemoRoot(bool keep) : keep_(keep) {
        std::error_code ec;
        fs::path temporary = fs::temp_directory_path(ec);
        if (ec) temporary = "/tmp";
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // afterwards pattern holds the real path that path_ takes.
        std::string pattern = (temporary / "inkpopup-demo-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw HostFailure("cannot create a temporary folder in " + temporary.string());
        path_ = pattern;
    }
    // The error code form keeps remove_all from throwing out of a destructor; what cannot be
    // removed stays.
    ~DemoRoot() {
        if (keep_) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    DemoRoot(const DemoRoot&) = delete;
    DemoRoot& operator=(const DemoRoot&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool keep_;
};

// Order matters here: the web service starts first because its address goes into the sandbox, the
// sandbox is made before the module is loaded, and the watcher starts last, just before the popup
// call blocks this thread. Locals are destroyed in reverse, so the watcher's thread ends before
// the service stops and the folder is removed.
int Demo(Context& context, const CommandOptions& line) {
    if (line.Has("--online") && line.Has("--offline")) throw UsageError("--online and --offline exclude each other");
    const bool online = !line.Has("--offline");
    simulator::BannerVariant variant = simulator::BannerVariant::Normal;
    if (auto name = line.Value("--banner")) {
        if (!online) throw UsageError("--banner needs the online banner (leave out --offline)");
        auto named = simulator::ParseBannerVariant(*name);
        if (!named) throw UsageError("unknown banner \"" + *name + "\"");
        variant = *named;
    }
    const std::optional<std::string> png = line.Value("--png");
    const char* display = std::getenv("DISPLAY");
    // Checked before the folder and the service are made, so a missing display leaves nothing
    // behind.
    if (png && (!display || !*display))
        throw HostFailure("--png needs an X display to show the popup on (scripts/demo starts Xvfb when there is none)");
    // Before anything talks to X: the picture taker and the module's GTK use X from two threads.
    if (png) PrepareScreenThreads();

    const bool keep = line.Has("--keep");
    const DemoRoot root(keep);
    // The maker's web service, on this machine: the sample printer's addresses lead to it.
    std::optional<simulator::WebService> service;
    // Stays empty offline; online the service lives until Demo returns, so it is there for the
    // whole popup call.
    if (online) {
        try {
            service.emplace(simulator::WebServiceOptions{0, variant});
        } catch (const std::exception& e) {
            throw HostFailure(e.what());
        }
    }
    SandboxOptions options;
    options.online = online;
    options.forceOnline = online;
    // Switched on in each demo: DemoWatcher finds the banner by it, and Demo prints it at the end.
    options.trace = true;
    if (service) options.bannerBaseUrl = service->BaseUrl();
    const SandboxSetup setup = MakeSandbox(root.path(), options);
    std::cout << "sandbox: " << setup.root.string()
              << (keep ? " (kept)" : " (removed when the demo ends; --keep keeps it)") << "\n";
    PrintSandbox(setup);
    if (service)
        std::cout << "online: the maker's web service runs at " << service->BaseUrl() << " (banner \""
                  << simulator::BannerVariantName(variant) << "\"); the popup shows its online banner\n";
    else
        std::cout << "offline: the popup shows the banner page of the product resources\n";

    PopupCall call;
    call.printer = text::ToUtf8(setup.printerName);
    call.bitmaps = setup.bitmapModule.string();
    call.strings = setup.stringModule.string();
    call.stringFile = setup.stringFile.string();
    // The printer reports its cartridges' ink codes, and the gauges are drawn as ink
    // columns (view mode 11; view mode 10 shows only the gauges' background).
    call.readInkCodes = 1;
    const RequestRecord request(u"MENU", 11, SampleCartridges());
    std::cout << "ink popup for \"" << call.printer << "\" in MENU mode with " << request.records().size()
              << " sample cartridges, gauges as ink columns, ink codes read from the printer\n";
    ReportDisplay();
    // The module is loaded only now, after INKPOPUP_ROOT names the sandbox: it decides
    // its trace file when it is loaded.
    const Module& module = context.Load();
    // Empty without --png. If the popup call throws, its destructor still stops the waits and
    // joins the thread.
    std::optional<DemoWatcher> watcher;
    if (png) {
        DemoWatch watch;
        watch.traceFile = setup.traceFile;
        watch.printerName = setup.printerName;
        watch.windowTitlePrefix = call.printer;
        watch.png = *png;
        watch.online = online;
        // Looked up here, so that a missing export throws on this thread; in the watcher's thread
        // an uncaught exception would end the process.
        watch.closeEx = module.Get<decltype(&FY07BrisvoCloseExW)>("FY07BrisvoCloseExW");
        try {
            watcher.emplace(std::move(watch));
        } catch (const std::exception& e) {
            throw HostFailure(e.what());
        }
    } else if (display && *display) {
        std::cout << "close the popup (Remind Me Later, Already Purchased, its close box or Esc) to end the demo\n";
    }
    // The popup call blocks, so without this the lines above could stay in a buffer until the
    // popup is gone.
    std::cout.flush();
    const char* exportName = "";
    const int32_t result = CallPopup(context, call, request.get(), exportName);
    // Joins the watcher, after which PngWritten and Problem can be read without a race.
    if (watcher) watcher->PopupEnded();
    const std::string meaning = PopupResultMeaning(result);
    std::cout << "the module answered " << result << (meaning.empty() ? "" : ": " + meaning) << "\n";

    // The module's own account of the call, for seeing why it answered what it did.
    std::ifstream trace(setup.traceFile, std::ios::binary);
    std::string traceLine;
    bool first = true;
    // If the file cannot be opened the loop body does not run, and not even the heading is
    // printed.
    while (std::getline(trace, traceLine)) {
        // getline removes only the line feed, so a line ended by CR LF still carries its CR.
        if (!traceLine.empty() && traceLine.back() == '\r') traceLine.pop_back();
        if (first) std::cout << "the module's trace (" << setup.traceFile.string() << "):\n";
        first = false;
        std::cout << "  " << traceLine << "\n";
    }

    // The popup's answer gives the first status; a missing picture then overrules it, so result 2
    // without the PNG still ends in failure.
    int status = IsDialogResult(result) ? kExitCalled : kExitFailure;
    if (watcher && !watcher->PngWritten()) {
        std::cerr << "inkpopup-host: no picture written to " << *png << ": " << watcher->Problem() << "\n";
        status = kExitFailure;
    } else if (watcher) {
        std::cout << "picture of the popup: " << *png << "\n";
    }
    return status;
}

using Handler = int (*)(Context&, const CommandOptions&);

// Ties parsed options to the function that runs them. main picks the entry whose CLI11 command was
// parsed.
struct Command {
    CommandOptions options;
    Handler handler;
};

// The resource modules and string file of a popup call.
void AddResourceOptions(CommandOptions& options, bool stringFile) {
    options.Valued("--bitmaps", "FILE", "Bitmap resource module (default: the sandbox's VKPOPBMP.DLL)")
        .Valued("--strings", "FILE", "String resource module (default: the sandbox's VKPOPSTR.DLL)");
    if (stringFile)
        options.Valued("--string-file", "FILE", "String file (default: the sandbox's UT_English.ini, else none)");
}

// Option names are plain strings here and in the handlers, and arguments are read by index, so a
// renamed option or a reordered Argument needs the same change in the handler; the compiler does
// not notice.
void DeclareCommands(program::CommandLine& line, std::deque<Command>& commands) {
    auto add = [&](const char* name, const char* help, Handler handler) -> CommandOptions& {
        // Stored before options are added: a deque leaves its elements in place on push_back, so
        // the references returned here and those held by CLI11 stay valid as more commands follow.
        // A vector would move them when it grows.
        commands.push_back({CommandOptions(line.AddCommand(name, help)), handler});
        return commands.back().options;
    };
    CommandOptions& popup = add("popup", "FY07/FY09 ink popup, W or A form, with a request built from options", Popup);
    popup.Flag("--fy07", "Call the FY07 form instead of FY09")
        .Flag("--ansi", "Call the A form (narrow strings in the ANSI code page)")
        .Valued("--printer", "NAME", std::string("Printer's friendly name (default \"") + kDefaultPrinter + "\")")
        .Valued("--mode", "TEXT", "Mode text of the request (default MENU)")
        .Flag("--no-mode", "A request without a mode text")
        .Valued("--view-mode", "N", "Ink display layout of the request (default 10)")
        .Repeated("--cartridge", "SPEC", std::string("One cartridge record: ") + kCartridgeFormat)
        .Flag("--sample-cartridges", "The sample printer's six cartridges");
    AddResourceOptions(popup, true);
    popup.Flag("--read-ink-codes", "Ask the module to read the ink codes from the printer (FY09)")
        .Valued("--reserved", "N", "The FY09 reserved argument (default 0)");
    add("close", "FY07BrisvoClose", Close);
    add("close-ex", "FY07BrisvoCloseExW/A: close the popup of one printer", CloseEx)
        .Flag("--ansi", "Call the A form")
        .Argument("NAME", "Printer's friendly name");
    add("delete-cache", "FY07BrisvoDeleteCashW/A: delete one printer driver's page cache", DeleteCache)
        .Flag("--ansi", "Call the A form")
        .Argument("NAME", "Printer driver's name");
    // The order fixes the indexes in AllowInvitation: PRINTER is 0, DRIVER 1, MODEL 2 and MODE 3.
    add("allow-invitation", "FY08BrisvoIsAllowInvitationW/A", AllowInvitation)
        .Flag("--ansi", "Call the A form")
        .Argument("PRINTER", "Printer's friendly name")
        .Argument("DRIVER", "Printer driver's name")
        .Argument("MODEL", "Model ID")
        .Argument("MODE", "Invitation mode (a number)");
    add("invitation-timer", "FY08BrisvoIsInvitationTimerW/A", InvitationTimer)
        .Flag("--ansi", "Call the A form")
        .Argument("PRINTER", "Printer's friendly name")
        .Argument("DRIVER", "Printer driver's name");
    CommandOptions& fy09 = add("maintenance-fy09", "FY09BrisvoMaintenancePopUpW/A: waste-pad maintenance popup",
                               MaintenanceFy09);
    fy09.Flag("--ansi", "Call the A form")
        .Valued("--printer", "NAME", std::string("Printer's friendly name (default \"") + kDefaultPrinter + "\")");
    AddResourceOptions(fy09, true);
    CommandOptions& fy11 = add("maintenance-fy11", "FY11BrisvoMaintenancePopUpW: waste-pad maintenance popup",
                               MaintenanceFy11);
    fy11.Valued("--printer", "NAME", std::string("Printer's friendly name (default \"") + kDefaultPrinter + "\")");
    AddResourceOptions(fy11, false);
    fy11.Valued("--wpb", "PARAM", "The waste-pad parameter (default empty)")
        .Valued("--string-file", "FILE", "String file (default: the sandbox's UT_English.ini, else none)");
    add("sandbox", "Make a sandbox root with the sample printer from the simulator", Sandbox)
        .Flag("--online", "The real connected state decides whether the machine is online (default: offline)")
        .Flag("--trace", "Switch the module's trace on")
        .Flag("--px200", "The sample printer as the PX-200 model")
        .Valued("--base-url", "URL", "The maker's web service the printer library points at")
        .Argument("DIR", "Folder of the sandbox root");
    add("demo", "Sandbox, the maker's web service and the ink popup of the sample printer", Demo)
        .Flag("--online", "Show the online banner of the web service (the default)")
        .Flag("--offline", "Show the banner page of the product resources")
        .Valued("--banner", "NAME", "Online banner: normal, promotion, alir, alir-max, expired, wrong-title or portal-xhtml")
        .Flag("--keep", "Keep the sandbox when the demo ends")
        .Valued("--png", "FILE", "Write a picture of the popup (needs a display)");
}

}  // namespace

int main(int argc, char** argv) {
    program::CommandLine line("inkpopup-host",
                              "A command-line stand-in for the printer maker's status monitor: loads the popup "
                              "module as the monitor does and makes one call per command.");
    CLI::App& app = line.app();
    Context context;
    // CLI11 writes into modulePath while the command line is parsed, so context has to exist
    // before this and outlive Run.
    app.add_option("--module", context.modulePath, "The module to load (default: the one built with this program)")
        ->type_name("FILE");
    app.footer(
        "Resource modules and the string file default to the sandbox that INKPOPUP_ROOT names;\n"
        "the printer defaults to the sample printer \"Vornak PX-100\". Each command has its own --help.");
    std::deque<Command> commands;
    DeclareCommands(line, commands);
    // Not in commands, as it has no handler; the callback answers it before it searches the list.
    line.AddCommand("help", "Print this help and exit");
    // Zero commands are let through, so that a bare call reaches the UsageError at the end of the
    // callback; two commands are refused by the parser.
    app.require_subcommand(0, 1);
    return line.Run(argc, argv, [&] {
        if (app.got_subcommand("help")) {
            // The program's help, not the help command's own.
            std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
            return kExitCalled;
        }
        for (const Command& command : commands)
            if (command.options.command()->parsed()) return command.handler(context, command.options);
        throw UsageError("no command given");
    });
}
