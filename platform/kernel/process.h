// Processes: starting a program from a Windows-style command line (CreateProcessW),
// waiting for it, its exit code, and looking at another process by id (OpenProcess,
// GetExitCodeProcess).
//
// A program is always started directly with an argument vector: never through a shell,
// so nothing in the command line is ever interpreted by one. The first argument names the
// program: a path (containing '/') is used as it stands; a bare name is searched in PATH.
// Unlike CreateProcessW we do not guess at unquoted program paths containing spaces
// ("/opt/My Tools/reg" is the program "/opt/My", with "Tools/reg" as its first argument):
// quote such paths. The child inherits no descriptor but 0, 1 and 2.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/wait.h"

namespace inkpopup::platform::kernel {

// CommandLineToArgvW's rules: arguments are separated by spaces and tabs; the first one
// (the program) ends at the next space or tab, or, when it starts with a quote, at the
// next quote, with backslashes taken literally. In the other arguments, 2n backslashes
// before a quote give n backslashes and the quote opens or closes a quoted part; 2n+1
// backslashes before a quote give n backslashes and a literal quote; backslashes not
// before a quote are literal; inside a quoted part, two quotes in a row give one literal
// quote and end the quoted part. An empty or blank command line gives no arguments.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The opposite: one command line that SplitCommandLine turns back into `args`.
std::u16string JoinCommandLine(const std::vector<std::u16string>& args);

DWORD CurrentProcessId();

struct StartOptions {
    // Working folder of the child; empty: the caller's.
    std::filesystem::path workingFolder;
};

class Process {
public:
    // CreateProcessW(nullptr, commandLine, ...): split by SplitCommandLine, then started.
    // Null when the line has no program or the program cannot be started (missing, not
    // executable); *error then says why.
    static std::unique_ptr<Process> Start(std::u16string_view commandLine, const StartOptions& options = {},
                                          std::string* error = nullptr);
    static std::unique_ptr<Process> Start(const std::vector<std::u16string>& argv, const StartOptions& options = {},
                                          std::string* error = nullptr);

    // OpenProcess(PROCESS_QUERY_INFORMATION, ...): a handle to any running process of the
    // machine by id; null when there is no such process (or it has already been reaped).
    static std::unique_ptr<Process> Open(DWORD processId);

    // Closing the handle does not end the process. A child started here that still runs
    // is reaped in the background when it ends, so it never lingers as a zombie.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT after `timeoutMs`.
    DWORD Wait(DWORD timeoutMs, const WakeSource* wake = nullptr);
    bool IsRunning() const;
    // GetExitCodeProcess: STILL_ACTIVE while running; then the exit status (0-255), or
    // 128 + the signal number when a signal ended it. nullopt for an ended process that
    // was not started by this process, whose exit status the system does not tell us.
    std::optional<DWORD> ExitCode() const;
    DWORD id() const { return pid_; }
    // Readable once the process has ended (a pidfd).
    int EndFd() const { return pidFd_; }

private:
    Process(int pid, int pidFd, bool isChild);
    void Reap() const;

    int pid_;
    int pidFd_;
    bool isChild_;
    mutable bool reaped_ = false;
    mutable DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace inkpopup::platform::kernel
