// The storage of the simulated log library: one XML file per log file name in the log
// folder, plus a state file that remembers which devices have used the library and which
// device identifier each printer reports. Tests use these calls to set up the situations
// the library answers (-1 no file, -4 older version, -5 first use) and to read its files.
//
// Log file (UTF-8):
//   <QvmLog version="1.0.0.1" deviceId="VKDEV_XP_100" kind="Detail" entries="76">
//     <Counter index="0" name="LogFileCreateNum" value="1"/>
//     ...
//   </QvmLog>
// State file "loglib-state.xml":
//   <LogLibraryState>
//     <Device id="VKDEV_XP_100"/>               a device that has created a log file
//     <Printer name="XP 100" deviceId="..."/>   a printer whose identifier is not the default
//   </LogLibraryState>
//
// Every file is replaced atomically (temporary file and rename), and every operation
// holds the folder's lock file, so concurrent writers never lose an update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/text_file.h"

namespace inkpopup::sim::loglib {

// ProgramData/VORNAK/UsageLog below the sandbox root (the common application data folder).
std::filesystem::path LogFolder();

// A log file name is a plain file name of letters, digits, '_', '-' and '.', ending in
// ".xml", not starting with '.', at most 200 characters: the library never writes
// outside its folder.
bool IsPlainLogFileName(std::u16string_view name);

struct LogFile {
    std::u16string deviceId;
    std::u16string version;
    std::vector<int32_t> counters;
};

enum class LoadResult { Ok, Missing, Damaged };

// Reads a log file of the folder. The name must be plain (else Missing).
LoadResult LoadLogFile(std::u16string_view fileName, LogFile& out);
// Writes a log file atomically; false when it cannot be written.
bool SaveLogFile(std::u16string_view fileName, const LogFile& file);
// The path of a log file (for tests that look at or damage it).
std::filesystem::path LogFilePath(std::u16string_view fileName);

// Dotted version comparison, part by part as numbers ("1.0.0.10" is newer than
// "1.0.0.9"); missing parts count as 0, a part that is not a number as 0.
int CompareVersions(std::u16string_view a, std::u16string_view b);
// The four numbers of a version text (missing or bad parts 0).
void VersionParts(std::u16string_view version, int32_t parts[4]);

// Devices that have used the library.
bool IsKnownDevice(std::u16string_view deviceId);
bool RememberDevice(std::u16string_view deviceId);
bool ForgetDevice(std::u16string_view deviceId);

// The identifier of a printer: "VKDEV_" and the printer name with every character other
// than a letter or digit written as '_', unless the state names another one. nullopt when
// the state says the printer has none (the device query then fails).
std::optional<std::u16string> DeviceIdFor(std::u16string_view printerName);
std::u16string DefaultDeviceId(std::u16string_view printerName);
// Tests: gives a printer another identifier, or none (nullopt); false when the state
// cannot be written.
bool SetDeviceIdFor(std::u16string_view printerName, std::optional<std::u16string> deviceId);

// The folder's exclusive lock, held by every operation of the library.
class StoreLock {
public:
    StoreLock();
    bool held() const { return lock_.held(); }

private:
    platform::profile::FileLock lock_;
};

}  // namespace inkpopup::sim::loglib
