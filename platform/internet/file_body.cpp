/*
 * Opens a local file and hands out its bytes in order until a read gives 0; error_ keeps why
 * opening or reading failed. ReadSome needs an open descriptor, so ok() comes first.
 */
#include "platform/internet/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace inkpopup::platform::internet {

FileBody::FileBody(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        const int why = errno;
        // ENOTDIR means a parent in the path is not a folder, so the file is just as absent.
        error_ = {why == ENOENT || why == ENOTDIR ? Failure::NotFound : Failure::Broken,
                  "cannot open " + path + ": " + std::strerror(why)};
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        error_ = {Failure::Broken, "not a file: " + path};
        ::close(fd_);
        // Back to -1, so ok() answers false and the destructor does not close the descriptor
        // again.
        fd_ = -1;
        return;
    }
    size_ = static_cast<uint64_t>(info.st_size);
}

FileBody::~FileBody() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<size_t> FileBody::ReadSome(void* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        // A signal that interrupts the read is no failure: the read is tried again.
        if (errno != EINTR) {
            error_ = {Failure::Broken, "cannot read " + path_ + ": " + std::strerror(errno)};
            return std::nullopt;
        }
    }
}

}  // namespace inkpopup::platform::internet
