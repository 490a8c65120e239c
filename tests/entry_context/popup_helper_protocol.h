// Messages between the single-instance tests and their helper popups.
#pragma once

#include "platform/ui/ui.h"

namespace inkpopup::testing {

inline constexpr win::UINT kHelperReady = win::WM_APP + 20;  // wParam: the popup window
inline constexpr win::UINT kHelperMode = win::WM_APP + 21;   // wParam: the popup window, lParam: its mode value
inline constexpr win::UINT kHelperQuery = win::WM_APP + 22;  // to the popup: report the mode
inline constexpr win::UINT kHelperModeRequest = win::WM_APP + 23;  // wParam: 1 when the request brought the
                                                                   // popup to the front, lParam: its mode
                                                                   // value after a new-mode request

}  // namespace inkpopup::testing
