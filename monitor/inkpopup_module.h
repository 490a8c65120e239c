// libinkpopup.so loaded with dlopen, as a printer maker's status monitor loads it, with
// the exports the monitor calls bound by name.
#pragma once

#include <cstdint>
#include <string>

#include "inkpopup/inkpopup.h"

namespace inkpopup::monitor {

class InkpopupModule {
public:
    // Loads the module; throws std::runtime_error naming the file and the reason when it
    // cannot be loaded or lacks one of the exports.
    explicit InkpopupModule(const std::string& path);
    ~InkpopupModule();
    InkpopupModule(const InkpopupModule&) = delete;
    InkpopupModule& operator=(const InkpopupModule&) = delete;

    decltype(&FY09BrisvoPopupW) popup = nullptr;
    decltype(&FY07BrisvoClose) closeAll = nullptr;
    decltype(&FY07BrisvoCloseExW) closeOne = nullptr;
    decltype(&FY08BrisvoIsAllowInvitationW) isAllowInvitation = nullptr;
    decltype(&FY08BrisvoIsInvitationTimerW) invitationTimer = nullptr;

private:
    void* handle_ = nullptr;
};

}  // namespace inkpopup::monitor
