/*
 * Starts a program as a child process, with standard output and standard error each sent to a
 * file, and hands back its exit status with the text of both files. The one-shot calls spawn, wait
 * and read in one go. HostProcess splits the same path: its constructor spawns, WaitFor polls a
 * process descriptor with a time limit and then collects the result, and the destructor ends a
 * child that was not collected. A child must be reaped once, so the ended flag decides who does
 * it.
 */
#include "host_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace inkpopup::testing {

namespace {

// Starts the program with its output in the two files; the process id, or -1.
int Spawn(const std::string& program, const std::string& outFile, const std::string& errFile,
          const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    std::vector<std::string> storage = {program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = ExecArray(storage);

    std::vector<std::string> env = ChildEnvironment(environment);
    std::vector<char*> envp = ExecArray(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not promise to set errno, so the
    // message is built from the return value. It also takes argv[0] as a path and does not search
    // PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return -1;
    }
    return pid;
}

int Reap(int pid) {
    int wstatus = 0;
    // A signal caught by the test process can interrupt the wait, and the child is then still to
    // be reaped, so the call is repeated.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Death by signal is mapped above 128 as shells do it: a child ended by SIGKILL (9) gives 137.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs the program to its end, its output caught in <output>.out and <output>.err.
HostRun RunToEnd(const std::string& program, const std::filesystem::path& output, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment) {
    const std::string outFile = output.string() + ".out";
    const std::string errFile = output.string() + ".err";
    HostRun run;
    const int pid = Spawn(program, outFile, errFile, args, environment);
    // The run keeps its initial status of -1 here, which no ended program yields, because exit
    // codes are 0 to 255.
    if (pid < 0) return run;
    // Reaping comes before reading, so the files hold what the child wrote up to its end.
    run.status = Reap(pid);
    run.out = ReadFile(outFile);
    run.err = ReadFile(errFile);
    return run;
}

}  // namespace

HostRun RunHost(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& environment) {
    return RunToEnd(INKPOPUP_HOST_PROGRAM, folder / "host", args, environment);
}

HostRun RunProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                   const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    return RunToEnd(program.string(), folder / program.filename(), args, environment);
}

HostProcess::HostProcess(const std::filesystem::path& folder, const std::string& name,
                         const std::vector<std::string>& args, const std::vector<std::string>& environment)
    : outFile_((folder / (name + ".out")).string()), errFile_((folder / (name + ".err")).string()) {
    pid_ = Spawn(INKPOPUP_HOST_PROGRAM, outFile_, errFile_, args, environment);
    // The descriptor lets WaitFor use poll with a time limit, which waitpid lacks. If the call
    // fails it stays negative, and WaitFor answers false at once.
    if (pid_ > 0) pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

HostProcess::~HostProcess() {
    // After WaitFor has reaped the child its id may belong to another process, so the kill is
    // limited to a child not yet collected. Reaping after the kill leaves no zombie.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        Reap(pid_);
    }
    if (pidFd_ >= 0) ::close(pidFd_);
}

bool HostProcess::WaitFor(int limitMs) {
    if (ended_) return true;
    if (pid_ <= 0 || pidFd_ < 0) return false;
    pollfd fd{pidFd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&fd, 1, limitMs);  // readable once the process has ended
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    // The process has ended but stays a zombie until reaped, so this returns without a real wait.
    // A later WaitFor stops at the ended flag and does not reap again.
    run_.status = Reap(pid_);
    run_.out = ReadFile(outFile_);
    run_.err = ReadFile(errFile_);
    ended_ = true;
    return true;
}

}  // namespace inkpopup::testing
