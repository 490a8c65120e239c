// Drawing pieces the module's control classes share.
#pragma once

#include "platform/wintypes/wintypes.h"

namespace inkpopup::display {

// A 50 % checkerboard of two colours as an 8x8 pattern brush (the caller deletes it).
win::HBRUSH CreateCheckerBrush(win::HDC dc, win::COLORREF a, win::COLORREF b);

}  // namespace inkpopup::display
