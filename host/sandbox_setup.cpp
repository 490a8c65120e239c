#include "host/sandbox_setup.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/core/root.h"
#include "platform/program/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "simulator/driver_package/sample_printer.h"

namespace inkpopup::host {

namespace fs = std::filesystem;

namespace {

// What simulator/resource_modules builds: the two string modules, the bitmap module and
// the string files (English, and Hebrew for right-to-left).
const char* const kResourceFiles[] = {"VKPOPSTR.DLL", "VKPOPSTR1.DLL", "VKPOPBMP.DLL", "UT_English.ini",
                                      "UT_Hebrew.ini"};

// The resource modules and string files: installed with the program, else the build tree's.
fs::path ResourceFolder() {
    if (const auto installed = program::InstalledLayout()) return installed->sampleData / "resources";
    return INKPOPUP_HOST_RESOURCE_DIR;
}

fs::path EregistrationProgram() {
    if (const auto installed = program::InstalledLayout())
        return installed->sampleLibraries / fs::path(INKPOPUP_HOST_EREGISTRATION).filename();
    return INKPOPUP_HOST_EREGISTRATION;
}

void Copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
}

}  // namespace

fs::path MonitorFolder(const fs::path& root) { return root / "monitor"; }

SandboxSetup SetUpSandbox(const fs::path& rootArgument, const SandboxOptions& options) {
    std::error_code ec;
    fs::create_directories(rootArgument, ec);
    const fs::path root = fs::absolute(rootArgument, ec);
    if (ec || !fs::is_directory(root)) throw std::runtime_error("cannot create the sandbox folder " + rootArgument.string());
    // Every platform service below (spooler, registry, machine settings) reads the root
    // from the environment, as the module will in this process and in the user's shell.
    setenv("INKPOPUP_ROOT", root.c_str(), 1);

    SandboxSetup setup;
    setup.root = root;

    simulator::SamplePrinterOptions printerOptions;
    if (options.px200) printerOptions.model = simulator::SampleModel::PX200;
    if (!options.bannerBaseUrl.empty()) printerOptions.state->baseUrl = options.bannerBaseUrl;
    // The printer's cartridge identification names the codes of all six sample cartridges
    // (the simulator's own default names four).
    printerOptions.state->d4Reply = "@BDC ST2\r\nIA:00;T0791,T0792,T0793,T0794,T0795,T0796;\r\n";
    const simulator::SamplePrinter printer = simulator::InstallSamplePrinter(printerOptions);
    setup.printerName = printer.printerName;
    setup.driverName = printer.driverName;
    setup.driverFolder = printer.driverFolder;
    // The driver's monitor data names "eregistration" in the driver folder as the program
    // an invitation starts; put the simulator's there when the package did not.
    const fs::path eregistration = printer.driverFolder / "eregistration";
    if (!fs::exists(eregistration, ec)) Copy(EregistrationProgram(), eregistration);

    const fs::path monitor = MonitorFolder(root);
    fs::create_directories(monitor, ec);
    if (ec) throw std::runtime_error("cannot create " + monitor.string() + ": " + ec.message());
    const fs::path resources = ResourceFolder();
    for (const char* file : kResourceFiles) Copy(resources / file, monitor / file);
    setup.stringModule = monitor / "VKPOPSTR.DLL";
    setup.singleStringModule = monitor / "VKPOPSTR1.DLL";
    setup.bitmapModule = monitor / "VKPOPBMP.DLL";
    setup.stringFile = monitor / "UT_English.ini";

    // The maker's logo in the printer's product data folder, where the popups read it.
    const fs::path productData = platform::CommonAppDataFolder() / "VORNAK" / text::ToUtf8(printer.driverName) / "UT";
    fs::create_directories(productData, ec);
    if (ec) throw std::runtime_error("cannot create " + productData.string() + ": " + ec.message());
    Copy(resources / "images" / "Corporate_Logo.png", productData / "Corporate_Logo.png");

    // The status monitor's installer creates the key of the invitation history; the module
    // only opens it, so without it no invitation is ever allowed.
    namespace reg = platform::registry;
    {
        reg::Key key;
        if (reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget", reg::KEY_ALL_ACCESS,
                             key) != reg::ERROR_SUCCESS)
            throw std::runtime_error("cannot create the invitation history key in the registry");
    }

    // The driver's installer registers the mobile phone address of the maker's service;
    // the popup offers its mobile phone link when the value exists.
    {
        reg::Key key;
        const std::u16string mobile = text::FromUtf8(
            (options.bannerBaseUrl.empty() ? simulator::PrinterLibraryState{}.baseUrl : options.bannerBaseUrl) +
            "?code=38");
        if (reg::Key::Create(reg::HKEY_LOCAL_MACHINE, u"software\\VORNAK\\" + printer.driverName + u" IO_URL",
                             reg::KEY_ALL_ACCESS, key) != reg::ERROR_SUCCESS ||
            key.WriteString(u"INK_MailURL", mobile) != reg::ERROR_SUCCESS)
            throw std::runtime_error("cannot register the mobile phone address in the registry");
    }

    if ((!options.online || options.forceOnline) &&
        !platform::SetMachineSetting("online", options.online ? "1" : "0"))
        throw std::runtime_error("cannot write the machine settings " + platform::MachineSettingsFile().string());

    if (options.trace) {
        reg::Key key;
        if (reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key) !=
                reg::ERROR_SUCCESS ||
            key.WriteDword(u"log", 1) != reg::ERROR_SUCCESS)
            throw std::runtime_error("cannot switch the trace on in the registry");
        const fs::path folder = platform::CommonAppDataFolder() / "VORNAK" / "QVM3";
        fs::create_directories(folder, ec);
        if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
        setup.traceFile = folder / "K_R72QP.log";
    }
    return setup;
}

}  // namespace inkpopup::host
