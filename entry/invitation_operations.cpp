// The invitation questions the exports hand their work to.
#include "entry/operations.h"
#include "invitation/qvm3_user_control.h"

namespace inkpopup::entry {

int32_t IsAllowInvitation(const char16_t* friendlyName, const char16_t* driverName, const char16_t* modelId,
                          int32_t mode) {
    return invitation::FY08IsAllowInvitation(friendlyName, driverName, modelId, mode);
}

int32_t InvitationTimer(const char16_t* friendlyName, const char16_t* driverName) {
    return invitation::FY08IsInvitationTimer(friendlyName, driverName);
}

}  // namespace inkpopup::entry
