// Operations whose subsystem has not been built yet. Each reports failure, so an export
// that reaches one returns its documented failure code and never a made-up success.
// An operation leaves this file when its subsystem provides it (two definitions would
// not link, so none can be shadowed by accident).
#include "entry/operations.h"

namespace inkpopup::entry {

int32_t RunMaintenanceDialogFY09(const std::u16string&) { return -1; }
int32_t RunMaintenanceDialogFY11(const std::u16string&, const std::u16string&) { return -1; }

}  // namespace inkpopup::entry
