// The ink popup's dialog step as the export calls it, and the dialog's end of life: no
// worker may outlive it.
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "entry/context/app.h"
#include "entry/operations.h"
#include "platform/ui/ui.h"
#include "tests/inkdialog_setup/dialog_fixture.h"

namespace inkpopup::testing {
namespace {

using entry::TheApp;
using namespace inkpopup::win;
using namespace inkpopup::inkdialog;

class InkReminderOperationTest : public InkDialogTest {};

// A top-level window of the test's thread that ends the dialog it owns when told to, and
// notes what it saw of it.
class OwnerWindow {
public:
    static constexpr UINT kEndOwned = WM_APP + 0x310;
    static constexpr INT_PTR kEndedByOwner = 77;

    OwnerWindow() {
        WNDCLASSEXW wc{};
        wc.lpfnWndProc = &OwnerWindow::Proc;
        wc.lpszClassName = u"InkDialogTestOwner";
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, u"InkDialogTestOwner", u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                nullptr, nullptr, nullptr, this);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~OwnerWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }

    HWND owned = nullptr;
    std::u16string ownedTitle;
    bool ownedWasMarked = false;

private:
    static BOOL FindOwned(HWND window, LPARAM self) {
        auto* me = reinterpret_cast<OwnerWindow*>(self);
        if (GetWindow(window, GW_OWNER) != me->hwnd_) return TRUE;
        me->owned = window;
        return FALSE;
    }
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* me = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (me && msg == kEndOwned) {
            EnumWindows(&OwnerWindow::FindOwned, reinterpret_cast<LPARAM>(me));
            if (me->owned) {
                me->ownedTitle = GetWindowTextString(me->owned);
                me->ownedWasMarked = TheApp().InkGuard().IsMarked();
                EndDialog(me->owned, kEndedByOwner);
            }
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    HWND hwnd_ = nullptr;
};

// The dialog runs with the calling thread's active window as its parent, and the run's
// result is the operation's.
TEST_F(InkReminderOperationTest, RunsModallyOwnedByTheActiveWindow) {
    Begin();
    ASSERT_EQ(TheApp().InkGuard().CheckAndLock(u"AUTO20", printer_.printerName), 1);
    OwnerWindow owner;
    SetActiveWindow(owner.hwnd());
    ASSERT_EQ(GetActiveWindow(), owner.hwnd());
    // Handled by the dialog's modal loop, before anything initialisation posted.
    PostMessageW(owner.hwnd(), OwnerWindow::kEndOwned, 0, 0);
    Request request(u"AUTO20", 10);
    request.AddSixNormal();
    EXPECT_EQ(entry::RunInkReminderDialog(request.Get(), 0, 0), OwnerWindow::kEndedByOwner);
    ASSERT_NE(owner.owned, nullptr);
    EXPECT_TRUE(owner.ownedWasMarked);
    EXPECT_EQ(owner.ownedTitle, u"Vornak PX-100 : Low Ink Reminder");
    EXPECT_FALSE(IsWindow(owner.owned));
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    // Ended without its close path, the popup still leaves no marker behind.
    EXPECT_FALSE(TheApp().InkGuard().IsMarked());
}

// Every way the operation fails before or while the dialog starts.
TEST_F(InkReminderOperationTest, Failures) {
    Begin();
    struct Case {
        const char* what;
        std::function<const PopupRequest*(Request&)> make;
        bool failBrowser;
        int32_t result;
    };
    const Case cases[] = {
        {"no request", [](Request&) -> const PopupRequest* { return nullptr; }, false, -1},
        {"unlisted view mode",
         [](Request& r) {
             auto* p = const_cast<PopupRequest*>(r.Get());
             p->nViewMode = 15;
             return p;
         },
         false, -1},
        {"colour code 0",
         [](Request& r) {
             r.Record(0).nNotyfyColor = 0;
             return r.Get();
         },
         false, -1},
        {"fewer cartridges than slots",
         [](Request& r) {
             auto* p = const_cast<PopupRequest*>(r.Get());
             p->nColorMax = 5;
             return p;
         },
         false, -1},
        {"no browser control", [](Request& r) { return r.Get(); }, true, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        factory_.FailCreation(c.failBrowser);
        Request request(u"AUTO20", 10);
        request.AddSixNormal();
        EXPECT_EQ(entry::RunInkReminderDialog(c.make(request), 1, 0), c.result);
    }
    EXPECT_EQ(factory_.created(), 0);
}

// A window of the test's thread that a worker sends to: the answer comes only while the
// test's thread serves sent messages.
class PingWindow {
public:
    static constexpr UINT kPing = WM_APP + 0x320;
    PingWindow() {
        WNDCLASSEXW wc{};
        wc.lpfnWndProc = &PingWindow::Proc;
        wc.lpszClassName = u"InkDialogTestPing";
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, u"InkDialogTestPing", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    }
    ~PingWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == kPing) return 1;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    HWND hwnd_ = nullptr;
};

// The dialog's destructor tells its workers to stop and waits for them, answering what
// they send meanwhile: a worker still running when the dialog goes finishes its work on a
// dialog that is still there (the address sanitizer reports it otherwise).
TEST_F(InkReminderOperationTest, DestructionWaitsForTheWorkers) {
    PingWindow ping;
    auto dialog = std::make_unique<CHTMLBrowseDialogDlg>();
    CHTMLBrowseDialogDlg* self = dialog.get();
    std::atomic<int> answers{0};
    std::atomic<int> sawHidden{-1};
    std::atomic<int> retries{0};
    dialog->m_bKeepHidden = 0;
    dialog->m_nRetry = 7;
    auto body = [&, self, target = ping.hwnd()] {
        answers += static_cast<int>(SendMessageW(target, PingWindow::kPing, 0, 0));
        sawHidden = self->m_bKeepHidden.load();
        retries += self->m_nRetry;  // the dialog's members are still there (read only: three workers)
    };
    ASSERT_TRUE(dialog->m_NavigateWorker.Start(body));
    ASSERT_TRUE(dialog->m_CashWorker.Start(body));
    ASSERT_TRUE(dialog->m_ERegistWorker.Start(body));
    dialog.reset();
    EXPECT_EQ(answers, 3);
    EXPECT_EQ(sawHidden, 1);
    EXPECT_EQ(retries, 21);
}

}  // namespace
}  // namespace inkpopup::testing
