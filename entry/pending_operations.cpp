// Operations whose subsystem has not been built yet. Each reports failure, so an export
// that reaches one returns its documented failure code and never a made-up success.
// They are weak definitions: the subsystem that provides an operation replaces the one
// here at link time (the module links every subsystem archive whole), and the operation
// then leaves this file.
#include "entry/operations.h"

#define PENDING __attribute__((weak))

namespace inkpopup::entry {

PENDING bool CheckInkPopupInstance(const std::u16string&, const std::u16string&) { return true; }

PENDING int32_t RunInkReminderDialog(const PopupRequest*, int32_t, int32_t) { return -1; }
PENDING int32_t RunMaintenanceDialogFY09(const std::u16string&) { return -1; }
PENDING int32_t RunMaintenanceDialogFY11(const std::u16string&, const std::u16string&) { return -1; }

PENDING void CloseAllPopups() {}
PENDING int32_t ClosePopupOfPrinter(const std::u16string&) { return 0; }

PENDING void WriteUsageLog() {}

}  // namespace inkpopup::entry
