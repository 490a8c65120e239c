// inkpopup-monitor: a printer status monitor for CUPS queues. It loads the popup module
// as a printer maker's monitor does, watches the queues' ink levels and raises the ink
// popup when a cartridge runs low.
//
//   inkpopup-monitor                watch CUPS until SIGINT or SIGTERM
//   inkpopup-monitor --list         one line per queue: name, state, markers and levels
//   inkpopup-monitor --once QUEUE   the popup for one queue, now
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "monitor/alert_state.h"
#include "monitor/cups_client.h"
#include "monitor/inkpopup_module.h"
#include "monitor/queue_status.h"
#include "monitor/monitor.h"
#include "monitor/popup_call.h"
#include "platform/program/command_line.h"
#include "platform/program/install_layout.h"

namespace {

namespace fs = std::filesystem;
using namespace inkpopup::monitor;

constexpr int kExitOk = inkpopup::program::kExitSuccess;
constexpr int kExitFailure = inkpopup::program::kExitFailure;
constexpr int kExitNoServer = 3;
constexpr int kExitUnknownQueue = 4;

const char kExitCodes[] =
    "Exit status: 0 success, 1 failure (the module cannot be loaded, the popup cannot be\n"
    "shown, no system bus), 2 usage error, 3 the CUPS server cannot be reached, 4 no such queue.\n"
    "CUPS_SERVER chooses the CUPS server, as for lpstat.";

// The module installed with this program (by its SONAME, as a monitor links it), else the
// build tree's.
std::string DefaultModule() {
    if (const auto installed = inkpopup::program::InstalledLayout())
        return (installed->libraries / INKPOPUP_MONITOR_MODULE_SONAME).string();
    return INKPOPUP_MONITOR_DEFAULT_MODULE;
}

// The generic package's popup files: those installed with this program, else the build
// tree's.
PopupResources GenericResources() {
    if (const auto installed = inkpopup::program::InstalledLayout()) {
        const fs::path generic = installed->driverPackages / "generic";
        return {(generic / "INKGBMP.DLL").string(), (generic / "INKGSTR.DLL").string(),
                (generic / "UT_English.ini").string()};
    }
    return {INKPOPUP_MONITOR_BITMAPS, INKPOPUP_MONITOR_STRINGS, INKPOPUP_MONITOR_STRING_FILE};
}

struct Settings {
    bool list = false;
    std::string once;
    std::string mode = "MENU";
    std::string module = DefaultModule();
    std::string resources;
    std::string bitmaps, strings, stringFile;
    bool stringFileGiven = false;
    int leaseSeconds = 3600;
};

// The product resource files of a queue's popup: given one by one, else from --resources,
// else the ones the queue's driver package names, else the sandbox's (INKPOPUP_ROOT) or
// those of the generic package this program was built with.
PopupResources Resources(const Settings& settings, const inkpopup::cups::PrinterStatus* queue, size_t cartridges) {
    PopupResources resources;
    if (!settings.resources.empty()) {
        resources = ResourcesIn(settings.resources);
    } else if (auto named = queue ? PackageResources(*queue, cartridges) : std::nullopt) {
        resources = *named;
    } else if (const char* root = std::getenv("INKPOPUP_ROOT"); root && *root) {
        resources = ResourcesIn((fs::path(root) / "monitor").string());
    } else {
        resources = GenericResources();
    }
    if (!settings.bitmaps.empty()) resources.bitmaps = settings.bitmaps;
    if (!settings.strings.empty()) resources.strings = settings.strings;
    if (settings.stringFileGiven) resources.stringFile = settings.stringFile;
    return resources;
}

int ReportCups(const std::string& problem, CupsOutcome outcome) {
    std::cerr << "inkpopup-monitor: " << problem << "\n";
    if (outcome == CupsOutcome::Unreachable) return kExitNoServer;
    if (outcome == CupsOutcome::NotFound) return kExitUnknownQueue;
    return kExitFailure;
}

int List() {
    const auto answer = CupsClient().ListQueues();
    if (!answer.ok()) return ReportCups(answer.problem, answer.outcome);
    if (answer.value.empty()) std::cerr << "inkpopup-monitor: the CUPS server " << CupsClient::ServerName()
                                        << " has no queues\n";
    for (const inkpopup::cups::PrinterStatus& queue : answer.value) std::cout << ListLine(queue) << "\n";
    return kExitOk;
}

int Once(const Settings& settings) {
    const auto answer = CupsClient().GetQueue(settings.once);
    if (!answer.ok()) {
        if (answer.outcome == CupsOutcome::NotFound)
            return ReportCups("the CUPS server " + CupsClient::ServerName() + " has no queue \"" + settings.once + "\"",
                              answer.outcome);
        return ReportCups(answer.problem, answer.outcome);
    }
    const std::vector<inkpopup::cups::CartridgeReading> cartridges = inkpopup::cups::CartridgeReadings(answer.value);
    if (cartridges.empty()) {
        std::cerr << "inkpopup-monitor: the printer of " << settings.once
                  << " reports no ink levels (no markers), so there is no ink popup to show\n";
        return kExitFailure;
    }
    try {
        const InkpopupModule module(settings.module);
        const int32_t result =
            ShowPopup(module, settings.once, settings.mode, cartridges, Resources(settings, &answer.value, cartridges.size()));
        const std::string meaning = PopupAnswerText(result);
        std::cout << "the popup for " << settings.once << " answered " << result
                  << (meaning.empty() ? "" : ": " + meaning) << std::endl;
        return result >= 0 || result == -2 ? kExitOk : kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "inkpopup-monitor: " << e.what() << "\n";
        return kExitFailure;
    }
}

std::string ThisProgram(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<size_t>(n));
    return argv0;
}

// One watching monitor per user: the autostart entry and the user unit may both start
// one. The lock lives as long as the process (the descriptor is never closed).
bool TakeWatchLock(const fs::path& stateFile) {
    std::error_code ec;
    fs::create_directories(stateFile.parent_path(), ec);
    const fs::path lock = stateFile.parent_path() / "monitor.lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no lock to be had: better two monitors than none
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    close(fd);
    return false;
}

int Watch(const Settings& settings, const char* argv0) {
    const fs::path stateFile = AlertState::DefaultFile();
    if (!TakeWatchLock(stateFile)) {
        std::cout << "inkpopup-monitor: another inkpopup-monitor is already watching for this user" << std::endl;
        return kExitOk;
    }
    MonitorOptions options;
    options.leaseSeconds = settings.leaseSeconds;
    // Each popup finds its queue's files itself, unless they were named here.
    options.popupCommand = {ThisProgram(argv0), "--module", settings.module};
    if (!settings.resources.empty()) options.popupCommand.insert(options.popupCommand.end(), {"--resources", settings.resources});
    if (!settings.bitmaps.empty()) options.popupCommand.insert(options.popupCommand.end(), {"--bitmaps", settings.bitmaps});
    if (!settings.strings.empty()) options.popupCommand.insert(options.popupCommand.end(), {"--strings", settings.strings});
    if (settings.stringFileGiven)
        options.popupCommand.insert(options.popupCommand.end(), {"--string-file", settings.stringFile});
    try {
        InkpopupModule module(settings.module);
        AlertState alerts(stateFile);
        return RunMonitor(options, module, alerts);
    } catch (const std::exception& e) {
        std::cerr << "inkpopup-monitor: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    inkpopup::program::CommandLine line(
        "inkpopup-monitor",
        "Watches the ink levels of CUPS printers and shows the ink reminder popup when a cartridge runs low.\n"
        "Without --list or --once it keeps watching until it is stopped (SIGINT, SIGTERM).");
    CLI::App& app = line.app();
    app.footer(kExitCodes);
    Settings settings;
    auto* list = app.add_flag("--list", settings.list, "Print one line per queue: name, state, each marker and level");
    auto* once = app.add_option("--once", settings.once, "Show the ink popup for QUEUE now and wait until it closes")
                     ->type_name("QUEUE");
    list->excludes(once);
    app.add_option("--mode", settings.mode, "The popup's mode with --once: MENU (the default), AUTO20, AUTO10, "
                                            "AUTO05, AUTO00 or INVITE")
        ->needs(once)
        ->transform([](std::string mode) {
            for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return mode;
        })
        ->check(CLI::IsMember({"MENU", "AUTO20", "AUTO10", "AUTO05", "AUTO00", "INVITE"}));
    app.add_option("--module", settings.module, "The popup module to load")->type_name("FILE");
    app.add_option("--resources", settings.resources,
                   "Folder with the product resource files (VKPOPBMP.DLL, VKPOPSTR.DLL, UT_English.ini)")
        ->type_name("FOLDER");
    app.add_option("--bitmaps", settings.bitmaps, "The bitmap resource module")->type_name("FILE");
    app.add_option("--strings", settings.strings, "The string resource module")->type_name("FILE");
    auto* stringFile =
        app.add_option("--string-file", settings.stringFile, "The string file (may be empty)")->type_name("FILE");
    app.add_option("--lease", settings.leaseSeconds,
                   "How long CUPS keeps the monitor's event subscription; renewed at half time")
        ->type_name("SECONDS")
        ->check(CLI::Range(2, 86400))
        ->excludes(list)
        ->excludes(once);
    return line.Run(argc, argv, [&] {
        settings.stringFileGiven = stringFile->count() > 0;
        if (settings.list) return List();
        if (!settings.once.empty()) return Once(settings);
        return Watch(settings, argv[0]);
    });
}
