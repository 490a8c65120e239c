// The state of one ink gauge ("VKInkMeterLIB" window) and the commands that change it.
// The state is a block of 158 signed 32-bit slots and the commands arrive with a
// parameter block of 69 slots, laid out as the ink meter and the dialog templates know
// them; the pure functions here are what the window procedure applies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/wintypes/wintypes.h"

namespace inkpopup::display {

constexpr int kGaugeSlots = 158;
constexpr int kGaugeBlockSlots = 69;

// Slot numbers.
enum GaugeSlot : int {
    kKind = 0,            // colour code 1..15, or ink kind 2..8 in the segmented style
    kValues = 1,          // S[1]..S[15]: levels 0..100
    kCommand = 64,        // last command: selects the drawing style
    kEnabled = 65,
    kClientLeft = 67,     // client rectangle, taken at creation
    kClientTop = 68,
    kClientRight = 69,
    kClientBottom = 70,
    kIconModule = 71,     // module the icon bitmaps come from
    kFontFace = 72,       // 260 bytes of 8-bit face name (slots 72..136)
    kFontPoints = 137,
    kIndex = 138,         // the gauge's own index for the indexed commands
    kHeightPercent = 139,
    kIconId = 142,
    kIconWidth = 143,
    kLabelY = 144,
    kIconY = 145,
    kPlacementCase = 146,
    kSpareHeight = 147,
    kFillLine = 148,
    kLabelOn = 149,
    kClickCommand = 150,  // -1: no click notification
    kBottomAligned = 151,
    kIconKind = 152,      // 0 warning, otherwise end
    kIconOn = 153,
    kPalette = 154,       // kept outside the slots on this system (a handle is wider)
    kBackground = 155,
    kOpaque = 156,
    kGreyBlack = 157,
};

constexpr win::COLORREF kGaugeTransparent = 0x808000;

struct GaugeState {
    std::array<int32_t, kGaugeSlots> S{};

    int32_t& operator[](int slot) { return S[static_cast<size_t>(slot)]; }
    int32_t operator[](int slot) const { return S[static_cast<size_t>(slot)]; }
};

using GaugeBlock = std::array<int32_t, kGaugeBlockSlots>;

// The state right after window creation (client rectangle given).
GaugeState NewGaugeState(const win::RECT& client);

// Applies command `command` with block `block` (may be null: commands then read zeros,
// except command 7 that tells the two apart). Records the command, sets enabled.
void ApplyGaugeCommand(GaugeState& state, int32_t command, const GaugeBlock* block);

// WM_ENABLE: disabling clears every value.
void EnableGauge(GaugeState& state, bool enabled);

// Layout kind of the last command (0, 1, 2, 3, 4, 6, 7, 8).
int GaugeLayoutKind(const GaugeState& state);
// The level the gauge shows, 0..100.
int GaugeDisplayedValue(const GaugeState& state);
// The single-ink colour of a colour code (black for kinds without one).
win::COLORREF GaugeInkColour(const GaugeState& state);
// Colour of one colour code, as the table gives it.
win::COLORREF ColourOfCode(int32_t code, bool greyForBlack);

enum class GaugeStyle { None, Column, Segmented, Block };
GaugeStyle GaugeDrawingStyle(int32_t command);

// Which icon the last command asks for.
enum class GaugeIcon { None, Warning, End };
GaugeIcon WantedGaugeIcon(const GaugeState& state);

}  // namespace inkpopup::display
