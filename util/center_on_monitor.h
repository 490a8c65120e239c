// Where a popup first appears: the middle of the primary screen, moved onto the monitor
// of the window the user is working in when that is another one.
#pragma once

#include "platform/ui/ui.h"

namespace inkpopup {

// Centres the window on the primary screen's size (an offset that is not positive counts
// as 0); when the foreground window lies on a monitor other than the primary one, that
// monitor's work-area origin is added to both. The window is moved (keeping its size and
// Z order), shown and brought to the foreground with its last active popup only when both
// results are positive: a window as large as the primary screen in either direction
// stays where it is unless another monitor's origin moves it on. True when it was moved.
bool CenterOnMonitor(win::HWND window);

}  // namespace inkpopup
