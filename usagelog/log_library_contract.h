// The call contract of the maker's log library: its entry points (looked up by name, all
// strings UTF-16, all entries 32-bit signed) and the answers the usage counter log acts on.
#pragma once

#include <cstdint>

namespace inkpopup::usagelog {

// The interface level passed as the fixed argument of every call except the device query.
inline constexpr int32_t kLogInterfaceLevel = 100;
// The flags of CreateLogFile: 0 replaces any file of that name.
inline constexpr int32_t kCreateReplace = 0;

// Answers of the log library.
inline constexpr int32_t kLogFailed = 0;
inline constexpr int32_t kLogDone = 1;
inline constexpr int32_t kLogNoFile = -1;
inline constexpr int32_t kLogOtherDevice = -2;
inline constexpr int32_t kLogDamaged = -3;
inline constexpr int32_t kLogOlderVersion = -4;
inline constexpr int32_t kLogFirstUse = -5;
inline constexpr int32_t kLogMoreData = -7;

// The record ReadLog fills in (the caller zeroes it): the file's version as four numbers
// and how many entries the file holds.
struct LogReadRecord {
    int32_t version[4];
    int32_t entryCount;
    int32_t reserved[3];
};
static_assert(sizeof(LogReadRecord) == 32);

extern "C" {
// printer friendly name; buffer or null; in/out length in wide characters (with the
// terminator). -7: *length tells the size needed; 1: the buffer holds the identifier;
// 0: no device identifier for that printer.
using PFN_GetExtEscapeDeviceID = int32_t (*)(const char16_t* printerName, char16_t* buffer, int32_t* length);
// device identifier; log file name; number of entries; entries; version text; level.
using PFN_IncrementMultiLog = int32_t (*)(const char16_t* deviceId, const char16_t* logFileName, int32_t count,
                                          const int32_t* entries, const char16_t* version, int32_t level);
// device identifier; log file name; first entry; number of entries; the whole counter
// array (indexed from 0); version text; level.
using PFN_SetMultiLogValue = int32_t (*)(const char16_t* deviceId, const char16_t* logFileName, int32_t first,
                                         int32_t count, const int32_t* entries, const char16_t* version,
                                         int32_t level);
// device identifier; log file name; number of entries; entries; version text; level; flags.
using PFN_CreateLogFile = int32_t (*)(const char16_t* deviceId, const char16_t* logFileName, int32_t count,
                                      const int32_t* entries, const char16_t* version, int32_t level,
                                      int32_t flags);
// device identifier; log file name; in/out number of entries; buffer or null; record; level.
using PFN_ReadLog = int32_t (*)(const char16_t* deviceId, const char16_t* logFileName, int32_t* count,
                                int32_t* buffer, void* record, int32_t level);
}

}  // namespace inkpopup::usagelog
