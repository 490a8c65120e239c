// The print spooler: an inventory of printers and installed printer drivers below
// SpoolerFolder(), with the calls of the Windows spooler that the module logic makes
// (OpenPrinterW, GetPrinterW level 2, GetPrinterDriverW levels 2 and 3, EnumPrinterDriversW,
// EnumJobsW level 1, ClosePrinter) and the calls that fill the inventory (tests, the
// simulator, the demo).
//
// On disk (UTF-8 text, one small file per record, readable and editable by hand):
//   spool/printers/<encoded name>.printer   [Printer] Name, Driver, Port, Attributes, ...
//                                           [Job <id>] Document, User, Status, ... per job
//   spool/drivers/<encoded name>.driver     [Driver] Name, Version, Environment, DriverPath,
//                                           DataFile, ConfigFile, HelpFile, Monitor, ...
//   spool/driverfiles/                      the printer driver directory: where driver
//                                           packages put their files
// <encoded name> is the name in UTF-8 with every byte other than A-Z a-z 0-9 space - _ .
// written as %XX, so "\\srv\prn" becomes "%5C%5Csrv%5Cprn" (file names never carry a path
// separator, never start with a dot; a very long name is cut and given a hash). The
// record's own Name line is the name that counts. Values are written as they stand except
// "%", control characters and leading or trailing blanks, which are written as %XX.
// Printer and driver names are compared without regard to case.
//
// Where the printers come from: the machine setting "spooler" chooses between the file
// inventory above ("files") and the CUPS server ("cups"); without the setting a sandbox
// (INKPOPUP_ROOT) uses the files and everything else CUPS. With CUPS, OpenPrinter,
// GetPrinter2, GetPrinterDriver3, EnumJobs1, PrinterNames and EnumPrinterDrivers answer
// from the server's queues (cups_queues.h) and the driver packages installed for them
// (driver_packages.h); the calls that fill the inventory always work on the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::platform::spooler {

using DWORD = uint32_t;

// Access rights of OpenPrinter.
constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;

// Printer attribute bits (PRINTER_INFO_2 Attributes).
constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;

// Printer status bits (PRINTER_INFO_2 Status).
constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
constexpr DWORD PRINTER_STATUS_PRINTING = 0x00000400;

// Job status bits (JOB_INFO_1 Status).
constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;

// Error numbers (Windows values) reported by LastError().
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_PRINTER_ALREADY_EXISTS = 1802;
constexpr DWORD ERROR_PRINTER_DRIVER_ALREADY_INSTALLED = 1795;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_PRINTER_DRIVER_IN_USE = 3001;

// The level-2 printer record (PRINTER_INFO_2 fields).
struct PrinterInfo2 {
    std::u16string serverName;
    std::u16string printerName;
    std::u16string shareName;
    std::u16string portName;
    std::u16string driverName;
    std::u16string comment;
    std::u16string location;
    std::u16string printProcessor;  // default "WinPrint"
    std::u16string datatype;        // default "RAW"
    DWORD attributes = 0;
    DWORD priority = 1;
    DWORD status = 0;
    DWORD jobs = 0;  // filled in from the queue; ignored by AddPrinter
};

// The driver record. Level 2 is version, name, environment and the three paths; level 3
// adds the rest (DRIVER_INFO_3 fields).
struct DriverInfo3 {
    DWORD version = 3;
    std::u16string name;
    std::u16string environment;  // default "Windows x64"
    std::u16string driverPath;   // the main driver file, full path
    std::u16string dataFile;     // full path, or a bare file name in the driver's folder
    std::u16string configFile;
    std::u16string helpFile;
    std::vector<std::u16string> dependentFiles;
    std::u16string monitorName;
    std::u16string defaultDataType;
};

// The level-1 job record (JOB_INFO_1 fields).
struct JobInfo1 {
    DWORD jobId = 0;  // given by AddJob
    std::u16string printerName;
    std::u16string machineName;
    std::u16string userName;
    std::u16string document;
    std::u16string datatype;
    std::u16string statusText;
    DWORD status = 0;
    DWORD priority = 1;
    DWORD position = 0;  // 1-based place in the queue, filled in by EnumJobs
    DWORD totalPages = 0;
    DWORD pagesPrinted = 0;
};

// The error of the calling thread's last failing spooler call (GetLastError).
DWORD LastError();

// True when printers come from CUPS (see the top of this file); read on every call.
bool UsesCups();

// One open printer (OpenPrinterW ... ClosePrinter). Move-only; closes itself. The handle
// names its printer: every call reads the inventory afresh, so a printer removed meanwhile
// makes the calls fail with ERROR_INVALID_PRINTER_NAME.
class PrinterHandle {
public:
    PrinterHandle() = default;
    ~PrinterHandle() = default;
    PrinterHandle(PrinterHandle&& other) noexcept;
    PrinterHandle& operator=(PrinterHandle&& other) noexcept;
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    bool IsOpen() const { return open_; }
    // The printer's name as the inventory spells it.
    const std::u16string& name() const { return name_; }
    DWORD access() const { return access_; }

    // ClosePrinter: false (ERROR_INVALID_HANDLE) when not open.
    bool Close();

    // GetPrinterW level 2.
    std::optional<PrinterInfo2> GetPrinter2() const;
    // GetPrinterDriverW for this printer's driver (levels 2 and 3 share the record).
    std::optional<DriverInfo3> GetPrinterDriver3() const;
    // EnumJobsW level 1: up to `count` jobs starting at queue position `first` (0-based).
    // An empty queue (or `first` past its end) is an empty list, not a failure; nullopt
    // only when the handle is not usable.
    std::optional<std::vector<JobInfo1>> EnumJobs1(DWORD first, DWORD count) const;

private:
    friend bool OpenPrinter(std::u16string_view, PrinterHandle&, DWORD);
    std::u16string name_;
    DWORD access_ = 0;
    bool open_ = false;
};

// OpenPrinterW: false (ERROR_INVALID_PRINTER_NAME) for an empty or unknown name; on success
// `out` holds the open printer (a printer already held in `out` is closed first).
bool OpenPrinter(std::u16string_view name, PrinterHandle& out, DWORD access = PRINTER_ACCESS_USE);

// EnumPrinterDriversW (local machine, current environment), levels 2 and 3, sorted by name.
std::vector<DriverInfo3> EnumPrinterDrivers();
// The printer driver directory (GetPrinterDriverDirectoryW), created on request.
std::filesystem::path PrinterDriverDirectory();

// Filling the inventory. Each answers ERROR_SUCCESS or the error number (also LastError()).
// AddPrinter needs the driver to be installed (ERROR_UNKNOWN_PRINTER_DRIVER), a non-empty
// name that no printer has yet (ERROR_INVALID_PRINTER_NAME, ERROR_PRINTER_ALREADY_EXISTS).
DWORD AddPrinter(const PrinterInfo2& printer);
// Replaces a printer's record but keeps its queue.
DWORD SetPrinter(const PrinterInfo2& printer);
DWORD RemovePrinter(std::u16string_view name);
// AddPrinterDriver: a driver of the same name is replaced (drivers are reinstalled in place).
DWORD AddDriver(const DriverInfo3& driver);
// Refused with ERROR_PRINTER_DRIVER_IN_USE while a printer uses the driver.
DWORD RemoveDriver(std::u16string_view name);
// Queues a job at the end of a printer's queue; `jobId` (when given) receives its number.
DWORD AddJob(std::u16string_view printerName, const JobInfo1& job, DWORD* jobId = nullptr);
// Removes a job from its printer's queue (ERROR_INVALID_PARAMETER for an unknown id).
DWORD RemoveJob(std::u16string_view printerName, DWORD jobId);
// The names of all printers, sorted without regard to case.
std::vector<std::u16string> PrinterNames();

}  // namespace inkpopup::platform::spooler
