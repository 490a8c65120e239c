// The close path of the ink reminder dialog and its window: the result each way of closing
// gives, the close request from other callers, the wait for the navigate worker, the
// refusal while the print worker runs, the first and later showings of the window and the
// forced hiding and showing of every position change.
#include <filesystem>
#include <ostream>
#include <string>

#include "banner_fixture.h"
#include "entry/context/multi_exec.h"
#include "platform/core/root.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/presenter.h"

namespace inkpopup::testing {
namespace {

namespace ui = inkdialog;
using namespace win;
using platform::browser::ReadyState;

enum class Action { CloseButton, PurchasedButton, EscKey, CloseBox, CloseRequest, CloseModeCall };

struct CloseCase {
    const char* name;
    const char16_t* mode;
    Action action;
    INT_PTR result;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseResultTest : public BannerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseResultTest, EachWayOfClosingEndsWithItsResult) {
    Begin();
    const CloseCase c = GetParam();
    // The popup passed its instance check, so its window gets the marker other callers find.
    ASSERT_EQ(entry::InkPopupGuard().CheckAndLock(c.mode, printer_.printerName), 1);
    BannerDialog dialog(factory_);
    dialog.m_csMode = c.mode;
    dialog.start = [&](BannerDialog& d) {
        HWND w = d.GetSafeHwnd();
        if (d.control) d.BrowserReady();
        switch (c.action) {
            case Action::CloseButton:
                PostMessageW(w, WM_COMMAND, MAKEWPARAM(ui::IDC_CLOSE, BN_CLICKED), 0);
                break;
            case Action::PurchasedButton:
                PostMessageW(w, WM_COMMAND, MAKEWPARAM(ui::IDC_PURCHASED, BN_CLICKED), 0);
                break;
            case Action::EscKey:
                SendMessageW(w, ui::WM_OWN_VIEWWINDOW, 0, 0);
                InjectKeyPress(VK_ESCAPE);
                break;
            case Action::CloseBox:
                PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case Action::CloseRequest:
                // The printer is gone: the popup agrees to close and answers its process.
                ASSERT_EQ(platform::spooler::RemovePrinter(printer_.printerName), 0u);
                EXPECT_NE(SendMessageW(w, ui::WM_OWN_CLOSEWINDOW, 0, 0), 0);
                EXPECT_EQ(d.m_bClosedByRequest, 1);
                break;
            case Action::CloseModeCall: {
                // Another caller's popup call in mode "CLOSE": refused, and the running popup
                // is asked to close whatever its printer's state.
                entry::CMultiExec caller;
                EXPECT_EQ(caller.CheckAndLock(u"CLOSE", printer_.printerName), 0);
                break;
            }
        }
    };
    EXPECT_EQ(Run(dialog), c.result);
    EXPECT_FALSE(dialog.m_NavigateWorker.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseResultTest,
    ::testing::Values(CloseCase{"RemindMeLaterInAuto10", u"AUTO10", Action::CloseButton, ui::IDC_CLOSE},
                      CloseCase{"CloseInMenu", u"MENU", Action::CloseButton, 2},
                      CloseCase{"CloseInCloseMode", u"CLOSE", Action::CloseButton, 2},
                      CloseCase{"CloseInInvitation", u"INVITE3", Action::CloseButton, 2},
                      CloseCase{"AlreadyPurchasedInAuto10", u"AUTO10", Action::PurchasedButton, ui::IDC_PURCHASED},
                      CloseCase{"AlreadyPurchasedInMenu", u"MENU", Action::PurchasedButton, ui::IDC_PURCHASED},
                      CloseCase{"EscInAuto10", u"AUTO10", Action::EscKey, 2},
                      CloseCase{"CloseBoxInAuto10", u"AUTO10", Action::CloseBox, ui::IDC_CLOSE},
                      CloseCase{"CloseBoxInMenu", u"MENU", Action::CloseBox, 2},
                      CloseCase{"CloseRequestInAuto10", u"AUTO10", Action::CloseRequest, 2},
                      CloseCase{"CloseModeCallInAuto20", u"AUTO20", Action::CloseModeCall, 2},
                      CloseCase{"CloseModeCallInAuto10", u"AUTO10", Action::CloseModeCall, 2},
                      CloseCase{"CloseModeCallInAuto00", u"AUTO00", Action::CloseModeCall, 2},
                      CloseCase{"CloseModeCallInMenu", u"MENU", Action::CloseModeCall, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BannerTest, ACloseRequestWhileThePrinterExistsIsDeclined) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.m_csMode = u"AUTO10";
    LRESULT answer = -1;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        answer = SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_CLOSEWINDOW, 0, 0);
        d.Later([](BannerDialog& d) {
            EXPECT_EQ(d.m_bClosedByRequest, 0);
            PostMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ui::IDC_CLOSE, BN_CLICKED), 0);
        });
    };
    EXPECT_EQ(Run(dialog), ui::IDC_CLOSE);
    EXPECT_EQ(answer, 0);
}

TEST_F(BannerTest, ClosingStopsTheBrowserAndWaitsForTheNavigateWorker) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.m_csMode = u"AUTO10";
    dialog.start = [](BannerDialog& d) {
        d.control->readyState = ReadyState::Loading;  // every request is to be repeated
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 0);
    };
    bool clicked = false;
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (clicked || !m.sent || m.msg != ui::WM_OWN_DEFAULTBANNER) return;
        clicked = true;
        EXPECT_EQ(m.answer, 1);
        EXPECT_TRUE(d.m_NavigateWorker.IsRunning());
        PostMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ui::IDC_CLOSE, BN_CLICKED), 0);
    };
    EXPECT_EQ(Run(dialog), ui::IDC_CLOSE);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(dialog.Called("Stop"));
    EXPECT_FALSE(dialog.m_NavigateWorker.IsRunning());
    EXPECT_EQ(TraceCount("exit ThreadNavigateProcessMain."), 1);
}

// The user's Remind Me Later while the navigate worker runs: a close request from another
// caller that arrives while the close waits for the worker ends the dialog as closed on
// request, since the result is decided once the waits are over.
TEST_F(BannerTest, ACloseRequestDuringTheCloseWaitsEndsWithTwo) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.m_csMode = u"AUTO10";
    dialog.start = [](BannerDialog& d) {
        d.control->readyState = ReadyState::Loading;  // the navigate worker keeps trying
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 0);
    };
    LRESULT answer = 0;
    bool clicked = false;
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (clicked || !m.sent || m.msg != ui::WM_OWN_DEFAULTBANNER) return;
        clicked = true;
        ASSERT_TRUE(d.m_NavigateWorker.IsRunning());
        // The close stops the control before it waits for the worker.
        d.control->onStop = [&d, &answer, this] {
            ASSERT_EQ(platform::spooler::RemovePrinter(printer_.printerName), 0u);
            answer = SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_CLOSEWINDOW, 0, 0);
        };
        PostMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ui::IDC_CLOSE, BN_CLICKED), 0);
    };
    EXPECT_EQ(Run(dialog), 2);
    ASSERT_TRUE(clicked);
    EXPECT_NE(answer, 0);
    EXPECT_FALSE(dialog.m_NavigateWorker.IsRunning());
}

TEST_F(BannerTest, ACloseWhilePrintingIsRefusedAndFinishedOncePrintingHasEnded) {
    Begin();
    ASSERT_TRUE(platform::SetMachineSetting("print_target", "pdf:printed.pdf"));
    BannerDialog dialog(factory_);
    dialog.m_csMode = u"AUTO10";
    bool refused = false;
    dialog.start = [&](BannerDialog& d) {
        HWND w = d.GetSafeHwnd();
        // The print worker asks this thread for the window's title, so it runs on until the
        // thread serves it again.
        SendMessageW(w, ui::WM_OWN_PRINTWINDOW, 0, 0);
        ASSERT_TRUE(d.m_PrintWorker.IsRunning());
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(ui::IDC_CLOSE, BN_CLICKED), 0);
        refused = IsWindow(w) && !IsWindowVisible(w) && d.m_nDeferredCloseResult == ui::IDC_CLOSE;
        EXPECT_EQ(d.m_bKeepHidden, 1);
        EXPECT_EQ(d.m_bClosedByRequest, 0);
    };
    EXPECT_EQ(Run(dialog), ui::IDC_CLOSE);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(dialog.m_PrintWorker.IsRunning());
    EXPECT_TRUE(std::filesystem::exists(sandbox_.root() / "printed.pdf"));
}

TEST_F(BannerTest, TheFirstShowingCentresTheWindowAndTheSecondOnlyBringsItToTheFront) {
    Begin();
    BannerDialog dialog(factory_);
    RECT first{}, second{};
    bool visible = false;
    dialog.start = [&](BannerDialog& d) {
        HWND w = d.GetSafeHwnd();
        d.BrowserReady();
        SendMessageW(w, ui::WM_OWN_VIEWWINDOW, 0, 0);
        GetWindowRect(w, &first);
        MoveWindow(w, 10, 20, first.right - first.left, first.bottom - first.top, TRUE);
        SetForegroundWindow(nullptr);
        SendMessageW(w, ui::WM_OWN_VIEWWINDOW, 0, 0);
        GetWindowRect(w, &second);
        visible = IsWindowVisible(w) != 0;
        EXPECT_EQ(GetForegroundWindow(), w);
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    const int width = first.right - first.left, height = first.bottom - first.top;
    EXPECT_EQ(first.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(first.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    EXPECT_EQ(second.left, 10);
    EXPECT_EQ(second.top, 20);
    EXPECT_EQ(second.right - second.left, width);
    EXPECT_TRUE(visible);
    EXPECT_EQ(dialog.m_bShownOnce, 1);
    EXPECT_EQ(TraceCount("enter CHTMLBrowseDialogDlg::OnViewWindowOwn."), 2);
    EXPECT_EQ(TraceCount("exit CHTMLBrowseDialogDlg::OnViewWindowOwn."), 2);
}

TEST_F(BannerTest, EveryPositionChangeHidesTheWindowWhileItIsKeptHiddenAndShowsItOtherwise) {
    Begin();
    BannerDialog dialog(factory_);
    bool hiddenAtStart = false, stillHidden = false, shown = false, stillShown = false, hiddenAgain = false;
    dialog.start = [&](BannerDialog& d) {
        HWND w = d.GetSafeHwnd();
        d.BrowserReady();
        hiddenAtStart = !IsWindowVisible(w);  // the modal run's own showing was turned into a hide
        ShowWindow(w, SW_SHOW);
        SetWindowPos(w, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        stillHidden = !IsWindowVisible(w);
        SendMessageW(w, ui::WM_OWN_VIEWWINDOW, 0, 0);
        shown = IsWindowVisible(w) != 0;
        ShowWindow(w, SW_HIDE);
        stillShown = IsWindowVisible(w) != 0;
        d.m_bKeepHidden = 1;
        MoveWindow(w, 50, 60, 300, 200, TRUE);
        hiddenAgain = !IsWindowVisible(w);
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(stillHidden);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(stillShown);
    EXPECT_TRUE(hiddenAgain);
}

TEST_F(BannerTest, TheDialogPaintsWhiteAndIgnoresSystemCommand0x390) {
    Begin();
    BannerDialog dialog(factory_);
    LRESULT brush = 0;
    COLORREF text = 1, back = 0;
    bool stillThere = false;
    dialog.start = [&](BannerDialog& d) {
        HWND w = d.GetSafeHwnd();
        HDC dc = GetDC(w);
        brush = SendMessageW(w, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w));
        text = GetTextColor(dc);
        back = GetBkColor(dc);
        ReleaseDC(w, dc);
        // 0x390 in the identifier's upper bits is ignored; the dialog stays up.
        SendMessageW(w, WM_SYSCOMMAND, 0x0393, 0);
        stillThere = IsWindow(w) != 0;
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(text, RGB(0, 0, 0));
    EXPECT_EQ(back, RGB(255, 255, 255));
    EXPECT_TRUE(stillThere);
}

}  // namespace
}  // namespace inkpopup::testing
