// A separate program the kernel tests start, so that mutexes, exit codes, arguments and
// the clock are tested across real processes.
//
//   kernel_helper exit <code>
//   kernel_helper args <out-file> <args...>        writes each argument on a line of its own
//   kernel_helper pwd <out-file>
//   kernel_helper fds <out-file>                    lists the open descriptors
//   kernel_helper clock <out-file>                  writes the local time and the tick count
//   kernel_helper block <fifo>                      waits until the test closes the fifo
//   kernel_helper mutex <name> <report-fifo> <go-fifo> [own]
//       creates the named mutex (owned when "own"), writes "new" or "existed" and the
//       ownership to the report fifo, then holds it until the test closes the go fifo
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/named_mutex.h"
#include "platform/text/text.h"

namespace kernel = inkpopup::platform::kernel;

namespace {

// The tests hold the write end of a "go" fifo open and close it to let the helper go on.
// Opened without blocking (the test may have closed it already, which also means "go"),
// then read in blocking mode until EOF.
int OpenGoFifo(const char* fifo) {
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        std::exit(90);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void WaitForClose(int fd) {
    char byte = 0;
    while (::read(fd, &byte, 1) > 0) {
    }
    ::close(fd);
}

void WriteFifo(const char* fifo, const std::string& text) {
    const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::exit(91);
    }
    [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 99;
    }
    const std::string command = argv[1];
    if (command == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (command == "args" && argc >= 3) {
        std::ofstream out(argv[2]);
        for (int i = 3; i < argc; ++i) {
            out << argv[i] << '\n';
        }
        return 0;
    }
    if (command == "pwd" && argc == 3) {
        char buffer[4096];
        std::ofstream out(argv[2]);
        out << (::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "?");
        return 0;
    }
    if (command == "fds" && argc == 3) {
        std::string list;
        DIR* dir = ::opendir("/proc/self/fd");
        const int own = dir != nullptr ? ::dirfd(dir) : -1;
        while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::atoi(name.c_str()) != own) {
                list += name + "\n";
            }
        }
        if (dir != nullptr) {
            ::closedir(dir);
        }
        std::ofstream(argv[2]) << list;
        return 0;
    }
    if (command == "clock" && argc == 3) {
        const kernel::SYSTEMTIME t = kernel::GetLocalTime();
        char line[128];
        std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u %u\n", t.wYear, t.wMonth, t.wDay,
                      t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, kernel::GetTickCount());
        std::ofstream(argv[2]) << line;
        return 0;
    }
    if (command == "block" && argc == 3) {
        WaitForClose(OpenGoFifo(argv[2]));
        return 0;
    }
    if (command == "mutex" && (argc == 5 || argc == 6)) {
        const bool own = argc == 6 && std::string(argv[5]) == "own";
        const int go = OpenGoFifo(argv[4]);
        kernel::DWORD error = 0;
        auto mutex = kernel::NamedMutex::Create(inkpopup::text::FromUtf8(argv[2]), own, &error);
        if (!mutex) {
            WriteFifo(argv[3], "failed\n");
            return 2;
        }
        WriteFifo(argv[3], std::string(error == kernel::ERROR_ALREADY_EXISTS ? "existed" : "new") +
                               (mutex->IsOwned() ? " owned\n" : " free\n"));
        WaitForClose(go);
        return 0;
    }
    return 98;
}
