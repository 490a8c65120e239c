// Where a popup first appears: the middle of the primary screen, moved onto the monitor
// of the window the user is working in when that is another one.
#pragma once

#include "platform/ui/ui.h"

namespace inkpopup {

// Centres the window on the primary screen's size; when the foreground window lies on a
// monitor other than the primary one, that monitor's work-area origin is added. The
// window is moved (keeping its size and Z order), shown and brought to the foreground
// with its last active popup only when both offsets are positive: a window as large as
// the screen in either direction stays where it is. True when it was moved.
bool CenterOnMonitor(win::HWND window);

}  // namespace inkpopup
