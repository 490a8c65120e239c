// Single-instance control and the close protocol, within one process and across processes
// (helper popups in processes of their own).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "entry/context/app.h"
#include "entry/context/multi_exec.h"
#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/kernel/process.h"
#include "platform/kernel/named_mutex.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "tests/entry_context/popup_helper_protocol.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace kernel = platform::kernel;
using entry::CMultiExec;
using entry::CMultiExecWPB;
using namespace inkpopup::win;

// A guard against a helper that never answers: the wait gives up and the test fails.
constexpr UINT kGiveUpMs = 20000;

// --- within one process ---------------------------------------------------------------

class ContextInstanceTest : public SandboxTest {};

TEST_F(ContextInstanceTest, ALaterPopupOfTheSameProcessAndModeGroupIsRefused) {
    {
        CMultiExec guard;
        EXPECT_EQ(guard.CheckAndLock(u"auto10", u"\\\\srv\\prn"), 1);
        EXPECT_EQ(guard.MarkerName(), u"K_R72MWQ___srv_prn");
        EXPECT_TRUE(kernel::NamedMutex::Exists(u"K_R72MWQ___srv_prn"));
        // No popup window is up any more, yet the mutex is still held: refused.
        EXPECT_EQ(guard.CheckAndLock(u"AUTO10", u"\\\\srv\\prn"), 0);
        EXPECT_EQ(guard.CheckAndLock(u"MENU", u"\\\\srv\\prn"), 0);
        // The invitation popup is a group of its own.
        EXPECT_EQ(guard.CheckAndLock(u"INVITE", u"\\\\srv\\prn"), 1);
        EXPECT_EQ(guard.MarkerName(), u"K_R72MWQ___srv_prn_INVITE");
        // Another printer is free.
        EXPECT_EQ(guard.CheckAndLock(u"AUTO10", u"Other"), 1);
    }
    // The guard is gone (module unload): the mutexes went with it.
    EXPECT_FALSE(kernel::NamedMutex::Exists(u"K_R72MWQ___srv_prn"));
    CMultiExec fresh;
    EXPECT_EQ(fresh.CheckAndLock(u"AUTO10", u"\\\\srv\\prn"), 1);
}

TEST_F(ContextInstanceTest, CloseOrNoModeWithoutARunningPopupMayOpen) {
    CMultiExec guard;
    EXPECT_EQ(guard.CheckAndLock(u"CLOSE", u"P"), 1);
    EXPECT_EQ(guard.CheckAndLock(nullptr, u"P"), 1);
    EXPECT_FALSE(kernel::NamedMutex::Exists(u"K_R72MWQ_P"));  // looking takes nothing
}

TEST_F(ContextInstanceTest, MarkerPropertyLivesFromAttachToDetach) {
    CMultiExec guard;
    ASSERT_EQ(guard.CheckAndLock(u"AUTO20", u"P"), 1);
    WNDCLASSW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"MarkerTestPopup";
    RegisterClassW(&wc);
    HWND popup = CreateWindowExW(0, u"MarkerTestPopup", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(popup, nullptr);
    guard.AttachWindow(popup);
    EXPECT_EQ(GetPropW(popup, u"K_R72MWQ_P"), popup);
    guard.DetachWindow();
    EXPECT_EQ(GetPropW(popup, u"K_R72MWQ_P"), nullptr);
    EXPECT_EQ(guard.MarkerName(), u"");
    DestroyWindow(popup);
    UnregisterClassW(u"MarkerTestPopup", nullptr);
}

TEST_F(ContextInstanceTest, ModeChangeHandlerTakesNewStagesAndAlwaysRaisesForMenu) {
    WNDCLASSW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ModeTestPopup";
    RegisterClassW(&wc);
    auto make = [] {
        return CreateWindowExW(0, u"ModeTestPopup", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    };
    HWND popup = make();
    HWND other = make();
    struct Case {
        const char16_t* current;
        LPARAM requested;
        const char16_t* currentAfter;
        bool raised;
    };
    const Case cases[] = {
        {u"AUTO10", 2, u"AUTO10", false},   // the same stage: nothing
        {u"AUTO10", 3, u"AUTO05", true},    // a later stage: taken, and raised
        {u"MENU", 10, u"MENU", true},       // MENU again: raised every time
        {u"AUTO10", -1, u"AUTO10", false},  // no mode
        {u"CLOSE", 2, u"CLOSE", false},     // the popup's own mode is none
        {u"AUTO20", 7, u"AUTO20", false},   // a value without a text
    };
    for (const Case& c : cases) {
        entry::TheApp().SetCurrentMode(c.current);
        SetForegroundWindow(other);
        EXPECT_EQ(entry::OnForegroundWindowOwn(popup, 0, c.requested), 0);
        EXPECT_EQ(entry::TheApp().CurrentMode(), c.currentAfter) << c.requested;
        EXPECT_EQ(GetForegroundWindow() == popup, c.raised) << text::ToUtf8(c.current) << " " << c.requested;
    }
    entry::TheApp().SetCurrentMode(u"");
    DestroyWindow(popup);
    DestroyWindow(other);
    UnregisterClassW(u"ModeTestPopup", nullptr);
}

TEST_F(ContextInstanceTest, CloseHandlerAgreesOnlyWhenThePrinterIsGone) {
    namespace sp = platform::spooler;
    sp::DriverInfo3 d;
    d.name = u"VORNAK Test Driver";
    d.driverPath = u"/opt/vornak/test.so";
    sp::AddDriver(d);
    sp::PrinterInfo2 p;
    p.printerName = u"Here";
    p.driverName = d.name;
    p.portName = u"USB001";
    ASSERT_EQ(sp::AddPrinter(p), 0u);
    WNDCLASSW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"CloseTestPopup";
    RegisterClassW(&wc);
    HWND popup = CreateWindowExW(0, u"CloseTestPopup", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    struct Case {
        const char16_t* printer;
        WPARAM wp;
        bool agrees;
    };
    for (Case c : {Case{u"Here", 0, false}, Case{u"Gone", 0, true}, Case{u"Here", 1, true}, Case{u"", 0, true}}) {
        entry::TheApp().BeginPopupContext(nullptr, nullptr, c.printer, nullptr);
        int closed = 0;
        LRESULT answer = entry::OnCloseWindowOwn(popup, c.wp, 0, closed);
        entry::TheApp().EndPopupContext();
        EXPECT_EQ(answer, c.agrees ? static_cast<LRESULT>(kernel::CurrentProcessId()) : 0) << text::ToUtf8(c.printer);
        EXPECT_EQ(closed, c.agrees ? 1 : 0);
        // An agreeing popup posted itself WM_CLOSE.
        MSG msg;
        EXPECT_EQ(PeekMessageW(&msg, popup, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0, c.agrees);
    }
    DestroyWindow(popup);
    UnregisterClassW(u"CloseTestPopup", nullptr);
}

TEST_F(ContextInstanceTest, TraceLinesOfTheGuardAndTheHandlers) {
    namespace reg = platform::registry;
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(key.WriteDword(u"log", 1), reg::ERROR_SUCCESS);
    const std::filesystem::path file = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "K_R72QP.log";
    std::filesystem::create_directories(file.parent_path());
    ResetDbgLog();
    ASSERT_TRUE(DbgLog().IsOn());

    WNDCLASSW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TraceTestPopup";
    RegisterClassW(&wc);
    HWND popup = CreateWindowExW(0, u"TraceTestPopup", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    {
        CMultiExec guard;
        guard.CheckAndLock(u"invite", u"\\\\srv\\prn");
    }
    entry::TheApp().SetCurrentMode(u"AUTO10");
    entry::OnForegroundWindowOwn(popup, 0, 3);
    int closed = 0;
    entry::OnCloseWindowOwn(popup, 1, 0, closed);
    entry::TheApp().SetCurrentMode(u"");
    DestroyWindow(popup);
    UnregisterClassW(u"TraceTestPopup", nullptr);

    const std::string trace = ReadFile(file);
    std::filesystem::remove(file);
    ASSERT_EQ(key.WriteDword(u"log", 0), reg::ERROR_SUCCESS);
    ResetDbgLog();
    for (const char* expected :
         {": PropertyName = \"K_R72MWQ___srv_prn_INVITE\" [REQ=INVITE].\r\n",
          ": enter CHTMLBrowseDialogDlg::OnForegroundWindowOwn.\r\n", ": nNewModeValue (3) vs nOldModeValue (2).\r\n",
          ": csNewMode = AUTO05.\r\n", ": enter CHTMLBrowseDialogDlg::OnCloseWindowOwn.\r\n", ": bClosing = 1.\r\n"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << " in " << trace;
}

// --- across processes -------------------------------------------------------------------

class Listener {
public:
    Listener() {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"InstanceTestListener";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, u"InstanceTestListener", u"listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    }
    ~Listener() {
        DestroyWindow(window_);
        UnregisterClassW(u"InstanceTestListener", nullptr);
    }
    HWND window() const { return window_; }

    // Serves this thread's messages until `message` arrives; nullopt when it does not
    // come within the give-up time.
    std::optional<MSG> WaitFor(UINT message) {
        UINT_PTR timer = SetTimer(window_, 1, kGiveUpMs, nullptr);
        MSG msg;
        std::optional<MSG> result;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == message) {
                result = msg;
                break;
            }
            if (msg.message == WM_TIMER && msg.hwnd == window_) break;
            DispatchMessageW(&msg);
        }
        KillTimer(window_, timer);
        return result;
    }

private:
    HWND window_ = nullptr;
};

class Helper {
public:
    // With a start-up time, the helper waits that long between its guard check and its window.
    Helper(const std::string& mode, const std::string& printer, HWND listener, int startUpMs = 0) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(listener)));
        const auto program = BuildRoot() / "tests" / "entry_context" / "entry_context_popup_helper";
        std::vector<std::u16string> args{text::FromUtf8(program.string()), text::FromUtf8(mode),
                                         text::FromUtf8(printer), text::FromUtf8(handle)};
        if (startUpMs > 0) args.push_back(text::FromUtf8(std::to_string(startUpMs)));
        process_ = kernel::Process::Start(args);
    }
    ~Helper() {
        if (!process_ || !process_->IsRunning()) return;
        if (popup_) PostMessageW(popup_, WM_CLOSE, 0, 0);
        // A helper that never came up, or does not close, must not outlive the test.
        if (!popup_ || process_->Wait(kGiveUpMs) != kernel::WAIT_OBJECT_0) {
            ::kill(static_cast<pid_t>(process_->id()), SIGKILL);
            process_->Wait(kGiveUpMs);
        }
    }
    // Waits until the helper's popup is up (start the next helper only after this).
    bool Ready(Listener& listener) {
        auto msg = listener.WaitFor(kHelperReady);
        if (!msg) return false;
        popup_ = reinterpret_cast<HWND>(msg->wParam);
        return true;
    }
    // The mode value it reports after a new-mode request reached it.
    std::optional<LPARAM> ModeAfterRequest(Listener& listener) {
        auto msg = listener.WaitFor(kHelperModeRequest);
        if (!msg) return std::nullopt;
        raised_ = msg->wParam == 1;
        return msg->lParam;
    }
    // Whether that request brought the popup to the front.
    bool Raised() const { return raised_; }
    // The helper's current mode value, asked after everything sent to it before.
    std::optional<LPARAM> Mode(Listener& listener) {
        PostMessageW(popup_, kHelperQuery, 0, 0);
        auto msg = listener.WaitFor(kHelperMode);
        if (!msg) return std::nullopt;
        return msg->lParam;
    }
    bool Running() const { return process_ && process_->IsRunning(); }
    std::optional<DWORD> WaitForExit() {
        if (!process_ || process_->Wait(kGiveUpMs) != kernel::WAIT_OBJECT_0) return std::nullopt;
        return process_->ExitCode();
    }
    HWND popup() const { return popup_; }

private:
    std::unique_ptr<kernel::Process> process_;
    HWND popup_ = nullptr;
    bool raised_ = false;
};

class ContextCrossProcessTest : public SandboxTest {
protected:
    void AddPrinter(const std::u16string& name) {
        namespace sp = platform::spooler;
        sp::DriverInfo3 d;
        d.name = u"VORNAK Test Driver";
        d.driverPath = u"/opt/vornak/test.so";
        sp::AddDriver(d);
        sp::PrinterInfo2 p;
        p.printerName = name;
        p.driverName = d.name;
        p.portName = u"USB001";
        ASSERT_EQ(sp::AddPrinter(p), 0u);
    }
    Listener listener_;
};

TEST_F(ContextCrossProcessTest, ASecondRequestIsRefusedAndTellsTheRunningPopupTheNewMode) {
    Helper first("AUTO10", "PX", listener_.window());
    ASSERT_TRUE(first.Ready(listener_));
    {
        // The same mode from another process: refused, and the popup keeps its mode.
        Helper second("AUTO10", "PX", listener_.window());
        EXPECT_EQ(second.WaitForExit(), 2u);
        EXPECT_EQ(first.ModeAfterRequest(listener_), 2);
        EXPECT_FALSE(first.Raised());
        CMultiExec guard;
        EXPECT_EQ(guard.CheckAndLock(u"AUTO10", u"PX"), 0);
        EXPECT_EQ(first.ModeAfterRequest(listener_), 2);
        EXPECT_FALSE(first.Raised());

        // A later stage: refused too, but the running popup takes the new mode and comes
        // to the front.
        EXPECT_EQ(guard.CheckAndLock(u"AUTO05", u"PX"), 0);
        EXPECT_EQ(first.ModeAfterRequest(listener_), 3);
        EXPECT_TRUE(first.Raised());
        EXPECT_EQ(first.Mode(listener_), 3);

        // CLOSE asks it to close.
        EXPECT_EQ(guard.CheckAndLock(u"CLOSE", u"PX"), 0);
        EXPECT_EQ(first.WaitForExit(), 0u);
        // The refused requests keep their handles: while this guard lives, the printer's
        // mode group stays taken in this process.
        EXPECT_EQ(guard.CheckAndLock(u"AUTO10", u"PX"), 0);
    }
    // With the popup's process and the guard gone, the mutex is gone too.
    CMultiExec fresh;
    EXPECT_EQ(fresh.CheckAndLock(u"CLOSE", u"PX"), 1);
}

TEST_F(ContextCrossProcessTest, EveryMenuRequestBringsAMenuPopupToTheFront) {
    Helper menu("MENU", "PM", listener_.window());
    ASSERT_TRUE(menu.Ready(listener_));
    CMultiExec guard;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(guard.CheckAndLock(u"menu", u"PM"), 0);
        EXPECT_EQ(menu.ModeAfterRequest(listener_), 10) << round;
        EXPECT_TRUE(menu.Raised()) << round;
    }
}

TEST_F(ContextCrossProcessTest, ClosingOnePrinterClosesOnlyAPopupWhosePrinterIsGone) {
    AddPrinter(u"Still here");
    Helper present("AUTO20", "Still here", listener_.window());
    ASSERT_TRUE(present.Ready(listener_));
    Helper gone("AUTO20", "Gone", listener_.window());
    ASSERT_TRUE(gone.Ready(listener_));

    entry::CloseInkPopupOfPrinter(u"Still here");  // answers 0: returns at once
    EXPECT_TRUE(present.Mode(listener_).has_value());
    EXPECT_TRUE(present.Running());

    entry::CloseInkPopupOfPrinter(u"GONE");  // marker names compare without regard to case
    EXPECT_FALSE(gone.Running());  // it returned once that process had ended
    EXPECT_TRUE(present.Running());
}

TEST_F(ContextCrossProcessTest, ClosingEveryPopupAddressesInkPopupsOnly) {
    Helper ink("MENU", "A", listener_.window());
    ASSERT_TRUE(ink.Ready(listener_));
    Helper invitation("INVITE", "A", listener_.window());
    ASSERT_TRUE(invitation.Ready(listener_));
    Helper wastePad("WASTEPAD", "A", listener_.window());
    ASSERT_TRUE(wastePad.Ready(listener_));

    // A second waste-pad popup for the printer is refused.
    CMultiExecWPB wastePadGuard;
    EXPECT_EQ(wastePadGuard.CheckAndLock(u"A"), 0);

    entry::CloseEveryInkPopup();
    EXPECT_FALSE(ink.Running());
    EXPECT_FALSE(invitation.Running());
    EXPECT_TRUE(wastePad.Mode(listener_).has_value());
    EXPECT_TRUE(wastePad.Running());
}

// Waits (bounded) until a popup for the marker has passed its guard check in some process.
bool Announced(const std::u16string& marker) {
    WindowStationWatch watch;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto seen = [&] { return IsWindowPropertyAnnounced([&](std::u16string_view name) { return name == marker; }); };
    while (!seen() && std::chrono::steady_clock::now() < limit) watch.Wait(500);
    return seen();
}

enum class CloseCall { OnePrinter, Every, CloseMode };

// A close that arrives while the popup is still starting up (it has passed its guard check
// but has no window yet) waits for the window and then asks it, instead of being lost.
TEST_F(ContextCrossProcessTest, ACloseWhileThePopupStartsUpReachesItOnceItsWindowIsThere) {
    for (const CloseCall call : {CloseCall::OnePrinter, CloseCall::Every, CloseCall::CloseMode}) {
        SCOPED_TRACE(static_cast<int>(call));
        // A printer name of its own for each case, so the announcement awaited is this
        // helper's and never what the previous one left.
        const std::string printer = "Gone" + std::to_string(static_cast<int>(call));
        const std::u16string name = text::FromUtf8(printer);
        Helper starting("AUTO10", printer, listener_.window(), 1500);
        ASSERT_TRUE(Announced(u"K_R72MWQ_" + name));
        switch (call) {
            case CloseCall::OnePrinter:
                entry::CloseInkPopupOfPrinter(name);
                EXPECT_EQ(starting.WaitForExit(), 0u);
                break;
            case CloseCall::Every:
                entry::CloseEveryInkPopup();
                EXPECT_EQ(starting.WaitForExit(), 0u);
                break;
            case CloseCall::CloseMode: {
                CMultiExec caller;
                EXPECT_EQ(caller.CheckAndLock(u"CLOSE", name), 0);
                EXPECT_EQ(starting.WaitForExit(), 0u);
                break;
            }
        }
    }
}

// The popup of a printer that is still there is asked too, once up, and stays.
TEST_F(ContextCrossProcessTest, AStartingPopupWhosePrinterIsThereIsAskedAndStays) {
    AddPrinter(u"Still here");
    Helper starting("AUTO10", "Still here", listener_.window(), 500);
    ASSERT_TRUE(Announced(u"K_R72MWQ_Still here"));
    entry::CloseInkPopupOfPrinter(u"Still here");
    ASSERT_TRUE(starting.Ready(listener_)) << "the close waited for its window";
    EXPECT_TRUE(starting.Mode(listener_).has_value());
    EXPECT_TRUE(starting.Running());
    EXPECT_FALSE(IsWindowPropertyAnnounced([](std::u16string_view) { return true; }));
}

}  // namespace
}  // namespace inkpopup::testing
