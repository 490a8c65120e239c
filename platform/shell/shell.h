// Shell services: the special folders and opening an address with the user's default
// handler (SHGetSpecialFolderPathW, GetTempPathW, ShellExecuteW with the "open" verb).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace inkpopup::platform::shell {

constexpr int CSIDL_COMMON_APPDATA = 0x0023;  // 35

// SHGetSpecialFolderPathW: the folder for a CSIDL number, created when `create` is set and
// it is missing. false (and `out` empty) for an unknown number or when the folder is
// missing and not created. Only CSIDL_COMMON_APPDATA is known.
bool GetSpecialFolderPath(int csidl, std::u16string& out, bool create);

// The common application data folder (below the sandbox root, else /var/lib/inkpopup);
// created when `create` is set. Empty when it is asked for with `create` and cannot be made.
std::filesystem::path CommonAppDataFolder(bool create);
// GetTempPathW: the temporary folder, created when missing, as a wide string ending
// with "/". Empty when it cannot be made.
std::u16string TempPath();

// The shell's answers of ShellExecuteW: above 32 is success.
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_OOM = 8;
constexpr intptr_t SE_ERR_NOASSOC = 31;
constexpr intptr_t SHELL_EXECUTE_OK = 42;

// Opens an address (URL or file) with the user's default handler: runs the handler
// program (xdg-open) with the address as its only argument, never through a shell, and
// does not wait for it to finish. Answers SHELL_EXECUTE_OK once the handler started,
// SE_ERR_NOASSOC for an empty address, SE_ERR_FNF when the handler cannot be started.
// An address that starts with "-" (the handler would take it for an option) or holds a
// null character is refused with SE_ERR_FNF.
//
// The handler program is xdg-open, unless the machine setting "shell_open_handler" names
// another program (tests point it at a recorder; the demo may point it at a browser).
intptr_t OpenWithDefaultHandler(std::u16string_view address);

// Replaces the handler inside this process (tests of the module logic record the addresses
// this way): while a hook is set, OpenWithDefaultHandler calls it instead of starting a
// program and answers what it answers. Pass an empty function to remove it; answers the
// previous hook.
using OpenHook = std::function<intptr_t(std::u16string_view address)>;
OpenHook SetOpenHook(OpenHook hook);

// ShellExecuteW(owner, "open", file, null, null, SW_SHOWNORMAL) for the "open" verb (and a
// null verb, which means the same); any other verb answers SE_ERR_NOASSOC.
intptr_t ShellExecute(std::u16string_view verb, std::u16string_view file);

}  // namespace inkpopup::platform::shell
