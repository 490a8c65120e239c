// A stand-in popup in a process of its own, for the single-instance and close tests.
//
//   entry_context_popup_helper <mode|WASTEPAD> <printer> <listener window> [start-up ms]
//
// Passes the guard check for the printer and mode (exit code 2 when refused), then shows
// a window carrying the marker property that handles the close request (WM_USER+5), the
// mode change (WM_USER+6) and WM_CLOSE like a popup dialog, and reports to the test's
// listener window: kHelperReady with its window once up, kHelperModeRequest with its
// current mode value after each new-mode request (and whether the request brought the
// popup to the front: another window of the helper is made active before each one),
// kHelperMode when asked with kHelperQuery. Ends (exit code 0) when it is closed. With a
// start-up time it waits that long between the guard check and its window, as a popup
// does while it loads its resources.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry/context/app.h"
#include "entry/context/modes.h"
#include "entry/context/multi_exec.h"
#include "platform/text/text.h"
#include "tests/entry_context/popup_helper_protocol.h"

namespace {

using namespace inkpopup;
using namespace inkpopup::win;

HWND gListener = nullptr;
HWND gOther = nullptr;
bool gWastePad = false;

int32_t CurrentModeValue() { return entry::CModeChecker().GetModeValue(entry::TheApp().CurrentMode()); }

void ReportMode(HWND popup, UINT report) {
    PostMessageW(gListener, report, reinterpret_cast<WPARAM>(popup), CurrentModeValue());
}

LRESULT PopupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    static int closedOnRequest = 0;
    switch (msg) {
        case entry::WM_OWN_CLOSEWINDOW:
            return entry::OnCloseWindowOwn(hwnd, wp, lp, closedOnRequest);
        case entry::WM_OWN_FOREGROUNDWINDOW: {
            SetForegroundWindow(gOther);
            entry::OnForegroundWindowOwn(hwnd, wp, lp);
            const WPARAM raised = GetForegroundWindow() == hwnd ? 1 : 0;
            PostMessageW(gListener, testing::kHelperModeRequest, raised, CurrentModeValue());
            return 0;
        }
        case testing::kHelperQuery:
            ReportMode(hwnd, testing::kHelperMode);
            return 0;
        case WM_CLOSE:
            if (gWastePad) {
                entry::WastePadPopupGuard().DetachWindow();
            } else {
                entry::InkPopupGuard().DetachWindow();
            }
            DestroyWindow(hwnd);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 64;
    const std::u16string mode = text::FromUtf8(argv[1]);
    const std::u16string printer = text::FromUtf8(argv[2]);
    gListener = reinterpret_cast<HWND>(std::strtoull(argv[3], nullptr, 16));
    gWastePad = mode == u"WASTEPAD";

    entry::TheApp().BeginPopupContext(nullptr, nullptr, printer.c_str(), nullptr);
    entry::TheApp().SetCurrentMode(text::ToUpper(mode));
    int allowed = gWastePad ? entry::WastePadPopupGuard().CheckAndLock(printer)
                            : entry::InkPopupGuard().CheckAndLock(mode.c_str(), printer);
    if (!allowed) return 2;
    if (argc == 5) usleep(static_cast<useconds_t>(std::atoi(argv[4])) * 1000);

    WNDCLASSW wc;
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = u"HelperPopup";
    RegisterClassW(&wc);
    HWND popup = CreateWindowExW(0, u"HelperPopup", u"Helper popup", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    // Another window of the process, active before each new-mode request.
    WNDCLASSW oc;
    oc.lpfnWndProc = DefWindowProcW;
    oc.lpszClassName = u"HelperOther";
    RegisterClassW(&oc);
    gOther = CreateWindowExW(0, u"HelperOther", u"Helper other", WS_OVERLAPPED | WS_VISIBLE, 0, 120, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    if (!popup || !gOther) return 3;
    if (gWastePad) {
        entry::WastePadPopupGuard().AttachWindow(popup);
    } else {
        entry::InkPopupGuard().AttachWindow(popup);
    }
    PostMessageW(gListener, testing::kHelperReady, reinterpret_cast<WPARAM>(popup), 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
