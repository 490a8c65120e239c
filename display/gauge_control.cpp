/*
 * Runs the ink gauge window class and draws it with GDI. GaugeProc makes a GaugeWindow on
 * WM_CREATE, keeps its address in the window's extra memory and frees it on WM_DESTROY. WM_USER
 * changes the state through ApplyGaugeCommand, then asks for a repaint and updates the
 * accessibility annotation. WM_PAINT draws into an off-screen bitmap through PaintGauge, which
 * picks column, segmented or block drawing from the last command. That drawing step records the
 * fill line, which the icon and label drawn after it use to find their place.
 */
#include "display/gauge_control.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "display/paint_helpers.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/accessibility.h"
#include "platform/text/text.h"

namespace inkpopup::display {

using namespace win;

namespace {

// What the window's extra memory points at: the state and the handle of its palette
// (a handle does not fit a 32-bit state slot on this system).
struct GaugeWindow {
    GaugeState state;
    HPALETTE palette = nullptr;
};

constexpr int kExtraBytes = 40;

// Null until WM_CREATE has stored the pointer and again after WM_DESTROY has cleared it, since
// Windows zeroes the extra memory of a new window.
GaugeWindow* WindowOf(HWND hwnd) { return reinterpret_cast<GaugeWindow*>(GetWindowLongPtrA(hwnd, 0)); }

HPALETTE CreateGreyPalette() {
    PALETTEENTRY entries[64];
    for (int n = 0; n < 64; ++n) {
        BYTE level = static_cast<BYTE>(MulDiv(n, 255, 64));
        entries[n] = PALETTEENTRY{level, level, level, 0};
    }
    return CreatePalette(std::span<const PALETTEENTRY>(entries, 64));
}

COLORREF Sys(int index) { return GetSysColor(index); }

// Pens, brushes and bitmaps made for one paint and deleted before it returns.
class Brush {
public:
    explicit Brush(COLORREF c) : brush_(CreateSolidBrush(c)) {}
    explicit Brush(HBRUSH b) : brush_(b) {}
    ~Brush() {
        if (brush_) DeleteObject(brush_);
    }
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    HBRUSH get() const { return brush_; }

private:
    HBRUSH brush_;
};

void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
    // Right and bottom are exclusive, and an empty or inverted rectangle draws nothing. The
    // callers count on that when a tank is full, empty or too narrow for its edges.
    if (r <= l || b <= t) return;
    RECT rc{l, t, r, b};
    Brush brush(c);
    FillRect(dc, &rc, brush.get());
}

void FillChecker(HDC dc, int l, int t, int r, int b, COLORREF c1, COLORREF c2) {
    if (r <= l || b <= t) return;
    RECT rc{l, t, r, b};
    Brush brush(CreateCheckerBrush(dc, c1, c2));
    FillRect(dc, &rc, brush.get());
}

// LineTo leaves out its end point, so a line from x 1 to x 5 colours pixels 1 to 4. The old pen is
// selected back first, because a pen must not be deleted while a DC still holds it.
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Frame(HDC dc, int l, int t, int r, int b, COLORREF c) {
    if (r <= l || b <= t) return;
    RECT rc{l, t, r, b};
    Brush brush(c);
    FrameRect(dc, &rc, brush.get());
}

COLORREF Grey(int level) {
    // The grey palette has 64 steps.
    int index = std::clamp(level * 64 / 256, 0, 63);
    // Level 192 gives index 48 and grey 191; level 255 gives index 63 and 251, which the next line
    // lifts to pure white.
    BYTE v = static_cast<BYTE>(MulDiv(index, 255, 64));
    if (level >= 255) v = 255;
    return RGB(v, v, v);
}

struct Geometry {
    RECT client{};
    int q = 1;
    int left = 0, right = 0;  // tank span after the half-width cut
    int capTop = 0, inkTop = 0, inkBottom = 0;
    int tankHeight = 0;
    int fill = 0;
};

// Places cap, tank and fill line in client coordinates and stores the fill line in the state. A 70
// by 100 client at level 50 has q = 11 and a cap of 16, leaves 100 - 16 - 2 = 82 for the tank, and
// puts the fill line at 50 * 82 / 100 + 16 = 57. Level 100 puts it at inkTop and level 0 at
// inkBottom.
Geometry ColumnGeometry(GaugeState& s, int v) {
    Geometry g;
    g.client = RECT{s[kClientLeft], s[kClientTop], s[kClientRight], s[kClientBottom]};
    const int width = g.client.right - g.client.left;
    const int height = g.client.bottom - g.client.top;
    g.q = std::max(1, std::min(height / 10 + 1, width / 7 + 1));
    g.left = g.client.left;
    g.right = g.client.right;
    const int32_t c = s[kCommand];
    if ((c >= 0 && c <= 3) || c == 19) {
        g.left += width / 4;
        g.right -= width / 4;
    }
    const int cap = 3 * g.q / 2;
    int h = g.client.bottom - cap - g.client.top - 2;
    int top = g.client.top;
    s[kSpareHeight] = 0;
    // Layout 4 shortens the tank to a percentage of the free height. At 50 percent a height of 82
    // becomes 41, and the spare 41 move the top down if the tank is bottom-aligned, or stay empty
    // below it otherwise.
    if (GaugeLayoutKind(s) == 4) {
        int full = h;
        h = h * s[kHeightPercent] / 100;
        s[kSpareHeight] = full - h;
        if (s[kBottomAligned] == 1) top += full - h;
    }
    // A client too low for its cap would give a negative height.
    h = std::max(h, 0);
    g.tankHeight = h;
    g.capTop = top;
    g.inkTop = top + cap;
    g.inkBottom = top + cap + h;
    g.fill = (100 - v) * h / 100 + cap + top;
    s[kFillLine] = g.fill;
    return g;
}

void DrawTicks(HDC dc, const Geometry& g, bool enabled, COLORREF pen) {
    for (int k = 0; k <= 4; ++k) {
        int y = g.inkTop + k * g.tankHeight * 25 / 100;
        if (enabled) {
            Line(dc, g.left + 1, y, g.left + 5, y, pen);
        } else {
            Line(dc, g.left + 1, y, g.left + 5, y, Sys(COLOR_BTNSHADOW));
            Line(dc, g.left + 2, y + 1, g.left + 6, y + 1, Sys(COLOR_BTNHIGHLIGHT));
        }
    }
}

// The cap above the tank and the tank's right-hand depth, in the 3-D colours.
void DrawCapAndDepth(HDC dc, const Geometry& g, COLORREF pen) {
    const int l = g.left + 5, r = g.right - 2;
    if (r <= l) return;
    Fill(dc, l, g.capTop, r, g.inkTop, Sys(COLOR_BTNFACE));
    Line(dc, l, g.capTop, r, g.capTop, Sys(COLOR_BTNHIGHLIGHT));
    Line(dc, l, g.inkTop - 1, r, g.inkTop - 1, Sys(COLOR_BTNSHADOW));
    // The depth strip starts where the callers end the ink, q left of the edge. It changes from
    // face to shadow colour at the fill line, so the side follows the level.
    const int d = std::max(l, r - g.q);
    Fill(dc, d, g.inkTop, r, g.fill, Sys(COLOR_BTNFACE));
    Fill(dc, d, g.fill, r, g.inkBottom, Sys(COLOR_BTNSHADOW));
    Line(dc, d, g.inkTop, d, g.inkBottom, Sys(COLOR_BTNHIGHLIGHT));
    Frame(dc, l, g.capTop, r, g.inkBottom, pen);
}

COLORREF OutlinePen(const GaugeState& s, bool whiteCommand) {
    if (!whiteCommand) return Sys(COLOR_WINDOWTEXT);
    const COLORREF bg = static_cast<COLORREF>(s[kBackground]);
    // A white outline would vanish on an opaque white background, so it turns light grey there,
    // and on black too.
    if (s[kOpaque] == 1 && (bg == RGB(255, 255, 255) || bg == RGB(0, 0, 0))) return RGB(192, 192, 192);
    return RGB(255, 255, 255);
}

void DrawColumn(GaugeState& s, HDC dc) {
    const int v = GaugeDisplayedValue(s);
    const int32_t c = s[kCommand];
    const bool enabled = s[kEnabled] != 0;
    const bool hatched = c == 18 || c == 19;
    const COLORREF pen = OutlinePen(s, hatched);
    Geometry g = ColumnGeometry(s, v);
    DrawTicks(dc, g, enabled, pen);
    const int l = g.left + 5, r = std::max(g.left + 5, g.right - 2 - g.q);
    COLORREF ink = enabled ? GaugeInkColour(s) : Sys(COLOR_BTNFACE);
    // Ink from the fill line down.
    if (!enabled) {
        Fill(dc, l, g.fill, r, g.inkBottom, ink);
    } else if (s[kKind] == 11 && c != 18 && GaugeLayoutKind(s) != 0) {
        // At least 1, so a single row of ink doesn't divide by zero. With the fill line at 57 and
        // the bottom at 98, span is 40: row 57 takes level 192 and row 97 takes 255.
        const int span = std::max(1, g.inkBottom - 1 - g.fill);
        for (int y = g.fill; y < g.inkBottom; ++y) Fill(dc, l, y, r, y + 1, Grey(192 + (255 - 192) * (y - g.fill) / span));
    } else if (hatched) {
        const int32_t code = s[kKind];
        const bool withWhite = code == 1 || code == 7 || code == 8 || code == 11;
        FillChecker(dc, l, g.fill, r, g.inkBottom, ink, withWhite ? RGB(255, 255, 255) : RGB(0, 0, 0));
    } else {
        Fill(dc, l, g.fill, r, g.inkBottom, ink);
    }
    // The empty part above it.
    if (!enabled) Fill(dc, l, g.inkTop, r, g.fill, Sys(COLOR_BTNFACE));
    else if (hatched) FillChecker(dc, l, g.inkTop, r, g.fill, RGB(0, 0, 0), RGB(255, 255, 255));
    else Fill(dc, l, g.inkTop, r, g.fill, RGB(255, 255, 255));
    // A full or empty tank has no surface to mark, so the line is drawn only strictly between the
    // two ends.
    if (g.fill > g.inkTop && g.fill < g.inkBottom) Line(dc, l, g.fill, r, g.fill, Sys(COLOR_BTNFACE));
    DrawCapAndDepth(dc, g, pen);
}

COLORREF SegmentColour(int kind, int segment) {
    static const COLORREF cyan = RGB(0, 255, 255), lcyan = RGB(128, 255, 255), magenta = RGB(255, 0, 255),
                          lmagenta = RGB(255, 128, 255), yellow = RGB(255, 255, 0), dyellow = RGB(128, 128, 0),
                          black = RGB(0, 0, 0);
    static const COLORREF k2[] = {cyan, lcyan}, k3[] = {magenta, lmagenta}, k4[] = {cyan, magenta, yellow},
                          k5[] = {cyan, yellow, black, magenta}, k6[] = {cyan, lcyan, magenta, lmagenta, yellow},
                          k7[] = {cyan, lcyan, magenta, lmagenta, dyellow, yellow}, k8[] = {black, magenta, cyan, yellow};
    // Segments past the end of a table come out white instead of reading beyond it.
    auto pick = [&](const COLORREF* table, int n) { return segment < n ? table[segment] : RGB(255, 255, 255); };
    switch (kind) {
        case 2: return pick(k2, 2);
        case 3: return pick(k3, 2);
        case 4: return pick(k4, 3);
        case 5: return pick(k5, 4);
        case 6: return pick(k6, 5);
        case 7: return pick(k7, 6);
        case 8: return pick(k8, 4);
        default: return RGB(255, 255, 255);
    }
}

// Draws several inks side by side in one tank. They share a single fill line, taken from
// GaugeDisplayedValue, which gives the smallest of their levels, so one low ink lowers the whole
// picture.
void DrawSegmented(GaugeState& s, HDC dc) {
    const int v = GaugeDisplayedValue(s);
    const int32_t c = s[kCommand];
    const bool enabled = s[kEnabled] != 0;
    const bool hatched = c == 20;
    const COLORREF pen = OutlinePen(s, hatched);
    Geometry g = ColumnGeometry(s, v);
    DrawTicks(dc, g, enabled, pen);
    const int kind = s[kKind];
    const int layout = GaugeLayoutKind(s);
    const int segments = layout == 2 ? 2 : layout == 7 ? 4 : std::max(0, kind - 1);
    // The share is the width of one segment in percent. In kinds 4 and 7, three times 34 and six
    // times 17 make 102, so the last segment is ended at r. Kind 4 with W = 50 starts its segments
    // 0, 17 and 34 pixels from l.
    const int share = (kind == 2 || kind == 3) ? 50 : kind == 4 ? 34 : (kind == 5 || kind == 8) ? 25 : kind == 6 ? 20 : 17;
    const int l = g.left + 5, r = std::max(g.left + 5, g.right - 2 - g.q);
    const int W = r - l;
    for (int seg = 0; seg < segments; ++seg) {
        int x1 = l + W * share * seg / 100;
        int x2 = l + W * share * (seg + 1) / 100;
        if (seg == segments - 1 && (kind == 4 || kind == 7)) x2 = r;
        x2 = std::min(x2, r);
        const COLORREF colour = enabled ? SegmentColour(kind, seg) : Sys(COLOR_BTNFACE);
        if (hatched && enabled) {
            const bool withWhite = colour == RGB(0, 0, 0) || colour == RGB(128, 128, 0);
            FillChecker(dc, x1, g.fill, x2, g.inkBottom, colour, withWhite ? RGB(255, 255, 255) : RGB(0, 0, 0));
            FillChecker(dc, x1, g.inkTop, x2, g.fill, RGB(0, 0, 0), RGB(255, 255, 255));
        } else {
            Fill(dc, x1, g.fill, x2, g.inkBottom, colour);
            Fill(dc, x1, g.inkTop, x2, g.fill, enabled ? RGB(255, 255, 255) : Sys(COLOR_BTNFACE));
        }
        if (seg > 0) Line(dc, x1, g.inkBottom - 3, x1, g.inkBottom, pen);  // separator mark on the bottom edge
    }
    DrawCapAndDepth(dc, g, pen);
}

COLORREF AddToChannels(COLORREF c, int delta) {
    auto ch = [&](int v) { return static_cast<BYTE>(std::clamp(v + delta, 0, 255)); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

// Draws a tank without cap or ticks, so the level spans the block's full height: 100 high from top
// 0 at level 30, the fill line is at 70. It is stored before the early returns, because
// DrawIconAndLabel reads it for commands 32 and 33 as well.
void DrawBlock(GaugeState& s, HDC dc) {
    const int v = GaugeDisplayedValue(s);
    const int32_t c = s[kCommand];
    const bool enabled = s[kEnabled] != 0;
    RECT b{s[kClientLeft], s[kClientTop], s[kClientRight], s[kClientBottom]};
    if (b.right - b.left > 7) {
        b.left += 3;
        b.right -= 4;
    }
    const int height = b.bottom - b.top;
    s[kFillLine] = (100 - v) * height / 100 + b.top;
    const int fill = s[kFillLine];
    if (c == 33) {
        Fill(dc, b.left, b.top, b.right, b.bottom, RGB(165, 165, 165));
        if (enabled) Fill(dc, b.left, fill, b.right, b.bottom, Sys(COLOR_BTNFACE));
        Frame(dc, b.left, b.top, b.right, b.bottom, Sys(COLOR_BTNSHADOW));
        return;
    }
    // A sunken frame shaded in 32 steps from the shadow colour to the face colour.
    const COLORREF from = Sys(COLOR_BTNSHADOW), to = Sys(COLOR_BTNFACE);
    for (int step = 0; step < 32; ++step) {
        // Dividing by 31 makes the last step reach the face colour exactly: from 128 to 192, step
        // 0 gives 128 and step 31 gives 192.
        auto mix = [&](BYTE a, BYTE z) { return static_cast<BYTE>(a + (z - a) * step / 31); };
        COLORREF shade = RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
                             mix(GetBValue(from), GetBValue(to)));
        // Both edges come from the same formula, so the bands meet without gaps; in a block lower
        // than 32 pixels some bands are empty and Fill skips them.
        int y1 = b.top + height * step / 32, y2 = b.top + height * (step + 1) / 32;
        Fill(dc, b.left, y1, b.right, y2, shade);
    }
    Line(dc, b.left, b.top, b.right, b.top, Sys(COLOR_BTNSHADOW));
    Line(dc, b.left, b.top, b.left, b.bottom, Sys(COLOR_BTNSHADOW));
    Line(dc, b.left, b.bottom - 1, b.right, b.bottom - 1, Sys(COLOR_BTNHIGHLIGHT));
    Line(dc, b.right - 1, b.top, b.right - 1, b.bottom, Sys(COLOR_BTNHIGHLIGHT));
    const int l = b.left + 1, t = b.top + 1, r = b.right - 1, bot = b.bottom - 1;
    // Command 32 covers the inside with the pattern whatever the level, and draws no ink.
    if (c == 32) {
        FillChecker(dc, l, t, r, bot, RGB(255, 255, 255), RGB(0, 0, 0));
        return;
    }
    if (!enabled || fill >= bot) return;
    const COLORREF ink = GaugeInkColour(s);
    // Five shades made one after the other for the raised edges.
    COLORREF shades[5];
    COLORREF shade = ink;
    const int deltas[5] = {-18, 84, -114, 123, -158};
    // Each shade builds on the one before, clamping included, so the order of the deltas matters.
    // An ink channel of 255 gives 237, 255, 141, 255 and 97; a channel of 0 gives 0, 84, 0, 123
    // and 0.
    for (int k = 0; k < 5; ++k) shades[k] = shade = AddToChannels(shade, deltas[k]);
    const int top = std::max(fill, t);
    Fill(dc, l, top, r, bot, ink);
    Line(dc, l, top, r, top, shades[1]);        // lit top edge
    Line(dc, l, top, l, bot, shades[3]);        // lit left edge
    Line(dc, l, bot - 1, r, bot - 1, shades[4]);  // dark bottom edge
    Line(dc, r - 1, top, r - 1, bot, shades[2]);  // dark right edge
    Line(dc, l + 1, top + 1, r - 1, top + 1, shades[0]);
}

// The icon (and, for the labelled commands, the percentage above it).
void DrawIconAndLabel(GaugeState& s, HDC dc) {
    if (!s[kEnabled]) return;
    const GaugeIcon icon = WantedGaugeIcon(s);
    if (icon == GaugeIcon::None) return;
    const int32_t c = s[kCommand];
    const RECT client{s[kClientLeft], s[kClientTop], s[kClientRight], s[kClientBottom]};
    const int width = client.right - client.left, height = client.bottom - client.top;
    const bool labelled = s[kLabelOn] != 0 &&
                          ((c == 7 && GaugeLayoutKind(s) == 2) || c == 11 || c == 15 || c == 30);
    // The slot is a signed 32-bit number; going through uint32_t keeps a set top bit from
    // spreading into the upper half of a wider handle.
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(static_cast<uint32_t>(s[kIconModule])));
    const int base = icon == GaugeIcon::Warning ? 15000 : 15001;
    HBITMAP image = nullptr;
    int side = 0;
    // Candidates are tried in this order and the first that fits is kept; an id that doesn't load
    // is passed over. The width serves as the height too, and a label needs 17 more rows.
    for (int offset : {0, 4, 8, 12}) {
        HBITMAP candidate = LoadBitmapA(module, MAKEINTRESOURCEA(static_cast<uint16_t>(base + offset)));
        if (!candidate) continue;
        BITMAP info{};
        GetObjectW(candidate, sizeof info, &info);
        if (info.bmWidth <= width && info.bmWidth + (labelled ? 17 : 0) <= height) {
            image = candidate;
            side = info.bmWidth;
            s[kIconId] = base + offset;
            break;
        }
        DeleteObject(candidate);
    }
    if (!image) return;
    s[kIconWidth] = side;
    const int q = std::max(1, std::min(height / 10 + 1, width / 7 + 1));
    const int labelRoom = labelled ? 15 : 0;
    int y;
    const GaugeStyle style = GaugeDrawingStyle(c);
    // These commands keep the icon at a fixed place below the cap, whatever the level; the labels
    // of 7 and 11 push it down by 15 rows to make room above it.
    if (style == GaugeStyle::Segmented || (c >= 0 && c <= 3) || (c >= 9 && c <= 12) || c == 19) {
        y = client.top + 3 * q / 2 + 2 + ((c == 11 || c == 7) && labelled ? 15 : 0);
        s[kPlacementCase] = 0;
    } else {
        const int below = style == GaugeStyle::Block ? client.top : client.top + 3 * q / 2;
        const int need = side + labelRoom;
        // Case 1: icon and label both fit between the cap and the ink. With below = 16, a 16-pixel
        // icon and a label, need is 31 and the end at 47 lies above a fill line of 57, so y is 31
        // and the label takes rows 16 to 30.
        if (below + need <= s[kFillLine]) {
            y = below + labelRoom;
            s[kPlacementCase] = 1;
        } else if (s[kFillLine] - need >= below) {
            y = s[kFillLine] - side;
            s[kPlacementCase] = 2;
        } else {
            y = client.bottom - side;
            s[kPlacementCase] = 3;
        }
        s[kIconY] = y;
    }
    const int x = client.right - side;
    // A mask's id is 2 above its image's, so image 15005 goes with mask 15007.
    HBITMAP mask = LoadBitmapA(module, MAKEINTRESOURCEA(static_cast<uint16_t>(s[kIconId] + 2)));
    HDC mem = CreateCompatibleDC(dc);
    if (mask) {
        HGDIOBJ old = SelectObject(mem, mask);
        // MERGEPAINT ORs the inverted mask into the target: black mask pixels turn white and white
        // ones leave the tank as it is. The AND below then puts the image's own colours on the
        // whitened area.
        BitBlt(dc, x, y, side, side, mem, 0, 0, MERGEPAINT);  // the icon's area becomes white
        SelectObject(mem, old);
        DeleteObject(mask);
    }
    HGDIOBJ old = SelectObject(mem, image);
    BitBlt(dc, x, y, side, side, mem, 0, 0, SRCAND);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(image);

    if (!labelled) return;
    const int stripTop = y - 15;
    s[kLabelY] = stripTop;
    const bool wholeWidth = side >= width;
    RECT strip{x, stripTop, client.right, stripTop + 15};
    Fill(dc, strip.left, strip.top, strip.right, strip.bottom, wholeWidth ? Sys(COLOR_BTNFACE) : RGB(255, 255, 255));
    std::u16string label = text::Format(u"%d%%", GaugeDisplayedValue(s));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, wholeWidth ? Sys(COLOR_WINDOWTEXT) : RGB(0, 0, 0));
    // Tries 9 points, then smaller sizes, until the text fits the strip; at 1 point it is drawn
    // regardless, so the size search can't drop the label. At 96 dots per inch 9 points are 12
    // pixels.
    for (int points = 9; points >= 1; --points) {
        LOGFONTW lf{};
        lf.lfHeight = -MulDiv(points, 96, 72);
        std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &size);
        if ((size.cx <= strip.right - strip.left && size.cy <= 15) || points == 1) {
            s[kFontPoints] = points;
            DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &strip, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            SelectObject(dc, oldFont);
            DeleteObject(font);
            break;
        }
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

// A gauge that is not opaque shows its parent around the drawn parts. The parent must therefore
// repaint that area, or the old level would stay visible under the new one. The window rectangle
// is in screen coordinates, so it is mapped to the parent's first.
void Invalidate(HWND hwnd, const GaugeState& s) {
    if (s[kOpaque]) {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    HWND parent = GetParent(hwnd);
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    if (!parent) {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    InvalidateRect(parent, &rc, TRUE);
}

void OnPaint(HWND hwnd, GaugeWindow& w) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    const int cx = client.right - client.left, cy = client.bottom - client.top;
    HDC mem = CreateCompatibleDC(dc);
    // Made from the window's DC: a fresh memory DC holds a 1 by 1 monochrome bitmap, and a bitmap
    // compatible with it would be monochrome as well.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, cx, cy);
    HGDIOBJ old = SelectObject(mem, bitmap);
    PaintGauge(w.state, mem);
    HPALETTE oldPalette = w.palette ? SelectPalette(dc, w.palette, FALSE) : nullptr;
    RealizePalette(dc);
    // PaintGauge fills the background first, so with kBackground as the key colour TransparentBlt
    // leaves out the untouched pixels. Anything drawn in precisely that colour is left out too.
    if (w.state[kOpaque]) BitBlt(dc, 0, 0, cx, cy, mem, 0, 0, SRCCOPY);
    else TransparentBlt(dc, 0, 0, cx, cy, mem, 0, 0, cx, cy, static_cast<UINT>(w.state[kBackground]));
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
}

// Screen readers read a gauge as a progress bar at the level it shows (nothing before
// its first command, when it shows nothing).
void DescribeForReaders(HWND hwnd, const GaugeState& s) {
    AccessibleAnnotation a;
    a.role = GaugeDrawingStyle(s[kCommand]) == GaugeStyle::None ? AccessibleRole::None : AccessibleRole::ProgressBar;
    a.value = AccessibleValue{0, 100, static_cast<double>(GaugeDisplayedValue(s))};
    SetAccessibleAnnotation(hwnd, a);
}

LRESULT GaugeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    GaugeWindow* w = WindowOf(hwnd);
    switch (msg) {
        case WM_CREATE: {
            RECT client{};
            GetClientRect(hwnd, &client);
            // Until SetWindowLongPtrA stores the pointer the unique_ptr owns the state; after
            // release the window does, and WM_DESTROY frees it.
            auto made = std::make_unique<GaugeWindow>();
            made->state = NewGaugeState(client);
            // The label font: "Arial", 9 points, in the state's 8-bit face slots.
            std::memcpy(&made->state.S[kFontFace], "Arial", 6);
            made->state[kFontPoints] = 9;
            made->palette = CreateGreyPalette();
            SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(made.release()));
            return 0;
        }
        case WM_DESTROY:
            if (w) {
                if (w->palette) DeleteObject(w->palette);
                // Cleared before the delete, so that messages still to come, such as WM_NCDESTROY,
                // find null rather than a freed object.
                SetWindowLongPtrA(hwnd, 0, 0);
                delete w;
            }
            return 0;
        case WM_ENABLE:
            if (w) {
                EnableGauge(w->state, wp != 0);
                Invalidate(hwnd, w->state);
                DescribeForReaders(hwnd, w->state);
            }
            return 0;
        case WM_PAINT:
            if (w) {
                OnPaint(hwnd, *w);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
            // A click command of -1, the starting value, sends nothing; otherwise the parent gets
            // its low word as the id in WM_COMMAND, with a high word of 0.
            if (w && w->state[kClickCommand] != -1)
                SendMessageA(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(w->state[kClickCommand] & 0xFFFF),
                             reinterpret_cast<LPARAM>(hwnd));
            return 0;
        case WM_USER:
            if (w) {
                // The block is read during the call and not kept, so the sender need only keep it
                // alive until the message returns.
                ApplyGaugeCommand(w->state, static_cast<int32_t>(wp), reinterpret_cast<const GaugeBlock*>(lp));
                Invalidate(hwnd, w->state);
                DescribeForReaders(hwnd, w->state);
            }
            break;  // and on to the default procedure
        default: break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

// Works on a copy, so the window's own state never receives the fill line, icon and font slots
// that the drawing steps write.
void PaintGauge(const GaugeState& state, HDC dc) {
    GaugeState s = state;  // geometry slots are recomputed for each paint
    const RECT client{s[kClientLeft], s[kClientTop], s[kClientRight], s[kClientBottom]};
    Fill(dc, client.left, client.top, client.right, client.bottom, static_cast<COLORREF>(s[kBackground]));
    switch (GaugeDrawingStyle(s[kCommand])) {
        case GaugeStyle::Column: DrawColumn(s, dc); break;
        case GaugeStyle::Segmented: DrawSegmented(s, dc); break;
        case GaugeStyle::Block: DrawBlock(s, dc); break;
        case GaugeStyle::None: return;
    }
    DrawIconAndLabel(s, dc);
}

bool RegisterInkMeterClass(HINSTANCE instance) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = GaugeProc;
    wc.cbWndExtra = kExtraBytes;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kInkMeterClassName;
    return RegisterClassA(&wc) != 0;
}

bool UnregisterInkMeterClass(HINSTANCE instance) { return UnregisterClassA(kInkMeterClassName, instance) != 0; }

const GaugeState* InkMeterState(HWND gauge) {
    char name[32] = {};
    // The name is checked before the extra memory is read, since a window of another class may
    // keep anything at offset 0, or nothing. The pointer returned is good until the gauge is
    // destroyed.
    if (!GetClassNameA(gauge, name, sizeof name) || std::strcmp(name, kInkMeterClassName) != 0) return nullptr;
    GaugeWindow* w = WindowOf(gauge);
    return w ? &w->state : nullptr;
}

}  // namespace inkpopup::display
