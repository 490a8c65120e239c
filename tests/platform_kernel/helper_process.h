// Starting the kernel test helper and talking to it through fifos, so that the tests
// wait on real events (a line arrives, a process ends) instead of sleeping.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/process.h"
#include "platform/text/text.h"

namespace inkpopup::testing {

// A fifo held open for reading and writing by the test: helpers may open either end
// without blocking. Closing it (Release) is the helper's signal to go on.
class Fifo {
public:
    explicit Fifo(const std::filesystem::path& path) : path_(path) {
        ::mkfifo(path.c_str(), 0600);
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Fifo() { Release(); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Blocks until a whole line has arrived; without the line feed.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (fd_ >= 0 && ::read(fd_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

inline std::unique_ptr<platform::kernel::Process> StartHelper(const std::vector<std::string>& args) {
    std::vector<std::u16string> argv{text::FromUtf8(KERNEL_HELPER)};
    for (const auto& arg : args) {
        argv.push_back(text::FromUtf8(arg));
    }
    return platform::kernel::Process::Start(platform::kernel::JoinCommandLine(argv));
}

}  // namespace inkpopup::testing
