// Where platform services keep their state.
//
// When the environment variable INKPOPUP_ROOT names a folder, everything lives below it
// (a sandbox: tests and the demo each use a fresh one). Without it the XDG and FHS
// defaults apply. Folders are created on first use by the service that needs them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace inkpopup::platform {

// The sandbox root, or empty when INKPOPUP_ROOT is not set. Read on every call, so a
// test may change the variable between cases.
std::filesystem::path SandboxRoot();

// root/registry            or $XDG_CONFIG_HOME/inkpopup/registry   (hive files)
std::filesystem::path RegistryFolder();
// root/ProgramData         or /var/lib/inkpopup                     (common application data)
std::filesystem::path CommonAppDataFolder();
// root/tmp                 or $TMPDIR or /tmp
std::filesystem::path TempFolder();
// root/spool               or $XDG_CONFIG_HOME/inkpopup/spool       (printer inventory)
std::filesystem::path SpoolerFolder();
// root/run                 or $XDG_RUNTIME_DIR/inkpopup or /tmp/inkpopup-<uid>
//                             (named mutexes, window station)
std::filesystem::path RuntimeFolder();
// root/machine.conf        or $XDG_CONFIG_HOME/inkpopup/machine.conf
std::filesystem::path MachineSettingsFile();

// Machine settings: a text file of "key=value" lines ('#' starts a comment line).
// Known keys: online (1/0, forces the connected state), ansi_codepage (an iconv name),
// os_platform, os_major, os_minor, os_build, os_product_type (the emulated OS version).
// The file is parsed once and again only when a stat shows it changed (another inode,
// size or time), so a lookup costs one stat; missing file or key: nullopt.
std::optional<std::string> MachineSetting(const std::string& key);
// Writes one setting (tests and the demo use it). Returns false when the file cannot be written.
bool SetMachineSetting(const std::string& key, const std::string& value);

// Creates a folder and its parents; true when it exists afterwards.
bool EnsureFolder(const std::filesystem::path& folder);

}  // namespace inkpopup::platform
