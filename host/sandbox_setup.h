// A sandbox root made ready for popups: the sample printer with its driver package and
// simulated libraries, the product resource modules and string files where a status
// monitor keeps them, the maker's logo in the printer's product data folder, and the
// machine settings a run needs.
#pragma once

#include <filesystem>
#include <string>

namespace inkpopup::host {

struct SandboxOptions {
    bool online = false;  // false: the machine setting online=0 forces the offline state
    // With online: the machine setting online=1 forces the online state, for a web service
    // on this machine (the loopback interface counts as no connection otherwise).
    bool forceOnline = false;
    // Where the sample printer's library points its addresses (base?code=N&...); empty:
    // the library's default.
    std::string bannerBaseUrl;
    bool trace = false;   // switch the module's trace on (read when the module is loaded)
    bool px200 = false;   // the PX-200 model instead of the PX-100
};

struct SandboxSetup {
    std::filesystem::path root;
    std::u16string printerName;
    std::u16string driverName;
    std::filesystem::path driverFolder;
    std::filesystem::path stringModule;       // VKPOPSTR.DLL
    std::filesystem::path singleStringModule; // VKPOPSTR1.DLL, display types 30 and 40
    std::filesystem::path bitmapModule;       // VKPOPBMP.DLL
    std::filesystem::path stringFile;         // UT_English.ini
    std::filesystem::path traceFile;          // empty unless the trace is on
};

// Where the product resource files of a sandbox live (below its root).
std::filesystem::path MonitorFolder(const std::filesystem::path& root);

// Points INKPOPUP_ROOT of this process at `root` (created when missing) and fills it.
// Throws std::runtime_error with the reason when a step fails.
SandboxSetup SetUpSandbox(const std::filesystem::path& root, const SandboxOptions& options);

}  // namespace inkpopup::host
