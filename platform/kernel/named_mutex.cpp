#include "platform/kernel/named_mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/root.h"
#include "platform/text/text.h"

namespace inkpopup::platform::kernel {

namespace {

// Byte 0: every open handle holds a shared lock on it. Byte 1: the owner holds an
// exclusive lock on it.
constexpr off_t kHandleByte = 0;
constexpr off_t kOwnerByte = 1;
// File names stay well below the 255-byte limit of the file systems we run on.
constexpr size_t kMaxEncodedName = 180;

int LockByte(int fd, short type, off_t byte, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    lock.l_pid = 0;  // required for open-file-description locks
    for (;;) {
        const int result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
        if (result == 0 || errno != EINTR) {
            return result;
        }
    }
}

bool IsHeldByOthers(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    lock.l_pid = 0;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Whether `fd` is still the file at `path` (the last handle of a name removes its file,
// and a handle may have opened it just before).
bool StillLinked(int fd, const std::string& path) {
    struct stat byFd {};
    struct stat byPath {};
    return ::fstat(fd, &byFd) == 0 && ::stat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev &&
           byFd.st_ino == byPath.st_ino;
}

std::string MutexFolder() { return (RuntimeFolder() / "mutex").string(); }

// The folder of the mutex files, made private to this user: a folder someone else owns
// (the runtime folder may fall back to /tmp) or a symbolic link is refused, since its
// owner could hold or remove our locks.
bool PrepareMutexFolder(const std::string& folder) {
    if (!EnsureFolder(RuntimeFolder())) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void SetError(DWORD* lastError, DWORD value) {
    if (lastError != nullptr) {
        *lastError = value;
    }
}

uint64_t Fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

enum class OpenMode { CreateOrOpen, OpenExisting };

struct OpenedHandle {
    int fd = -1;
    bool createdNew = false;
    std::string path;
};

// Opens a handle: the shared lock on byte 0 is held when this returns a descriptor.
// For CreateOrOpen the creator (nobody else had a handle) is told, and when `own` is set
// it owns the mutex before any other handle can see it.
OpenedHandle OpenHandle(std::u16string_view name, OpenMode mode, bool own, DWORD& error) {
    OpenedHandle handle;
    if (name.empty()) {
        error = ERROR_INVALID_NAME;
        return handle;
    }
    const std::string folder = MutexFolder();
    if (!PrepareMutexFolder(folder)) {
        error = ERROR_ACCESS_DENIED;
        return handle;
    }
    handle.path = folder + "/" + MutexFileName(name);
    for (;;) {
        const int flags = O_RDWR | O_CLOEXEC | (mode == OpenMode::CreateOrOpen ? O_CREAT : 0);
        const int fd = ::open(handle.path.c_str(), flags, 0600);
        if (fd < 0) {
            error = (errno == ENOENT) ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
            return handle;
        }
        bool alone = LockByte(fd, F_WRLCK, kHandleByte, false) == 0;
        if (alone && mode == OpenMode::OpenExisting) {
            // A file without handles is a leftover: the mutex does not exist.
            if (StillLinked(fd, handle.path)) {
                ::unlink(handle.path.c_str());
            }
            ::close(fd);
            error = ERROR_FILE_NOT_FOUND;
            return handle;
        }
        if (!alone && LockByte(fd, F_RDLCK, kHandleByte, true) != 0) {
            ::close(fd);
            error = ERROR_ACCESS_DENIED;
            return handle;
        }
        if (!StillLinked(fd, handle.path)) {
            ::close(fd);  // its last handle closed meanwhile and removed it: start again
            continue;
        }
        if (alone) {
            if (own && LockByte(fd, F_WRLCK, kOwnerByte, false) != 0) {
                ::close(fd);
                error = ERROR_ACCESS_DENIED;
                return handle;
            }
            LockByte(fd, F_RDLCK, kHandleByte, false);  // lets other handles in
        }
        handle.fd = fd;
        handle.createdNew = alone;
        error = alone ? ERROR_SUCCESS : (mode == OpenMode::CreateOrOpen ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    }
}

}  // namespace

std::string MutexFileName(std::u16string_view name) {
    const std::string utf8 = text::ToUtf8(name);
    std::string encoded;
    bool shortened = false;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && i > 0);
        const size_t needed = plain ? 1 : 3;
        if (encoded.size() + needed > kMaxEncodedName) {
            shortened = true;
            break;
        }
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    if (shortened) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(Fnv1a64(utf8)));
        encoded += suffix;
    }
    return encoded + ".mutex";
}

std::unique_ptr<NamedMutex> NamedMutex::Create(std::u16string_view name, bool initialOwner, DWORD* lastError) {
    DWORD error = ERROR_SUCCESS;
    OpenedHandle handle = OpenHandle(name, OpenMode::CreateOrOpen, initialOwner, error);
    SetError(lastError, error);
    if (handle.fd < 0) {
        return nullptr;
    }
    std::unique_ptr<NamedMutex> mutex(new NamedMutex(std::u16string(name), std::move(handle.path), handle.fd));
    if (handle.createdNew && initialOwner) {
        mutex->ownCount_ = 1;
    }
    return mutex;
}

std::unique_ptr<NamedMutex> NamedMutex::Open(std::u16string_view name, DWORD* lastError) {
    DWORD error = ERROR_SUCCESS;
    OpenedHandle handle = OpenHandle(name, OpenMode::OpenExisting, false, error);
    SetError(lastError, error);
    if (handle.fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::u16string(name), std::move(handle.path), handle.fd));
}

bool NamedMutex::Exists(std::u16string_view name) {
    if (name.empty()) {
        return false;
    }
    const std::string path = MutexFolder() + "/" + MutexFileName(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool exists = IsHeldByOthers(fd, kHandleByte);
    ::close(fd);
    return exists;
}

NamedMutex::NamedMutex(std::u16string name, std::string path, int fd)
    : name_(std::move(name)), path_(std::move(path)), fd_(fd) {}

NamedMutex::~NamedMutex() {
    if (ownCount_ > 0) {
        LockByte(fd_, F_UNLCK, kOwnerByte, false);
    }
    // The last handle removes the file, so the folder does not fill up with old names;
    // a handle opening it meanwhile notices (StillLinked) and starts over.
    if (LockByte(fd_, F_WRLCK, kHandleByte, false) == 0 && StillLinked(fd_, path_)) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);
}

bool NamedMutex::TryAcquire() {
    if (ownCount_ > 0) {
        ++ownCount_;
        return true;
    }
    if (LockByte(fd_, F_WRLCK, kOwnerByte, false) != 0) {
        return false;
    }
    ownCount_ = 1;
    return true;
}

bool NamedMutex::Acquire() {
    if (ownCount_ > 0) {
        ++ownCount_;
        return true;
    }
    if (LockByte(fd_, F_WRLCK, kOwnerByte, true) != 0) {
        return false;
    }
    ownCount_ = 1;
    return true;
}

bool NamedMutex::Release(DWORD* lastError) {
    if (ownCount_ == 0) {
        SetError(lastError, ERROR_NOT_OWNER);
        return false;
    }
    if (--ownCount_ == 0) {
        LockByte(fd_, F_UNLCK, kOwnerByte, false);
    }
    SetError(lastError, ERROR_SUCCESS);
    return true;
}

}  // namespace inkpopup::platform::kernel
