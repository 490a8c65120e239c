/*
 * Answers queries about printers, drivers and jobs from CUPS or from a folder of record files, and
 * edits those files. UsesCups picks the source for the queries, while the functions that add,
 * change or remove work on the files whatever it says. A printer's record holds its [Printer]
 * section and one "Job <id>" section per job; drivers have records of their own. An edit takes the
 * inventory lock, finds the record, changes it in memory and saves it whole. Error codes are kept
 * per thread for LastError.
 */
#include "platform/spooler/spooler.h"

#include <algorithm>

#include "platform/core/root.h"
#include "platform/profile/text_file.h"
#include "platform/spooler/cups_queues.h"
#include "platform/spooler/record_file.h"
#include "platform/text/text.h"

namespace inkpopup::platform::spooler {

namespace fs = std::filesystem;

namespace {

// Each thread has its own code, so a failure on one thread does not overwrite what another is
// about to read.
thread_local DWORD lastError = ERROR_SUCCESS;

// For functions that return bool: records the error and gives the false to return in one step.
bool Fail(DWORD error) {
    lastError = error;
    return false;
}

// For functions that return the code itself. It records success too, so LastError agrees with the
// returned value and no older error lingers.
DWORD Answer(DWORD error) {
    lastError = error;
    return error;
}

fs::path PrintersFolder() { return SpoolerFolder() / "printers"; }
fs::path DriversFolder() { return SpoolerFolder() / "drivers"; }
// One lock covers both folders because some edits depend on both: AddPrinter needs the driver to
// exist, and RemoveDriver needs no printer to use it.
fs::path InventoryLock() { return SpoolerFolder() / ".inventory.lock"; }

constexpr char kPrinterExt[] = ".printer";
constexpr char kDriverExt[] = ".driver";
constexpr char kJobPrefix[] = "Job ";

// One record found in a folder: its file and its contents.
struct Found {
    fs::path file;
    RecordFile record;
};

// The record whose [<section>] Name equals `name` without regard to case.
std::optional<Found> FindRecord(const fs::path& folder, const char* ext, const char* section, std::u16string_view name) {
    // A record without a Name reads as an empty one, so an empty search would match it.
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    // The name inside the record decides, not the file name, so escaping and case in file names do
    // not matter. Files are loaded one by one until one matches, and a missing folder counts as no
    // match.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() != ext) continue;
        std::optional<RecordFile> record = RecordFile::Load(e.path());
        if (!record) continue;
        const RecordFile::Section* s = record->Find(section);
        if (s && text::EqualsNoCase(s->Get("Name"), name)) return Found{e.path(), std::move(*record)};
    }
    return std::nullopt;
}

// The records come in directory order, which is undefined, so callers that hand out a list sort
// it. Files that cannot be read are left out.
std::vector<RecordFile> AllRecords(const fs::path& folder, const char* ext) {
    std::vector<RecordFile> all;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() != ext) continue;
        if (std::optional<RecordFile> record = RecordFile::Load(e.path())) all.push_back(std::move(*record));
    }
    return all;
}

// Without a [Printer] section the result is a default PrinterInfo2, so callers that care must
// check for the section first.
PrinterInfo2 PrinterFrom(const RecordFile& record) {
    PrinterInfo2 p;
    const RecordFile::Section* s = record.Find("Printer");
    if (!s) return p;
    p.printerName = s->Get("Name");
    p.serverName = s->Get("Server");
    p.shareName = s->Get("Share");
    p.portName = s->Get("Port");
    p.driverName = s->Get("Driver");
    p.comment = s->Get("Comment");
    p.location = s->Get("Location");
    p.printProcessor = s->Get("PrintProcessor");
    p.datatype = s->Get("Datatype");
    p.attributes = s->GetNumber("Attributes", 0);
    p.priority = s->GetNumber("Priority", 1);
    p.status = s->GetNumber("Status", 0);
    // The job count is not stored but taken from the job sections, so it cannot disagree with
    // them.
    for (const RecordFile::Section& job : record.sections)
        if (job.name.starts_with(kJobPrefix)) ++p.jobs;
    return p;
}

// Writes the fields that PrinterFrom reads. NextJobId comes separately because PrinterFrom does
// not return it: an update that failed to pass the old value on would restart the numbering.
RecordFile::Section PrinterSection(const PrinterInfo2& p, uint32_t nextJobId) {
    RecordFile::Section s{"Printer", {}};
    s.Add("Name", p.printerName);
    s.Add("Server", p.serverName);
    s.Add("Share", p.shareName);
    s.Add("Port", p.portName);
    s.Add("Driver", p.driverName);
    s.Add("Comment", p.comment);
    s.Add("Location", p.location);
    // Defaults are filled in when writing, so a printer added without these two fields reads back
    // with WinPrint and RAW.
    s.Add("PrintProcessor", p.printProcessor.empty() ? u"WinPrint" : p.printProcessor);
    s.Add("Datatype", p.datatype.empty() ? u"RAW" : p.datatype);
    // Flag fields are written in hex, for example 64 as 0x00000040. GetNumber reads either form.
    s.AddNumber("Attributes", p.attributes, true);
    s.AddNumber("Priority", p.priority);
    s.AddNumber("Status", p.status, true);
    s.AddNumber("NextJobId", nextJobId);
    return s;
}

// Paths are returned just as stored. Unlike LoadPackage, this does not resolve them against the
// record's folder.
DriverInfo3 DriverFrom(const RecordFile& record) {
    DriverInfo3 d;
    const RecordFile::Section* s = record.Find("Driver");
    if (!s) return d;
    d.version = s->GetNumber("Version", 3);
    d.name = s->Get("Name");
    d.environment = s->Get("Environment");
    d.driverPath = s->Get("DriverPath");
    d.dataFile = s->Get("DataFile");
    d.configFile = s->Get("ConfigFile");
    d.helpFile = s->Get("HelpFile");
    d.dependentFiles = s->GetAll("DependentFile");
    d.monitorName = s->Get("Monitor");
    d.defaultDataType = s->Get("DefaultDataType");
    return d;
}

RecordFile DriverRecord(const DriverInfo3& d) {
    RecordFile record;
    RecordFile::Section& s = record.Add("Driver");
    s.Add("Name", d.name);
    s.AddNumber("Version", d.version);
    s.Add("Environment", d.environment.empty() ? u"Windows x64" : d.environment);
    s.Add("DriverPath", d.driverPath);
    s.Add("DataFile", d.dataFile);
    s.Add("ConfigFile", d.configFile);
    s.Add("HelpFile", d.helpFile);
    // The key is repeated once per file, and GetAll in DriverFrom returns the values in the same
    // order.
    for (const std::u16string& f : d.dependentFiles) s.Add("DependentFile", f);
    s.Add("Monitor", d.monitorName);
    s.Add("DefaultDataType", d.defaultDataType);
    return record;
}

JobInfo1 JobFrom(const RecordFile::Section& s, const std::u16string& printerName, DWORD position) {
    JobInfo1 j;
    // The size of the prefix array includes its terminator, hence the minus one: for "Job 12" four
    // characters are skipped and the rest gives 12.
    j.jobId = static_cast<DWORD>(std::strtoul(s.name.c_str() + sizeof kJobPrefix - 1, nullptr, 10));
    j.printerName = printerName;
    j.machineName = s.Get("Machine");
    j.userName = s.Get("User");
    j.document = s.Get("Document");
    j.datatype = s.Get("Datatype");
    j.statusText = s.Get("StatusText");
    j.status = s.GetNumber("Status", 0);
    j.priority = s.GetNumber("Priority", 1);
    j.position = position;
    j.totalPages = s.GetNumber("TotalPages", 0);
    j.pagesPrinted = s.GetNumber("PagesPrinted", 0);
    return j;
}

// The position and the printer's name are not written. JobFrom gets them from its caller, as they
// follow from where the section stands and whose record it is in.
RecordFile::Section JobSection(const JobInfo1& j, DWORD id) {
    RecordFile::Section s{kJobPrefix + std::to_string(id), {}};
    s.Add("Document", j.document);
    s.Add("User", j.userName);
    s.Add("Machine", j.machineName);
    s.Add("Datatype", j.datatype.empty() ? u"RAW" : j.datatype);
    s.Add("StatusText", j.statusText);
    s.AddNumber("Status", j.status, true);
    s.AddNumber("Priority", j.priority);
    s.AddNumber("TotalPages", j.totalPages);
    s.AddNumber("PagesPrinted", j.pagesPrinted);
    return s;
}

std::optional<Found> FindPrinter(std::u16string_view name) { return FindRecord(PrintersFolder(), kPrinterExt, "Printer", name); }
std::optional<Found> FindDriver(std::u16string_view name) { return FindRecord(DriversFolder(), kDriverExt, "Driver", name); }

// The record of the printer behind an open handle; the error of the failure otherwise
// (a closed handle, or a printer removed since it was opened).
std::optional<Found> FindOpenPrinter(bool open, std::u16string_view name) {
    // Close clears the name, so without this test a closed handle would be reported as an unknown
    // printer.
    if (!open) {
        lastError = ERROR_INVALID_HANDLE;
        return std::nullopt;
    }
    std::optional<Found> found = FindPrinter(name);
    if (!found) lastError = ERROR_INVALID_PRINTER_NAME;
    return found;
}

// Every change of the inventory runs under one lock, so two writers never interleave a
// read-modify-write of the same record.
class InventoryUpdate {
public:
    // The lock is taken here and held for the object's lifetime. An edit must create this object
    // before it looks up the record, or it could save over another writer's change.
    InventoryUpdate() : lock_(InventoryLock(), profile::FileLock::Mode::Exclusive) {}
    // Must be checked before anything is changed. The order matters: the folders are created only
    // once the lock is held.
    bool ready() const { return lock_.held() && EnsureFolder(PrintersFolder()) && EnsureFolder(DriversFolder()); }

private:
    profile::FileLock lock_;
};

}  // namespace

DWORD LastError() { return lastError; }

// The setting "cups" or "files" decides, in any case. With no setting or another value, CUPS is
// used unless a sandbox root is set, which keeps a sandbox on its own record files.
bool UsesCups() {
    const std::optional<std::string> choice = MachineSetting("spooler");
    if (choice && text::EqualsNoCase(*choice, "cups")) return true;
    if (choice && text::EqualsNoCase(*choice, "files")) return false;
    return SandboxRoot().empty();
}

namespace {

// Runs one CUPS call and leaves its error for LastError().
template <typename Call>
auto FromCups(Call call) {
    DWORD error = ERROR_SUCCESS;
    auto answer = call(&error);
    // The answer is tested for having a value, not for its contents: a queue with no jobs gives an
    // empty list, which is still a success.
    lastError = answer ? ERROR_SUCCESS : error;
    return answer;
}

}  // namespace

PrinterHandle::PrinterHandle(PrinterHandle&& other) noexcept
    : name_(std::move(other.name_)), access_(other.access_), open_(other.open_) {
    // The source is marked closed so that only one of the two handles counts as open.
    other.open_ = false;
}

PrinterHandle& PrinterHandle::operator=(PrinterHandle&& other) noexcept {
    // Without this test, moving a handle onto itself would close it.
    if (this != &other) {
        name_ = std::move(other.name_);
        access_ = other.access_;
        open_ = other.open_;
        other.open_ = false;
    }
    return *this;
}

// Closing a handle twice fails the second time with ERROR_INVALID_HANDLE.
bool PrinterHandle::Close() {
    if (!open_) return Fail(ERROR_INVALID_HANDLE);
    open_ = false;
    name_.clear();
    lastError = ERROR_SUCCESS;
    return true;
}

std::optional<PrinterInfo2> PrinterHandle::GetPrinter2() const {
    // Testing open_ first sends a closed handle down to FindOpenPrinter, so it gets
    // ERROR_INVALID_HANDLE whichever source is in use. The other query methods do the same.
    if (open_ && UsesCups()) return FromCups([&](DWORD* error) { return cups_queues::Printer(name_, error); });
    std::optional<Found> found = FindOpenPrinter(open_, name_);
    if (!found) return std::nullopt;
    lastError = ERROR_SUCCESS;
    return PrinterFrom(found->record);
}

std::optional<DriverInfo3> PrinterHandle::GetPrinterDriver3() const {
    if (open_ && UsesCups()) return FromCups([&](DWORD* error) { return cups_queues::Driver(name_, error); });
    // The driver's name is read from the printer's record on each call, so a change made by
    // SetPrinter shows at once. If this fails, the error it recorded is left for the caller.
    std::optional<PrinterInfo2> printer = GetPrinter2();
    if (!printer) return std::nullopt;
    std::optional<Found> driver = FindDriver(printer->driverName);
    if (!driver) {
        lastError = ERROR_UNKNOWN_PRINTER_DRIVER;
        return std::nullopt;
    }
    lastError = ERROR_SUCCESS;
    return DriverFrom(driver->record);
}

std::optional<std::vector<JobInfo1>> PrinterHandle::EnumJobs1(DWORD first, DWORD count) const {
    if (open_ && UsesCups())
        return FromCups([&](DWORD* error) { return cups_queues::Jobs(name_, first, count, error); });
    std::optional<Found> found = FindOpenPrinter(open_, name_);
    if (!found) return std::nullopt;
    std::vector<JobInfo1> jobs;
    DWORD position = 0;
    // The order of the sections is the order of the queue, because AddJob appends at the end.
    for (const RecordFile::Section& s : found->record.sections) {
        if (!s.name.starts_with(kJobPrefix)) continue;
        ++position;
        // The first argument is how many jobs to skip, while positions count from 1. For Job 3,
        // Job 5 and Job 8 with first 1 and count 1, the result is Job 5 at position 2. Skipping
        // past the end gives an empty list and success.
        if (position <= first) continue;
        if (jobs.size() >= count) break;
        jobs.push_back(JobFrom(s, name_, position));
    }
    lastError = ERROR_SUCCESS;
    return jobs;
}

bool OpenPrinter(std::u16string_view name, PrinterHandle& out, DWORD access) {
    // Whatever the handle had open is given up first, so it is closed if the call fails. The error
    // Close records for a handle that was not open is overwritten on each path below.
    out.Close();
    if (UsesCups()) {
        DWORD error = ERROR_SUCCESS;
        std::optional<std::u16string> queue = cups_queues::Find(name, &error);
        if (!queue) return Fail(error);
        out.name_ = std::move(*queue);
        out.access_ = access;
        out.open_ = true;
        lastError = ERROR_SUCCESS;
        return true;
    }
    std::optional<Found> found = FindPrinter(name);
    if (!found) return Fail(ERROR_INVALID_PRINTER_NAME);
    // Keeps the record's own spelling of the name, not the caller's. Find cannot return null here,
    // since FindRecord matched on this very section.
    out.name_ = found->record.Find("Printer")->Get("Name");
    out.access_ = access;
    out.open_ = true;
    lastError = ERROR_SUCCESS;
    return true;
}

std::vector<DriverInfo3> EnumPrinterDrivers() {
    if (UsesCups()) {
        lastError = ERROR_SUCCESS;
        return cups_queues::Drivers();
    }
    std::vector<DriverInfo3> drivers;
    // The section is checked first because DriverFrom would turn a record without it into a
    // nameless driver.
    for (const RecordFile& r : AllRecords(DriversFolder(), kDriverExt))
        if (r.Find("Driver")) drivers.push_back(DriverFrom(r));
    std::sort(drivers.begin(), drivers.end(),
              [](const DriverInfo3& a, const DriverInfo3& b) { return text::CompareNoCase(a.name, b.name) < 0; });
    lastError = ERROR_SUCCESS;
    return drivers;
}

fs::path PrinterDriverDirectory() {
    fs::path dir = SpoolerFolder() / "driverfiles";
    EnsureFolder(dir);
    return dir;
}

// When the names come from record files, the last error is left as it was.
std::vector<std::u16string> PrinterNames() {
    if (UsesCups()) return cups_queues::Names();
    std::vector<std::u16string> names;
    for (const RecordFile& r : AllRecords(PrintersFolder(), kPrinterExt))
        if (const RecordFile::Section* s = r.Find("Printer")) names.push_back(s->Get("Name"));
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) { return text::CompareNoCase(a, b) < 0; });
    return names;
}

// The checks and the save run under one lock. No other writer using it can add the same name or
// remove the driver in between.
DWORD AddPrinter(const PrinterInfo2& printer) {
    if (printer.printerName.empty()) return Answer(ERROR_INVALID_PRINTER_NAME);
    InventoryUpdate update;
    if (!update.ready()) return Answer(ERROR_CANTWRITE);
    // A test for an existing file would not do: "Acme" and "acme" encode to different file names
    // but are the same printer.
    if (FindPrinter(printer.printerName)) return Answer(ERROR_PRINTER_ALREADY_EXISTS);
    if (!FindDriver(printer.driverName)) return Answer(ERROR_UNKNOWN_PRINTER_DRIVER);
    RecordFile record;
    // Job numbers start at 1 for a new printer.
    record.sections.push_back(PrinterSection(printer, 1));
    fs::path file = PrintersFolder() / (EncodeFileName(printer.printerName) + kPrinterExt);
    return Answer(record.Save(file) ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

// Replaces the [Printer] section as a whole, so entries that PrinterSection does not write are
// lost. The job sections stay, because the loaded record is saved with them.
DWORD SetPrinter(const PrinterInfo2& printer) {
    InventoryUpdate update;
    if (!update.ready()) return Answer(ERROR_CANTWRITE);
    std::optional<Found> found = FindPrinter(printer.printerName);
    if (!found) return Answer(ERROR_INVALID_PRINTER_NAME);
    if (!FindDriver(printer.driverName)) return Answer(ERROR_UNKNOWN_PRINTER_DRIVER);
    RecordFile::Section& head = *found->record.FindMutable("Printer");
    PrinterInfo2 stored = printer;
    stored.printerName = head.Get("Name");  // the name is the record's identity
    // The old counter is read before the section is overwritten. Losing it would give new jobs the
    // numbers of jobs still in the queue.
    head = PrinterSection(stored, head.GetNumber("NextJobId", 1));
    return Answer(found->record.Save(found->file) ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

// The printer's jobs go with it, since they are sections of the same file.
DWORD RemovePrinter(std::u16string_view name) {
    InventoryUpdate update;
    if (!update.ready()) return Answer(ERROR_CANTWRITE);
    std::optional<Found> found = FindPrinter(name);
    if (!found) return Answer(ERROR_INVALID_PRINTER_NAME);
    std::error_code ec;
    return Answer(fs::remove(found->file, ec) ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

// Adding a driver that exists replaces its record completely, without merging fields.
DWORD AddDriver(const DriverInfo3& driver) {
    if (driver.name.empty()) return Answer(ERROR_INVALID_PARAMETER);
    InventoryUpdate update;
    if (!update.ready()) return Answer(ERROR_CANTWRITE);
    std::optional<Found> existing = FindDriver(driver.name);
    // The existing file is reused even when the new name differs in case. A second file would
    // leave two records answering to one name.
    fs::path file = existing ? existing->file : DriversFolder() / (EncodeFileName(driver.name) + kDriverExt);
    return Answer(DriverRecord(driver).Save(file) ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

DWORD RemoveDriver(std::u16string_view name) {
    InventoryUpdate update;
    if (!update.ready()) return Answer(ERROR_CANTWRITE);
    std::optional<Found> found = FindDriver(name);
    if (!found) return Answer(ERROR_UNKNOWN_PRINTER_DRIVER);
    // A driver stays as long as a printer names it, compared without regard to case. AddPrinter
    // takes the same lock, so no new user can appear between this scan and the removal.
    for (const RecordFile& r : AllRecords(PrintersFolder(), kPrinterExt)) {
        const RecordFile::Section* s = r.Find("Printer");
        if (s && text::EqualsNoCase(s->Get("Driver"), name)) return Answer(ERROR_PRINTER_DRIVER_IN_USE);
    }
    std::error_code ec;
    return Answer(fs::remove(found->file, ec) ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

// The id comes from the counter in the [Printer] section: with NextJobId at 4, the new section is
// "Job 4" and the counter becomes 5. RemoveJob does not lower the counter, so a removed job's
// number is not handed out again.
DWORD AddJob(std::u16string_view printerName, const JobInfo1& job, DWORD* jobId) {
    InventoryUpdate update;
    if (!update.ready()) return Answer(ERROR_CANTWRITE);
    std::optional<Found> found = FindPrinter(printerName);
    if (!found) return Answer(ERROR_INVALID_PRINTER_NAME);
    RecordFile::Section& head = *found->record.FindMutable("Printer");
    DWORD id = head.GetNumber("NextJobId", 1);
    for (RecordFile::Entry& e : head.entries)
        if (e.key == "NextJobId") e.value = text::FromUtf8(std::to_string(id + 1));
    // Appending may move the sections, so head must not be used from here on.
    found->record.sections.push_back(JobSection(job, id));
    // The counter and the job are saved in one write, so neither is stored without the other. The
    // caller gets the id only once that has succeeded.
    if (!found->record.Save(found->file)) return Answer(ERROR_CANTWRITE);
    if (jobId) *jobId = id;
    return Answer(ERROR_SUCCESS);
}

// Later jobs move up one position, since EnumJobs1 counts positions from the sections that remain.
DWORD RemoveJob(std::u16string_view printerName, DWORD jobId) {
    InventoryUpdate update;
    if (!update.ready()) return Answer(ERROR_CANTWRITE);
    std::optional<Found> found = FindPrinter(printerName);
    if (!found) return Answer(ERROR_INVALID_PRINTER_NAME);
    std::string section = kJobPrefix + std::to_string(jobId);
    auto& sections = found->record.sections;
    // The whole section name is compared, so removing job 1 leaves "Job 12" alone.
    auto it = std::find_if(sections.begin(), sections.end(), [&](const RecordFile::Section& s) { return s.name == section; });
    if (it == sections.end()) return Answer(ERROR_INVALID_PARAMETER);
    sections.erase(it);
    return Answer(found->record.Save(found->file) ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

}  // namespace inkpopup::platform::spooler
