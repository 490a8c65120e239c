// Named mutexes shared by every process of the machine (CreateMutexW / OpenMutexW /
// ReleaseMutex / CloseHandle semantics).
//
// A named mutex exists while at least one handle to it is open, in any process; it
// vanishes, and any ownership with it, when the last handle closes or its process ends,
// however it ends (kill -9 included). Built on open-file-description locks on one file per
// name in RuntimeFolder()/mutex: a shared lock on byte 0 marks an open handle, an exclusive
// lock on byte 1 is the ownership. The kernel drops both when the holder's file closes.
//
// Names are case-sensitive and may hold any character, backslashes included (printer
// names such as "\\server\printer"); they are encoded into safe file names, long ones
// shortened with a hash of the whole name.
//
// Ownership belongs to the handle (the NamedMutex object) and counts recursive
// acquisitions; the object may be used from any thread, but not from two at once.
// Unnamed mutexes are not offered here: use std::mutex / std::timed_mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace inkpopup::platform::kernel {

using DWORD = uint32_t;

// GetLastError() values of the calls below.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_OWNER = 288;

class NamedMutex {
public:
    // CreateMutexW(nullptr, initialOwner, name). When no handle of that name is open
    // anywhere, creates the mutex, owned by this handle when `initialOwner` is set, and
    // sets *lastError to ERROR_SUCCESS. When it exists already, opens it (ownership is not
    // requested, as on Windows) and sets ERROR_ALREADY_EXISTS. On failure answers null with
    // ERROR_INVALID_NAME (empty name) or ERROR_ACCESS_DENIED (runtime folder unusable).
    // Creation and the existence test are one atomic step across processes.
    static std::unique_ptr<NamedMutex> Create(std::u16string_view name, bool initialOwner, DWORD* lastError = nullptr);

    // OpenMutexW: opens the mutex when some handle of that name is open, else null with
    // ERROR_FILE_NOT_FOUND.
    static std::unique_ptr<NamedMutex> Open(std::u16string_view name, DWORD* lastError = nullptr);

    // Whether a mutex of that name exists now (some handle is open).
    static bool Exists(std::u16string_view name);

    ~NamedMutex();  // releases any ownership, then closes (CloseHandle)
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes ownership if nobody else owns it; already owned by this handle: counts once more.
    bool TryAcquire();
    // Waits without a time limit until ownership is granted (a blocking lock, no polling).
    // False only when the lock cannot be taken at all.
    bool Acquire();
    // ReleaseMutex: gives up one level of ownership; false (ERROR_NOT_OWNER) when not owned.
    bool Release(DWORD* lastError = nullptr);
    bool IsOwned() const { return ownCount_ > 0; }

    const std::u16string& name() const { return name_; }

private:
    NamedMutex(std::u16string name, std::string path, int fd);

    std::u16string name_;
    std::string path_;
    int fd_;  // holds the shared "handle open" lock, and the ownership lock when owned
    int ownCount_ = 0;
};

// The file name a mutex name is stored under (exposed for tests and diagnostics).
std::string MutexFileName(std::u16string_view name);

}  // namespace inkpopup::platform::kernel
