/*
 * Shows a remaining level in two ways: as a half-disc dial in its own child window, and as a bar
 * painted over an existing control whose window procedure it replaces. Both reduce a list to its
 * smallest entry, derive their geometry from that and the client rectangle, and invalidate, so the
 * drawing happens in WM_PAINT. The dial's procedure finds its object through one file-wide
 * pointer, the bar's through the control's user data. AttachToDialog or Attach comes first; later
 * calls change what the next paint shows.
 */
#include "display/remain_view.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi.h"

namespace inkpopup::display {

using namespace win;

namespace {

// Set by AttachToDialog once the geometry is ready, reset by WM_CREATE and by the destructor of
// the dial it points to. A newer dial therefore takes over from an older one.
CSectorGraph* currentView = nullptr;

LONG RoundAway(double v) { return static_cast<LONG>(std::lround(v)); }

void Hide(HWND dialog, int item) {
    if (HWND h = GetDlgItem(dialog, item)) ShowWindow(h, SW_HIDE);
}

// The pies of the dial span the box widened by one pixel at the right and the bottom.
void DialPie(HDC dc, const RECT& box, POINT from, POINT to) {
    // Pie runs counterclockwise from the first point to the second, so right end to left end gives
    // the upper half.
    Pie(dc, box.left, box.top, box.right + 1, box.bottom + 1, from.x, from.y, to.x, to.y);
}

HBRUSH CreateCheckerboardBrush() {
    // Rows alternate 0xAA and 0x55: a checkerboard of black and white.
    const uint16_t rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    return brush;
}

}  // namespace

// list[0] is the last index to read and list[1] is skipped: {3, 50, 20, 70} looks at 20 and 70 and
// gives 20. With no entry to look at, the starting 100 is returned.
int32_t SmallestListedValue(const std::vector<int32_t>& list) {
    int32_t v = 100;
    if (!list.empty())
        for (int32_t k = 2; k <= list[0] && static_cast<size_t>(k) < list.size(); ++k) v = std::min(v, list[static_cast<size_t>(k)]);
    return std::max(v, 0);
}

// The result is twice the real angle from the vertical; Recompute halves it by dividing by 360
// instead of 180. So 50 gives 0 (straight up), and 25 gives -90, a needle 45 degrees to the left.
double DialDegrees(int32_t value) {
    if (value < 0) return 0.0;
    if (value == 0) return -180.0;
    if (value == 1) return -177.0;
    if (value >= 100) return 180.0;
    return value * 3.6 - 180.0;
}

// ---------------------------------------------------------------------------------------

CQVMWnd::~CQVMWnd() {
    // A parent dialog may have destroyed its child already, hence IsWindow. The window has to go
    // before its class, since a class with live windows cannot be unregistered.
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    if (m_bRegistered) UnregisterClassW(kRemainViewClassName, m_hInstance);
}

int CQVMWnd::RegisterWindowClass() {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CQVMWnd::WindowProc;
    wc.hInstance = m_hInstance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kRemainViewClassName;
    if (RegisterClassW(&wc) == 0) {
        // Registered already for this instance (a dial of an earlier popup): use it.
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        if (!GetClassInfoExW(m_hInstance, kRemainViewClassName, &existing)) return 0;
        return 1;
    }
    m_bRegistered = true;
    return 1;
}

// A null class name selects the module's own class, registered on demand. itemId becomes the
// child's control id.
int CQVMWnd::Create(const char16_t* className, const char16_t* windowName, DWORD style, const RECT& rect, HWND parent,
                    int itemId) {
    if (!className) {
        if (!RegisterWindowClass()) {
            OnRegisterFailed();
            return 0;
        }
        className = kRemainViewClassName;
    }
    m_hWnd = CreateWindowExW(0, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(itemId)),
                             m_hInstance, nullptr);
    return m_hWnd ? 1 : 0;
}

LRESULT CQVMWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // Paint requests draw nothing until AttachToDialog has computed the geometry and set the
        // pointer.
        case WM_CREATE: currentView = nullptr; return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            if (currentView && currentView->m_hWnd == hwnd) currentView->Paint(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// ---------------------------------------------------------------------------------------

CSectorGraph* CSectorGraph::CurrentView() { return currentView; }

CSectorGraph::~CSectorGraph() {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
    // The base destructor destroys the window afterwards, so messages sent then must not find this
    // half-destroyed object.
    if (currentView == this) currentView = nullptr;
}

// The placeholder is hidden even if creating the dial fails. PlaceOver must run before Recompute,
// which reads the client rectangle it stores, and the pointer is set after both so that the first
// paint has a geometry.
int CSectorGraph::AttachToDialog(HWND dialog) {
    m_hParent = dialog;
    m_nPlaceholder = kItemDialPlaceholder;
    HWND placeholder = GetDlgItem(dialog, kItemDialPlaceholder);
    RECT rc{};
    if (placeholder) GetClientRect(placeholder, &rc);
    Hide(dialog, kItemDialPlaceholder);
    if (placeholder && Create(nullptr, u"CSectorGraph", WS_CHILD, rc, dialog, kItemDialPlaceholder)) {
        PlaceOver(dialog, placeholder, 0);
        Recompute(true);
        currentView = this;
        ShowWindow(m_hWnd, SW_SHOW);
        return 1;
    }
    m_rcClient = RECT{};
    m_rcFrame = RECT{};
    m_hParent = nullptr;
    m_nPlaceholder = 0;
    return 0;
}

// Turns the reference's screen position into dialog coordinates by taking off the dialog's corner,
// the frame and, vertically, the caption. With D.left 100, F 3 and R.left 140 the dial goes to x =
// 37 + dx.
void CSectorGraph::PlaceOver(HWND dialog, HWND reference, int dx) {
    const int F = GetSystemMetrics(SM_CYDLGFRAME), C = GetSystemMetrics(SM_CYCAPTION);
    RECT D{}, R{};
    GetWindowRect(dialog, &D);
    GetWindowRect(reference, &R);
    SetWindowPos(m_hWnd, nullptr, R.left - D.left - F + dx, R.top - D.top - F - C, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetClientRect(m_hWnd, &m_rcClient);
    GetWindowRect(m_hWnd, &m_rcFrame);
}

void CSectorGraph::Show() {
    if (!m_hWnd || m_nShown == 1) return;
    m_nShown = 1;
    ShowWindow(m_hWnd, SW_SHOW);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

int CSectorGraph::MoveBy(HWND dialog, int dx) {
    if (!m_hWnd) return 0;
    PlaceOver(dialog, m_hWnd, dx);
    InvalidateRect(m_hWnd, nullptr, TRUE);
    return 1;
}

void CSectorGraph::SetValues(const std::vector<int32_t>& list) {
    value = SmallestListedValue(list);
    if (value == shownValue) return;
    Recompute(false);
}

void CSectorGraph::SetState(int32_t newState) {
    std::lock_guard lock(m_lock);
    if (state == newState) return;
    state = newState;
    // In state 2 the next paint drops the icon handle but not its remembered id. Clearing the id
    // lets a later state 3 or 4 load the icon again.
    if (newState == 2) loadedIconId = 0;
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CSectorGraph::SetLowThreshold(int32_t threshold) {
    std::lock_guard lock(m_lock);
    if (lowThreshold != threshold) lowThreshold = threshold;
}

// force is for a changed rectangle with an unchanged value. For a client area of 100 x 80 the
// centre is (50, 70), the radii are 35 and 64, and the box is (15, 6, 85, 134), of which the upper
// half is drawn. The ends are then (15, 70) and (85, 70); a value of 50 puts valuePoint at (50, 6)
// and needleEnd at (50, 16).
void CSectorGraph::Recompute(bool force) {
    if (!force && value == shownValue) return;
    {
        std::lock_guard lock(m_lock);
        const double pi = 4 * std::atan(1.0);
        shownValue = value;
        const RECT& c = m_rcClient;
        width = c.right - c.left;
        height = c.bottom - c.top;
        centreX = (c.left + c.right) / 2;
        centreY = c.bottom - height / 8;
        radiusY = height * 80 / 100;
        radiusX = width * 35 / 100;
        box = RECT{centreX - radiusX, centreY - radiusY, centreX + radiusX, centreY + radiusY};
        startAngle = startDegrees * pi / 360;
        leftEnd = POINT{RoundAway(centreX - std::sin(startAngle) * radiusX), RoundAway(centreY - std::cos(startAngle) * radiusY)};
        rightEnd = POINT{RoundAway(centreX + std::sin(startAngle) * radiusX), leftEnd.y};
        valueDegrees = DialDegrees(value);
        hasSector = value >= 1 ? 1 : 0;
        valueAngle = valueDegrees * pi / 360;
        valuePoint = POINT{RoundAway(centreX + std::sin(valueAngle) * radiusX), RoundAway(centreY - std::cos(valueAngle) * radiusY)};
        if (radiusX != 0 && radiusY != 0) {
            hub = POINT{centreX, centreY};
            needleEnd = POINT{RoundAway(centreX + std::sin(valueAngle) * (radiusX * 85 / 100)),
                              RoundAway(centreY - std::cos(valueAngle) * (radiusY * 85 / 100))};
        }
    }
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CSectorGraph::DrawNeedle(HDC dc) {
    if (needleEnd.x == 0 || needleEnd.y == 0) return;
    HPEN pen = CreatePen(PS_SOLID, 4, needleColor);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, hub.x, hub.y, nullptr);
    LineTo(dc, needleEnd.x, needleEnd.y);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    HPEN hubPen = CreatePen(PS_SOLID, 1, hubColor);
    HBRUSH hubBrush = CreateSolidBrush(hubColor);
    oldPen = SelectObject(dc, hubPen);
    HGDIOBJ oldBrush = SelectObject(dc, hubBrush);
    Ellipse(dc, hub.x - 7, hub.y - 7, hub.x + 7, hub.y + 7);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(hubBrush);
    DeleteObject(hubPen);
}

void CSectorGraph::DrawIcon(HDC dc) {
    if (iconId == 0) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
        return;
    }
    if (iconId != loadedIconId) {
        if (icon) DestroyIcon(icon);
        loadedIconId = iconId;
        icon = LoadIconW(m_hIconModule, MAKEINTRESOURCEW(static_cast<uint16_t>(iconId)));
    }
    if (!icon) return;
    ICONINFO info{};
    int side = 32;
    if (GetIconInfo(icon, &info)) {
        BITMAP bm{};
        if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) side = bm.bmWidth;
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    // The 90 % lifts the icon a little above the middle: a height of 80 gives y = (40 - 16) * 90 /
    // 100 = 21.
    DrawIconEx(dc, width / 2 - 16, (height / 2 - 16) * 90 / 100, icon, side, side, 0, nullptr, DI_NORMAL);
}

// iconId and blank are worked out afresh from state on each call. States 2 to 4 may show a sector,
// 1 and 5 show the face without a needle, 6 is covered by the checkerboard, and any other state
// gets the idle face with a needle.
void CSectorGraph::Paint(HDC dc) {
    RECT all = m_rcClient;
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPEN outline = CreatePen(PS_SOLID, 1, outlineColor);
    HGDIOBJ oldPen = SelectObject(dc, outline);
    DialPie(dc, box, rightEnd, leftEnd);
    SelectObject(dc, oldPen);

    COLORREF face = faceColor;
    iconId = 0;
    blank = 0;
    bool special = false;
    switch (state) {
        case 2: break;
        case 3: iconId = kIconLow; break;
        case 4: iconId = kIconEnd; break;
        case 5: iconId = kIconEnd; special = true; break;
        case 1: special = true; break;
        case 6: blank = 1; special = true; break;
        default: face = idleColor; special = true; break;
    }
    HBRUSH faceBrush = CreateSolidBrush(face);
    HGDIOBJ oldBrush = SelectObject(dc, faceBrush);
    DialPie(dc, box, rightEnd, leftEnd);
    SelectObject(dc, oldBrush);
    DeleteObject(faceBrush);

    if (hasSector == 1 && !special) {
        const COLORREF sector = value <= lowThreshold ? lowColor : fillColor;
        // Pie with two equal end points draws the whole ellipse, so a sector of no width is left
        // out.
        if (valuePoint.x != leftEnd.x || valuePoint.y != leftEnd.y) {
            // The mask mode ANDs the sector colour with what is there: a white face takes the
            // colour, the black outline stays black.
            SetROP2(dc, R2_MASKPEN);
            HBRUSH sectorBrush = CreateSolidBrush(sector);
            oldBrush = SelectObject(dc, sectorBrush);
            oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            // Counterclockwise from the value to the left end covers the part left of the needle,
            // half of the dial for 50.
            DialPie(dc, box, valuePoint, leftEnd);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(sectorBrush);
        }
        DrawNeedle(dc);
        DrawIcon(dc);
    } else if (blank == 1) {
        oldPen = SelectObject(dc, outline);
        DialPie(dc, box, rightEnd, leftEnd);
        HBRUSH checker = CreateCheckerboardBrush();
        oldBrush = SelectObject(dc, checker);
        DialPie(dc, box, rightEnd, leftEnd);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(checker);
        DrawIcon(dc);
    } else {
        if (state != 1 && state != 5) DrawNeedle(dc);
        DrawIcon(dc);
    }
    DeleteObject(outline);
}

// ---------------------------------------------------------------------------------------

RemainCtrl::RemainCtrl() : barColor(GetSysColor(COLOR_WINDOWTEXT)), backColor(GetSysColor(COLOR_WINDOW)) {}

RemainCtrl::~RemainCtrl() {
    if (m_hWnd && IsWindow(m_hWnd) && previousProc) {
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc));
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    }
}

bool RemainCtrl::Attach(HWND control) {
    // A control carries one bar at a time.
    if (!control || m_hWnd ||
        GetWindowLongPtrW(control, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&BarProc))
        return false;
    m_hWnd = control;
    // The user data must be in place before the procedure changes, because BarProc needs the
    // object from its first message on.
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BarProc)));
    return true;
}

LRESULT RemainCtrl::BarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<RemainCtrl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
        case WM_SIZE: self->OnResize(); break;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            // The old procedure is handed the DC in wParam, so that it draws within this paint
            // cycle and the bar then goes on top.
            CallWindowProcW(self->previousProc, hwnd, msg, reinterpret_cast<WPARAM>(dc), lp);
            self->OnPaint(dc);
            EndPaint(hwnd, &ps);
            break;
        }
        case WM_NCDESTROY: {
            // The control goes before the bar object: its own procedure finishes the job.
            WNDPROC previous = self->previousProc;
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->m_hWnd = nullptr;
            CallWindowProcW(previous, hwnd, msg, wp, lp);
            break;
        }
        default: CallWindowProcW(self->previousProc, hwnd, msg, wp, lp); break;
    }
    return 0;
}

void RemainCtrl::OnResize() {
    if (!m_hWnd) return;
    GetClientRect(m_hWnd, &client);
    Recalc(true);
}

// Splits the client rectangle at pixel p into bar and background. orientation 0 grows to the
// right, 1 down, 2 to the left, others up. With limits 0 and 100, a width of 101 and value 50, p
// is 50 and the bar covers columns 0 to 50. A value at or below the minimum sets isEmpty, and
// OnPaint then fills background only.
void RemainCtrl::Recalc(bool redraw) {
    const int lo = minValue, hi = maxValue;
    int v = std::min(value, hi);
    if (v > lo) {
        isEmpty = 0;
    } else {
        isEmpty = 1;
        v = lo;
    }
    barRect = backRect = client;
    int start, end;
    switch (orientation) {
        case 0: start = client.left; end = client.right - 1; break;
        case 1: start = client.top; end = client.bottom - 1; break;
        case 2: start = client.right - 1; end = client.left; break;
        default: start = client.bottom - 1; end = client.top; break;
    }
    const int p = hi != lo ? start + (v - lo) * (end - start) / (hi - lo) : start;
    switch (orientation) {
        case 0: barRect.right = p + 1; backRect.left = p + 1; break;
        case 1: barRect.bottom = p + 1; backRect.top = p + 1; break;
        case 2: barRect.left = p; backRect.right = p; break;
        default: barRect.top = p; backRect.bottom = p; break;
    }
    if (redraw && m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void RemainCtrl::OnPaint(HDC dc) {
    RECT now{};
    if (m_hWnd) GetClientRect(m_hWnd, &now);
    // Covers the first paint after Attach, which does not measure the control. Recalc must not
    // invalidate here, as that would ask for another paint from inside this one.
    if (now.left != client.left || now.top != client.top || now.right != client.right || now.bottom != client.bottom) {
        client = now;
        Recalc(false);
    }
    HBRUSH back = CreateSolidBrush(backColor);
    if (isEmpty) {
        FillRect(dc, &client, back);
    } else {
        HBRUSH bar = CreateSolidBrush(barColor);
        FillRect(dc, &backRect, back);
        FillRect(dc, &barRect, bar);
        DeleteObject(bar);
    }
    DeleteObject(back);
}

// ---------------------------------------------------------------------------------------

CShutOffBar::CShutOffBar() {
    endIcon = IconDescriptor{kIconEnd, 0, 1, 32, 32, 0};
    lowIcon = IconDescriptor{kIconLow, 0, 0, 32, 32, 0};
}

void CShutOffBar::OnPaint(HDC dc) {
    RemainCtrl::OnPaint(dc);
    if (!hasIcon) return;
    HICON loaded = LoadIconW(iconModule, MAKEINTRESOURCEW(static_cast<uint16_t>(activeIcon.iconNumber)));
    if (!loaded) return;
    DrawIconEx(dc, client.right / 2 - activeIcon.width / 2, activeIcon.topOffset, loaded, activeIcon.width,
               activeIcon.height, 0, nullptr, DI_NORMAL);
    DestroyIcon(loaded);
}

// A null descriptor, or one with icon number 0, removes the icon. Recalc is called for its
// invalidation, as the geometry stays the same.
void CShutOffBar::SetIcon(const IconDescriptor* descriptor) {
    activeIcon = descriptor ? *descriptor : IconDescriptor{};
    hasIcon = activeIcon.iconNumber != 0 ? 1 : 0;
    Recalc(true);
}

void CShutOffBar::SetValues(const std::vector<int32_t>& list) {
    int32_t v = SmallestListedValue(list);
    // Rounded up to a multiple of ten: 1..10 give 10, 91..100 give 100.
    v = v <= 0 ? 0 : std::min(100, (v + 9) / 10 * 10);
    levelValue = v;
    // 23 has become 30, and a threshold of 30 counts that as low, since equality is included. Only
    // yellow is set here; ShowNormal brings green back.
    if (lowThreshold >= levelValue) {
        barColor = yellowColor;
        Recalc(false);
    }
    value = levelValue;
    Recalc(true);
}

// SetIcon has already invalidated the control, so the colour set after it is in time for that
// paint. value is not restored: after ShowEnd or ShowUnavailable, SetValues has to bring the level
// back.
void CShutOffBar::ShowNormal() {
    SetIcon(nullptr);
    barColor = lowThreshold < levelValue ? greenColor : yellowColor;
    Recalc(false);
}

void CShutOffBar::ShowEnd() {
    SetIcon(&endIcon);
    // Value 0 empties the bar and leaves just the icon on the background; levelValue keeps the
    // level for ShowNormal.
    value = 0;
    Recalc(true);
}

void CShutOffBar::ShowUnavailable() {
    barColor = greyColor;
    value = 100;
    Recalc(true);
}

}  // namespace inkpopup::display
