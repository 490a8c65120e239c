// The "VKInkMeterLIB" window class: one ink tank per window, driven by WM_USER commands
// whose parameter block is a GaugeBlock (see gauge_state.h). The class uses the 8-bit
// window functions and lives for as long as the module is loaded.
#pragma once

#include "display/gauge_state.h"
#include "platform/ui/ui.h"

namespace inkpopup::display {

inline constexpr char kInkMeterClassName[] = "VKInkMeterLIB";

// Registers / unregisters the class for a module instance. True on success.
bool RegisterInkMeterClass(win::HINSTANCE instance);
bool UnregisterInkMeterClass(win::HINSTANCE instance);

// The state of a gauge window (null for any other window); for tests and the gallery.
const GaugeState* InkMeterState(win::HWND gauge);

// Draws the gauge's state into a device context of the gauge's client size, with the
// background colour left where nothing is drawn. The window procedure paints through it.
void PaintGauge(const GaugeState& state, win::HDC dc);

}  // namespace inkpopup::display
