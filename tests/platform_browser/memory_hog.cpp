// A stand-in for a web process, for the memory watch's tests:
//
//   memory_hog NAME MEGABYTES [CHILD_NAME CHILD_MEGABYTES]
//
// takes NAME as its process name, holds MEGABYTES of memory of its own (written, so it is
// resident) and, given a child, starts a second hog under itself (as the sandbox's helper
// stands between the browser and its web process), waits for it and ends with its status
// (128 + the signal for a child killed); a hog ends with the process that started it. It writes "ready" to its standard output once
// every hog of it holds its memory, then waits to be ended.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void Hold(const char* megabytes) {
    const size_t bytes = std::strtoull(megabytes, nullptr, 10) << 20;
    if (bytes == 0) return;
    auto* memory = static_cast<volatile char*>(std::malloc(bytes));
    if (!memory) std::exit(2);
    for (size_t at = 0; at < bytes; at += 4096) memory[at] = 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return 2;
    prctl(PR_SET_NAME, argv[1], 0, 0, 0);
    // Never outlives the test or the hog that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() == 1) return 2;
    Hold(argv[2]);
    if (argc == 3) {
        std::puts("ready");
        std::fflush(stdout);
        for (;;) pause();
    }
    // The child reports "ready" on the standard output both share.
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execl("/proc/self/exe", argv[0], argv[3], argv[4], static_cast<char*>(nullptr));
        _exit(2);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 2;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
