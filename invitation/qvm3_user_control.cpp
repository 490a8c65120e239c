/*
 * Decides for one printer whether an invitation may be shown now, gives the interval of the
 * invitation timer and finds the program to start. IsAllowInvitation passes the printer through a
 * chain of conditions, from the local ones to those that need a session with the printer, and asks
 * the waiting rules last. IsAllowPeriodInvitation makes sure that a history block exists before it
 * reads the timer. The FY08 functions run these two on a fresh object and turn exceptions into 0.
 * What lasts between calls is in the registry, not in the object.
 */
#include "invitation/qvm3_user_control.h"

#include <limits>
#include <memory>
#include <optional>

#include "entry/dbglog.h"
#include "invitation/history_store.h"
#include "invitation/registry_number.h"
#include "platform/kernel/os_version.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "printer/bidirection.h"
#include "printer/driver_data.h"
#include "printer/monitor_data.h"
#include "printer/path_util.h"
#include "printer/serial_id.h"
#include "printer/sf.h"

namespace inkpopup::invitation {

namespace {

namespace reg = platform::registry;
namespace kernel = platform::kernel;
namespace spooler = platform::spooler;

// Queue entries the status monitor itself creates; they do not count as printing.
constexpr char16_t kDownLevelDocument[] = u"Local DownLevel Document";
constexpr char16_t kStatusCheckDocument[] = u"<<<*** Checking printer status. ***>>>";

constexpr int32_t kMillisecondsPerMinute = 60000;

// The driver name must not be empty, or the path would end in a backslash; the callers check this
// first.
std::u16string MonitorDriverKey(const std::u16string& driverName) {
    return std::u16string(kMonitorDriverKey) + u"\\" + driverName;
}

// True when the printer's queue shows a job of the user: two jobs, or one whose document
// is not one of the status monitor's own.
bool IsPrintingNow(const std::u16string& friendlyName) {
    if (friendlyName.empty()) return false;
    spooler::PrinterHandle printerHandle;
    if (!spooler::OpenPrinter(friendlyName, printerHandle, spooler::PRINTER_ACCESS_USE)) return false;
    // Two jobs are enough to decide, so no more are asked for, however long the queue is. A
    // printer or queue that cannot be read counts as not printing.
    auto jobs = printerHandle.EnumJobs1(0, 2);
    if (!jobs) return false;
    if (jobs->size() >= 2) return true;
    if (jobs->size() == 1) {
        const std::u16string& document = (*jobs)[0].document;
        // A single job without a document name does not count as printing either. With two jobs
        // the names are not looked at.
        return !document.empty() && !text::EqualsNoCase(document, kDownLevelDocument) &&
               !text::EqualsNoCase(document, kStatusCheckDocument);
    }
    return false;
}

// The invitation timer's minutes as milliseconds, held to the 32-bit range.
int32_t MinutesToMilliseconds(int32_t minutes) {
    // The product is formed in 64 bits because it can pass the 32-bit limit: 35791 minutes give
    // 2147460000 and fit, 35792 give 2147520000 and are held to 2147483647. A negative value keeps
    // its sign, so -1 becomes -60000.
    int64_t ms = static_cast<int64_t>(minutes) * kMillisecondsPerMinute;
    if (ms > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (ms < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(ms);
}

// The driver information file's program name, kept inside the driver directory: an
// absolute name or one that climbs out with ".." is not taken.
bool StaysInDriverDirectory(std::u16string_view name) {
    if (name.empty() || name.front() == u'/') return false;
    size_t start = 0;
    // Compares each part between slashes as a whole: "sub/../x.exe" is refused at its second part,
    // while "a..b/x.exe" passes. The <= lets a trailing slash yield one last empty part, and the
    // break below ends the loop.
    while (start <= name.size()) {
        size_t slash = name.find(u'/', start);
        std::u16string_view part = name.substr(start, slash == std::u16string_view::npos ? std::u16string_view::npos
                                                                                         : slash - start);
        if (part == u"..") return false;
        if (slash == std::u16string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

}  // namespace

// Does two independent things: it starts the printer's history if there is none, then works out
// the timer. A failure in the first part does not change the answer, which stays 0 when the driver
// name is empty or "InvTimer" is 0.
int32_t CQvm3UserControl::IsAllowPeriodInvitation(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName) {
    int32_t result = 0;
    const std::u16string friendlyName = text::FromPtr(lpszFriendlyName);
    const std::u16string driverName = text::FromPtr(lpszDriverName);
    std::u16string modelId, serialId;

    if (!friendlyName.empty()) {
        printer::CBidirection bid;
        // Model ID and serial number are read while the session is loaded, and it is unloaded only
        // if loading succeeded.
        if (bid.BIDLoading(friendlyName) == 1) {
            modelId = bid.PrGetModelIdByComminication(friendlyName);
            int kind = 1;
            serialId = printer::GetSerialID(bid, friendlyName, driverName, kind, 0);
            bid.BIDUnLoading();
        }
    }
    // The model has this fallback but the serial number has none. Without a session the serial
    // number stays empty, historyValueName returns an empty name and the history step is skipped.
    if (modelId.empty()) modelId = printer::ModelNameOfPrinter(friendlyName);

    const std::u16string keyPath = GetAccessKey(lpszFriendlyName);
    const std::u16string valueName = historyValueName(modelId, serialId);
    DbgLog().Write(u"csMasterKey=\"%s\" csControlValue=\"%s\".\n", keyPath, valueName);
    if (!keyPath.empty() && !valueName.empty()) {
        DbgLog().Write(u"start checking invitation timing.\n");
        reg::Key key;
        reg::LSTATUS opened = reg::Key::Open(reg::HKEY_CURRENT_USER, keyPath, reg::KEY_READ, key);
        DbgLog().Write(u"[HKCU] \"%s\" = %ld. <Check History Block>\n", keyPath, opened);
        std::optional<INVITE_CTRL> block;
        if (opened == reg::ERROR_SUCCESS) block = ReadHistoryBlock(key, valueName, u"IsAllowPeriodInvitation");
        key.Close();
        // An existing block is left alone, so asking for the timer again does not restart the
        // waiting time. A damaged value that was just deleted is replaced here. If the key could
        // not be opened, this call makes its own attempt and traces the result.
        if (!block) CreateHistoryBlock(keyPath, valueName);
    }

    if (!driverName.empty()) {
        printer::CQVMDatReader reader;
        int32_t minutes = reader.GetDatDwordByDriver(driverName, MonitorDriverKey(driverName), u"InvTimer");
        DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : CQVMDatReader InvTimer =%ld.\n", minutes);
        // For example, 5 minutes give 300000, and the -1 of a missing value gives -60000.
        if (minutes != 0) result = MinutesToMilliseconds(minutes);
    }

    DbgLog().Write(u"CQvm3UserControl::IsAllowPeriodInvitation(\"%s\", \"%s\") - %ld.\n", OrNul(lpszFriendlyName),
                   OrNul(lpszDriverName), result);
    return result;
}

std::u16string CQvm3UserControl::GetInvitationExe(const char16_t* lpszDriverName, const char16_t* lpszFriendlyName) {
    const std::u16string driverName = text::FromPtr(lpszDriverName);
    if (driverName.empty()) return {};
    printer::CQVMDatReader reader;
    std::u16string exe = reader.GetDatStringByDriver(driverName, MonitorDriverKey(driverName), u"InvExe");
    DbgLog().Write(u"CQvm3UserControl::GetInvitationExe InvExeName=%s\n", exe);
    // The comparison is exact, including case. Any other text, an empty one included, is returned
    // as it was read.
    if (exe != u"VIF") return exe;

    printer::CSF sf;
    if (!printer::OpenPrinterHandle(text::FromPtr(lpszFriendlyName), sf)) return exe;
    // Both lookups need the open printer handle, so it is closed only after them; the program name
    // is then found from the two paths alone.
    std::u16string driverDirectory = printer::GetDriverDirectory(sf);
    std::u16string driverInfoFile = printer::GetDriverInfoFile(sf, driverDirectory);
    sf.ClosePrinter();
    std::u16string program = printer::GetInvitationFileName(driverInfoFile, driverDirectory);
    // A refused or empty program name gives an empty answer, so the marker "VIF" is not returned
    // from here as if it were a command.
    exe = StaysInDriverDirectory(program) ? driverDirectory + u"/" + program : std::u16string();
    DbgLog().Write(u"CQvm3UserControl::GetInvitationExe InvExeName=%s\n", exe);
    return exe;
}

int32_t CQvm3UserControl::IsAllowInvitation(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                                            const char16_t* lpszModelID, int32_t nMode) {
    DbgLog().Write(
        u"CQvm3UserControl::IsAllowInvitation : lpszFriendlyName=\"%s\", lpszDriverName=\"%s\", lpszModelID=\"%s\", "
        u"lpSerialID=\"%s\", nMode=%ld.\n",
        OrNul(lpszFriendlyName), OrNul(lpszDriverName), OrNul(lpszModelID), u"NUL", nMode);
    std::u16string friendlyName = text::FromPtr(lpszFriendlyName);
    std::u16string driverName = text::FromPtr(lpszDriverName);
    std::u16string modelId = text::FromPtr(lpszModelID);
    // Noted now because modelId may be filled in later; it affects just the trace line for the
    // model.
    const bool modelIdPassed = !modelId.empty();
    std::u16string serialId;
    int32_t bAlreadyAcception = 0;
    int32_t bConnectPrinter = 0;
    int32_t hvuOn = 0;
    int32_t result = 0;
    // Ruling a printer out means emptying both names. The later stages test the names, so they are
    // skipped, while the function still runs to its closing trace line and returns 0.
    auto ruleOut = [&] {
        friendlyName.clear();
        driverName.clear();
    };

    // The queue is looked at only for requests from the tray icon; in other modes a running print
    // job does not matter.
    if (nMode == 1 && IsPrintingNow(friendlyName)) {
        ruleOut();
        DbgLog().Write(u"This chance is skiped. Because printing now. (by TrayIcon)\n");
    }
    if (!friendlyName.empty() && !driverName.empty()) {
        printer::CSF sf;
        // A printer that cannot be opened here is not ruled out; it goes on to the next checks.
        if (printer::OpenPrinterHandle(friendlyName, sf)) {
            if (printer::GetPrinterAttributes(sf) == spooler::PRINTER_ATTRIBUTE_SHARED) {
                ruleOut();
                DbgLog().Write(u"This Printer is Shared and Not Local\n");
            }
            sf.ClosePrinter();
        }
    }
    // Domain controllers and servers are ruled out whatever the printer. This check also runs when
    // the names are already empty, which changes nothing but the trace.
    const kernel::OsVersionInfo os = kernel::GetOsVersion();
    if (os.productType == kernel::VER_NT_DOMAIN_CONTROLLER || os.productType == kernel::VER_NT_SERVER) {
        ruleOut();
        DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : Server OS.\n");
    }

    if (!friendlyName.empty() && !driverName.empty()) {
        // Remembers whether access was really started, so that StopDriverDataAccess at the end is
        // called only to match a successful start.
        bool driverDataStarted = false;
        if (os.platformId == kernel::VER_PLATFORM_WIN32_NT && os.majorVersion > 4)
            driverDataStarted = printer::StartDriverDataAccess(driverName, static_cast<int>(printer::DriverDataTarget::Driver));

        {
            // The inner block ends the life of this session object before the second one is
            // created below.
            printer::CBidirection bid;
            if (bid.BIDLoading(friendlyName) == 1) {
                bAlreadyAcception = bid.PrIsAcceptPromotion(friendlyName, 2);
                DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : bAlreadyAcception=\"%ld\".\n", bAlreadyAcception);
                // Only the answer 1 counts as accepted. Since bConnectPrinter is set nowhere else,
                // a value of 1 there means that the session loaded and the user had accepted.
                if (bAlreadyAcception == 1) {
                    bConnectPrinter = 1;
                    // A model ID passed by the caller takes precedence. The model is needed below
                    // as the section name in the data file and again for the waiting rules.
                    if (modelId.empty()) modelId = printer::ModelNameOfPrinter(friendlyName);
                    if (!modelIdPassed || nMode == 1)
                        DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : ModelID=\"%s\".\n", modelId);
                }
                bid.BIDUnLoading();
            }
            DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : bConnectPrinter=%ld.\n", bConnectPrinter);
        }

        if (bConnectPrinter == 1) {
            const std::u16string datFile = printer::GetSADatFile(friendlyName);
            DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : csDatFile=%s \n", datFile);
            const std::u16string driverKey = MonitorDriverKey(driverName);
            // The model's section in the data file chooses the source of "HvuMonitoring": 1
            // selects the registry below HKEY_LOCAL_MACHINE, while 0, another number or a missing
            // entry selects the monitor data.
            if (printer::ReadProfileInt(modelId.c_str(), u"RegistryBaseQVM", 0, datFile) == 1) {
                reg::Key key;
                std::optional<uint32_t> number;
                if (reg::Key::Open(reg::HKEY_LOCAL_MACHINE, driverKey, reg::KEY_READ, key) == reg::ERROR_SUCCESS)
                    number = QueryNumber(key, u"HvuMonitoring");
                DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : %s=\"%ld\".\n", u"HvuMonitoring",
                               static_cast<int32_t>(number.value_or(0)));
                // In the registry a missing number and a stored 0 both mean off.
                hvuOn = number && *number != 0 ? 1 : 0;
            } else {
                printer::CQVMDatReader reader;
                int32_t value = reader.GetDatDword(friendlyName, driverKey, u"HvuMonitoring");
                DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : CQVMDatReader HvuMonitoring =%ld.\n", value);
                // In the monitor data everything except -1 means on, so a 0 counts as on here,
                // unlike in the registry branch.
                hvuOn = value != -1 ? 1 : 0;
            }
        }

        // This second session fetches the serial number. It is tried even when the first one
        // failed or the user had not accepted; allHold is then false and the result stays 0.
        printer::CBidirection bid;
        if (bid.BIDLoading(friendlyName) != 1) {
            DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : !!! Can't communication or not accept.\n");
        } else {
            int kind = 1;
            serialId = printer::GetSerialID(bid, friendlyName, driverName, kind, 1);
            // All four conditions must hold: a serial number, monitoring on, a printer that
            // answered and an earlier acceptance. The session is unloaded before the history is
            // consulted, since the waiting rules are given plain strings.
            const bool allHold = !serialId.empty() && hvuOn == 1 && bConnectPrinter == 1 && bAlreadyAcception == 1;
            DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : csSerialID=\"%s\".\n", serialId);
            bid.BIDUnLoading();
            if (allHold) {
                const std::u16string keyPath = GetAccessKey(friendlyName.c_str());
                // The waiting rules come last, so a printer that fails an earlier condition does
                // not reach its history here. The serial number must not be empty at this point,
                // because the name of the history value is built from it.
                if (!keyPath.empty() && IsInvitationOsasoi(friendlyName.c_str(), driverName.c_str(), modelId.c_str(),
                                                           serialId.c_str()) == 1)
                    result = 1;
            } else {
                DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation : !!! Can't communication or not accept.\n");
            }
        }
        // Comes after the last use of the driver's data, both sessions included.
        if (driverDataStarted) printer::StopDriverDataAccess();
    }

    DbgLog().Write(u"CQvm3UserControl::IsAllowInvitation (%ld).\n", result);
    return result;
}

int32_t FY08IsAllowInvitation(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                              const char16_t* lpszModelID, int32_t nMode) {
    try {
        // Creating the object inside the try block lets a failed allocation also end in 0, and the
        // unique_ptr frees the object on every way out.
        auto control = std::make_unique<CQvm3UserControl>();
        return control->IsAllowInvitation(lpszFriendlyName, lpszDriverName, lpszModelID, nMode);
    } catch (...) {
        // Nothing crosses the module boundary: a failure here only means "not now".
        return 0;
    }
}

int32_t FY08IsInvitationTimer(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName) {
    try {
        auto control = std::make_unique<CQvm3UserControl>();
        return control->IsAllowPeriodInvitation(lpszFriendlyName, lpszDriverName);
    } catch (...) {
        // The same 0 that an empty driver name or an "InvTimer" of 0 gives, so the caller cannot
        // tell a failure from a timer that is not set.
        return 0;
    }
}

}  // namespace inkpopup::invitation
