/*
 * Wraps an existing window in an object by swapping its window procedure for Thunk and storing the
 * object's address in a window property. Thunk looks the object up again for each message and
 * passes it to WindowProc, whose default goes on to the saved procedure. A parent that calls
 * ReflectChildMessage lets the object answer colour and owner-draw requests. Attachment ends with
 * UnsubclassWindow, the destructor or WM_NCDESTROY, whichever comes first.
 */
#include "display/control_wnd.h"

#include "platform/gdi/gdi.h"

namespace inkpopup::display {

using namespace win;

namespace {
// The window property that leads from a control to its object.
constexpr char16_t kObjectProperty[] = u"inkpopup.CControlWnd";
}  // namespace

CControlWnd::~CControlWnd() { UnsubclassWindow(); }

CControlWnd* CControlWnd::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<CControlWnd*>(GetPropW(hwnd, kObjectProperty)) : nullptr;
}

bool CControlWnd::SubclassDlgItem(int id, HWND parent) {
    HWND item = parent ? GetDlgItem(parent, id) : nullptr;
    return item && SubclassWindow(item);
}

bool CControlWnd::SubclassWindow(HWND hwnd) {
    // One object holds one window and one window has one object, so a second attachment on either
    // side is refused.
    if (m_hWnd || !hwnd || FromHandle(hwnd)) return false;
    m_hWnd = hwnd;
    PreSubclassWindow();
    // The property must be in place before the procedure changes, because Thunk finds the object
    // only through it.
    SetPropW(hwnd, kObjectProperty, this);
    m_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Thunk)));
    return true;
}

void CControlWnd::UnsubclassWindow() {
    if (!m_hWnd) return;
    if (IsWindow(m_hWnd)) {
        // Thunk needs the property for as long as it is installed, so the procedure goes back
        // first.
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        RemovePropW(m_hWnd, kObjectProperty);
    }
    m_hWnd = nullptr;
    m_previous = nullptr;
}

LRESULT CControlWnd::Thunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CControlWnd* self = FromHandle(hwnd);
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // The window goes away before the object: give it its procedure back first.
        WNDPROC previous = self->m_previous;
        // This clears m_previous, hence the copy above. WM_NCDESTROY is not passed to WindowProc,
        // so an override can't use it for cleanup.
        self->UnsubclassWindow();
        return previous ? CallWindowProcW(previous, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->WindowProc(msg, wp, lp);
}

LRESULT CControlWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) { return Default(msg, wp, lp); }

LRESULT CControlWnd::Default(UINT msg, WPARAM wp, LPARAM lp) {
    return m_previous ? CallWindowProcW(m_previous, m_hWnd, msg, wp, lp) : DefWindowProcW(m_hWnd, msg, wp, lp);
}

HBRUSH CControlWnd::CtlColor(HDC, UINT) { return nullptr; }

void CControlWnd::DrawItem(const DRAWITEMSTRUCT*) {}

void CControlWnd::Redraw() {
    if (m_hWnd) RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

bool CControlWnd::ReflectChildMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
        CControlWnd* child = FromHandle(reinterpret_cast<HWND>(lp));
        if (!child) return false;
        HBRUSH brush = child->CtlColor(reinterpret_cast<HDC>(wp), msg);
        if (!brush) return false;
        result = reinterpret_cast<LRESULT>(brush);
        return true;
    }
    if (msg == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        CControlWnd* child = item ? FromHandle(item->hwndItem) : nullptr;
        if (!child) return false;
        child->DrawItem(item);
        result = TRUE;
        return true;
    }
    return false;
}

}  // namespace inkpopup::display
