// Popup windows of the window system next to a window of the host application itself,
// on whatever display the GTK presenter opens; for tests of how the desktop sees them.
#pragma once

#include <vector>

#include "platform/ui/presenter.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "tests/support/sandbox.h"

#include <gtk/gtk.h>

namespace inkpopup::platform::ui_gtk {

class PopupWindowsTest : public inkpopup::testing::SandboxTest {
protected:
    static constexpr char16_t kClass[] = u"PopupWindowsTestWindow";

    // The GTK presenter and the popups' window class; false when no display could be
    // opened (the caller skips).
    bool InstallPresenter() {
        if (!InstallGtkPresenter()) return false;
        installed_ = true;
        win::WNDCLASSW wc{};
        wc.lpfnWndProc = win::DefWindowProcW;
        wc.lpszClassName = kClass;
        win::RegisterClassW(&wc);
        return true;
    }
    void TearDown() override {
        for (win::HWND h : made_) win::DestroyWindow(h);
        if (host_) gtk_widget_destroy(host_);
        if (installed_) {
            win::UnregisterClassW(kClass, nullptr);
            UninstallGtkPresenter();
        }
    }
    win::HWND Popup(const char16_t* title, win::HWND owner = nullptr) {
        win::HWND h = win::CreateWindowExW(0, kClass, title, win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU, 100,
                                           100, 300, 200, owner, nullptr, nullptr, nullptr);
        made_.push_back(h);
        return h;
    }
    // A window of the host application itself, not one of the window system's.
    GtkWidget* HostWindowShown() {
        host_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(host_), "Status monitor");
        gtk_widget_show(host_);
        return host_;
    }

    std::vector<win::HWND> made_;
    GtkWidget* host_ = nullptr;
    bool installed_ = false;
};

}  // namespace inkpopup::platform::ui_gtk
