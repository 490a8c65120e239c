/*
 * Turns numbered commands into gauge state and answers what that state means for drawing.
 * ApplyGaugeCommand stores the command number, copies what it needs from the caller's block and
 * clamps the levels where a command can bring in values from outside. The query functions then
 * derive layout, shown level, colour, style and icon from the stored command and kind, so the same
 * levels can look different after another command. Levels live in slots 1 to 15, and the layout
 * decides which of them count.
 */
#include "display/gauge_state.h"

#include <algorithm>

namespace inkpopup::display {

namespace {

constexpr int kFirstValue = 1;
constexpr int kLastValue = 15;

bool IsValueSlot(int32_t i) { return i >= kFirstValue && i <= kLastValue; }

// Level indices come from outside (the block, or a kind taken from it): an index that
// names no level slot is ignored instead of writing elsewhere in the state.
void SetValue(GaugeState& s, int32_t index, int32_t value) {
    if (IsValueSlot(index)) s[index] = value;
}
// A missing block or an index outside it reads as 0, so commands sent without a block set their
// slots to 0 instead of failing.
int32_t BlockAt(const GaugeBlock* b, int32_t index) {
    if (!b || index < 0 || index >= kGaugeBlockSlots) return 0;
    return (*b)[static_cast<size_t>(index)];
}

// Covers slots 2 to 7 for kind 7 and 2 to 6 for other kinds, even where the layout shows fewer.
int SegmentCount(const GaugeState& s) { return s[kKind] == 7 ? 6 : 5; }

void SegmentCopy(GaugeState& s, const GaugeBlock* b) {
    for (int k = 0; k < SegmentCount(s); ++k) s[2 + k] = BlockAt(b, 2 + k);
}
void SegmentFill(GaugeState& s, int32_t value) {
    for (int k = 0; k < SegmentCount(s); ++k) s[2 + k] = value;
}

void Clamp(GaugeState& s) {
    for (int i = kFirstValue; i <= kLastValue; ++i) s[i] = std::clamp(s[i], 0, 100);
}

void SetIconFlags(GaugeState& s, const GaugeBlock* b) {
    // Block slots 67 and 68 change meaning with the command: icon flags here, but alignment and
    // click command for 13 and 28, and 67 is the label switch for 15 and 30.
    s[kIconOn] = BlockAt(b, 67);
    s[kIconKind] = BlockAt(b, 68);
}

}  // namespace

GaugeState NewGaugeState(const win::RECT& client) {
    GaugeState s;
    s[kEnabled] = 1;
    s[kLabelOn] = 1;
    s[kClickCommand] = -1;
    s[kBackground] = static_cast<int32_t>(kGaugeTransparent);
    s[kClientLeft] = client.left;
    s[kClientTop] = client.top;
    s[kClientRight] = client.right;
    s[kClientBottom] = client.bottom;
    s[kHeightPercent] = 100;
    return s;
}

void ApplyGaugeCommand(GaugeState& s, int32_t command, const GaugeBlock* b) {
    // The number is stored before the switch, because GaugeLayoutKind reads it when command 7 asks
    // for its layout. A command of any number also enables the gauge again.
    s[kCommand] = command;
    s[kEnabled] = 1;
    // The index stored by an earlier 13 or 28; those two commands use the new index from the block
    // instead.
    const int32_t i = s[kIndex];
    bool clamp = true;
    switch (command) {
        case 0:
            s[kKind] = BlockAt(b, 0);
            s[1] = 0;
            s[kIconModule] = BlockAt(b, 1);
            break;
        case 1: s[1] = BlockAt(b, 1); break;
        case 2: s[1] = 5; clamp = false; break;
        case 3: s[1] = 0; clamp = false; break;
        case 5:
            s[kKind] = BlockAt(b, 0);
            s[kIconModule] = BlockAt(b, 1);
            for (int k = 2; k <= 7; ++k) s[k] = 0;
            break;
        case 6: SegmentCopy(s, b); break;
        case 7:
            if (GaugeLayoutKind(s) == 2 && b) SegmentCopy(s, b);
            else SegmentFill(s, 5);
            break;
        case 8: SegmentFill(s, 0); clamp = false; break;
        case 9:
            s[kKind] = BlockAt(b, 0);
            s[kIconModule] = BlockAt(b, 1);
            // For commands 9 to 12 the kind is also the number of the level slot: kind 3 keeps its
            // level in slot 3.
            SetValue(s, s[kKind], 0);
            break;
        case 10:
        case 11: SetValue(s, s[kKind], BlockAt(b, s[kKind])); break;
        case 12: SetValue(s, s[kKind], 0); clamp = false; break;
        case 13:
        case 28:
            s[kKind] = BlockAt(b, 0);
            SetValue(s, BlockAt(b, 65), 0);
            s[kIconModule] = BlockAt(b, 64);
            s[kIndex] = BlockAt(b, 65);
            s[kHeightPercent] = BlockAt(b, 66);
            s[kBottomAligned] = BlockAt(b, 67);
            s[kClickCommand] = BlockAt(b, 68);
            break;
        case 14:
        case 29: SetValue(s, i, BlockAt(b, i)); break;
        case 15:
        case 30:
            SetValue(s, i, BlockAt(b, i));
            s[kLabelOn] = BlockAt(b, 67);
            break;
        case 16:
        case 31: SetValue(s, i, 0); clamp = false; break;
        case 17: s[kLabelOn] = 0; clamp = false; break;
        case 18:
        case 32:
            SetValue(s, i, BlockAt(b, i));
            SetIconFlags(s, b);
            break;
        case 19:
            s[1] = BlockAt(b, 1);
            SetIconFlags(s, b);
            break;
        case 20:
            SegmentCopy(s, b);
            SetIconFlags(s, b);
            break;
        case 26:
            s[kOpaque] = 1;
            s[kBackground] = BlockAt(b, 0);
            clamp = false;
            break;
        case 27: s[kGreyBlack] = 1; clamp = false; break;
        case 33:
            SetValue(s, i, BlockAt(b, i));
            SetIconFlags(s, b);
            s[kLabelOn] = 0;
            s[1] = BlockAt(b, 1);
            break;
        default: clamp = false; break;  // 4, 21..25 and unknown commands only record their number
    }
    if (clamp) Clamp(s);
}

void EnableGauge(GaugeState& s, bool enabled) {
    s[kEnabled] = enabled ? 1 : 0;
    // The levels are lost here: enabling again doesn't bring them back, and they stay at 0 until a
    // command sets new ones.
    if (!enabled)
        for (int k = kFirstValue; k <= kLastValue; ++k) s[k] = 0;
}

int GaugeLayoutKind(const GaugeState& s) {
    const int32_t c = s[kCommand];
    if ((c >= 0 && c <= 3) || c == 19) return 0;
    if ((c >= 5 && c <= 8) || c == 20) {
        if (s[kKind] == 2 || s[kKind] == 3) return 2;
        if (s[kKind] == 5 || s[kKind] == 8) return 7;
        return 1;
    }
    if (c >= 9 && c <= 12) return 3;
    if ((c >= 13 && c <= 16) || c == 18) return 4;
    if (c >= 28 && c <= 33) return 8;
    return 6;
}

// Gives the lowest level among the inks the layout covers. Kind 4 in layout 1 takes slots 2 to 4,
// so levels 80, 35 and 60 show as 35. In layout 2, kind 2 compares slots 2 and 5, and kind 3
// compares slots 3 and 6.
int GaugeDisplayedValue(const GaugeState& s) {
    auto at = [&](int32_t index) { return IsValueSlot(index) ? s[index] : 0; };
    auto smallest = [&](int32_t from, int32_t to) {
        to = std::min(to, kLastValue);
        if (to < from) return at(from);
        int v = s[from];
        for (int32_t k = from + 1; k <= to; ++k) v = std::min(v, s[k]);
        return v;
    };
    switch (GaugeLayoutKind(s)) {
        case 0: return s[1];
        case 1: return smallest(2, s[kKind]);
        case 2: return std::min(at(s[kKind]), at(s[kKind] + 3));
        case 3: return at(s[kKind]);
        case 4:
        case 8: return at(s[kIndex]);
        case 7: return smallest(2, 5);
        default: return 0;
    }
}

win::COLORREF ColourOfCode(int32_t code, bool greyForBlack) {
    using win::RGB;
    switch (code) {
        case 1: return greyForBlack ? RGB(192, 192, 192) : RGB(0, 0, 0);
        case 2: return RGB(0, 255, 255);
        case 3: return RGB(255, 0, 255);
        case 4: return RGB(255, 255, 0);
        case 5: return RGB(128, 255, 255);
        case 6: return RGB(255, 128, 255);
        case 7: return RGB(128, 128, 0);
        case 8: return RGB(128, 128, 128);
        case 9: return RGB(255, 0, 80);
        case 10: return RGB(80, 0, 255);
        case 11: return RGB(192, 192, 192);
        case 12: return RGB(196, 196, 196);
        case 13: return RGB(255, 150, 0);
        case 14: return RGB(60, 255, 0);
        case 15: return RGB(187, 167, 85);
        default: return RGB(0, 0, 0);
    }
}

win::COLORREF GaugeInkColour(const GaugeState& s) {
    const int k = GaugeLayoutKind(s);
    if (k != 3 && k != 4 && k != 8) return win::RGB(0, 0, 0);
    // Grey replaces black only for command 18, once command 27 has set the switch; no command here
    // resets it.
    return ColourOfCode(s[kKind], s[kCommand] == 18 && s[kGreyBlack] == 1);
}

// Commands in no group, such as 17 or 26, give None, so the gauge draws just its background until
// the next drawing command.
GaugeStyle GaugeDrawingStyle(int32_t c) {
    if ((c >= 0 && c <= 3) || (c >= 9 && c <= 16) || c == 18 || c == 19) return GaugeStyle::Column;
    if ((c >= 5 && c <= 8) || c == 20) return GaugeStyle::Segmented;
    if (c >= 28 && c <= 33) return GaugeStyle::Block;
    return GaugeStyle::None;
}

GaugeIcon WantedGaugeIcon(const GaugeState& s) {
    const int32_t c = s[kCommand];
    const bool flagged = s[kIconOn] != 0;
    // Used only for commands that have just set both slots through SetIconFlags, so older flags
    // don't carry over into other commands.
    const GaugeIcon byKind = s[kIconKind] == 0 ? GaugeIcon::Warning : GaugeIcon::End;
    switch (c) {
        case 2: case 7: case 11: case 15: case 30: return GaugeIcon::Warning;
        case 3: case 8: case 12: case 16: case 31: return GaugeIcon::End;
        case 18: case 19: case 20: case 32: case 33: return flagged ? byKind : GaugeIcon::None;
        default: return GaugeIcon::None;
    }
}

}  // namespace inkpopup::display
