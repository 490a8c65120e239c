#include "monitor/inkpopup_module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace inkpopup::monitor {

namespace {

template <class Function>
Function Bind(void* handle, const std::string& path, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) throw std::runtime_error("the module " + path + " does not export " + name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

InkpopupModule::InkpopupModule(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load the popup module " + path + ": " + (why ? why : "unknown error"));
    }
    popup = Bind<decltype(popup)>(handle_, path, "FY09BrisvoPopupW");
    closeAll = Bind<decltype(closeAll)>(handle_, path, "FY07BrisvoClose");
    closeOne = Bind<decltype(closeOne)>(handle_, path, "FY07BrisvoCloseExW");
    isAllowInvitation = Bind<decltype(isAllowInvitation)>(handle_, path, "FY08BrisvoIsAllowInvitationW");
    invitationTimer = Bind<decltype(invitationTimer)>(handle_, path, "FY08BrisvoIsInvitationTimerW");
}

// The module stays loaded until the process ends: it keeps its single-instance mutexes
// and window classes for the whole life of the process, as a status monitor expects.
InkpopupModule::~InkpopupModule() = default;

}  // namespace inkpopup::monitor
