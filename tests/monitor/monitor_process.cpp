/*
 * Runs the monitor as a child process and gathers what it writes to a single pipe. ReadSome alone
 * moves bytes from the pipe into output_, and it runs only inside WaitFor and WaitForExit, so
 * Output() doesn't grow between those calls. WaitFor searches from consumed_ onwards and moves it
 * past each match. WaitForExit reaps the child and keeps the result in status_; from then on
 * signals are no longer sent and further calls repeat the same answer.
 */
#include "monitor_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace inkpopup::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

MonitorProcess::MonitorProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    std::vector<std::string> storage = {INKPOPUP_MONITOR_PROGRAM};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = ExecArray(storage);
    std::vector<std::string> env = ChildEnvironment(environment);
    std::vector<char*> envp = ExecArray(env);

    int pipeFds[2];
    // Close-on-exec keeps both original ends out of the child; the copies dup2 makes on 1 and 2
    // don't inherit the flag and stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, reading could never reach the end of the output.
    close(pipeFds[1]);
    fd_ = pipeFds[0];
    // posix_spawn returns the error number itself. pid_ stays -1, which turns Signal and
    // WaitForExit into no-ops.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return;
    }
    pid_ = pid;
}

MonitorProcess::~MonitorProcess() {
    if (pid_ > 0 && status_ < 0) {
        Signal(SIGTERM);
        if (WaitForExit(std::chrono::seconds(60)) < 0) {
            kill(pid_, SIGKILL);
            int ignored = 0;
            // SIGKILL can't be caught, so this unbounded wait ends, and no zombie is left.
            waitpid(pid_, &ignored, 0);
        }
    }
    if (fd_ >= 0) close(fd_);
}

bool MonitorProcess::ReadSome(std::chrono::milliseconds limit) {
    if (fd_ < 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(limit.count()));
    // A timeout counts as true: true means "not at the end", not that something was read.
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool MonitorProcess::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        // Searched again from consumed_ after each read, so a text split across two reads is
        // found. A failed wait leaves consumed_ alone.
        const size_t at = output_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ReadSome(left)) return false;
    }
}

void MonitorProcess::Signal(int signal) const {
    // kill with -1 would signal every process it may reach, and a reaped pid may already belong to
    // another process.
    if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

int MonitorProcess::WaitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    if (status_ >= 0) return status_;
    // Woken by output and by the end of the process alike (its pidfd becomes readable);
    // the output may stay open after the program ended, in popups it started.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    const auto deadline = Clock::now() + limit;
    while (true) {
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {pidFd, POLLIN, 0}};
        // Without a pidfd nothing wakes poll when the program ends, so it sleeps at most 100 ms
        // before waitpid is asked again.
        const int ready = poll(fds, pidFd >= 0 ? 2 : 1, static_cast<int>(pidFd >= 0 ? left.count() : std::min<long>(left.count(), 100)));
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            if (!ReadSome(std::chrono::milliseconds(0))) {
                // A pipe at its end reports POLLHUP without pause and would keep the loop
                // spinning; poll ignores the -1 stored here.
                close(fd_);
                fd_ = -1;
            }
        }
    }
    // What is left in the pipe now.
    while (fd_ >= 0) {
        pollfd pfd{fd_, POLLIN, 0};
        // Never waits: a popup may hold the pipe open long after the monitor ended.
        if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) break;
        const size_t before = output_.size();
        if (!ReadSome(std::chrono::milliseconds(0)) || output_.size() == before) break;
    }
    if (pidFd >= 0) close(pidFd);
    return status_;
}

MonitorRun RunMonitor(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                      std::chrono::milliseconds limit) {
    MonitorProcess process(args, environment);
    MonitorRun run;
    // At the limit this is -1, and the destructor then ends the monitor.
    run.status = process.WaitForExit(limit);
    run.output = process.Output();
    return run;
}

}  // namespace inkpopup::testing
