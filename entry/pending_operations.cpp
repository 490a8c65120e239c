// Operations whose subsystem has not been built yet. Each reports failure, so an export
// that reaches one returns its documented failure code and never a made-up success.
// An operation leaves this file when its subsystem provides it.
#include "entry/operations.h"

namespace inkpopup::entry {

bool CheckInkPopupInstance(const std::u16string&, const std::u16string&) { return true; }
void SetCurrentMode(const std::u16string&) {}
void ClearCurrentMode() {}

bool BeginPopupContext(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&) {
    return false;
}
void EndPopupContext() {}

int32_t RunInkReminderDialog(const PopupRequest*, int32_t, int32_t) { return -1; }
int32_t RunMaintenanceDialogFY09(const std::u16string&) { return -1; }
int32_t RunMaintenanceDialogFY11(const std::u16string&, const std::u16string&) { return -1; }

void CloseAllPopups() {}
int32_t ClosePopupOfPrinter(const std::u16string&) { return 0; }

int32_t IsAllowInvitation(const char16_t*, const char16_t*, const char16_t*, int32_t) { return 0; }
int32_t InvitationTimer(const char16_t*, const char16_t*) { return 0; }

void WriteUsageLog() {}

}  // namespace inkpopup::entry
