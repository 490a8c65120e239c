/*
 * Keeps one dlopen handle for its whole lifetime; the constructor and Symbol() record a failure as
 * text for Error().
 */
#include "platform/core/system_library.h"

#include <dlfcn.h>

namespace inkpopup::platform {

SystemLibrary::SystemLibrary(const char* soname) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror() may give null, and a std::string must not be built from null, so the reason is
        // optional.
        const char* why = ::dlerror();
        error_ = std::string("cannot load ") + soname + (why != nullptr ? std::string(": ") + why : std::string());
    }
}

SystemLibrary::~SystemLibrary() {
    if (handle_ != nullptr && !kept_) {
        ::dlclose(handle_);
    }
}

void* SystemLibrary::Symbol(const char* name) {
    if (handle_ == nullptr) {
        return nullptr;
    }
    void* symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) {
        error_ = soname_ + " lacks " + name;
    }
    return symbol;
}

}  // namespace inkpopup::platform
