// The FY08 invitation questions, reached either through the invitation library linked into
// the test or through the exports of the built module (libinkpopup.so, loaded with dlopen
// the way the host loads it).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "invitation/qvm3_user_control.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {

enum class Fy08ApiKind { Library, Module };

struct Fy08Api {
    using Allow = int32_t (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*, const void*, int32_t);
    using Timer = int32_t (*)(const char16_t*, const char16_t*);
    Allow allow = nullptr;
    Timer timer = nullptr;
    std::string error;
};

namespace fy08_detail {

// The export's argument list; the serial number and the fifth argument are not read.
inline int32_t LibraryAllow(const char16_t* friendlyName, const char16_t* driverName, const char16_t* modelId,
                            const char16_t*, const void*, int32_t mode) {
    return invitation::FY08IsAllowInvitation(friendlyName, driverName, modelId, mode);
}
inline int32_t LibraryTimer(const char16_t* friendlyName, const char16_t* driverName) {
    return invitation::FY08IsInvitationTimer(friendlyName, driverName);
}

// Loaded once per test process and kept, as a host keeps the module loaded.
inline void* Module(std::string& error) {
    static void* handle = nullptr;
    static std::string loadError;
    if (!handle && loadError.empty()) {
        const std::string path = (BuildRoot() / "entry" / "libinkpopup.so").string();
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) loadError = dlerror();
    }
    error = loadError;
    return handle;
}

}  // namespace fy08_detail

inline Fy08Api LoadFy08Api(Fy08ApiKind kind) {
    Fy08Api api;
    if (kind == Fy08ApiKind::Library) {
        api.allow = fy08_detail::LibraryAllow;
        api.timer = fy08_detail::LibraryTimer;
        return api;
    }
    void* module = fy08_detail::Module(api.error);
    if (!module) return api;
    api.allow = reinterpret_cast<Fy08Api::Allow>(dlsym(module, "FY08BrisvoIsAllowInvitationW"));
    api.timer = reinterpret_cast<Fy08Api::Timer>(dlsym(module, "FY08BrisvoIsInvitationTimerW"));
    if (!api.allow || !api.timer) api.error = "the module lacks the FY08 exports";
    return api;
}

inline std::vector<Fy08ApiKind> AvailableFy08Apis() { return {Fy08ApiKind::Library, Fy08ApiKind::Module}; }

inline std::string Fy08ApiName(const ::testing::TestParamInfo<Fy08ApiKind>& info) {
    return info.param == Fy08ApiKind::Library ? "Library" : "Module";
}

}  // namespace inkpopup::testing
