// The simulated log library loaded the way the usage counter log loads it, for tests.
#pragma once

#include <dlfcn.h>

#include <filesystem>

#include "tests/support/sandbox.h"
#include "usagelog/log_library_contract.h"

namespace inkpopup::testing {

inline std::filesystem::path SimLogLibraryPath() {
    return BuildRoot() / "simulator" / "log_library" / "libsimlog.so";
}

// Owns the handle from dlopen and looks up the five entry points by name. The pointers lead into
// the loaded library, so they must not be called after this object is gone.
class LoadedLogLibrary {
public:
    LoadedLogLibrary() : handle_(dlopen(SimLogLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) return;
        getDeviceId = Bind<usagelog::PFN_GetExtEscapeDeviceID>("GetExtEscapeDeviceID");
        increment = Bind<usagelog::PFN_IncrementMultiLog>("IncrementMultiLog");
        setValues = Bind<usagelog::PFN_SetMultiLogValue>("SetMultiLogValue");
        create = Bind<usagelog::PFN_CreateLogFile>("CreateLogFile");
        read = Bind<usagelog::PFN_ReadLog>("ReadLog");
    }
    ~LoadedLogLibrary() {
        if (handle_) dlclose(handle_);
    }
    // A copy would hold the same handle, and both destructors would close it.
    LoadedLogLibrary(const LoadedLogLibrary&) = delete;
    LoadedLogLibrary& operator=(const LoadedLogLibrary&) = delete;

    // Check this before calling through a pointer. A failed dlopen leaves all five null, and a
    // name that dlsym does not find leaves its own pointer null.
    bool complete() const { return handle_ && getDeviceId && increment && setValues && create && read; }

    usagelog::PFN_GetExtEscapeDeviceID getDeviceId = nullptr;
    usagelog::PFN_IncrementMultiLog increment = nullptr;
    usagelog::PFN_SetMultiLogValue setValues = nullptr;
    usagelog::PFN_CreateLogFile create = nullptr;
    usagelog::PFN_ReadLog read = nullptr;

private:
    template <class F>
    F Bind(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_;
};

}  // namespace inkpopup::testing
