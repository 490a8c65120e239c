// The sample driver package installed into a sandbox's printer inventory: a driver folder
// with the driver information files, the SA data file (two models), the monitor profile,
// the simulated printer, driver-data and log libraries, the e-registration stand-in, and a
// printer using one of the two drivers, with its usage counting switched on.
//
//   auto printer = inkpopup::simulator::InstallSamplePrinter();   // PX-100, healthy defaults
//   SamplePrinterOptions options;
//   options.model = SampleModel::PX200;
//   options.state->serial = "";                                    // a printer with no number
//   auto other = inkpopup::simulator::InstallSamplePrinter(options);
//
// Everything goes below the sandbox root (INKPOPUP_ROOT), so tests, the host program and
// the demo call it after choosing their root.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace inkpopup::simulator {

// How the simulated printer library answers (its state file, "printer_library.state"
// beside the library). Every field has the value a healthy sample printer gives.
struct PrinterLibraryState {
    std::string baseUrl = "http://127.0.0.1:18080/banner";  // addresses: base?code=&option=&model=&port=
    int urlResult = 0;                                      // 0: the address is valid
    std::map<int, std::string> urlOverrides;                // a fixed address for a URL code
    std::string modelId = "PX-100";
    int modelIdResult = 1;
    std::string serial = "VK0001234";  // the bytes the printer reports
    std::vector<int> serialAnswers = {-65, -59, 0};
    int serialKind = 1;
    int d4Result = 1;
    std::string d4Reply = "@BDC ST2\r\nIA:00;K1,C2,M3,Y4;\r\n";
    std::optional<int> d4Length;  // the reported length, when not the reply's own
    bool d4NullResponse = false;  // answer without a response buffer
    std::string region = "EU";
    int regionResult = 1;
    int acceptPromotion = 1;
    std::map<int, int> acceptPromotionByMode;  // PrIsAcceptPromotion2's answer per mode
    int retryPromotion = 0;
    int resetPromotion = 1;
    int setSerialData = 1;
    int promoDialog = 1;
    int buyInkDialog = 1;
    int buyInkDialogEx = 1;
    // The journal of calls and allocations; empty: "<state file>.journal".
    std::filesystem::path journal;
    // Raw key=value lines written last, so they win over the fields above.
    std::map<std::string, std::string> extra;

    // The state file's text (UTF-8 key=value lines).
    std::string Text() const;
};

// Writes a state file; false when it cannot be written.
bool WritePrinterLibraryState(const std::filesystem::path& file, const PrinterLibraryState& state);

enum class SampleModel { PX100, PX200 };

struct SamplePrinterOptions {
    SampleModel model = SampleModel::PX100;
    std::u16string printerName;  // default: "Vornak PX-100" / "Vornak PX-200"
    std::u16string portName = u"USB001";
    uint32_t attributes = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
    // Which build of the printer library becomes the package's printer library
    // ("printer_library", "printer_library_legacy", "printer_library_accept_only",
    // "printer_library_bare", "printer_library_no_dialogs"); empty: none is installed.
    std::string printerLibrary = "printer_library";
    // Which build of the driver-data library is installed ("driverdata_library",
    // "driverdata_library_no_narrow"); empty: none.
    std::string driverDataLibrary = "driverdata_library";
    // Install the simulated log library ("libsimlog.so", named by AppLogModule).
    bool logLibrary = true;
    // "QVM_LOG" of this printer's section in the package's monitor profile (VKPROF.INI):
    // 1 counts the usage, any other value switches counting off; nullopt writes the
    // section without the key (off as well).
    std::optional<int> usageLogSwitch = 1;
    // Install the e-registration stand-in where the package's data names the invitation
    // program ("eregistration" in the driver folder).
    bool eregistration = true;
    // The driver record names its data file without a folder.
    bool relativeDataFile = false;
    // The printer library's state; nullopt: no state file (the library's defaults).
    std::optional<PrinterLibraryState> state = PrinterLibraryState{};
};

struct SamplePrinter {
    std::u16string printerName;
    std::u16string driverName;
    std::u16string modelName;
    std::u16string portName;
    std::filesystem::path driverFolder;
    std::filesystem::path driverInfoFile;
    std::filesystem::path saDatFile;
    std::filesystem::path printerLibrary;  // empty when none was installed
    std::filesystem::path eregistration;   // the invitation program; empty when not installed
    std::filesystem::path profileFile;     // the monitor profile with the "QVM_LOG" switches
    std::filesystem::path stateFile;
    std::filesystem::path journalFile;
};

// Installs the package (driver folder, both drivers) and one printer. Throws
// std::runtime_error when the inventory refuses it (a printer of that name exists).
SamplePrinter InstallSamplePrinter(const SamplePrinterOptions& options = {});

// Rewrites the printer's section of the package's monitor profile with "QVM_LOG" = value
// (nullopt: the section without the key). Other printers' sections stay. false when the
// log library gives the printer no device identifier or the file cannot be written.
bool SetSampleUsageLogSwitch(const SamplePrinter& printer, std::optional<int> value);

// The driver name of a sample model ("Vornak PX-100 Series").
std::u16string SampleDriverName(SampleModel model);
// The driver folder of the package below the sandbox's printer driver directory.
std::filesystem::path SampleDriverFolder();
// A built simulator library by its target name (e.g. "printer_library_legacy",
// "sim_log_library").
std::filesystem::path BuiltSimulatorLibrary(const std::string& name);

// The printer library's journal: one line per call and per allocation or release.
struct PrinterLibraryJournal {
    std::vector<std::string> lines;

    static PrinterLibraryJournal Read(const std::filesystem::path& file);
    // Lines that start with the entry point's name followed by a blank.
    size_t Calls(const std::string& entryPoint) const;
    size_t Count(const std::string& exactLine) const;
    size_t ResponsesAllocated() const { return Count("alloc response"); }
    size_t ResponsesReleased() const { return Count("release response"); }
    size_t UrlsAllocated() const { return Count("alloc url"); }
    size_t UrlsFreed() const { return Count("free url"); }
};

}  // namespace inkpopup::simulator
