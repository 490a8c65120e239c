/*
 * Implements a horizontal track bar as a window class of its own. The arithmetic works on a
 * TrackState alone and counts positions from 0, adding rangeOffset where values enter or leave;
 * painting reads the same state. The window procedure keeps one state per window from WM_CREATE to
 * WM_DESTROY and turns mouse, key, timer and WM_USER messages into changes of it, with Move
 * redrawing and reporting to the parent by WM_HSCROLL. The class must be registered before a bar
 * is created, and a message hook keeps arrow keys from moving the dialog's focus.
 */
#include "display/track_bar.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "display/paint_helpers.h"
#include "platform/gdi/gdi.h"

namespace inkpopup::display {

using namespace win;

// ---------------------------------------------------------------------------------------
// Arithmetic

TrackState NewTrackState(const RECT& client) {
    // The layout is fixed here from the client size. RemapTrack has to run before TrackPixel,
    // which uses the step and the extra pixels it computes.
    TrackState s;
    s.client = client;
    // Low controls get the small thumb and tighter margins.
    if (client.bottom - client.top >= 23) {
        s.thumbInset = 0;
        s.topShift = 0;
        s.bottomShift = 0;
        s.rightMargin = 14;
        s.channelMargin = 10;
        s.leftMargin = 12;
    } else {
        s.thumbInset = 2;
        s.topShift = 3;
        s.bottomShift = 4;
        s.rightMargin = 8;
        s.channelMargin = 6;
        s.leftMargin = 7;
    }
    s.trackY = 10 - s.topShift;
    RemapTrack(s);
    s.thumbX = TrackPixel(s, 0);
    return s;
}

void SetTrackRange(TrackState& s, int32_t minimum, int32_t maximum) {
    // A maximum below the minimum would make the range length negative and the pixel
    // arithmetic divide by nothing; the two ends are taken in order instead.
    if (maximum < minimum) std::swap(minimum, maximum);
    // An empty range becomes 0..1 so that there is a length to divide by. Otherwise 10..50 is kept
    // as offset 10 and rangeMax 40; position and thumbX stay as they were until the next move or
    // kTrackSetPosition.
    if (maximum == minimum) {
        minimum = 0;
        maximum = 1;
    }
    s.rangeOffset = minimum;
    s.rangeMax = maximum - minimum;
    s.rangeMin = 0;
    RemapTrack(s);
}

// Works out how TrackPixel spreads the range over trackLen pixels. A range of 40 on 150 pixels has
// step 3, which leaves 30; an extra pixel at every 2nd position uses 20 and one at every 4th uses
// 10, so position 40 lands on 120 + 20 + 10 = 150. In a compressed range stepPixels counts
// positions per pixel: 250 on 100 gives 3, and 250 / 3 = 83 leaves 17 to spread.
void RemapTrack(TrackState& s) {
    s.extraEvery1 = s.extraEvery2 = s.extraEvery3 = 0;
    s.shortEnd = 0;
    // A control too narrow for its margins still gets one pixel, so nothing divides by 0.
    s.trackLen = std::max<int32_t>(1, s.client.right - s.rightMargin - s.channelMargin - s.client.left);
    const int32_t range = std::max<int32_t>(1, s.rangeMax);
    int32_t leftover;
    if (range <= s.trackLen) {
        s.compressed = 0;
        s.stepPixels = s.trackLen / range;
        leftover = s.trackLen % range;
    } else {
        s.compressed = 1;
        int32_t n = 1;
        while (s.trackLen < range / n) ++n;
        s.stepPixels = n;
        leftover = s.trackLen - range / n;
    }
    int32_t* divisors[] = {&s.extraEvery1, &s.extraEvery2, &s.extraEvery3};
    for (int32_t* divisor : divisors) {
        if (leftover <= 0) break;
        // One left-over pixel is not spread; DrawChannel shortens the channel by it instead.
        if (leftover == 1) {
            s.shortEnd = 1;
            break;
        }
        // Finds the smallest divisor whose extra pixels do not overshoot the remainder; what is
        // still missing goes to the next divisor, three at most.
        int32_t k = std::max<int32_t>(1, range / leftover);
        while (range / k > leftover) ++k;
        *divisor = k;
        const int32_t used = range / k;
        if (used >= leftover) break;
        leftover -= used;
    }
}

// The result does not decrease as i grows, which the search in TrackPositionAt relies on. Several
// positions may share a pixel in a compressed range.
int32_t TrackPixel(const TrackState& s, int32_t i, int32_t offset) {
    int32_t extra = 0;
    for (int32_t divisor : {s.extraEvery1, s.extraEvery2, s.extraEvery3}) {
        if (divisor > 0 && i > 0) extra += i / divisor;
    }
    const int32_t step = std::max<int32_t>(1, s.stepPixels);
    const int32_t along = s.compressed ? i / step : i * step;
    return s.client.left + s.leftMargin + along + extra + offset;
}

int32_t TrackPositionAt(const TrackState& s, int32_t column) {
    const int32_t last = std::max<int32_t>(0, s.rangeMax);
    if (column >= TrackPixel(s, last)) return last;
    if (column <= TrackPixel(s, 0)) return 0;
    // Pixels grow with the position: the first position at or right of the column, then
    // the nearer of it and the one before (a tie goes to the higher).
    int32_t lo = 0, hi = last;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (TrackPixel(s, mid) < column) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The column lies right of position 0 here, so above is at least 1 and below is a valid
    // position. With pixels 6 and 10 for positions 2 and 3, column 8 gives 3.
    const int32_t above = lo;
    const int32_t below = above - 1;
    return column - TrackPixel(s, below) < TrackPixel(s, above) - column ? below : above;
}

// A negative direction raises the position, a positive one lowers it. While dragging, direction is
// a distance in pixels and kind is ignored. Otherwise only the sign counts, except that kTrackEnd
// takes exactly 1 as the low end. Returns whether the position changed; a move outwards from an
// end touches nothing, not even previous.
bool MoveTrack(TrackState& s, int kind, int32_t direction) {
    const bool up = direction < 0;
    const bool down = direction > 0;
    if ((s.position == s.rangeMax && up) || (s.position == 0 && down)) return false;
    s.previous = s.position;
    int32_t next = s.position;
    if (s.dragging) {
        next = TrackPositionAt(s, TrackPixel(s, s.position) - direction);
    } else {
        switch (kind) {
            case kTrackPage: next = up ? s.position + s.pageSize : down ? s.position - s.pageSize : s.position; break;
            case kTrackLine: next = up ? s.position + 1 : down ? s.position - 1 : s.position; break;
            case kTrackEnd: next = direction == 1 ? 0 : s.rangeMax; break;
            default: break;
        }
        next = std::clamp<int32_t>(next, 0, std::max<int32_t>(0, s.rangeMax));
    }
    s.position = next;
    s.thumbX = TrackPixel(s, s.position);
    return s.position != s.previous;
}

// Style 0 packs the position under the low 16 bits of the window handle in lParam; any other style
// puts it in the low word of wParam and the full handle in lParam. Offset 10 and position 5 are
// reported as 15, cut to 16 bits.
TrackNotification TrackNotify(const TrackState& s, HWND control) {
    const auto p = static_cast<uint32_t>(static_cast<uint16_t>(s.rangeOffset + s.position));
    const auto handle = reinterpret_cast<uintptr_t>(control);
    TrackNotification n;
    if (s.notifyStyle == 0) {
        n.wParam = 0;
        n.lParam = static_cast<LPARAM>(((handle & 0xFFFF) << 16) + p);
    } else {
        n.wParam = (WPARAM{8} << 16) + p;
        n.lParam = static_cast<LPARAM>(handle);
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// Painting

namespace {

COLORREF Sys(int index) { return GetSysColor(index); }

// Lines leave out their last pixel, as GDI draws them.
void Polyline(HDC dc, COLORREF colour, std::initializer_list<POINT> points) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    win::Polyline(dc, points.begin(), static_cast<int>(points.size()));
    SelectObject(dc, old);
    DeleteObject(pen);
}

void DrawChannel(const TrackState& s, HDC dc) {
    const int l = s.client.left + s.rightMargin / 2;
    const int r = s.client.right - s.rightMargin / 2 - s.shortEnd;
    const int y = s.trackY;
    Polyline(dc, Sys(COLOR_BTNSHADOW), {{r, y - 1}, {l, y - 1}, {l, y + 2}});
    Polyline(dc, Sys(COLOR_BTNHIGHLIGHT), {{l, y + 2}, {r + 1, y + 2}});
    Polyline(dc, Sys(COLOR_BTNHIGHLIGHT), {{r, y - 1}, {r, y + 2}});
    Polyline(dc, Sys(COLOR_WINDOWTEXT), {{l + 1, y}, {r - 1, y}});
}

// Ticks hang below the channel: short ones (3 pixels) at every tickFreq-th position when
// ticks are on, long ones (4 pixels) at both ends and at the mark.
void DrawTicks(const TrackState& s, HDC dc) {
    const int base = s.trackY - s.bottomShift;
    const COLORREF text = Sys(COLOR_WINDOWTEXT);
    auto tick = [&](int32_t i, int end) {
        const int x = TrackPixel(s, i);
        Polyline(dc, text, {{x, base + 14}, {x, base + end}});
    };
    if (s.ticksOn && s.tickFreq >= 1) {
        for (int32_t i = 0; i < s.rangeMax; ++i)
            if (i % s.tickFreq == 0) tick(i, 17);
    }
    tick(0, 18);
    tick(s.rangeMax, 18);
    // Position 0 already has its long tick, and -1 means no mark.
    if (s.markPos > 0) tick(s.markPos, 18);
}

// A five-sided thumb pointing down: top, shoulder where the sides end, and tip. At full size with
// trackY 10 these are rows 2, 17 and 22 with 5 pixels to each side of x; the small one has 2, 12
// and 15 with 3.
void DrawThumb(const TrackState& s, HDC dc) {
    const int x = s.thumbX;
    const int h = 5 - s.thumbInset;
    const int top = s.trackY + s.topShift - 8;
    const int shoulder = s.trackY - s.thumbInset + 7;
    const int tip = s.trackY - s.bottomShift + 12;
    const COLORREF face = Sys(COLOR_BTNFACE);
    const COLORREF light = Sys(COLOR_BTNHIGHLIGHT);
    if (!s.dragging && s.enabled) {
        // Only the four rows the channel crosses are filled, to hide it; the rest of the idle
        // thumb shows the background.
        for (int row = s.trackY - 1; row <= s.trackY + 2; ++row) Polyline(dc, face, {{x - h + 1, row}, {x + h, row}});
    } else {
        HBRUSH checker = CreateCheckerBrush(dc, light, face);
        HGDIOBJ oldBrush = SelectObject(dc, checker);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        const POINT inside[] = {{x - h, top}, {x + h + 1, top}, {x + h + 1, shoulder}, {x, tip + 1}, {x - h, shoulder}};
        win::Polygon(dc, inside, 5);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(checker);
    }
    // Light on the top and left, the face just inside, dark on the right.
    Polyline(dc, light, {{x + h, top}, {x - h, top}, {x - h, shoulder}, {x, tip}});
    Polyline(dc, face, {{x + h - 1, top + 1}, {x - h + 1, top + 1}, {x - h + 1, shoulder}, {x, tip - 1}});
    Polyline(dc, Sys(COLOR_BTNSHADOW), {{x + h - 1, top + 1}, {x + h - 1, shoulder}, {x - 1, tip}});
    Polyline(dc, Sys(COLOR_WINDOWTEXT), {{x + h, top}, {x + h, shoulder}, {x - 1, tip + 1}});
}

}  // namespace

void PaintTrackBar(const TrackState& s, HDC dc) {
    HBRUSH background = CreateSolidBrush(kTrackBackground);
    HPEN pen = CreatePen(PS_SOLID, 1, kTrackBackground);
    HGDIOBJ oldBrush = SelectObject(dc, background);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    win::Rectangle(dc, s.client.left, s.client.top, s.client.right, s.client.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(background);
    DrawChannel(s, dc);
    DrawTicks(s, dc);
    DrawThumb(s, dc);
    // The focus rectangle is drawn by XOR, so it needs the fresh background under it; drawn twice
    // it would vanish.
    if (s.hasFocus) DrawFocusRect(dc, &s.client);
}

// ---------------------------------------------------------------------------------------
// The window

namespace {

// What one window owns: allocated in WM_CREATE, kept as a pointer in the extra bytes, deleted in
// WM_DESTROY.
struct TrackWindow {
    TrackState state;
    HHOOK hook = nullptr;
};

constexpr int kExtraBytes = 40;

// Null before WM_CREATE has stored the pointer and after WM_DESTROY, because extra bytes start as
// zero and are cleared again.
TrackWindow* WindowOf(HWND hwnd) { return reinterpret_cast<TrackWindow*>(GetWindowLongPtrA(hwnd, 0)); }

bool IsTrackBar(HWND hwnd) {
    char name[32] = {};
    return hwnd && GetClassNameA(hwnd, name, sizeof name) && std::strcmp(name, kTrackBarClassName) == 0;
}

bool IsArrow(WPARAM key) { return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN; }

// Left and up move down the range; right and down move up.
int32_t ArrowDirection(int32_t key) { return key == VK_LEFT || key == VK_UP ? 1 : -1; }

// The control's rectangle in its parent, invalidated with erasing there.
void InvalidateInParent(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent) {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    RECT r{};
    GetWindowRect(hwnd, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(parent, &r, TRUE);
    // A parent that clips its children does not pass the invalidation on.
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Notify(HWND hwnd, const TrackState& s) {
    const TrackNotification n = TrackNotify(s, hwnd);
    if (HWND parent = GetParent(hwnd)) SendMessageA(parent, WM_HSCROLL, n.wParam, n.lParam);
}

// A move with the band of the old and new thumb redrawn and the parent told.
void Move(HWND hwnd, TrackState& s, int kind, int32_t direction) {
    if (!MoveTrack(s, kind, direction)) return;
    const int32_t low = std::min(s.previous, s.position);
    const int32_t high = std::max(s.previous, s.position);
    // The band runs from left of the lower thumb to right of the higher one, so the old image is
    // wiped and the new one drawn in one go. RDW_UPDATENOW paints before the parent hears of the
    // move.
    RECT band{TrackPixel(s, low, -(s.rightMargin / 2) - 1), s.topShift + s.trackY - 9,
              TrackPixel(s, high, s.rightMargin / 2 + 1), s.trackY - s.bottomShift + 13};
    RedrawWindow(hwnd, &band, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_UPDATENOW);
    Notify(hwnd, s);
}

RECT ThumbRect(const TrackState& s) {
    return RECT{s.thumbX + s.thumbInset - 5, s.topShift + s.trackY - 8, s.thumbX - s.thumbInset + 5,
                s.trackY - s.bottomShift + 12};
}

// Back to idle. Clearing keyFlag also lets the control give up the focus again, see WM_KILLFOCUS.
void StopKeys(HWND hwnd, TrackState& s) {
    KillTimer(hwnd, kTrackRepeatTimer);
    s.keyState = 0;
    s.keyCode = 0;
    s.keyCode2 = 0;
    s.keyFlag = 0;
}

// Replaces the keyboard's repeat by a timer. keyState is 0 when idle, 1 after a first arrow, 2
// while the timer repeats it and 3 when a second arrow has taken over. The first press moves one
// step at once, the first repeat starts the timer, and from then on WM_TIMER moves by keyCode
// while later repeats change nothing.
void OnKeyDown(HWND hwnd, TrackState& s, WPARAM key, LPARAM lp) {
    const bool repeat = (static_cast<uintptr_t>(lp) >> 30) & 1;
    switch (key) {
        case VK_PRIOR: Move(hwnd, s, kTrackPage, 1); return;
        case VK_NEXT: Move(hwnd, s, kTrackPage, -1); return;
        case VK_END: Move(hwnd, s, kTrackEnd, -1); return;
        case VK_HOME: Move(hwnd, s, kTrackEnd, 1); return;
        default: break;
    }
    if (!IsArrow(key)) return;
    const auto code = static_cast<int32_t>(key);
    // Makes WM_KILLFOCUS take the focus back while an arrow is being handled.
    s.keyFlag = 1;
    switch (s.keyState) {
        case 0:
            // An arrow already held down when the machine is idle does not start a move.
            if (repeat) return;
            s.keyState = 1;
            s.keyCode = code;
            Move(hwnd, s, kTrackLine, ArrowDirection(code));
            return;
        case 1:
            if (code == s.keyCode) {
                s.keyState = 2;
                SetTimer(hwnd, kTrackRepeatTimer, kTrackRepeatMs, nullptr);
            }
            return;
        case 2:
            if (code != s.keyCode) {
                s.keyState = 3;
                s.keyCode2 = s.keyCode;
                s.keyCode = code;
            }
            return;
        default: return;
    }
}

void OnKeyUp(HWND hwnd, TrackState& s, WPARAM key) {
    if (!IsArrow(key)) return;
    const auto code = static_cast<int32_t>(key);
    switch (s.keyState) {
        case 2:
            if (code == s.keyCode) StopKeys(hwnd, s);
            return;
        case 3:
            // Releasing the newer key stops everything, while releasing another arrow lets the
            // newer one go on repeating.
            if (code == s.keyCode) {
                StopKeys(hwnd, s);
            } else {
                s.keyState = 2;
            }
            return;
        default:
            // State 1, and a key whose press was only a repeat: back to idle, so that the
            // control does not keep holding on to the focus.
            StopKeys(hwnd, s);
            return;
    }
}

// The thread's message-filter hook: arrow key-downs addressed to a track bar inside a
// dialog loop go to the control itself instead of moving the dialog's focus.
LRESULT FilterArrows(int code, WPARAM wp, LPARAM lp) {
    auto* msg = reinterpret_cast<MSG*>(lp);
    if (code >= 0 && msg && msg->message == WM_KEYDOWN && IsArrow(msg->wParam) && IsTrackBar(msg->hwnd)) {
        // Returning 1 tells the dialog loop the message is handled and ends the hook chain, so
        // with several bars, each with a hook, the key is still processed once.
        SendMessageA(msg->hwnd, WM_KEYDOWN, msg->wParam, msg->lParam);
        return 1;
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// Draws into a memory bitmap and copies it over in one step, which together with the refused erase
// avoids flicker. The bitmap is at least 1 x 1 because a control may have no area.
void OnPaint(HWND hwnd, const TrackState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    const int width = s.client.right - s.client.left;
    const int height = s.client.bottom - s.client.top;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1, width), std::max(1, height));
    HGDIOBJ old = SelectObject(memory, bitmap);
    PaintTrackBar(s, memory);
    BitBlt(dc, s.client.left, s.client.top, width, height, memory, s.client.left, s.client.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(hwnd, &ps);
}

// Messages that arrive without a state, before WM_CREATE or after WM_DESTROY, go to the default
// procedure.
LRESULT TrackBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    TrackWindow* w = WindowOf(hwnd);
    switch (msg) {
        case WM_CREATE: {
            RECT client{};
            GetClientRect(hwnd, &client);
            auto made = std::make_unique<TrackWindow>();
            made->state = NewTrackState(client);
            made->hook = SetWindowsHookExA(WH_MSGFILTER, FilterArrows, nullptr, GetCurrentThreadId());
            SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(made.release()));
            return 0;
        }
        case WM_DESTROY:
            if (w) {
                KillTimer(hwnd, kTrackRepeatTimer);
                if (GetCapture() == hwnd) ReleaseCapture();
                if (w->hook) UnhookWindowsHookEx(w->hook);
                // The slot is cleared before the delete, so later messages find null and not a
                // dangling pointer.
                SetWindowLongPtrA(hwnd, 0, 0);
                delete w;
            }
            return 0;
        default: break;
    }
    if (!w) return DefWindowProcA(hwnd, msg, wp, lp);
    TrackState& s = w->state;
    switch (msg) {
        case WM_PAINT: OnPaint(hwnd, s); return 0;
        case WM_ERASEBKGND: return 1;  // the paint covers the whole client area
        case WM_ENABLE:
            s.enabled = wp ? 1 : 0;
            InvalidateInParent(hwnd);
            return 0;
        case WM_LBUTTONDOWN: {
            const int x = GET_X_LPARAM(lp);
            const int y = GET_Y_LPARAM(lp);
            const RECT thumb = ThumbRect(s);
            if (x >= thumb.left && x < thumb.right && y >= thumb.top && y < thumb.bottom) {
                SetCapture(hwnd);
                s.dragging = 1;
                InvalidateRect(hwnd, &thumb, FALSE);
            } else {
                // Only the sign matters here: thumb at 50 and click at 80 gives -30, one page up.
                Move(hwnd, s, kTrackPage, s.thumbX - x);
            }
            if (GetFocus() != hwnd) SetFocus(hwnd);
            return 0;
        }
        case WM_MOUSEMOVE:
            if ((wp & MK_LBUTTON) && s.dragging) {
                POINT cursor{};
                GetCursorPos(&cursor);
                RECT window{};
                GetWindowRect(hwnd, &window);
                // The distance is chosen so that MoveTrack's target, the thumb's pixel minus
                // direction, is the cursor's own column.
                Move(hwnd, s, kTrackPage, s.thumbX - (cursor.x - window.left));
            }
            return 0;
        case WM_LBUTTONUP:
            if (s.dragging) {
                s.dragging = 0;
                if (GetCapture() == hwnd) ReleaseCapture();
                InvalidateInParent(hwnd);
            }
            return 0;
        case WM_KEYDOWN: OnKeyDown(hwnd, s, wp, lp); return 0;
        case WM_KEYUP: OnKeyUp(hwnd, s, wp); return 0;
        case WM_TIMER:
            if (wp == kTrackRepeatTimer && s.keyCode) Move(hwnd, s, kTrackLine, ArrowDirection(s.keyCode));
            return 0;
        case WM_SETFOCUS:
            // The flag marks a focus that WM_KILLFOCUS has taken back; hasFocus was not cleared
            // then, so nothing needs redrawing.
            if (s.keyFlag) {
                s.keyFlag = 0;
            } else {
                s.hasFocus = 1;
                InvalidateInParent(hwnd);
            }
            return 0;
        case WM_KILLFOCUS:
            if (s.keyFlag) {
                SetFocus(hwnd);
            } else {
                // A real loss of focus ends a running key repeat and a drag, whose releases would
                // go elsewhere.
                StopKeys(hwnd, s);
                if (s.dragging) {
                    s.dragging = 0;
                    if (GetCapture() == hwnd) ReleaseCapture();
                }
                s.hasFocus = 0;
                InvalidateInParent(hwnd);
            }
            return 0;
        // wParam selects the command and lParam carries its value, with positions in outer units
        // that include rangeOffset. Setting range, page, ticks or mark only stores;
        // kTrackSetPosition also repaints, so send it last. It does not notify the parent, whereas
        // a kTrackStep that moves the thumb does.
        case WM_USER: {
            const auto value = static_cast<int32_t>(lp);
            switch (static_cast<int>(wp)) {
                case kTrackSetRange: {
                    const auto bits = static_cast<uint32_t>(lp);
                    // Minimum in the low word, maximum in the high word, both unsigned: 0x0064000A
                    // sets 10..100.
                    SetTrackRange(s, static_cast<int32_t>(bits & 0xFFFF), static_cast<int32_t>(bits >> 16));
                    return 0;
                }
                case kTrackSetPage: s.pageSize = value; return 0;
                case kTrackSetPosition:
                    // With a range of 10..50, 30 is stored as 20; a value outside goes to the
                    // minimum.
                    s.position = value >= s.rangeOffset && value <= s.rangeOffset + s.rangeMax ? value - s.rangeOffset : 0;
                    s.thumbX = TrackPixel(s, s.position);
                    InvalidateInParent(hwnd);
                    return 0;
                case kTrackGetPosition: return s.rangeOffset + s.position;
                case kTrackSetTicks: s.ticksOn = value; return 0;
                case kTrackSetMark:
                    if (value - s.rangeOffset >= 0 && value - s.rangeOffset <= s.rangeMax) {
                        s.markPos = value - s.rangeOffset;
                        return 1;
                    }
                    s.markPos = -1;
                    return 0;
                case kTrackSetTickFreq: s.tickFreq = value; return 0;
                case kTrackStep:
                    // 0 steps towards the minimum, 1 towards the maximum.
                    if (value == 0) Move(hwnd, s, kTrackLine, 1);
                    if (value == 1) Move(hwnd, s, kTrackLine, -1);
                    return 0;
                case kTrackSetMaximum: SetTrackRange(s, s.rangeOffset, value); return 0;
                case kTrackGetMaximum: return s.rangeOffset + s.rangeMax;
                // lParam is ignored, and no command here switches back.
                case kTrackNotifyStyle: s.notifyStyle = 1; return 0;
                default: return 0;
            }
        }
        default: break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

bool RegisterTrackBarClass(HINSTANCE instance) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TrackBarProc;
    wc.cbWndExtra = kExtraBytes;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kTrackBarClassName;
    return RegisterClassA(&wc) != 0;
}

bool UnregisterTrackBarClass(HINSTANCE instance) { return UnregisterClassA(kTrackBarClassName, instance) != 0; }

// Null for a window of another class or a bar without state. The pointer belongs to the window and
// ends with WM_DESTROY, so it must not be kept.
const TrackState* TrackBarState(HWND trackBar) {
    if (!IsTrackBar(trackBar)) return nullptr;
    TrackWindow* w = WindowOf(trackBar);
    return w ? &w->state : nullptr;
}

}  // namespace inkpopup::display
