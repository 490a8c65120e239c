/*
 * Keeps usage counters for a printer in memory and hands them to a log library found through the
 * printer driver's data file and loaded at run time. Prepare stores the driver name, kind and
 * device identifier in that order, because the device query needs the first two and the switch
 * lookup needs the identifier; Increment then adds to a counter. WriteQvmLogFile makes the file
 * name, checks the switch again and sends selected counters, and the library's answer decides
 * whether a file is updated, created or rebuilt from an older one. All of this state lives in
 * CQvmLog members, so a successful preparation must come before a write.
 */
#include "usagelog/qvm_log.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "platform/kernel/library.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "printer/bidirection.h"
#include "printer/monitor_data.h"
#include "printer/path_util.h"
#include "usagelog/log_library_contract.h"

namespace inkpopup::usagelog {

namespace {

namespace spooler = platform::spooler;

// Paths and names are handled in buffers of 260 characters: a longer one is not found.
constexpr size_t kMaxPath = 259;
// More entries than any log kind has: a library that reports more is not believed.
constexpr int32_t kMaxLibraryEntries = 4096;
// Longest device identifier or serial number taken from the libraries.
constexpr int32_t kMaxIdentifier = 1024;

constexpr char16_t kProfileKey[] = u"Software\\VORNAK\\QVM3\\Profile";
constexpr char16_t kMonitorDriverKey[] = u"Software\\VORNAK\\QVM3\\Driver";
// The printer library's serial number answers.
constexpr int kSerialNone = -65;  // the printer has no serial number
constexpr int kSerialSize = -59;  // the length tells the buffer size needed
// Stands in for the serial number in the log file name, so printers without one share a name for
// the same kind. It is assigned directly and does not pass through the character check.
constexpr char16_t kNoSerialNumber[] = u"XXXXXXXXXX";

std::optional<spooler::DriverInfo3> DriverOfPrinter(const std::u16string& printerName) {
    spooler::PrinterHandle printerHandle;
    if (printerName.empty() || !spooler::OpenPrinter(printerName, printerHandle, spooler::PRINTER_ACCESS_USE))
        return std::nullopt;
    return printerHandle.GetPrinterDriver3();
}

// Lower case letters are refused too, so one such character makes the whole serial number
// unusable.
bool IsSerialCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// A + b without leaving the 32-bit range: counts stop at the largest value.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    // The sum is formed in 64 bits, where it cannot overflow: 2147483647 + 1 gives 2147483648,
    // which is then clamped back to 2147483647.
    int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The log library loaded for one call.
class LogLibraryCall {
public:
    explicit LogLibraryCall(const std::u16string& path) : library_(platform::kernel::Library::Load(text::ToUtf8(path))) {}

    // Gives null when the library did not load, so callers need only one test for both a missing
    // library and a missing entry. The pointer is to be used while this object is in scope, since
    // the object owns the library.
    template <class Fn>
    Fn Entry(std::string_view name) const {
        return library_ ? library_->Function<Fn>(name) : nullptr;
    }

private:
    std::unique_ptr<platform::kernel::Library> library_;
};

// Whether a relative file name stays below the folder it is joined to: not absolute, no
// ".." among its parts, and naming a file rather than the folder itself.
bool StaysInFolder(std::u16string_view name) {
    if (name.empty() || name.front() == u'/' || name.back() == u'/') return false;
    bool namesFile = false;
    for (size_t start = 0; start <= name.size();) {
        // With no further slash, find gives npos and min turns it into the name's length. The next
        // start is then length + 1, which ends the loop after the last part.
        const size_t end = std::min(name.find(u'/', start), name.size());
        const std::u16string_view part = name.substr(start, end - start);
        if (part == u"..") return false;
        // Overwritten for each part, so only the last one counts: "sub/log" names a file, while
        // "sub/." does not.
        namesFile = !part.empty() && part != u".";
        start = end + 1;
    }
    return namesFile;
}

}  // namespace

// Needs the kind and driver name to be set already. The first path that passes all tests is kept
// in m_csLogModulePath, and later calls return it without asking the spooler or testing the file
// again.
int32_t CQvmLog::FindLogModule(std::u16string& path) {
    if (m_nKind == 0 || m_csDriverName.empty()) return kQvmLogFailed;
    if (!m_csLogModulePath.empty()) {
        path = m_csLogModulePath;
        return kQvmLogDone;
    }
    auto driver = DriverOfPrinter(m_csPrinterName);
    if (!driver || driver->dataFile.empty()) return kQvmLogFailed;
    // A bare data file name lives in the driver's folder.
    std::u16string driverInfoFile = printer::InFolder(printer::FolderOf(driver->driverPath), driver->dataFile);
    std::u16string folder = printer::FolderOf(driverInfoFile);
    std::u16string module = printer::ReadProfileText(u"User Mode Printer Driver Information", u"AppLogModule",
                                                     driverInfoFile, kMaxPath + 1);
    // The second section is read only when the first gives no name.
    if (module.empty())
        module = printer::ReadProfileText(u"CommonDrvInfo", u"AppLogModule", driverInfoFile, kMaxPath + 1);
    // The library is a file of the driver's folder or of a folder below it: a name that
    // leaves the folder is not loaded.
    if (!StaysInFolder(module)) return kQvmLogFailed;
    std::u16string candidate = printer::JoinPath(folder, module);
    if (candidate.size() > kMaxPath || !printer::FileExists(candidate)) return kQvmLogFailed;
    m_csLogModulePath = candidate;
    path = candidate;
    return kQvmLogDone;
}

// Asks twice: first with a null buffer for the size, then with a buffer for the text. An answer
// other than -7 to the first call goes back unchanged and leaves m_csDeviceId as it was.
int32_t CQvmLog::QueryDeviceId() {
    std::u16string modulePath;
    if (m_csPrinterName.empty() || FindLogModule(modulePath) != kQvmLogDone) return kQvmLogFailed;
    LogLibraryCall library(modulePath);
    auto query = library.Entry<PFN_GetExtEscapeDeviceID>("GetExtEscapeDeviceID");
    if (!query) return kQvmLogFailed;
    int32_t length = 0;
    int32_t answer = query(m_csPrinterName.c_str(), nullptr, &length);
    if (answer != kLogMoreData) return answer;
    if (length <= 0 || length > kMaxIdentifier) return kQvmLogFailed;
    // One character more than the library was told, so the text always ends.
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, u'\0');
    // For a reported length of 40 the buffer has 41 characters but the library is told 40, so the
    // last one stays zero and the string built below ends there at the latest.
    int32_t bufferLength = length;
    answer = query(m_csPrinterName.c_str(), buffer.data(), &bufferLength);
    m_csDeviceId = std::u16string(buffer.data());
    return answer;
}

// Looks for a profile set for the driver first and falls back to one stored under the device
// identifier. An empty result means that no profile is known, which CheckLogSwitch reports as a
// failure rather than as off.
std::u16string CQvmLog::FindProfileFile() {
    if (m_csDriverName.empty() || m_csDeviceId.empty()) return {};
    printer::CQVMDatReader reader;
    auto lookup = [&](const std::u16string& key, const std::u16string& valueName) {
        return m_csPrinterName.empty() ? reader.GetDatStringByDriver(m_csDriverName, key, valueName)
                                       : reader.GetDatString(m_csPrinterName, key, valueName);
    };
    std::u16string profile = lookup(std::u16string(kMonitorDriverKey) + u"\\" + m_csDriverName, u"Profile");
    if (!profile.empty() && printer::FileExists(profile)) return profile;
    // The profile named after the device has no existence test: a missing file reads as
    // the switch being off.
    return lookup(kProfileKey, m_csDeviceId);
}

int32_t CQvmLog::CheckLogSwitch() {
    if (m_nKind == 0 || m_csDriverName.empty()) return kQvmLogFailed;
    std::u16string profile = FindProfileFile();
    if (profile.empty()) return kQvmLogFailed;
    // The device identifier is the section name and a missing entry reads as 0. Only the value 1
    // means on; 2, for example, counts as off.
    if (printer::ReadProfileInt(m_csDeviceId.c_str(), u"QVM_LOG", 0, profile) != 1)
        return kQvmLogSwitchOff;
    m_bLogSwitchOn = 1;
    return kQvmLogDone;
}

// Can be called again at any time: the printer name is replaced on each call, while the other
// members are filled only if still unset. ready becomes true only at the very end, which lets a
// caller tell a full preparation from an early stop.
int32_t CQvmLog::Prepare(int32_t kind, const char16_t* printerName, bool& ready) {
    ready = false;
    const LogKindInfo* info = FindLogKind(kind);
    if (!info || text::Length(printerName) == 0) return kQvmLogFailed;
    m_csPrinterName = text::FromPtr(printerName);
    if (m_csDriverName.empty()) {
        if (auto driver = DriverOfPrinter(m_csPrinterName)) m_csDriverName = driver->name;
    }
    // The first valid kind fixes the kind and the number of counters for this object; a later call
    // with another kind does not change them. This must come before QueryDeviceId, since
    // FindLogModule fails while m_nKind is 0.
    if (m_nKind == 0) {
        m_nKind = kind;
        m_nCounterCount = info->counterCount;
    }
    if (m_csDeviceId.empty()) {
        int32_t answer = QueryDeviceId();
        if (answer == kLogFailed || answer == kQvmLogFailed) return answer;
    }
    // Once the switch was seen on, further counting does not read the profile again.
    if (m_bLogSwitchOn != 1) {
        int32_t answer = CheckLogSwitch();
        if (answer == kQvmLogSwitchOff || answer == kQvmLogFailed) return answer;
    }
    if (m_counters.empty()) m_counters.assign(static_cast<size_t>(m_nCounterCount), 0);
    if (m_csVersion.empty()) m_csVersion = kQvmLogVersion;
    ready = true;
    return kQvmLogDone;
}

// Drops the ready flag, so the caller sees only the answer code.
int32_t CQvmLog::PrepareLog(int32_t kind, const char16_t* printerName) {
    bool ready = false;
    return Prepare(kind, printerName, ready);
}

int32_t CQvmLog::Increment(int32_t kind, int32_t index, const char16_t* printerName) {
    bool ready = false;
    int32_t answer = Prepare(kind, printerName, ready);
    if (answer < 0) return answer;
    // A preparation that stopped early (the device query answered 0) counts nothing.
    if (!ready) return answer;
    // A kind with 20 counters takes indexes 0 to 19. The vector's own size is tested as well, so
    // the access below stays inside it.
    if (index < 0 || index >= m_nCounterCount || static_cast<size_t>(index) >= m_counters.size())
        return kQvmLogFailed;
    m_counters[static_cast<size_t>(index)] = SaturatingAdd(m_counters[static_cast<size_t>(index)], 1);
    return kQvmLogDone;
}

// Builds the name from the kind's prefix, the serial number and ".xml". The serial number is asked
// for on each call, with the same size-then-text pair of calls as the device identifier.
int32_t CQvmLog::MakeLogFileName() {
    const LogKindInfo* info = KindInfo();
    if (m_csPrinterName.empty() || !info) return kQvmLogFailed;
    {
        printer::CBidirection bid;
        bid.BIDLoading(m_csPrinterName);
        int length = 0;
        uint8_t kindFlag = 0;
        auto answer = bid.PrGetSerialID2(m_csPrinterName, nullptr, &length, &kindFlag, 1);
        if (!answer) return kQvmLogFailed;
        if (*answer == kSerialNone) {
            m_csSerialNumber = kNoSerialNumber;
        } else if (*answer == kSerialSize) {
            if (length <= 0 || length > kMaxIdentifier) return kQvmLogBadSerial;
            std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
            int bufferLength = length;
            auto second = bid.PrGetSerialID2(m_csPrinterName, buffer.data(), &bufferLength, &kindFlag, 1);
            if (!second) return kQvmLogFailed;
            // A negative answer is passed on as it is; WriteQvmLogFile turns it into its own
            // failure code.
            if (*second < 0) return *second;
            // Every character of the number goes into a file name: all must be 0-9 or A-Z.
            std::string serial(buffer.data());
            if (serial.empty() || !std::all_of(serial.begin(), serial.end(), IsSerialCharacter))
                return kQvmLogBadSerial;
            m_csSerialNumber = text::FromUtf8(serial);
        }
    }
    // An answer that matched neither case above leaves the earlier serial number in place; with
    // none stored, no name can be made.
    if (m_csSerialNumber.empty()) return kQvmLogBadSerial;
    m_csLogFileName = std::u16string(info->filePrefix) + m_csSerialNumber + u".xml";
    return kQvmLogDone;
}

// Adds the entries of an existing log file to the counters in memory, so that a file created
// afterwards carries the old totals on. m_nMergeCount allows this once per object, because a
// second merge would count the old entries twice.
int32_t CQvmLog::MergeOldLog() {
    const LogKindInfo* info = KindInfo();
    if (!info || m_nMergeCount != 0 || m_counters.empty()) return kQvmLogFailed;
    std::u16string modulePath;
    if (m_csDeviceId.empty() || m_csLogFileName.empty() || FindLogModule(modulePath) != kQvmLogDone)
        return kQvmLogFailed;
    LogLibraryCall library(modulePath);
    auto read = library.Entry<PFN_ReadLog>("ReadLog");
    if (!read) return kQvmLogFailed;

    LogReadRecord record{};
    int32_t count = 0;
    int32_t readResult = read(m_csDeviceId.c_str(), m_csLogFileName.c_str(), &count, nullptr, &record,
                              kLogInterfaceLevel);
    if (readResult == kLogMoreData) {
        if (count < 0 || count > kMaxLibraryEntries) return kQvmLogFailed;
        // The buffer always holds as many entries as the library was told about.
        if (m_readBuffer.size() < static_cast<size_t>(count)) m_readBuffer.resize(static_cast<size_t>(count));
        // The buffer is a member and may hold entries of an earlier read; clearing it keeps them
        // out of the sums if the library fills in fewer.
        std::fill(m_readBuffer.begin(), m_readBuffer.end(), 0);
        int32_t bufferCount = count;
        readResult = read(m_csDeviceId.c_str(), m_csLogFileName.c_str(), &bufferCount, m_readBuffer.data(), &record,
                          kLogInterfaceLevel);
        // The library may lower the count but not raise it: told 20, an answer of 12 leaves 12 and
        // an answer of 30 leaves 20.
        count = std::clamp(bufferCount, 0, count);
    } else if (readResult != kLogNoFile && readResult != kLogOtherDevice && readResult != kLogDamaged) {
        return kQvmLogFailed;
    }
    // Passes on the three answers let through above (no file, other device, damaged) as well as a
    // failed second read. The counters are still unchanged here.
    if (readResult != kLogDone) return readResult;

    for (int32_t i = 0; i < m_nCounterCount && static_cast<size_t>(i) < m_counters.size(); ++i) {
        // Entries outside the kind's merged ranges, or beyond what the old file holds, keep their
        // value. Otherwise a counter of 3 and an old entry of 40 become 43.
        if (!InRanges(info->mergedEntries, i) || i >= count) continue;
        m_counters[static_cast<size_t>(i)] =
            SaturatingAdd(m_counters[static_cast<size_t>(i)], m_readBuffer[static_cast<size_t>(i)]);
    }
    ++m_nMergeCount;
    return kLogDone;
}

// Hands over the whole counter array, not the selection WriteQvmLogFile sends, and replaces a file
// of the same name. The device identifier and file name must have been set by the caller.
int32_t CQvmLog::CreateLogFile() {
    std::u16string modulePath;
    if (FindLogModule(modulePath) != kQvmLogDone) return kQvmLogFailed;
    LogLibraryCall library(modulePath);
    auto create = library.Entry<PFN_CreateLogFile>("CreateLogFile");
    if (!create) return kQvmLogFailed;
    return create(m_csDeviceId.c_str(), m_csLogFileName.c_str(), m_nCounterCount, m_counters.data(),
                  m_csVersion.c_str(), kLogInterfaceLevel, kCreateReplace);
}

int32_t CQvmLog::WriteQvmLogFile() {
    const LogKindInfo* info = KindInfo();
    if (m_csDeviceId.empty() || m_nCounterCount == 0 || m_counters.size() != static_cast<size_t>(m_nCounterCount) ||
        !info)
        return kQvmLogFailed;
    // Whatever kept the file name from being made (no serial number, a bad one, a failed
    // query), the write reports a failure of its own: nothing was handed to the library.
    if (MakeLogFileName() != kQvmLogDone) return kQvmLogFailed;
    // Reads the profile afresh, whatever m_bLogSwitchOn says, so a switch turned off since the
    // counting still stops the write.
    if (CheckLogSwitch() == kQvmLogSwitchOff) return kQvmLogSwitchOff;

    // Entries outside the kind's sent ranges go out as 0, so they add nothing while the array
    // keeps its full length and its indexes.
    std::vector<int32_t> sent(static_cast<size_t>(m_nCounterCount), 0);
    for (int32_t i = 0; i < m_nCounterCount; ++i)
        if (InRanges(info->sentEntries, i)) sent[static_cast<size_t>(i)] = m_counters[static_cast<size_t>(i)];

    std::u16string modulePath;
    if (FindLogModule(modulePath) != kQvmLogDone) return kQvmLogFailed;
    int32_t answer;
    {
        // The block ends this use of the library before an answer below loads it again.
        LogLibraryCall library(modulePath);
        auto increment = library.Entry<PFN_IncrementMultiLog>("IncrementMultiLog");
        if (!increment) return kQvmLogFailed;
        answer = increment(m_csDeviceId.c_str(), m_csLogFileName.c_str(), m_nCounterCount, sent.data(),
                           m_csVersion.c_str(), kLogInterfaceLevel);
    }
    switch (answer) {
        case kLogDone: {
            LogLibraryCall library(modulePath);
            auto setValues = library.Entry<PFN_SetMultiLogValue>("SetMultiLogValue");
            if (!setValues) return kQvmLogFailed;
            if (info->kind != LogKind::Preferences) return kQvmLogDone;
            // Entries 1 to 16 of this kind are handed over as values to set, not as amounts to
            // add. The whole array is passed because the library indexes it from 0.
            return setValues(m_csDeviceId.c_str(), m_csLogFileName.c_str(), 1, 16, m_counters.data(),
                             m_csVersion.c_str(), kLogInterfaceLevel);
        }
        case kLogNoFile:
            return CreateLogFile();
        case kLogFirstUse: {
            // Increment goes through Prepare, which assigns m_csPrinterName; the copy keeps the
            // text passed in independent of that member.
            std::u16string printerName = m_csPrinterName;
            // Counted before the file is made, so the new file already includes its own creation.
            if (int32_t counted = Increment(m_nKind, LogFileCreateNum, printerName.c_str()); counted < 0)
                return counted;
            return CreateLogFile();
        }
        case kLogOlderVersion: {
            // The merge must come first, since CreateLogFile replaces the old file. If it fails,
            // nothing is created and the old file is not replaced.
            int32_t merged = MergeOldLog();
            return merged == kLogDone ? CreateLogFile() : merged;
        }
        // Other answers, such as -2 or -3, go back to the caller and no file is created for them.
        default:
            return answer;
    }
}

}  // namespace inkpopup::usagelog
