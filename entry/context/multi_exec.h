// Single-instance control of the popups across processes: a machine-wide mutex per
// printer and mode group decides whether a popup may open, and a window property on the
// popup window lets other callers find it to tell it a new mode or ask it to close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/named_mutex.h"
#include "platform/ui/ui.h"

namespace inkpopup::entry {

using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::WPARAM;

// Messages a running popup accepts from other callers.
inline constexpr win::UINT WM_OWN_CLOSEWINDOW = win::WM_USER + 5;      // answers a process id or 0
inline constexpr win::UINT WM_OWN_FOREGROUNDWINDOW = win::WM_USER + 6;  // lParam: the new mode value

// The ink popup guard.
class CMultiExec {
public:
    CMultiExec() = default;
    // Releases every mutex the guard took: they stay held until the module unloads.
    virtual ~CMultiExec();
    CMultiExec(const CMultiExec&) = delete;
    CMultiExec& operator=(const CMultiExec&) = delete;

    // 1 when a popup for this printer and mode may open (the guard now holds its mutex);
    // 0 when one runs already (it was told the new mode, or asked to close, through its
    // window) or the mutex cannot be made. An empty or "CLOSE" mode only looks for a
    // running popup: 1 when there is none.
    int CheckAndLock(const char16_t* mode, const std::u16string& friendlyName);
    // Puts the marker property on the popup window (once).
    void AttachWindow(HWND window);
    // Takes it off again and forgets the marker name.
    void DetachWindow();
    // A popup that may open is announced to other callers until its window carries the
    // marker (AttachWindow) or the popup call ends without one (this, or DetachWindow).
    void EndStartUp();

    const std::u16string& MarkerName() const { return m_csMarkerName; }
    bool IsMarked() const { return m_bMarked != 0; }

protected:
    static win::BOOL SearchWindow(HWND window, LPARAM self);

    std::vector<std::unique_ptr<platform::kernel::NamedMutex>> m_Mutexes;  // the last one is current
    HWND m_hMarkedWnd = nullptr;
    int m_bMarked = 0;
    std::u16string m_csMarkerName;
    std::u16string m_csRequestedMode;
    std::u16string m_csAnnouncedName;  // while the popup starts up
    int m_bFoundWindow = 0;            // the last window search found the popup
};

// The temporary guard of the close-one-printer protocol.
class CMultiExec3 : public CMultiExec {};

// Scopes the close-every-popup protocol.
class CMultiExec2 {
public:
    virtual ~CMultiExec2() = default;
};

// The FY11 waste-pad popup guard.
class CMultiExecWPB {
public:
    CMultiExecWPB() = default;
    virtual ~CMultiExecWPB();
    CMultiExecWPB(const CMultiExecWPB&) = delete;
    CMultiExecWPB& operator=(const CMultiExecWPB&) = delete;

    // 1 when the popup may open; 0 when one runs (it is brought to the front) or the
    // mutex cannot be made.
    int CheckAndLock(const std::u16string& friendlyName);
    void AttachWindow(HWND window);
    void DetachWindow();

    const std::u16string& MarkerName() const { return m_csMarkerName; }

private:
    std::vector<std::unique_ptr<platform::kernel::NamedMutex>> m_Mutexes;
    HWND m_hMarkedWnd = nullptr;
    int m_bMarked = 0;
    std::u16string m_csMarkerName;
};

// The guards of this process: the application object's (they live until the module unloads).
CMultiExec& InkPopupGuard();
CMultiExecWPB& WastePadPopupGuard();

// Close protocol. Each asks a popup with WM_USER+5 and, when it agrees, waits (at most
// 90 times 500 ms) for the popup's process to end. A popup that has passed its instance
// check but has no window yet is waited for (at most 30 s) and then asked. Each first
// sweeps what ended processes left in the window station. The ink popup of one printer (not an
// invitation popup):
void CloseInkPopupOfPrinter(const std::u16string& friendlyName);
// Every ink popup (invitation popups too); waste-pad popups are not addressed.
void CloseEveryInkPopup();

// Handlers the popup dialogs call from their message tables.
// WM_USER+5: with both parameters 0 the popup agrees to close only when its printer can
// no longer be opened. On agreement sets closedOnRequest, posts WM_CLOSE to the dialog
// and answers the process id; else 0.
LRESULT OnCloseWindowOwn(HWND dialog, WPARAM wp, LPARAM lp, int& closedOnRequest);
// WM_USER+6: takes the new mode (lParam) as the application's current mode and brings
// the popup to the front, unless the mode is unknown or unchanged (MENU always counts).
LRESULT OnForegroundWindowOwn(HWND dialog, WPARAM wp, LPARAM lp);

}  // namespace inkpopup::entry
