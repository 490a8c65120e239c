// The desktop around the windows: monitors and metrics, the presenter in use (headless by
// default), the input path, and the resource lookup.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/core/root.h"
#include "platform/resources/images.h"
#include "platform/ui/internal.h"

namespace inkpopup::win {
namespace detail {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Headless: the surfaces are the only output; nothing else to show or to wait for.
class HeadlessPresenter : public Presenter {
public:
    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowShown(HWND, bool) override {}
    void WindowMoved(HWND, const RECT&) override {}
    void WindowRaised(HWND, bool) override {}
    void WindowTextChanged(HWND) override {}
    void SurfaceUpdated(HWND, const RECT&) override {}
    void NativeChildPlaced(HWND, void*, const RECT&, bool) override {}
    void NativeChildDetached(HWND, void*) override {}
    void PrepareWait(WaitSet&) override {}
    void AfterWait(const WaitSet&) override {}
};

// Parses "left,top,right,bottom" per monitor, with an optional second rectangle for the work area,
// and ';' between monitors. For example "0,0,1920,1080;1920,0,3840,1080,1920,0,3840,1040" gives
// two monitors: the first uses its full rectangle as work area, the second loses 40 rows at the
// bottom. Order is kept, and it matters because index 0 becomes the primary monitor.
std::vector<MonitorLayout> ParseMonitors(const std::string& text) {
    std::vector<MonitorLayout> out;
    std::stringstream all(text);
    std::string one;
    while (std::getline(all, one, ';')) {
        std::vector<long> v;
        std::stringstream nums(one);
        std::string n;
        while (std::getline(nums, n, ',')) {
            try {
                v.push_back(std::stol(n));
            } catch (...) {
                // Clearing the numbers read so far makes the count check below drop this whole
                // entry, while the other entries still load.
                v.clear();
                break;
            }
        }
        if (v.size() != 4 && v.size() != 8) continue;
        MonitorLayout m;
        m.monitor = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
        m.work = v.size() == 8 ? RECT{static_cast<LONG>(v[4]), static_cast<LONG>(v[5]), static_cast<LONG>(v[6]), static_cast<LONG>(v[7])}
                               : m.monitor;
        // Only the monitor rectangle is checked for a positive size; the work area is taken as
        // given.
        if (m.monitor.right > m.monitor.left && m.monitor.bottom > m.monitor.top) out.push_back(m);
    }
    return out;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace
}  // namespace detail

using namespace detail;
using Lock = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------------------------------
// Monitors and metrics

std::vector<MonitorLayout> Monitors() {
    {
        Lock lock(S().lock);
        if (!S().monitors.empty()) return S().monitors;
    }
    if (auto setting = platform::MachineSetting("monitors")) {
        auto parsed = ParseMonitors(*setting);
        if (!parsed.empty()) return parsed;
    }
    MonitorLayout m;
    m.monitor = RECT{0, 0, 1920, 1080};
    m.work = RECT{0, 0, 1920, 1040};
    return {m};
}

// An empty vector removes the override, so Monitors() goes back to the setting or the default.
void SetMonitorLayout(std::vector<MonitorLayout> monitors) {
    Lock lock(S().lock);
    S().monitors = std::move(monitors);
}

namespace {
// Packs the index plus one into the low bits, under the tag 0xAD at bit 48, so index 0 becomes
// 0x00AD000000000001. The plus one keeps the low part nonzero, and GetMonitorInfoW undoes both
// steps. The handle holds just a position, so after a layout change it names whatever monitor is
// then at that index.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1) | (uintptr_t{0xAD} << 48)); }

// Chooses the monitor with the largest overlap and turns to the flags only when nothing overlaps.
// For two 1920-wide monitors side by side, a rectangle from x 1800 to 2000 and 100 high covers
// 12000 pixels of the first and 8000 of the second, so the first wins.
HMONITOR Nearest(const RECT& r, DWORD flags) {
    auto mons = Monitors();
    long bestArea = 0;
    size_t best = 0;
    bool any = false;
    for (size_t i = 0; i < mons.size(); ++i) {
        const RECT& m = mons[i].monitor;
        long w = std::min(r.right, m.right) - std::max(r.left, m.left);
        long h = std::min(r.bottom, m.bottom) - std::max(r.top, m.top);
        long area = (w > 0 && h > 0) ? w * h : 0;
        if (w > 0 && h >= 0 && area == 0 && Height(r) == 0) area = 1;  // a point inside
        // The strict comparison keeps the earlier monitor on equal overlap and lets a zero area
        // never count as a match.
        if (area > bestArea) {
            bestArea = area;
            best = i;
            any = true;
        }
    }
    if (any) return MonitorHandle(best);
    if (flags == MONITOR_DEFAULTTONULL) return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(0);
    // Nearest by distance between centres.
    long bestDist = -1;
    for (size_t i = 0; i < mons.size(); ++i) {
        const RECT& m = mons[i].monitor;
        long dx = (m.left + m.right) / 2 - (r.left + r.right) / 2;
        long dy = (m.top + m.bottom) / 2 - (r.top + r.bottom) / 2;
        long d = dx * dx + dy * dy;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return MonitorHandle(best);
}
}  // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return nullptr;
    RECT r = *rect;
    // An empty rectangle has no area to overlap with, so it is widened to one pixel:
    // {100,100,100,100} becomes {100,100,101,101} and is found like a point.
    if (r.right <= r.left) r.right = r.left + 1;
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    return Nearest(r, flags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return Nearest(r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // Without a window rectangle there is nothing to measure, so every flag except
    // MONITOR_DEFAULTTONULL yields the primary monitor.
    if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    if (!info || !monitor) return FALSE;
    uintptr_t v = reinterpret_cast<uintptr_t>(monitor);
    if ((v >> 48) != 0xAD) return FALSE;
    // If the low part is zero, the unsigned subtraction wraps to a huge index, which the range
    // check below rejects.
    size_t index = (v & 0xFFFFFFFF) - 1;
    auto mons = Monitors();
    if (index >= mons.size()) return FALSE;
    info->rcMonitor = mons[index].monitor;
    info->rcWork = mons[index].work;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

// Sizes that depend on the screen are computed from the current layout on each call, with the
// first monitor as primary; the rest are fixed numbers. An index not listed here returns 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return Width(Monitors().front().monitor);
        case SM_CYSCREEN: return Height(Monitors().front().monitor);
        case SM_CXVSCROLL: return 17;
        case SM_CYHSCROLL: return 17;
        case SM_CYCAPTION: return 23;
        case SM_CXBORDER: return 1;
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME: return 3;
        case SM_CYDLGFRAME: return 3;
        case SM_CYVTHUMB: return 17;
        case SM_CXHTHUMB: return 17;
        case SM_CXICON: return 32;
        case SM_CYICON: return 32;
        case SM_CXCURSOR: return 32;
        case SM_CYCURSOR: return 32;
        case SM_CYMENU: return 20;
        case SM_CXFULLSCREEN: return Width(Monitors().front().work);
        // The work area height less the 23 reported for SM_CYCAPTION: 1040 - 23 = 1017 on the
        // default monitor.
        case SM_CYFULLSCREEN: return Height(Monitors().front().work) - 23;
        case SM_MOUSEPRESENT: return 1;
        case SM_CYVSCROLL: return 17;
        case SM_CXHSCROLL: return 17;
        case SM_SWAPBUTTON: return 0;
        case SM_CXMIN: return 136;
        case SM_CYMIN: return 39;
        case SM_CXSIZE: return 36;
        case SM_CYSIZE: return 22;
        case SM_CXFRAME: return 4;
        case SM_CYFRAME: return 4;
        case SM_CXMINTRACK: return 136;
        case SM_CYMINTRACK: return 39;
        case SM_CXDOUBLECLK: return 4;
        case SM_CYDOUBLECLK: return 4;
        case SM_CXEDGE: return 2;
        case SM_CYEDGE: return 2;
        case SM_CXSMICON: return 16;
        case SM_CYSMICON: return 16;
        case SM_CYSMCAPTION: return 23;
        // A maximized window is reported larger than the work area: 1936 by 1056 for the default
        // 1920 by 1040.
        case SM_CXMAXIMIZED: return Width(Monitors().front().work) + 16;
        case SM_CYMAXIMIZED: return Height(Monitors().front().work) + 16;
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
        case SM_CXVIRTUALSCREEN:
        case SM_CYVIRTUALSCREEN: {
            // Grows the primary rectangle to enclose all monitors. With {0,0,1920,1080} and
            // {-1280,0,0,1024} the origin is x -1280, y 0 and the size 3200 by 1080, so callers
            // must accept negative origins.
            RECT all = Monitors().front().monitor;
            for (auto& m : Monitors()) {
                all.left = std::min(all.left, m.monitor.left);
                all.top = std::min(all.top, m.monitor.top);
                all.right = std::max(all.right, m.monitor.right);
                all.bottom = std::max(all.bottom, m.monitor.bottom);
            }
            if (index == SM_XVIRTUALSCREEN) return all.left;
            if (index == SM_YVIRTUALSCREEN) return all.top;
            if (index == SM_CXVIRTUALSCREEN) return Width(all);
            return Height(all);
        }
        case SM_CMONITORS: return static_cast<int>(Monitors().size());
        case SM_CXFOCUSBORDER: return 1;
        case SM_CYFOCUSBORDER: return 1;
        case SM_CXPADDEDBORDER: return 4;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Presenter

void SetPresenter(std::shared_ptr<Presenter> presenter) {
    Lock lock(S().lock);
    S().presenter = std::move(presenter);
}

Presenter& CurrentPresenter() {
    // The static fallback means callers always get a usable reference and need no null check.
    static HeadlessPresenter headless;
    Lock lock(S().lock);
    return S().presenter ? *S().presenter : headless;
}

// ---------------------------------------------------------------------------------------
// The input path

namespace {

// Builds the wParam of client mouse messages from the shared key table. DeliverMouse updates that
// table first, so a left press carries MK_LBUTTON and the matching release does not.
UINT ButtonFlags() {
    Lock lock(S().lock);
    UINT f = 0;
    if (S().keys[VK_LBUTTON]) f |= MK_LBUTTON;
    if (S().keys[VK_RBUTTON]) f |= MK_RBUTTON;
    if (S().keys[VK_SHIFT]) f |= MK_SHIFT;
    if (S().keys[VK_CONTROL]) f |= MK_CONTROL;
    return f;
}

// The window a mouse event belongs to: the capture, else the window under the point,
// skipping disabled children (their parent gets the event) and transparent statics.
HWND MouseTarget(POINT screen, LRESULT* hit) {
    HWND capture = GetCapture();
    if (capture) {
        *hit = HTCLIENT;
        return capture;
    }
    HWND h = WindowFromPoint(screen);
    while (h) {
        if (!IsWindowEnabled(h)) {
            HWND parent = GetAncestor(h, GA_PARENT);
            if (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) {
                h = parent;
                continue;
            }
            return nullptr;  // a disabled top-level window (behind a modal dialog) gets nothing
        }
        // The window is asked synchronously, since its answer decides both the receiver and
        // whether the event counts as client or non-client. The point goes out in screen
        // coordinates, as WM_NCHITTEST requires.
        LRESULT ht = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
        if (ht == HTTRANSPARENT && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) {
            h = GetAncestor(h, GA_PARENT);
            continue;
        }
        *hit = ht;
        return h;
    }
    return nullptr;
}

}  // namespace

// Takes one mouse event in screen coordinates through state update, target search, cursor message,
// activation and finally the posted button or move message. The key table and cursor position
// change even when no window receives the event.
void DeliverMouse(MouseAction action, MouseButton button, POINT screen) {
    {
        // The lock covers just the state update and is released before the hit test and activation
        // below, which run window code that may need the same lock from another thread.
        Lock lock(S().lock);
        S().cursor = screen;
        // Any Left action other than a press or double click stores the button as up. Moves during
        // a drag must therefore pass MouseButton::None, or MK_LBUTTON disappears from the message
        // flags.
        if (button == MouseButton::Left) S().keys[VK_LBUTTON] = action == MouseAction::Press || action == MouseAction::DoubleClick;
        if (button == MouseButton::Right) S().keys[VK_RBUTTON] = action == MouseAction::Press || action == MouseAction::DoubleClick;
        if (action == MouseAction::Press || action == MouseAction::DoubleClick) S().lastInputKeyboard = false;
    }
    LRESULT hit = HTNOWHERE;
    HWND target = MouseTarget(screen, &hit);
    if (!target) return;
    UINT mouseMsg = action == MouseAction::Move ? WM_MOUSEMOVE : (button == MouseButton::Right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN);
    // No cursor message is sent while a window holds the capture, so the capturing window keeps
    // its cursor during a drag.
    if (action != MouseAction::Release && !GetCapture())
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(hit)), static_cast<WORD>(mouseMsg)));
    // Activation comes before the button message is posted, and is skipped when the top-level
    // window is already active. It runs on that window's thread because active state belongs to a
    // thread.
    if (action == MouseAction::Press) {
        HWND top = TopLevelOf(target);
        if (top && GetActiveWindow() != top)
            RunOnWindowThread(top, [top] {
                SetActiveWindow(top);
                return LRESULT{0};
            });
    }
    UINT msg = WM_MOUSEMOVE;
    bool left = button != MouseButton::Right;
    // A captured event always takes this branch, because MouseTarget reports HTCLIENT for it. Its
    // client coordinates can then be negative; the WORD casts keep the low 16 bits, and the
    // receiver must read them back as signed.
    if (hit == HTCLIENT) {
        switch (action) {
            case MouseAction::Press: msg = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN; break;
            case MouseAction::Release: msg = left ? WM_LBUTTONUP : WM_RBUTTONUP; break;
            case MouseAction::DoubleClick: msg = left ? WM_LBUTTONDBLCLK : WM_RBUTTONDOWN; break;
            case MouseAction::Move: msg = WM_MOUSEMOVE; break;
        }
        POINT c = screen;
        ScreenToClient(target, &c);
        Post(target, msg, ButtonFlags(), MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)));
        return;
    }
    // Outside the client area the message carries the hit code in wParam and screen coordinates in
    // lParam. Right button events set msg to 0, so nothing is posted for them.
    switch (action) {
        case MouseAction::Press:
        case MouseAction::DoubleClick: msg = left ? WM_NCLBUTTONDOWN : 0; break;
        case MouseAction::Release: msg = left ? WM_NCLBUTTONUP : 0; break;
        case MouseAction::Move: msg = WM_NCMOUSEMOVE; break;
    }
    if (msg) Post(target, msg, static_cast<WPARAM>(hit), MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

// Records the key and posts a key message to the focus window, or to the active window when none
// has focus. It posts no WM_CHAR itself; DeliverChar does that.
void DeliverKey(bool down, UINT virtualKey, bool repeat) {
    bool alt;
    {
        Lock lock(S().lock);
        if (virtualKey < 256) S().keys[virtualKey] = down ? 1 : 0;
        alt = S().keys[VK_MENU] != 0;
        S().lastInputKeyboard = true;
    }
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (!target) return;
    // The second test is needed for the release of VK_MENU: the table already shows it as up, so
    // alt is false, yet the message must still be WM_SYSKEYUP.
    bool sys = alt || virtualKey == VK_MENU;
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // Starts with a repeat count of 1, then sets bit 29 for Alt held, bit 30 for key previously
    // down and bit 31 for release. A plain release gives 0xC0000001, a first press with Alt held
    // 0x20000001.
    uintptr_t lp = 1;
    if (alt) lp |= uintptr_t{1} << 29;
    if (repeat || !down) lp |= uintptr_t{1} << 30;
    if (!down) lp |= uintptr_t{1} << 31;
    MSG m;
    // The message carries the kKeyboardTarget marker as its window; the real target goes to
    // PostInput separately.
    m.hwnd = kKeyboardTarget;
    m.message = msg;
    m.wParam = virtualKey;
    m.lParam = static_cast<LPARAM>(static_cast<uint32_t>(lp));
    m.time = static_cast<DWORD>(NowMs());
    GetCursorPos(&m.pt);
    PostInput(target, m);
}

void DeliverChar(char16_t ch) {
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (target) Post(target, WM_CHAR, ch, 1);
}

// The window only supplies the coordinate origin. DeliverMouse looks up the receiver again from
// the screen point, so a capture or an overlapping window can take the event instead.
void InjectMouse(HWND hwnd, MouseAction action, POINT client, MouseButton button) {
    POINT s = client;
    if (!ClientToScreen(hwnd, &s)) return;
    DeliverMouse(action, button, s);
}

void InjectClick(HWND hwnd, POINT client) {
    // The move comes first so the window sees the pointer arrive before the press, as with a real
    // mouse.
    InjectMouse(hwnd, MouseAction::Move, client, MouseButton::None);
    InjectMouse(hwnd, MouseAction::Press, client, MouseButton::Left);
    InjectMouse(hwnd, MouseAction::Release, client, MouseButton::Left);
}

void InjectClick(HWND hwnd) {
    RECT r;
    if (!GetClientRect(hwnd, &r)) return;
    // A client rectangle starts at 0,0, so half of right and bottom is the centre: 200 by 50 gives
    // 100,25.
    InjectClick(hwnd, POINT{r.right / 2, r.bottom / 2});
}

void InjectKey(UINT virtualKey, bool down) { DeliverKey(down, virtualKey, false); }

void InjectKeyPress(UINT virtualKey) {
    DeliverKey(true, virtualKey, false);
    DeliverKey(false, virtualKey, false);
}

// ---------------------------------------------------------------------------------------
// Resources

namespace {
ResourceLookup gLookup = nullptr;

// A 32-bit DIB section holding the decoded pixels (any depth the resource uses).
HBITMAP BitmapFromPackedDib(std::span<const uint8_t> dib) {
    auto pixmap = platform::resources::DecodeDib(dib);
    if (!pixmap || pixmap->width <= 0 || pixmap->height <= 0) return nullptr;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = pixmap->width;
    bi.bmiHeader.biHeight = -pixmap->height;  // top-down, as the pixmap
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return bmp;
    // 0xAARRGGBB values are blue, green, red, alpha bytes in memory: the DIB's own order.
    std::memcpy(bits, pixmap->pixels.data(), pixmap->pixels.size() * sizeof(uint32_t));
    return bmp;
}
// An icon from decoded pixels: the colours with their alpha over an empty AND mask.
HICON IconFromPixmap(const platform::resources::Pixmap& pixmap) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = pixmap.width;
    bi.bmiHeader.biHeight = -pixmap.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(pixmap.width, pixmap.height, 1, 1, nullptr);
    HICON icon = nullptr;
    if (color && mask && bits) {
        std::memcpy(bits, pixmap.pixels.data(), pixmap.pixels.size() * sizeof(uint32_t));
        ICONINFO info;
        info.hbmColor = color;
        info.hbmMask = mask;
        icon = CreateIconIndirect(&info);  // copies the bitmaps
    }
    // Both bitmaps are released on every path, including failure, since the icon has its own
    // copies.
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

}  // namespace

// Icons load in two steps: the group resource lists the available images, the best one for the
// system icon size is chosen, and its iconId then finds the actual pixels under RT_ICON. Any
// failed step returns null.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    namespace res = platform::resources;
    if (!IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return nullptr;  // numbered resources only
    auto group = FindResourceBytes(instance, RT_GROUP_ICON, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
    if (group.empty()) return nullptr;
    auto entries = res::ParseIconGroup(group);
    if (!entries || entries->empty()) return nullptr;
    auto entry = res::ChooseIcon(*entries, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    if (!entry) return nullptr;
    auto pixmap = res::DecodeIconImage(FindResourceBytes(instance, RT_ICON, entry->iconId));
    if (!pixmap || pixmap->width <= 0 || pixmap->height <= 0) return nullptr;
    return IconFromPixmap(*pixmap);
}

void SetResourceLookup(ResourceLookup lookup) { gLookup = lookup; }

// Returns a view, not a copy, so the bytes must stay alive in whatever the lookup points to. Until
// a lookup is set the result is empty, and both LoadIconW and LoadBitmapW return null.
std::span<const uint8_t> FindResourceBytes(HINSTANCE instance, uint16_t type, uint16_t id) {
    if (!gLookup) return {};
    return gLookup(instance, type, id);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    if (!IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return nullptr;  // numbered resources only
    auto bytes = FindResourceBytes(instance, RT_BITMAP, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
    return bytes.empty() ? nullptr : BitmapFromPackedDib(bytes);
}

// The cast between character types works because the pointer only carries a resource number;
// LoadBitmapW rejects real strings without reading them.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) { return LoadBitmapW(instance, reinterpret_cast<LPCWSTR>(name)); }

}  // namespace inkpopup::win
