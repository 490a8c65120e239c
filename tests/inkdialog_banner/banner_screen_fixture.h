// The banner flow's dialog on an X display (a private Xvfb under CTest) with the WebKit
// control: the GTK presenter installed around each test, and pictures of the screen.
#pragma once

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
        dialog.tick = [&](BannerDialog& d) {
            if (closing || TraceCount("exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain.") == 0) return;
            if (shown && !shown(d.GetSafeHwnd())) return;
            closing = true;
            whenCached(d.GetSafeHwnd());
            win::PostMessageW(d.GetSafeHwnd(), win::WM_COMMAND, win::MAKEWPARAM(inkdialog::IDC_CLOSE, win::BN_CLICKED), 0);
        };
        return Run(dialog);
    }

    bool installed_ = false;
};

}  // namespace inkpopup::testing
