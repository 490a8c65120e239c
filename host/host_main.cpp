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
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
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
#include "platform/text/text.h"
#include "simulator/web_service/web_service.h"

namespace {

namespace fs = std::filesystem;
using namespace inkpopup;
using namespace inkpopup::host;

constexpr int kExitCalled = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A usage error: printed with the usage text, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The module or the sandbox failed us: exit status 1.
struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char kUsage[] =
    "usage: inkpopup-host [--module FILE] COMMAND [ARGS]\n"
    "  popup [--fy07] [--ansi] [--printer NAME] [--mode TEXT | --no-mode] [--view-mode N]\n"
    "        [--cartridge \"NAME[|NAME2][,color=N][,level=N][,condition=N|normal|low|end][,m1=N][,m2=N]\n"
    "                     [,extra=N][,param=N]\"]... [--sample-cartridges]\n"
    "        [--bitmaps FILE] [--strings FILE] [--string-file FILE] [--read-ink-codes] [--reserved N]\n"
    "  close\n"
    "  close-ex [--ansi] NAME\n"
    "  delete-cache [--ansi] NAME\n"
    "  allow-invitation [--ansi] PRINTER DRIVER MODEL MODE\n"
    "  invitation-timer [--ansi] PRINTER DRIVER\n"
    "  maintenance-fy09 [--ansi] [--printer NAME] [--bitmaps FILE] [--strings FILE] [--string-file FILE]\n"
    "  maintenance-fy11 [--printer NAME] [--bitmaps FILE] [--strings FILE] [--wpb PARAM] [--string-file FILE]\n"
    "  sandbox [--online] [--trace] [--px200] [--base-url URL] DIR\n"
    "  demo [--online | --offline] [--banner normal|promotion|alir|alir-max|expired|wrong-title] [--keep]\n"
    "       [--png FILE]\n"
    "Resource modules and the string file default to the sandbox that INKPOPUP_ROOT names;\n"
    "the printer defaults to the sample printer \"Vornak PX-100\".\n";

// The options and positional arguments of one command. Options are declared with
// whether they take a value; an option given twice keeps every value.
class CommandLine {
public:
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& flags,
                const std::set<std::string>& valued) {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
                if (flags.count(arg)) {
                    values_[arg].push_back("");
                } else if (valued.count(arg)) {
                    if (i + 1 >= args.size()) throw UsageError("missing value after " + arg);
                    values_[arg].push_back(args[++i]);
                } else {
                    throw UsageError("unknown option " + arg);
                }
            } else if (arg == "--") {
                positional_.insert(positional_.end(), args.begin() + static_cast<long>(i) + 1, args.end());
                break;
            } else {
                positional_.push_back(arg);
            }
        }
    }

    bool Has(const std::string& option) const { return values_.count(option) != 0; }
    std::optional<std::string> Value(const std::string& option) const {
        auto it = values_.find(option);
        if (it == values_.end()) return std::nullopt;
        return it->second.back();
    }
    std::vector<std::string> Values(const std::string& option) const {
        auto it = values_.find(option);
        return it == values_.end() ? std::vector<std::string>() : it->second;
    }
    const std::vector<std::string>& Positional(size_t count, const char* names) const {
        if (positional_.size() != count)
            throw UsageError(std::string("expected ") + (count ? names : "no arguments") + ", got " +
                             std::to_string(positional_.size()) + " argument(s)");
        return positional_;
    }

private:
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positional_;
};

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
    auto converted = text::ToAnsi(text::FromUtf8(utf8));
    if (!converted) throw UsageError("\"" + utf8 + "\" cannot be written in the ANSI code page " + text::AnsiCodePageName());
    return *converted;
}

// The module, loaded the way the status monitor loads it and kept until the process ends.
class Module {
public:
    explicit Module(const std::string& path) : path_(path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = dlerror();
            throw HostFailure("cannot load the module " + path + ": " + (why ? why : "unknown error"));
        }
    }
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

struct Context {
    std::string modulePath = INKPOPUP_HOST_DEFAULT_MODULE;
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
std::string ResourceOption(const CommandLine& line, const char* option, const char* sandboxFile) {
    if (auto value = line.Value(option)) return *value;
    if (auto root = SandboxRootFromEnvironment()) return (MonitorFolder(*root) / sandboxFile).string();
    throw UsageError(std::string(option) + " is needed when INKPOPUP_ROOT does not name a sandbox");
}

// The string file: the option's value (may be empty), else the sandbox's English file
// when there is one, else none.
std::string StringFileOption(const CommandLine& line) {
    if (auto value = line.Value("--string-file")) return *value;
    if (auto root = SandboxRootFromEnvironment()) {
        const fs::path file = MonitorFolder(*root) / "UT_English.ini";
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

bool IsDialogResult(int32_t result) { return result == 2 || result == 17553 || result == 17554; }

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

int Popup(Context& context, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--fy07", "--ansi", "--no-mode", "--sample-cartridges", "--read-ink-codes"},
                           {"--printer", "--mode", "--view-mode", "--cartridge", "--bitmaps", "--strings",
                            "--string-file", "--reserved"});
    line.Positional(0, "");
    PopupCall call;
    call.fy07 = line.Has("--fy07");
    call.ansi = line.Has("--ansi");
    if (call.fy07 && (line.Has("--read-ink-codes") || line.Has("--reserved") || line.Has("--string-file")))
        throw UsageError("--read-ink-codes, --reserved and --string-file need the FY09 forms");
    if (call.ansi && line.Has("--string-file")) throw UsageError("--string-file needs the FY09 W form");
    if (line.Has("--mode") && line.Has("--no-mode")) throw UsageError("--mode and --no-mode exclude each other");
    call.printer = line.Value("--printer").value_or("Vornak PX-100");
    call.bitmaps = ResourceOption(line, "--bitmaps", "VKPOPBMP.DLL");
    call.strings = ResourceOption(line, "--strings", "VKPOPSTR.DLL");
    if (!call.fy07 && !call.ansi) call.stringFile = StringFileOption(line);
    call.readInkCodes = line.Has("--read-ink-codes") ? 1 : 0;
    if (auto reserved = line.Value("--reserved")) call.reserved = ParseInt(*reserved, "--reserved");

    std::vector<CartridgeSpec> cartridges;
    if (line.Has("--sample-cartridges")) cartridges = SampleCartridges();
    for (const std::string& text : line.Values("--cartridge")) {
        std::string error;
        auto spec = ParseCartridge(text, error);
        if (!spec) throw UsageError("--cartridge \"" + text + "\": " + error);
        cartridges.push_back(*spec);
    }
    std::optional<std::u16string> mode;
    if (!line.Has("--no-mode")) mode = text::FromUtf8(line.Value("--mode").value_or("MENU"));
    const int32_t viewMode = line.Has("--view-mode") ? ParseInt(*line.Value("--view-mode"), "--view-mode") : 10;
    const RequestRecord request(mode, viewMode, cartridges);

    ReportDisplay();
    const char* exportName = "";
    const int32_t result = CallPopup(context, call, request.get(), exportName);
    PrintPopupAnswer(exportName, result);
    return kExitCalled;
}

int Close(Context& context, const std::vector<std::string>& args) {
    CommandLine(args, {}, {}).Positional(0, "");
    context.Load().Get<decltype(&FY07BrisvoClose)>("FY07BrisvoClose")();
    std::cout << "FY07BrisvoClose returned (it has no result)\n";
    return kExitCalled;
}

// The exports that take one name, in their W form or (--ansi) their A form.
int32_t CallWithName(Context& context, const std::vector<std::string>& args, const char* wideExport,
                     const char* narrowExport, const char*& exportName) {
    const CommandLine line(args, {"--ansi"}, {});
    const std::string name = line.Positional(1, "NAME")[0];
    const Module& module = context.Load();
    if (line.Has("--ansi")) {
        exportName = narrowExport;
        return module.Get<int32_t (*)(const char*)>(exportName)(Ansi(name).c_str());
    }
    exportName = wideExport;
    return module.Get<int32_t (*)(const char16_t*)>(exportName)(text::FromUtf8(name).c_str());
}

int CloseEx(Context& context, const std::vector<std::string>& args) {
    const char* exportName = "";
    const int32_t result = CallWithName(context, args, "FY07BrisvoCloseExW", "FY07BrisvoCloseExA", exportName);
    PrintAnswer(exportName, result, result == -3 ? "argument missing" : result == -1 ? "failure" : "");
    return kExitCalled;
}

int DeleteCache(Context& context, const std::vector<std::string>& args) {
    const char* exportName = "";
    const int32_t result = CallWithName(context, args, "FY07BrisvoDeleteCashW", "FY07BrisvoDeleteCashA", exportName);
    const char* meaning = result == 0    ? "removed or absent"
                          : result == -1 ? "failure"
                          : result == -2 ? "the removal failed"
                          : result == -3 ? "argument missing"
                                         : "";
    PrintAnswer(exportName, result, meaning);
    return kExitCalled;
}

int AllowInvitation(Context& context, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--ansi"}, {});
    const auto& positional = line.Positional(4, "PRINTER DRIVER MODEL MODE");
    const int32_t mode = ParseInt(positional[3], "MODE");
    const Module& module = context.Load();
    int32_t result;
    const char* exportName;
    if (line.Has("--ansi")) {
        // The narrow form reads no argument at all.
        exportName = "FY08BrisvoIsAllowInvitationA";
        result = module.Get<decltype(&FY08BrisvoIsAllowInvitationA)>(exportName)();
    } else {
        exportName = "FY08BrisvoIsAllowInvitationW";
        const std::u16string printer = text::FromUtf8(positional[0]), driver = text::FromUtf8(positional[1]),
                             model = text::FromUtf8(positional[2]);
        result = module.Get<decltype(&FY08BrisvoIsAllowInvitationW)>(exportName)(printer.c_str(), driver.c_str(),
                                                                                 model.c_str(), nullptr, nullptr, mode);
    }
    PrintAnswer(exportName, result, result == 1 ? "allowed" : result == 0 ? "not allowed" : "");
    return kExitCalled;
}

int InvitationTimer(Context& context, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--ansi"}, {});
    const auto& positional = line.Positional(2, "PRINTER DRIVER");
    const Module& module = context.Load();
    int32_t result;
    const char* exportName;
    if (line.Has("--ansi")) {
        exportName = "FY08BrisvoIsInvitationTimerA";
        result = module.Get<decltype(&FY08BrisvoIsInvitationTimerA)>(exportName)();
    } else {
        exportName = "FY08BrisvoIsInvitationTimerW";
        const std::u16string printer = text::FromUtf8(positional[0]), driver = text::FromUtf8(positional[1]);
        result = module.Get<decltype(&FY08BrisvoIsInvitationTimerW)>(exportName)(printer.c_str(), driver.c_str());
    }
    PrintAnswer(exportName, result, "milliseconds until the monitor asks again");
    return kExitCalled;
}

int MaintenanceFy09(Context& context, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--ansi"}, {"--printer", "--bitmaps", "--strings", "--string-file"});
    line.Positional(0, "");
    if (line.Has("--ansi")) {
        // The narrow form is not supported by the module and reads no argument.
        const int32_t result = context.Load().Get<decltype(&FY09BrisvoMaintenancePopUpA)>("FY09BrisvoMaintenancePopUpA")();
        PrintAnswer("FY09BrisvoMaintenancePopUpA", result, PopupResultMeaning(result));
        return kExitCalled;
    }
    const std::u16string printer = text::FromUtf8(line.Value("--printer").value_or("Vornak PX-100"));
    const std::u16string bitmaps = text::FromUtf8(ResourceOption(line, "--bitmaps", "VKPOPBMP.DLL"));
    const std::u16string strings = text::FromUtf8(ResourceOption(line, "--strings", "VKPOPSTR.DLL"));
    const std::u16string stringFile = text::FromUtf8(StringFileOption(line));
    ReportDisplay();
    const int32_t result = context.Load().Get<decltype(&FY09BrisvoMaintenancePopUpW)>("FY09BrisvoMaintenancePopUpW")(
        printer.c_str(), bitmaps.c_str(), strings.c_str(), stringFile.c_str());
    PrintAnswer("FY09BrisvoMaintenancePopUpW", result, PopupResultMeaning(result));
    return kExitCalled;
}

int MaintenanceFy11(Context& context, const std::vector<std::string>& args) {
    const CommandLine line(args, {}, {"--printer", "--bitmaps", "--strings", "--wpb", "--string-file"});
    line.Positional(0, "");
    const std::u16string printer = text::FromUtf8(line.Value("--printer").value_or("Vornak PX-100"));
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

SandboxSetup MakeSandbox(const fs::path& root, const SandboxOptions& options) {
    try {
        return SetUpSandbox(root, options);
    } catch (const std::exception& e) {
        throw HostFailure(std::string("cannot set up the sandbox: ") + e.what());
    }
}

void PrintSandbox(const SandboxSetup& setup) {
    std::cout << "printer=" << text::ToUtf8(setup.printerName) << "\n"
              << "driver=" << text::ToUtf8(setup.driverName) << "\n"
              << "driver_folder=" << setup.driverFolder.string() << "\n"
              << "strings=" << setup.stringModule.string() << "\n"
              << "bitmaps=" << setup.bitmapModule.string() << "\n"
              << "string_file=" << setup.stringFile.string() << "\n";
    if (!setup.traceFile.empty()) std::cout << "trace=" << setup.traceFile.string() << "\n";
}

int Sandbox(Context&, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--online", "--trace", "--px200"}, {"--base-url"});
    const fs::path root = line.Positional(1, "DIR")[0];
    SandboxOptions options;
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
        std::string pattern = (temporary / "inkpopup-demo-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw HostFailure("cannot create a temporary folder in " + temporary.string());
        path_ = pattern;
    }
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

int Demo(Context& context, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--online", "--offline", "--keep"}, {"--png", "--banner"});
    line.Positional(0, "");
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
    if (png && (!display || !*display))
        throw HostFailure("--png needs an X display to show the popup on (scripts/demo starts Xvfb when there is none)");
    // Before anything talks to X: the picture taker and the module's GTK use X from two threads.
    if (png) PrepareScreenThreads();

    const bool keep = line.Has("--keep");
    const DemoRoot root(keep);
    // The maker's web service, on this machine: the sample printer's addresses lead to it.
    std::optional<simulator::WebService> service;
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
    std::optional<DemoWatcher> watcher;
    if (png) {
        DemoWatch watch;
        watch.traceFile = setup.traceFile;
        watch.printerName = setup.printerName;
        watch.windowTitlePrefix = call.printer;
        watch.png = *png;
        watch.online = online;
        watch.closeEx = module.Get<decltype(&FY07BrisvoCloseExW)>("FY07BrisvoCloseExW");
        try {
            watcher.emplace(std::move(watch));
        } catch (const std::exception& e) {
            throw HostFailure(e.what());
        }
    } else if (display && *display) {
        std::cout << "close the popup (Remind Me Later, Already Purchased, its close box or Esc) to end the demo\n";
    }
    std::cout.flush();
    const char* exportName = "";
    const int32_t result = CallPopup(context, call, request.get(), exportName);
    if (watcher) watcher->PopupEnded();
    const std::string meaning = PopupResultMeaning(result);
    std::cout << "the module answered " << result << (meaning.empty() ? "" : ": " + meaning) << "\n";

    // The module's own account of the call, for seeing why it answered what it did.
    std::ifstream trace(setup.traceFile, std::ios::binary);
    std::string traceLine;
    bool first = true;
    while (std::getline(trace, traceLine)) {
        if (!traceLine.empty() && traceLine.back() == '\r') traceLine.pop_back();
        if (first) std::cout << "the module's trace (" << setup.traceFile.string() << "):\n";
        first = false;
        std::cout << "  " << traceLine << "\n";
    }

    int status = IsDialogResult(result) ? kExitCalled : kExitFailure;
    if (watcher && !watcher->PngWritten()) {
        std::cerr << "inkpopup-host: no picture written to " << *png << ": " << watcher->Problem() << "\n";
        status = kExitFailure;
    } else if (watcher) {
        std::cout << "picture of the popup: " << *png << "\n";
    }
    return status;
}

int Run(const std::vector<std::string>& argv) {
    Context context;
    size_t at = 0;
    while (at < argv.size() && argv[at] == "--module") {
        if (at + 1 >= argv.size()) throw UsageError("missing value after --module");
        context.modulePath = argv[at + 1];
        at += 2;
    }
    if (at >= argv.size()) throw UsageError("no command given");
    const std::string command = argv[at];
    const std::vector<std::string> args(argv.begin() + static_cast<long>(at) + 1, argv.end());
    using Handler = int (*)(Context&, const std::vector<std::string>&);
    static const std::map<std::string, Handler> commands = {
        {"popup", Popup},
        {"close", Close},
        {"close-ex", CloseEx},
        {"delete-cache", DeleteCache},
        {"allow-invitation", AllowInvitation},
        {"invitation-timer", InvitationTimer},
        {"maintenance-fy09", MaintenanceFy09},
        {"maintenance-fy11", MaintenanceFy11},
        {"sandbox", Sandbox},
        {"demo", Demo},
    };
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << kUsage;
        return kExitCalled;
    }
    auto it = commands.find(command);
    if (it == commands.end()) throw UsageError("unknown command \"" + command + "\"");
    return it->second(context, args);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
        std::cout.flush();
        return status;
    } catch (const UsageError& e) {
        std::cerr << "inkpopup-host: " << e.what() << "\n" << kUsage;
        return kExitUsage;
    } catch (const HostFailure& e) {
        std::cerr << "inkpopup-host: " << e.what() << "\n";
        return kExitFailure;
    }
}
