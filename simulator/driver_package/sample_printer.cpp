/*
 * Builds a sample printer inside the sandbox: package files and simulated libraries are copied
 * into one driver folder, the library's state file is written, and then both drivers and one
 * printer are registered with the spooler. Failures on that path surface as exceptions, while the
 * two writers that can also be called alone, for the state file and the usage switch, answer false
 * and leave it to the installer to throw. The state goes out as escaped key=value text; what the
 * library did comes back through the journal, which is read and counted line by line. Sources come
 * from the installed layout when there is one, else from paths fixed at build time.
 */
#include "simulator/driver_package/sample_printer.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/profile/text_file.h"
#include "platform/program/install_layout.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "simulator/log_library/log_store.h"

namespace inkpopup::simulator {

namespace fs = std::filesystem;

namespace {

// Control bytes in the state file are written as escapes the library reads back.
std::string Escape(const std::string& value) {
    // Works byte by byte as unsigned, so UTF-8 bytes from 0x80 up pass through unchanged and the
    // shifts below give valid table indexes. The backslash is itself doubled; otherwise a literal
    // backslash followed by n would read back as a line feed. Byte 0x1B, for example, becomes
    // \x1B.
    std::string out;
    for (unsigned char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else out.push_back(static_cast<char>(c));
    }
    return out;
}

void CopyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Overwriting lets a second installation into the same folder refresh its files. The error
    // code form is used so that the exception can name both paths.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
}

// Copied on every installation, replacing what is there, unlike the profile below.
const char* const kPackageFiles[] = {"VKPX100.VIF", "VKPX200.VIF", "VKSADAT.DAT", "VKDRV.DLL"};
// The monitor profile holds a section per installed printer: it is copied only into a
// folder that has none yet, so the sections of printers installed before stay.
constexpr char kProfileFile[] = "VKPROF.INI";
// Where the package's data puts the invitation program ("InvExe" and "inv").
constexpr char kEregistrationProgram[] = "eregistration";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimBlanks(std::string_view s) {
    // Narrows a half-open range from both ends; text made only of blanks ends with first equal to
    // last and gives an empty string.
    size_t first = 0, last = s.size();
    while (first < last && IsBlank(s[first])) ++first;
    while (last > first && IsBlank(s[last - 1])) --last;
    return std::string(s.substr(first, last - first));
}

// The profile text with the section `name` (any case, every occurrence) replaced by one at
// the end holding `lines`.
std::string WithSection(const std::string& profile, const std::string& name, const std::string& lines) {
    // Copies the profile line by line, dropping lines while `skipping` is set. Only a header line
    // changes that flag, so a dropped section ends at the next header with another name, and lines
    // before the first header are kept.
    std::string out;
    bool skipping = false;
    size_t at = 0;
    while (at < profile.size()) {
        size_t end = profile.find('\n', at);
        // Moves past the line feed so that the copied piece keeps its own line ending; a last line
        // without one ends at the end of the text.
        end = end == std::string::npos ? profile.size() : end + 1;
        const std::string trimmed = TrimBlanks(std::string_view(profile).substr(at, end - at));
        if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']')
            skipping = text::EqualsNoCase(std::string_view(trimmed).substr(1, trimmed.size() - 2), name);
        if (!skipping) out.append(profile, at, end - at);
        at = end;
    }
    // One blank line before the new section, as between the shipped ones.
    if (!out.empty() && out.back() != '\n') out += "\n";
    // Looks at the last two characters, or fewer when the text is shorter. Text ending in "a=1\n"
    // gains one more line feed, text already ending in a blank line gains none, and an empty
    // profile starts directly with the header.
    if (!out.empty() && out.compare(out.size() - std::min<size_t>(out.size(), 2), 2, "\n\n") != 0) out += "\n";
    return out + "[" + name + "]\n" + lines;
}

}  // namespace

std::string PrinterLibraryState::Text() const {
    std::ostringstream out;
    out << "# State of the simulated printer library\n";
    out << "base_url=" << Escape(baseUrl) << "\n";
    out << "url_result=" << urlResult << "\n";
    for (const auto& [code, url] : urlOverrides) out << "url." << code << "=" << Escape(url) << "\n";
    out << "model_id=" << Escape(modelId) << "\n";
    out << "model_id_result=" << modelIdResult << "\n";
    out << "serial=" << Escape(serial) << "\n";
    out << "serial_answers=";
    // The comma goes before each element but the first: the default answers give "-65,-59,0", and
    // an empty list leaves the value empty.
    for (size_t i = 0; i < serialAnswers.size(); ++i) out << (i ? "," : "") << serialAnswers[i];
    out << "\n";
    out << "serial_kind=" << serialKind << "\n";
    out << "d4_result=" << d4Result << "\n";
    out << "d4_reply=" << Escape(d4Reply) << "\n";
    // Written only when set, so that a missing key can mean the reply's own length.
    if (d4Length) out << "d4_length=" << *d4Length << "\n";
    out << "d4_null_response=" << (d4NullResponse ? 1 : 0) << "\n";
    out << "region=" << Escape(region) << "\n";
    out << "region_result=" << regionResult << "\n";
    out << "accept_promotion=" << acceptPromotion << "\n";
    for (const auto& [mode, answer] : acceptPromotionByMode) out << "accept_promotion." << mode << "=" << answer << "\n";
    out << "retry_promotion=" << retryPromotion << "\n";
    out << "reset_promotion=" << resetPromotion << "\n";
    out << "set_serial_data=" << setSerialData << "\n";
    out << "promo_dialog=" << promoDialog << "\n";
    out << "buy_ink_dialog=" << buyInkDialog << "\n";
    out << "buy_ink_dialog_ex=" << buyInkDialogEx << "\n";
    if (!journal.empty()) out << "journal=" << journal.string() << "\n";
    // Keys go out as given and only values are escaped. The installer program's --set options
    // arrive here.
    for (const auto& [key, value] : extra) out << key << "=" << Escape(value) << "\n";
    return out.str();
}

bool WritePrinterLibraryState(const fs::path& file, const PrinterLibraryState& state) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The temporary file sits beside the target, which keeps the rename within one folder. The
    // inner block closes the stream before the rename, and the explicit flush reports a failed
    // write while the old state file is still untouched.
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << state.Text();
        if (!out.flush()) return false;
    }
    fs::rename(temporary, file, ec);  // a library reading meanwhile sees the old or the new file
    return !ec;
}

// Used both when the drivers are registered and when the printer names its driver, so the two
// records agree.
std::u16string SampleDriverName(SampleModel model) {
    return model == SampleModel::PX100 ? u"Vornak PX-100 Series" : u"Vornak PX-200 Series";
}

fs::path SampleDriverFolder() { return platform::spooler::PrinterDriverDirectory() / "VornakSample"; }

// The package's data files: those installed with the program, else the source tree's.
fs::path PackageFilesFolder() {
    if (const auto installed = program::InstalledLayout()) return installed->sampleData / "driver";
    return INKPOPUP_SAMPLE_PACKAGE_DIR;
}

// A simulated library or program: the one installed with the program, else the build tree's.
fs::path SimulatorFile(const fs::path& built) {
    // Only the file name of the build path is kept; installed libraries and programs are looked up
    // in a single folder.
    if (const auto installed = program::InstalledLayout()) return installed->sampleLibraries / built.filename();
    return built;
}

fs::path BuiltSimulatorLibrary(const std::string& name) {
    // Filled once, on the first call, from paths fixed at build time.
    static const std::map<std::string, fs::path> built = {
        {"printer_library", INKPOPUP_SIM_PRINTER_LIBRARY},
        {"printer_library_legacy", INKPOPUP_SIM_PRINTER_LIBRARY_LEGACY},
        {"printer_library_accept_only", INKPOPUP_SIM_PRINTER_LIBRARY_ACCEPT_ONLY},
        {"printer_library_bare", INKPOPUP_SIM_PRINTER_LIBRARY_BARE},
        {"printer_library_no_dialogs", INKPOPUP_SIM_PRINTER_LIBRARY_NO_DIALOGS},
        {"driverdata_library", INKPOPUP_SIM_DRIVERDATA_LIBRARY},
        {"driverdata_library_no_narrow", INKPOPUP_SIM_DRIVERDATA_LIBRARY_NO_NARROW},
        {"sim_log_library", INKPOPUP_SIM_LOG_LIBRARY},
    };
    const auto it = built.find(name);
    // An unknown variant name, such as a mistyped --library value, ends here and reaches the
    // caller as an exception.
    if (it == built.end()) throw std::runtime_error("no simulator library named " + name);
    return SimulatorFile(it->second);
}

// Files come first, then drivers, then the printer, then its profile section, so a registered
// record refers to files already in place. A throw stops at that step, and what was done before it
// stays.
SamplePrinter InstallSamplePrinter(const SamplePrinterOptions& options) {
    namespace spooler = platform::spooler;
    const fs::path folder = SampleDriverFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path packageFiles = PackageFilesFolder();
    for (const char* file : kPackageFiles) CopyFile(packageFiles / file, folder / file);

    SamplePrinter printer;
    printer.driverFolder = folder;
    printer.saDatFile = folder / "VKSADAT.DAT";
    printer.portName = options.portName;
    if (!options.printerLibrary.empty()) {
        // Whatever variant was chosen, it is installed under this one name.
        printer.printerLibrary = folder / "libprinter_library.so";
        CopyFile(BuiltSimulatorLibrary(options.printerLibrary), printer.printerLibrary);
    }
    if (!options.driverDataLibrary.empty()) {
        // The PX-100 driver names its library; the PX-200 driver uses the default name.
        const fs::path library = BuiltSimulatorLibrary(options.driverDataLibrary);
        CopyFile(library, folder / "libdriverdata_library.so");
        CopyFile(library, folder / "K_QHMRT1.DLL");
    }
    if (options.logLibrary) CopyFile(BuiltSimulatorLibrary("sim_log_library"), folder / "libsimlog.so");
    if (options.eregistration) {
        printer.eregistration = folder / kEregistrationProgram;
        CopyFile(SimulatorFile(INKPOPUP_SIM_EREGISTRATION), printer.eregistration);
        // Replaces the copied file's mode with 0755, so the program can be started whatever mode
        // its source had.
        fs::permissions(printer.eregistration, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec, ec);
        if (ec) throw std::runtime_error("cannot make " + printer.eregistration.string() + " executable");
    }
    printer.profileFile = folder / kProfileFile;
    if (!fs::exists(printer.profileFile, ec))
        CopyFile(packageFiles / kProfileFile, printer.profileFile);
    printer.stateFile = folder / "printer_library.state";
    // Clears the state of an earlier installation, so that options without a state really leave no
    // file. A file that does not exist is no error.
    fs::remove(printer.stateFile, ec);
    if (options.state) {
        if (!WritePrinterLibraryState(printer.stateFile, *options.state))
            throw std::runtime_error("cannot write " + printer.stateFile.string());
        // Must follow the library's own default of appending ".journal" to the state file's path.
        // Without a state the journal path stays empty.
        printer.journalFile =
            options.state->journal.empty() ? fs::path(printer.stateFile.string() + ".journal") : options.state->journal;
    }

    // Both drivers of the package are installed; the printer uses one of them.
    for (SampleModel model : {SampleModel::PX100, SampleModel::PX200}) {
        const std::string vif = model == SampleModel::PX100 ? "VKPX100.VIF" : "VKPX200.VIF";
        spooler::DriverInfo3 driver;
        driver.name = SampleDriverName(model);
        driver.driverPath = text::FromUtf8((folder / "VKDRV.DLL").string());
        // A bare name still resolves, because the printer lookups join it to the folder of
        // `driverPath`, which is this same folder.
        driver.dataFile = options.relativeDataFile ? text::FromUtf8(vif) : text::FromUtf8((folder / vif).string());
        driver.configFile = driver.driverPath;
        if (spooler::AddDriver(driver) != spooler::ERROR_SUCCESS)
            throw std::runtime_error("cannot install the sample driver");
        // Always the full path, even when the driver record holds only the bare name.
        if (model == options.model) printer.driverInfoFile = folder / vif;
    }

    printer.driverName = SampleDriverName(options.model);
    printer.modelName = options.model == SampleModel::PX100 ? u"PX-100" : u"PX-200";
    printer.printerName = !options.printerName.empty()         ? options.printerName
                          : options.model == SampleModel::PX100 ? u"Vornak PX-100"
                                                                : u"Vornak PX-200";
    spooler::PrinterInfo2 info;
    info.printerName = printer.printerName;
    info.driverName = printer.driverName;
    info.portName = options.portName;
    info.attributes = options.attributes;
    // Refused when a printer of that name exists; by then the files and drivers have already been
    // installed.
    if (spooler::AddPrinter(info) != spooler::ERROR_SUCCESS)
        throw std::runtime_error("cannot add the sample printer " + text::ToUtf8(printer.printerName));
    // A printer the log library knows no device of has no section to write.
    if (sim::loglib::DeviceIdFor(printer.printerName) && !SetSampleUsageLogSwitch(printer, options.usageLogSwitch))
        throw std::runtime_error("cannot write " + printer.profileFile.string());
    return printer;
}

// Relies only on the printer's name and profile path, so it can be called again after installation
// to change the switch.
bool SetSampleUsageLogSwitch(const SamplePrinter& printer, std::optional<int> value) {
    const auto deviceId = sim::loglib::DeviceIdFor(printer.printerName);
    if (!deviceId || printer.profileFile.empty()) return false;
    // A profile that cannot be read counts as empty, and the result then holds just this section.
    const std::string profile = platform::profile::ReadBytes(printer.profileFile).value_or(std::string());
    // A value of 0 gives the line "QVM_LOG=0"; nullopt gives no line, leaving the bare header.
    const std::string lines = value ? "QVM_LOG=" + std::to_string(*value) + "\n" : std::string();
    return platform::profile::ReplaceFile(printer.profileFile, WithSection(profile, text::ToUtf8(*deviceId), lines));
}

// A missing file gives an empty journal, so its counts are all 0.
PrinterLibraryJournal PrinterLibraryJournal::Read(const fs::path& file) {
    PrinterLibraryJournal journal;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) journal.lines.push_back(line);
    return journal;
}

// The appended blank keeps a name from matching a longer one: "PrIsAcceptPromotion" does not count
// lines of "PrIsAcceptPromotion2".
size_t PrinterLibraryJournal::Calls(const std::string& entryPoint) const {
    size_t n = 0;
    for (const auto& line : lines)
        if (line.rfind(entryPoint + " ", 0) == 0) ++n;
    return n;
}

// Compares whole lines, so allocations and releases can be counted separately and checked against
// each other.
size_t PrinterLibraryJournal::Count(const std::string& exactLine) const {
    size_t n = 0;
    for (const auto& line : lines)
        if (line == exactLine) ++n;
    return n;
}

}  // namespace inkpopup::simulator
