// A control of a dialog template wrapped by an object: the object replaces the control's
// window procedure (subclassing), handles what it needs and hands the rest to the
// previous procedure. The parent dialog reflects the colour query and the owner-draw
// call of a control back to its object, so each control answers for itself.
#pragma once

#include "platform/ui/ui.h"

namespace inkpopup::display {

class CControlWnd {
public:
    CControlWnd() = default;
    virtual ~CControlWnd();
    CControlWnd(const CControlWnd&) = delete;
    CControlWnd& operator=(const CControlWnd&) = delete;

    // Attaches the object to item `id` of `parent`. False when there is no such item or
    // the object is attached already.
    bool SubclassDlgItem(int id, win::HWND parent);
    bool SubclassWindow(win::HWND hwnd);
    // Gives the control its own procedure back.
    void UnsubclassWindow();
    win::HWND GetSafeHwnd() const { return m_hWnd; }

    // For the parent's window procedure: reflects WM_CTLCOLOR* (lParam names the control)
    // and WM_DRAWITEM (the record names it) to the object of that control. True when an
    // object answered; `result` then holds the answer.
    static bool ReflectChildMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT& result);
    // The object attached to a window, or null.
    static CControlWnd* FromHandle(win::HWND hwnd);

protected:
    // Called before the procedure is replaced (style changes go here).
    virtual void PreSubclassWindow() {}
    // The reflected colour query: the brush to answer, or null to leave it to the parent.
    virtual win::HBRUSH CtlColor(win::HDC dc, win::UINT ctlColorMsg);
    // The reflected owner-draw call.
    virtual void DrawItem(const win::DRAWITEMSTRUCT* item);
    // Every message of the control; the default hands it to the previous procedure.
    virtual win::LRESULT WindowProc(win::UINT msg, win::WPARAM wp, win::LPARAM lp);
    win::LRESULT Default(win::UINT msg, win::WPARAM wp, win::LPARAM lp);

    // Invalidates the whole control, erases its background and paints it at once.
    void Redraw();

    win::HWND m_hWnd = nullptr;

private:
    static win::LRESULT Thunk(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp);
    win::WNDPROC m_previous = nullptr;
};

}  // namespace inkpopup::display
