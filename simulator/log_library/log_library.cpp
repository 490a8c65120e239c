// The maker's log library, simulated: the entry points the usage counter log calls, with
// their argument orders and answers. Counts live in XML files of the log folder, one per
// log file name (see log_store.h).
//
// Answers:
//   GetExtEscapeDeviceID  -7 buffer needed (*length = characters with the terminator),
//                         1 identifier copied, 0 no identifier for the printer
//   IncrementMultiLog     1 added, -1 no file for a device that has used the library,
//                         -5 no file and the device's first use, -4 the file has an older
//                         version (merge it, then create), -2 the file belongs to another
//                         device, -3 the file is damaged, 0 bad arguments or write failure
//   SetMultiLogValue      1 set, otherwise as IncrementMultiLog (never -5 or -4)
//   CreateLogFile         1 created (replacing any file), 0 failure
//   ReadLog               -7 buffer needed (*count = entries), 1 read, -1 no file,
//                         -2 another device, -3 damaged, 0 bad arguments
#include <algorithm>
#include <cstring>

#include "platform/text/text.h"
#include "simulator/log_library/log_store.h"
#include "usagelog/log_library_contract.h"

namespace {

using namespace inkpopup;
using namespace inkpopup::usagelog;
using sim::loglib::LoadResult;
using sim::loglib::LogFile;

constexpr int32_t kMaxEntries = 4096;

bool ValidCall(const char16_t* deviceId, const char16_t* logFileName, int32_t level) {
    return deviceId && *deviceId && logFileName && level == kLogInterfaceLevel &&
           sim::loglib::IsPlainLogFileName(text::FromPtr(logFileName));
}

bool ValidEntries(int32_t count, const int32_t* entries) {
    return count >= 0 && count <= kMaxEntries && (count == 0 || entries);
}

// Loads the file of a call and checks that it belongs to the device; the answer the call
// gives when it cannot go on, or kLogDone.
int32_t LoadOwnFile(const std::u16string& deviceId, const std::u16string& fileName, LogFile& file) {
    switch (sim::loglib::LoadLogFile(fileName, file)) {
        case LoadResult::Missing:
            return sim::loglib::IsKnownDevice(deviceId) ? kLogNoFile : kLogFirstUse;
        case LoadResult::Damaged:
            return kLogDamaged;
        case LoadResult::Ok:
            break;
    }
    return file.deviceId == deviceId ? kLogDone : kLogOtherDevice;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GetExtEscapeDeviceID(const char16_t* printerName, char16_t* buffer,
                                                                     int32_t* length) {
    if (!printerName || !*printerName || !length) return kLogFailed;
    auto id = sim::loglib::DeviceIdFor(text::FromPtr(printerName));
    if (!id) return kLogFailed;
    int32_t needed = static_cast<int32_t>(id->size()) + 1;
    if (!buffer || *length < needed) {
        *length = needed;
        return kLogMoreData;
    }
    std::copy(id->begin(), id->end(), buffer);
    buffer[id->size()] = u'\0';
    *length = needed - 1;
    return kLogDone;
}

__attribute__((visibility("default"))) int32_t IncrementMultiLog(const char16_t* deviceId, const char16_t* logFileName,
                                                                  int32_t count, const int32_t* entries,
                                                                  const char16_t* version, int32_t level) {
    if (!ValidCall(deviceId, logFileName, level) || !ValidEntries(count, entries) || !version) return kLogFailed;
    sim::loglib::StoreLock lock;
    if (!lock.held()) return kLogFailed;
    std::u16string device = text::FromPtr(deviceId), name = text::FromPtr(logFileName);
    LogFile file;
    if (int32_t answer = LoadOwnFile(device, name, file); answer != kLogDone) return answer;
    if (sim::loglib::CompareVersions(file.version, text::FromPtr(version)) < 0) return kLogOlderVersion;
    if (file.counters.size() < static_cast<size_t>(count)) file.counters.resize(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) file.counters[static_cast<size_t>(i)] += entries[i];
    return sim::loglib::SaveLogFile(name, file) ? kLogDone : kLogFailed;
}

__attribute__((visibility("default"))) int32_t SetMultiLogValue(const char16_t* deviceId, const char16_t* logFileName,
                                                                 int32_t first, int32_t count, const int32_t* entries,
                                                                 const char16_t* version, int32_t level) {
    if (!ValidCall(deviceId, logFileName, level) || !version || first < 0 || count < 0 || first > kMaxEntries ||
        count > kMaxEntries - first || !ValidEntries(first + count, entries))
        return kLogFailed;
    sim::loglib::StoreLock lock;
    if (!lock.held()) return kLogFailed;
    std::u16string device = text::FromPtr(deviceId), name = text::FromPtr(logFileName);
    LogFile file;
    if (int32_t answer = LoadOwnFile(device, name, file); answer != kLogDone) return answer == kLogFirstUse ? kLogNoFile : answer;
    size_t end = static_cast<size_t>(first + count);
    if (file.counters.size() < end) file.counters.resize(end, 0);
    for (size_t i = static_cast<size_t>(first); i < end; ++i) file.counters[i] = entries[i];
    return sim::loglib::SaveLogFile(name, file) ? kLogDone : kLogFailed;
}

__attribute__((visibility("default"))) int32_t CreateLogFile(const char16_t* deviceId, const char16_t* logFileName,
                                                              int32_t count, const int32_t* entries,
                                                              const char16_t* version, int32_t level, int32_t flags) {
    if (!ValidCall(deviceId, logFileName, level) || !ValidEntries(count, entries) || !version ||
        flags != kCreateReplace)
        return kLogFailed;
    sim::loglib::StoreLock lock;
    if (!lock.held()) return kLogFailed;
    LogFile file;
    file.deviceId = text::FromPtr(deviceId);
    file.version = text::FromPtr(version);
    file.counters.assign(entries, entries + count);
    if (!sim::loglib::SaveLogFile(text::FromPtr(logFileName), file)) return kLogFailed;
    return sim::loglib::RememberDevice(file.deviceId) ? kLogDone : kLogFailed;
}

__attribute__((visibility("default"))) int32_t ReadLog(const char16_t* deviceId, const char16_t* logFileName,
                                                        int32_t* count, int32_t* buffer, void* record, int32_t level) {
    if (!ValidCall(deviceId, logFileName, level) || !count) return kLogFailed;
    sim::loglib::StoreLock lock;
    if (!lock.held()) return kLogFailed;
    LogFile file;
    if (int32_t answer = LoadOwnFile(text::FromPtr(deviceId), text::FromPtr(logFileName), file); answer != kLogDone)
        return answer == kLogFirstUse ? kLogNoFile : answer;
    int32_t stored = static_cast<int32_t>(file.counters.size());
    if (record) {
        LogReadRecord info{};
        sim::loglib::VersionParts(file.version, info.version);
        info.entryCount = stored;
        std::memcpy(record, &info, sizeof info);
    }
    if (!buffer || *count < stored) {
        *count = stored;
        return kLogMoreData;
    }
    std::copy(file.counters.begin(), file.counters.end(), buffer);
    *count = stored;
    return kLogDone;
}

}  // extern "C"

// The entry points keep the argument lists the module binds them with.
static_assert(std::is_same_v<decltype(&GetExtEscapeDeviceID), PFN_GetExtEscapeDeviceID>);
static_assert(std::is_same_v<decltype(&IncrementMultiLog), PFN_IncrementMultiLog>);
static_assert(std::is_same_v<decltype(&SetMultiLogValue), PFN_SetMultiLogValue>);
static_assert(std::is_same_v<decltype(&CreateLogFile), PFN_CreateLogFile>);
static_assert(std::is_same_v<decltype(&ReadLog), PFN_ReadLog>);
