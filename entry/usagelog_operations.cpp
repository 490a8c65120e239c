// The usage counters of a popup call, written through the maker's log library.
#include "entry/context/app.h"
#include "entry/operations.h"

namespace inkpopup::entry {

void WriteUsageLog() { TheApp().UsageLog().WriteQvmLogFile(); }

}  // namespace inkpopup::entry
