/*
 * Resolves the application data and temporary folders and opens addresses by starting a handler
 * program. ShellExecute filters the verb and passes the address to OpenWithDefaultHandler, which
 * tries the installed hook first and spawns a program only when there is none. The hook is the one
 * piece of shared state here, guarded by hookMutex.
 */
#include "platform/shell/shell.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/core/root.h"
#include "platform/text/text.h"

extern char** environ;

namespace inkpopup::platform::shell {

namespace fs = std::filesystem;

namespace {

// Must be held for every use of Hook(), which returns a reference to the shared object itself.
std::mutex hookMutex;
OpenHook& Hook() {
    static OpenHook hook;
    return hook;
}

std::string HandlerProgram() {
    std::optional<std::string> configured = MachineSetting("shell_open_handler");
    return configured && !configured->empty() ? *configured : std::string("xdg-open");
}

}  // namespace

bool GetSpecialFolderPath(int csidl, std::u16string& out, bool create) {
    out.clear();
    if (csidl != CSIDL_COMMON_APPDATA) return false;
    fs::path folder = CommonAppDataFolder(create);
    std::error_code ec;
    // The error_code overload keeps a failed check from throwing; it then counts as "not a
    // directory".
    if (folder.empty() || !fs::is_directory(folder, ec)) return false;
    out = text::FromUtf8(folder.string());
    return true;
}

fs::path CommonAppDataFolder(bool create) {
    fs::path folder = platform::CommonAppDataFolder();
    if (create && !EnsureFolder(folder)) return {};
    return folder;
}

std::u16string TempPath() {
    fs::path folder = platform::TempFolder();
    if (!EnsureFolder(folder)) return {};
    std::string s = folder.string();
    if (s.empty() || s.back() != '/') s.push_back('/');
    return text::FromUtf8(s);
}

OpenHook SetOpenHook(OpenHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    OpenHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

intptr_t OpenWithDefaultHandler(std::u16string_view address) {
    {
        std::unique_lock<std::mutex> lock(hookMutex);
        if (Hook()) {
            // Copied and called after unlocking, so a hook may itself call SetOpenHook without
            // deadlock, and replacing the hook meanwhile does not destroy the one running.
            OpenHook hook = Hook();
            lock.unlock();
            return hook(address);
        }
    }
    if (address.empty()) return SE_ERR_NOASSOC;
    // An embedded null would end the C string early, and the handler would receive a cut-off
    // address.
    if (address.front() == u'-' || address.find(u'\0') != std::u16string_view::npos) return SE_ERR_FNF;
    std::string program = HandlerProgram();
    std::string arg = text::ToUtf8(address);
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = -1;
    // The address is one argument of the handler and never reaches a shell.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return SE_ERR_FNF;
    // The handler may run as long as the page it opened; collect its exit in the
    // background so it leaves no zombie and the caller never waits for it.
    std::thread([pid] {
        // A signal can interrupt the wait before the child has exited, so EINTR means wait again.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return SHELL_EXECUTE_OK;
}

intptr_t ShellExecute(std::u16string_view verb, std::u16string_view file) {
    if (!verb.empty() && !text::EqualsNoCase(verb, u"open")) return SE_ERR_NOASSOC;
    return OpenWithDefaultHandler(file);
}

}  // namespace inkpopup::platform::shell
