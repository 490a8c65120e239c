/*
 * Turns command lines into argument vectors and back, starts programs with posix_spawn, and
 * follows processes through pidfds. A command line passes through SplitCommandLine to the vector
 * form of Start, which puts the new pid and its pidfd into a Process; Open builds one from a pid
 * alone. The pidfd tells that a process has ended, while a child's exit status comes from Reap,
 * reached from Wait, IsRunning, ExitCode and the destructor. Reap stores what it collects, because
 * the kernel hands out an exit status only once.
 */
#include "platform/kernel/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/core/process_id.h"
#include "platform/text/text.h"

// Handed to posix_spawn below, so the child gets the caller's environment.
extern char** environ;

namespace inkpopup::platform::kernel {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

int PidFdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The zero timeout makes this a test, not a wait. A signal interrupting poll is retried; any other
// failure counts as not readable.
bool IsReadableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, 0);
        if (n >= 0) {
            return n > 0;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// A normal exit with status 3 gives 3; a child killed by SIGKILL (9) gives 128 + 9 = 137.
DWORD ExitCodeFrom(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) {
        return static_cast<DWORD>(info.si_status);
    }
    return 128u + static_cast<DWORD>(info.si_status);  // killed or dumped by a signal
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> args;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && IsBlank(line[i])) {
        ++i;
    }
    if (i == n) {
        return args;
    }
    // The program: backslashes are path separators here, never escapes.
    std::u16string program;
    if (line[i] == u'"') {
        ++i;
        // Without a closing quote the program takes the rest of the line, blanks included.
        while (i < n && line[i] != u'"') {
            program += line[i++];
        }
        if (i < n) {
            ++i;  // the closing quote; whatever follows starts the next argument
        }
    } else {
        while (i < n && !IsBlank(line[i])) {
            program += line[i++];
        }
    }
    args.push_back(std::move(program));
    for (;;) {
        while (i < n && IsBlank(line[i])) {
            ++i;
        }
        if (i == n) {
            break;
        }
        std::u16string arg;
        bool quoted = false;
        // Blanks end the argument only outside quotes. A bare pair of quotes adds no character but
        // still yields an argument, an empty one.
        while (i < n && (quoted || !IsBlank(line[i]))) {
            const char16_t c = line[i];
            if (c == u'\\') {
                size_t count = 0;
                while (i < n && line[i] == u'\\') {
                    ++count;
                    ++i;
                }
                // Three backslashes and a quote give one backslash (3 / 2) and a literal quote,
                // which is consumed here. With two, the quote is left in place, and the next turn
                // of the loop takes it as an opening or closing one.
                if (i < n && line[i] == u'"') {
                    arg.append(count / 2, u'\\');
                    if (count % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(count, u'\\');
                }
            } else if (c == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    // Two quotes inside a quoted part: one literal quote, and the quoted
                    // part ends (CommandLineToArgvW; newer C runtimes stay quoted).
                    arg += u'"';
                    quoted = false;
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& args) {
    std::u16string line;
    for (size_t a = 0; a < args.size(); ++a) {
        const std::u16string& arg = args[a];
        if (a > 0) {
            line += u' ';
        }
        // An empty argument needs quotes too, or it would vanish between the blanks when split
        // again.
        const bool needsQuotes = arg.empty() || arg.find_first_of(u" \t\"") != std::u16string::npos;
        if (a == 0) {
            // The program is read up to the next quote: it cannot hold one itself.
            if (needsQuotes) {
                line += u'"' + arg + u'"';
            } else {
                line += arg;
            }
            continue;
        }
        // Backslashes can stay as they are here: no quote follows them, so the splitter takes them
        // literally.
        if (!needsQuotes) {
            line += arg;
            continue;
        }
        line += u'"';
        // Backslashes are held back until the next character shows whether they need doubling. One
        // backslash before a quote becomes 1 * 2 + 1 = 3, which the splitter reads back as one
        // backslash and a literal quote.
        size_t backslashes = 0;
        for (char16_t c : arg) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            if (c == u'"') {
                line.append(backslashes * 2 + 1, u'\\');
            } else {
                line.append(backslashes, u'\\');
            }
            backslashes = 0;
            line += c;
        }
        // Trailing backslashes stand before the closing quote; doubled, they leave that quote its
        // closing role.
        line.append(backslashes * 2, u'\\');
        line += u'"';
    }
    return line;
}

DWORD CurrentProcessId() { return static_cast<DWORD>(platform::ThisProcessId()); }

std::unique_ptr<Process> Process::Start(std::u16string_view commandLine, const StartOptions& options,
                                        std::string* error) {
    return Start(SplitCommandLine(commandLine), options, error);
}

std::unique_ptr<Process> Process::Start(const std::vector<std::u16string>& argv, const StartOptions& options,
                                        std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<Process> {
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    };
    if (argv.empty() || argv[0].empty()) {
        return fail("no program named");
    }
    std::vector<std::string> utf8;
    utf8.reserve(argv.size());
    for (const auto& arg : argv) {
        utf8.push_back(text::ToUtf8(arg));
    }
    // These pointers reach into the strings of utf8, which must stay unchanged until the spawn
    // call returns. The list ends with a null pointer, as exec requires.
    std::vector<char*> args;
    for (auto& arg : utf8) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Only the standard descriptors cross over, whatever the host left open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder change happens in the child before the program is executed, so the caller's own
    // folder stays put and a relative program path containing '/' is resolved from the new folder.
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }
    // The host may block or ignore signals; the child starts with the defaults.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and the default set prepared above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const bool searchPath = utf8[0].find('/') == std::string::npos;
    const int result = searchPath ? ::posix_spawnp(&pid, utf8[0].c_str(), &actions, &attributes, args.data(), environ)
                                  : ::posix_spawn(&pid, utf8[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the text is made from result and not from
    // errno.
    if (result != 0) {
        return fail("cannot start " + utf8[0] + ": " + std::strerror(result));
    }
    // The child already runs, so a failed pidfd does not fail Start. IsRunning and ExitCode still
    // work through waitid; Wait answers WAIT_FAILED until the child has been reaped.
    const int pidFd = PidFdOpen(pid);
    return std::unique_ptr<Process>(new Process(pid, pidFd, true));
}

std::unique_ptr<Process> Process::Open(DWORD processId) {
    // Larger ids would turn negative as an int pid.
    if (processId == 0 || processId > 0x7FFFFFFF) {
        return nullptr;
    }
    const int pidFd = PidFdOpen(static_cast<int>(processId));
    if (pidFd < 0) {
        return nullptr;
    }
    return std::unique_ptr<Process>(new Process(static_cast<int>(processId), pidFd, false));
}

Process::Process(int pid, int pidFd, bool isChild) : pid_(pid), pidFd_(pidFd), isChild_(isChild) {}

// An ended child is collected on the spot; the thread is needed only for one that has not been
// reaped by then.
Process::~Process() {
    if (isChild_ && !reaped_) {
        if (pidFd_ >= 0 && IsReadableNow(pidFd_)) {
            Reap();
        }
        if (!reaped_) {
            // Still running: wait for it in the background so it never becomes a zombie.
            const int pid = pid_;
            // The pid is captured by value because the detached thread outlives this object.
            std::thread([pid] {
                siginfo_t info{};
                while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    if (pidFd_ >= 0) {
        ::close(pidFd_);
    }
}

// Never blocks, thanks to WNOHANG, and does nothing once reaped or for a process that is not a
// child. It is const, with mutable result fields, so that the const queries can call it.
void Process::Reap() const {
    if (reaped_ || !isChild_) {
        return;
    }
    // Zeroed because waitid also returns 0 when the child has not ended; si_pid still being 0
    // tells that case apart.
    siginfo_t info{};
    for (;;) {
        const int result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
        if (result == 0) {
            if (info.si_pid == 0) {
                return;  // not ended yet
            }
            exitCode_ = ExitCodeFrom(info);
            reaped_ = true;
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        // Someone else reaped it (a host that ignores SIGCHLD): ended, status unknown.
        reaped_ = true;
        // STILL_ACTIVE together with reaped_ marks an unknown status, which ExitCode turns into
        // nullopt.
        exitCode_ = STILL_ACTIVE;
        return;
    }
}

DWORD Process::Wait(DWORD timeoutMs, const WakeSource* wake) {
    // A child reaped earlier is answered from the stored state, even without a pidfd.
    if (isChild_ && reaped_) {
        return WAIT_OBJECT_0;
    }
    if (pidFd_ < 0) {
        return WAIT_FAILED;
    }
    const DWORD result = WaitForFd(pidFd_, timeoutMs, wake);
    if (result == WAIT_OBJECT_0) {
        // Collects the status as soon as the end is seen, so the child does not stay a zombie
        // until the next query.
        Reap();
    }
    return result;
}

bool Process::IsRunning() const {
    if (isChild_) {
        Reap();
        return !reaped_;
    }
    // Only the pidfd can tell for a process that is not a child, since waitid works on children
    // alone.
    return pidFd_ >= 0 && !IsReadableNow(pidFd_);
}

std::optional<DWORD> Process::ExitCode() const {
    // This call must come first: for a child it runs Reap, which fills in the exitCode_ read
    // below.
    if (IsRunning()) {
        return STILL_ACTIVE;
    }
    if (isChild_ && reaped_ && exitCode_ != STILL_ACTIVE) {
        return exitCode_;
    }
    return std::nullopt;
}

}  // namespace inkpopup::platform::kernel
