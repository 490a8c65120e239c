// The banner flow's dialog on an X display (a private Xvfb under CTest) with the WebKit
// control: the GTK presenter installed around each test, and pictures of the screen.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "banner_fixture.h"
#include "platform/ui_gtk/gtk_presenter.h"

namespace inkpopup::testing {

class BannerOnScreenTest : public BannerTest {
protected:
    void SetUp() override {
        BannerTest::SetUp();
        if (!platform::ui_gtk::InstallGtkPresenter()) GTEST_SKIP() << "no X display could be opened";
        installed_ = true;
    }
    void TearDown() override {
        if (installed_) platform::ui_gtk::UninstallGtkPresenter();
        BannerTest::TearDown();
    }
    // The dialog as it is on the screen, page included, into the gallery when one is set.
    static void Picture(win::HWND dialog, const std::string& name) {
        if (const char* folder = std::getenv("INKPOPUP_GALLERY")) {
            std::filesystem::create_directories(folder);
            platform::ui_gtk::SaveScreenPng(dialog, std::filesystem::path(folder) / name);
        }
    }

    // Runs `dialog` online (the promotion accepted) until its cache worker has saved the
    // banner (and, when given, `shown` says the dialog shows what it should: the saved copy
    // can be done before WebKit has drawn the page), lets `whenCached` look at the dialog
    // once and closes it with the Close button; the dialog's result.
    win::INT_PTR RunUntilTheBannerIsCached(BannerDialog& dialog, const std::function<void(win::HWND)>& whenCached,
                                           const std::function<bool(win::HWND)>& shown = {}) {
        dialog.m_csMode = u"AUTO10";
        dialog.runPromotion = true;  // online, the sample printer accepts the promotion
        dialog.giveUpMs = 60000;
        bool closing = false;
        // A look at the screen can take longer than a tick (a picture of the whole window:
        // 0.3 to 0.65 s under ThreadSanitizer). Looked at on every tick, the message loop
        // would run little but the timer, and GTK, which draws at a lower priority than
        // timers, would hardly get to draw the page: the next look waits three times as long
        // as the last one took.
        using Clock = std::chrono::steady_clock;
        Clock::time_point nextLook{};
        dialog.tick = [&](BannerDialog& d) {
            if (closing || TraceCount("exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain.") == 0) return;
            if (shown) {
                const Clock::time_point start = Clock::now();
                if (start < nextLook) return;
                const bool drawn = shown(d.GetSafeHwnd());
                const Clock::time_point end = Clock::now();
                nextLook = end + 3 * (end - start);
                if (!drawn) return;
            }
            closing = true;
            whenCached(d.GetSafeHwnd());
            win::PostMessageW(d.GetSafeHwnd(), win::WM_COMMAND, win::MAKEWPARAM(inkdialog::IDC_CLOSE, win::BN_CLICKED), 0);
        };
        return Run(dialog);
    }

    bool installed_ = false;
};

}  // namespace inkpopup::testing
