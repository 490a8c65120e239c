/*
 * Computes a centred position from the primary screen's size, shifts it by another monitor's
 * origin where needed, and only then decides whether to move and activate the window.
 */
#include "util/center_on_monitor.h"

#include <cstdint>

namespace inkpopup {

using namespace win;

bool CenterOnMonitor(HWND window) {
    if (!IsWindow(window)) return false;
    RECT rc{};
    GetWindowRect(window, &rc);
    // The offsets are 16-bit values, as the screen coordinates of a window position are.
    auto half = [](int screen, int size) -> int {
        // On a 1920-wide screen a 600-wide window gives 660; a 2000-wide one gives -40, returned
        // as 0.
        const auto offset = static_cast<int16_t>((screen - size) / 2);
        return offset > 0 ? offset : 0;
    };
    int x = half(GetSystemMetrics(SM_CXSCREEN), rc.right - rc.left);
    int y = half(GetSystemMetrics(SM_CYSCREEN), rc.bottom - rc.top);
    if (HWND foreground = GetForegroundWindow()) {
        MONITORINFO info{};
        // GetMonitorInfoW fails unless the size is set beforehand.
        info.cbSize = sizeof(info);
        if (HMONITOR monitor = MonitorFromWindow(foreground, MONITOR_DEFAULTTONULL);
            monitor && GetMonitorInfoW(monitor, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY)) {
            x += info.rcWork.left;
            y += info.rcWork.top;
        }
    }
    if (x <= 0 || y <= 0) return false;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    // Yields the window itself when it owns no popup.
    SetForegroundWindow(GetLastActivePopup(window));
    return true;
}

}  // namespace inkpopup
