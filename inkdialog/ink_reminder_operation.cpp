// PLACEHOLDER-UNTIL-BUILT: replaced by the ink popup operation.
#include "entry/operations.h"

namespace inkpopup::entry {

int32_t RunInkReminderDialog(const PopupRequest*, int32_t, int32_t) { return -1; }

}  // namespace inkpopup::entry
