/*
 * Checks the window system within one process: handles, classes, creation and destruction, window
 * data, properties, geometry, activation, focus, 8-bit text and monitors. The fixture registers a
 * "Recording" class whose procedure logs creation and destruction messages, and Make creates
 * windows of it and notes those without a parent for clean-up. Tests that need other behaviour
 * register a class of their own and remove it at their end. The procedures talk to the tests
 * through globals, so a test must set or clear these before it relies on them.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

namespace inkpopup::win {
namespace {

using inkpopup::testing::SandboxTest;

// Window and message in the order of arrival, so a test can compare whole sequences. SetUp empties
// it for each test.
std::vector<std::pair<HWND, UINT>> gLog;

// Logs just the four messages that frame a window's life. The answer 41 is a fixed number that the
// subclassing test can build on.
LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE || msg == WM_CREATE || msg == WM_DESTROY || msg == WM_NCDESTROY) gLog.emplace_back(h, msg);
    if (msg == WM_USER + 1) return 41;
    return DefWindowProcW(h, msg, wp, lp);
}

// Answering -1 to WM_CREATE tells the system to give up the creation.
LRESULT FailingCreateProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CREATE) return -1;
    return DefWindowProcW(h, msg, wp, lp);
}

// Makes an instance handle from a plain number. The tests use it to tell registrations apart, not
// to reach a loaded module.
HINSTANCE Instance(uintptr_t n) { return reinterpret_cast<HINSTANCE>(n); }

class WindowTest : public SandboxTest {
protected:
    void SetUp() override {
        gLog.clear();
        WNDCLASSEXW wc;
        wc.lpfnWndProc = RecordingProc;
        // Room for two values of eight bytes, at offsets 0 and 8.
        wc.cbWndExtra = 16;
        wc.hInstance = Instance(0x1000);
        wc.lpszClassName = u"Recording";
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    // Windows go first, because a class cannot be unregistered while one of its windows lives. A
    // test that destroys its windows itself clears made_.
    void TearDown() override {
        for (HWND h : made_) DestroyWindow(h);
        UnregisterClassW(u"Recording", Instance(0x1000));
    }
    // Turns the edges into a size: the default rectangle gives a window of 200 by 100 at 10, 20.
    // For a child, the menu argument carries the control id. Windows with a parent are not noted,
    // since they are destroyed along with it.
    HWND Make(DWORD style, HWND parent = nullptr, int id = 0, RECT r = RECT{10, 20, 210, 120}) {
        HWND h = CreateWindowExW(0, u"Recording", u"title", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), Instance(0x1000), nullptr);
        if (h && !parent) made_.push_back(h);
        return h;
    }
    std::vector<HWND> made_;
};

TEST_F(WindowTest, HandlesNameTheOwningProcess) {
    HWND h = Make(WS_OVERLAPPED);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WindowHandleProcess(h), static_cast<uint32_t>(getpid()));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(h, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
    // The same serial under the next process id is a different handle, so it must not pass for
    // this window.
    HWND other = MakeWindowHandle(static_cast<uint32_t>(getpid()) + 1, WindowHandleSerial(h));
    EXPECT_FALSE(IsWindow(other));
}

TEST_F(WindowTest, CreationAndDestructionOrder) {
    HWND parent = Make(WS_OVERLAPPED);
    HWND child = Make(WS_CHILD | WS_VISIBLE, parent, 5);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetDlgItem(parent, 5), child);
    EXPECT_EQ(GetDlgCtrlID(child), 5);
    // Drops the creation messages, so that only the destruction is compared.
    gLog.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    made_.clear();
    // The parent hears WM_DESTROY first, while its child still exists, and WM_NCDESTROY last,
    // after the child is gone.
    std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(gLog, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, CreateAnsweringMinusOneFailsTheCreation) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = FailingCreateProc;
    wc.lpszClassName = u"Failing";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    EXPECT_EQ(CreateWindowExW(0, u"Failing", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Succeeds only if the failed creation left no window of the class behind.
    EXPECT_TRUE(UnregisterClassW(u"Failing", nullptr));
}

TEST_F(WindowTest, ClassesArePerInstanceAndStayWhileWindowsLive) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = Instance(0x1000);
    wc.lpszClassName = u"recording";  // names compare case-insensitively
    // Refused, because "Recording" is already registered for this instance; the same name under
    // another instance is accepted below.
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    wc.hInstance = Instance(0x2000);
    EXPECT_NE(RegisterClassExW(&wc), 0);
    EXPECT_TRUE(UnregisterClassW(u"RECORDING", Instance(0x2000)));
    HWND h = Make(WS_OVERLAPPED);
    // The live window holds its class. Once it is destroyed, the same call succeeds and no further
    // window of the class can be made.
    EXPECT_FALSE(UnregisterClassW(u"Recording", Instance(0x1000)));
    DestroyWindow(h);
    made_.clear();
    EXPECT_TRUE(UnregisterClassW(u"Recording", Instance(0x1000)));
    EXPECT_EQ(Make(WS_OVERLAPPED), nullptr);
}

TEST_F(WindowTest, WindowDataAndExtraBytes) {
    HWND h = Make(WS_OVERLAPPED);
    // The setter returns the value it replaced, which is 0 in a new window.
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 77);
    // Fills bytes 8 to 15, the last full slot. The number needs more than 32 bits, so a shortened
    // store would show.
    EXPECT_EQ(SetWindowLongPtrW(h, 8, 0x123456789), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, 8), 0x123456789);
    // The four-byte form; reading back -5 shows that the sign is kept.
    EXPECT_EQ(SetWindowLongW(h, 0, -5), 0);
    EXPECT_EQ(GetWindowLongW(h, 0), -5);
    // Past the 16 extra bytes: nothing is written.
    EXPECT_EQ(SetWindowLongPtrW(h, 12, 1), 0);
    // Eight bytes at offset 12 would end at 20, past the 16 available, so the read answers 0 as
    // well.
    EXPECT_EQ(GetWindowLongPtrW(h, 12), 0);
    LONG style = GetWindowLongW(h, GWL_STYLE);
    // The enabled state comes from the style bit, so writing the style is enough to disable the
    // window.
    SetWindowLongW(h, GWL_STYLE, style | WS_DISABLED);
    EXPECT_FALSE(IsWindowEnabled(h));
    SetWindowLongW(h, GWL_EXSTYLE, WS_EX_RTLREADING);
    EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE), static_cast<LONG>(WS_EX_RTLREADING));
}

// The procedure that Subclass passes every message on to. It is filled from the return value of
// the call that installs Subclass, so no message may reach Subclass with a null value here that it
// could not forward.
WNDPROC gPrevious = nullptr;
LRESULT Subclass(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 1) return 1 + CallWindowProcW(gPrevious, h, msg, wp, lp);
    return CallWindowProcW(gPrevious, h, msg, wp, lp);
}

TEST_F(WindowTest, SubclassingCallsThePreviousProcedure) {
    HWND h = Make(WS_OVERLAPPED);
    gPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    EXPECT_EQ(gPrevious, RecordingProc);
    // The recording procedure answers 41 and the subclass adds one.
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 42);
}

// The name is copied into a string of its own, so the list stays valid after the enumeration.
// Returning TRUE asks for the next property.
BOOL CollectProps(HWND, LPWSTR name, HANDLE data, ULONG_PTR param) {
    auto* out = reinterpret_cast<std::vector<std::pair<std::u16string, HANDLE>>*>(param);
    out->emplace_back(name, data);
    return TRUE;
}

TEST_F(WindowTest, Properties) {
    HWND h = Make(WS_OVERLAPPED);
    // With no properties the answer is -1 and the callback is not run, so the zero parameter is
    // never used as a list.
    EXPECT_EQ(EnumPropsExW(h, CollectProps, 0), -1);
    ASSERT_TRUE(SetPropW(h, u"First", reinterpret_cast<HANDLE>(1)));
    ASSERT_TRUE(SetPropW(h, u"Second", reinterpret_cast<HANDLE>(2)));
    // Property names compare without regard to case, as the removal below shows too.
    EXPECT_EQ(GetPropW(h, u"FIRST"), reinterpret_cast<HANDLE>(1));
    std::vector<std::pair<std::u16string, HANDLE>> seen;
    EnumPropsExW(h, CollectProps, reinterpret_cast<LPARAM>(&seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, u"Second");  // newest first
    EXPECT_EQ(RemovePropW(h, u"first"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(GetPropW(h, u"First"), nullptr);
}

TEST_F(WindowTest, FrameAndClientGeometry) {
    HWND h = Make(WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr, 0, RECT{100, 50, 400, 250});
    ASSERT_NE(h, nullptr);
    // The frame style is set after creation, and the sizes expected below count on it.
    SetWindowLongW(h, GWL_EXSTYLE, WS_EX_DLGMODALFRAME);
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    int frame = GetSystemMetrics(SM_CXDLGFRAME);
    // The frame is taken off on both sides, the caption once. With a frame of 3 and a caption of
    // 23, the 300 by 200 window has a client area of 294 by 171.
    EXPECT_EQ(cr.right, 300 - 2 * frame);
    EXPECT_EQ(cr.bottom, 200 - 2 * frame - GetSystemMetrics(SM_CYCAPTION));
    POINT p{0, 0};
    ClientToScreen(h, &p);
    // The client origin lies one frame in from the left, and one frame plus the caption down from
    // the top.
    EXPECT_EQ(p.x, 100 + frame);
    EXPECT_EQ(p.y, 50 + frame + GetSystemMetrics(SM_CYCAPTION));
    HWND child = Make(WS_CHILD | WS_VISIBLE, h, 1, RECT{10, 20, 60, 40});
    POINT q{0, 0};
    // The child has no border, so its client origin is its own position in the parent.
    MapWindowPoints(child, h, &q, 1);
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 20);
    RECT adj{0, 0, cr.right, cr.bottom};
    // The way back: from the client size to the outer one. The origin moves to negative values, so
    // widths and heights are compared, not edges.
    AdjustWindowRectEx(&adj, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    EXPECT_EQ(adj.right - adj.left, 300);
    EXPECT_EQ(adj.bottom - adj.top, 200);
}

bool gKeepHidden = true;
// Changes the request before it is carried out: the structure behind lParam is the one the system
// goes on with. The show flag is removed as well as the hide flag set, so the two do not
// contradict each other.
LRESULT KeepHiddenProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
        if (gKeepHidden) {
            pos->flags &= ~SWP_SHOWWINDOW;
            pos->flags |= SWP_HIDEWINDOW;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(WindowTest, PositionChangingMayTurnAShowIntoAHide) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = KeepHiddenProc;
    wc.lpszClassName = u"KeepHidden";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND h = CreateWindowExW(0, u"KeepHidden", u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    gKeepHidden = true;
    ShowWindow(h, SW_SHOW);
    EXPECT_FALSE(IsWindowVisible(h));
    gKeepHidden = false;
    // The zero size is ignored because of SWP_NOSIZE; the width stays 50, which puts the right
    // edge at 5 + 50 = 55.
    SetWindowPos(h, nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    EXPECT_TRUE(IsWindowVisible(h));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right, 55);
    DestroyWindow(h);
    UnregisterClassW(u"KeepHidden", nullptr);
}

TEST_F(WindowTest, SystemMenuItemsCanBeRemoved) {
    HWND h = Make(WS_POPUP | WS_CAPTION | WS_SYSMENU);
    HMENU m = GetSystemMenu(h, FALSE);
    // The later check is relative to this count, so the test does not depend on how many items the
    // menu starts with.
    int before = GetMenuItemCount(m);
    EXPECT_TRUE(RemoveMenu(m, SC_SIZE, MF_BYCOMMAND));
    EXPECT_TRUE(DeleteMenu(m, SC_MAXIMIZE, MF_BYCOMMAND));
    // The item is already gone, so a second removal fails.
    EXPECT_FALSE(RemoveMenu(m, SC_SIZE, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(m), before - 2);
    // Asking again gives the window's same menu, with the changes, and not a fresh one.
    EXPECT_EQ(GetSystemMenu(h, FALSE), m);
    // Without its close item the window ignores the close command.
    EXPECT_TRUE(RemoveMenu(m, SC_CLOSE, MF_BYCOMMAND));
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(WindowTest, ActivationAndLastActivePopup) {
    HWND owner = Make(WS_OVERLAPPED | WS_VISIBLE);
    HWND popup = Make(WS_POPUP | WS_VISIBLE, owner);
    // Make notes only windows without a parent, so the owned popup is added by hand.
    made_.push_back(popup);
    EXPECT_EQ(GetParent(popup), owner);  // a popup's parent is its owner
    EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
    EXPECT_EQ(GetForegroundWindow(), popup);
    EXPECT_EQ(GetLastActivePopup(owner), popup);
    SetForegroundWindow(owner);
    EXPECT_EQ(GetActiveWindow(), owner);
    // Activating the owner itself makes it the last active window of its group.
    EXPECT_EQ(GetLastActivePopup(owner), owner);
    ShowWindow(popup, SW_HIDE);
    EXPECT_EQ(GetLastActivePopup(owner), owner);
}

TEST_F(WindowTest, TopmostWindowsStayAboveActivatedOnes) {
    HWND a = Make(WS_POPUP | WS_VISIBLE);
    HWND b = Make(WS_POPUP | WS_VISIBLE);
    // The zeros are ignored because of the no-move and no-size flags; just the place in the
    // stacking order changes.
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongW(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetForegroundWindow(b);
    EXPECT_EQ(GetActiveWindow(), b);
    // Activation goes to b, but it is stacked below the topmost window. Only after a loses that
    // rank can b reach the top.
    EXPECT_EQ(GetTopWindow(nullptr), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    BringWindowToTop(b);
    EXPECT_EQ(GetTopWindow(nullptr), b);
}

TEST_F(WindowTest, HidingTheActiveWindowTakesActivationAndFocusAway) {
    HWND top = Make(WS_OVERLAPPED | WS_VISIBLE);
    HWND child = Make(WS_CHILD | WS_VISIBLE, top, 3);
    SetFocus(child);
    // Focus is on the child, while activation belongs to its top-level window.
    ASSERT_EQ(GetActiveWindow(), top);
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowTest, FocusFollowsEnableState) {
    HWND top = Make(WS_OVERLAPPED | WS_VISIBLE);
    HWND child = Make(WS_CHILD | WS_VISIBLE, top, 3);
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    // The return value tells whether the window was disabled before: FALSE here, TRUE for the
    // second call.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(EnableWindow(child, TRUE));
}

LRESULT AnsiProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, msg, wp, lp); }

TEST_F(WindowTest, EightBitClassesConvertText) {
    WNDCLASSA wc;
    wc.lpfnWndProc = AnsiProc;
    wc.cbWndExtra = 40;
    wc.lpszClassName = "Narrow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // Created with 8-bit text, which must read back as wide text.
    HWND h = CreateWindowExA(0, "Narrow", "abc", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetWindowTextString(h), u"abc");
    SetWindowTextW(h, u"wide");
    char buf[16];
    // Wide text asked for in 8-bit form; the count of 4 leaves out the terminating zero.
    EXPECT_EQ(GetWindowTextA(h, buf, 16), 4);
    EXPECT_STREQ(buf, "wide");
    char16_t cls[16];
    GetClassNameW(h, cls, 16);
    EXPECT_EQ(std::u16string(cls), u"Narrow");
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClassA("Narrow", nullptr));
}

WNDPROC gStaticProc = nullptr;
std::string gSeenNarrow;
LRESULT NarrowSubclass(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The text pointer may be null. The string copies the text, so it can be checked after the
    // message is over.
    if (msg == WM_SETTEXT && lp) gSeenNarrow = reinterpret_cast<const char*>(lp);
    return CallWindowProcA(gStaticProc, h, msg, wp, lp);
}

TEST_F(WindowTest, EightBitSubclassOfAWideControlSeesNarrowText) {
    HWND top = Make(WS_OVERLAPPED);
    HWND label = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 50, 10, top, nullptr, nullptr, nullptr);
    // Installed through the 8-bit function, which marks the procedure as one that expects narrow
    // text. The wide text set below is converted for it, and CallWindowProcA brings it back to the
    // form the control's own procedure takes.
    gStaticProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NarrowSubclass)));
    SetWindowTextW(label, u"wide");
    EXPECT_EQ(gSeenNarrow, "wide");
    EXPECT_EQ(GetWindowTextString(label), u"wide");  // the wide control stored it as text
}

TEST_F(WindowTest, MonitorsAndMetrics) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
    EXPECT_EQ(GetSystemMetrics(SM_CYDLGFRAME), 3);
    // Entries are separated by semicolons, and each begins with the position of its monitor; the
    // second starts at x 1280. The metrics below must follow the new setting at once.
    ASSERT_TRUE(platform::SetMachineSetting("monitors", "0,0,1280,1024,0,0,1280,984;1280,0,2560,1024"));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    HMONITOR second = MonitorFromPoint(POINT{1500, 10}, MONITOR_DEFAULTTONULL);
    MONITORINFO mi;
    ASSERT_TRUE(GetMonitorInfoW(second, &mi));
    EXPECT_EQ(mi.rcMonitor.left, 1280);
    // The primary flag is not set for the second monitor.
    EXPECT_EQ(mi.dwFlags, 0u);
    // The point lies on neither monitor, and this flag asks for null instead of a nearby or
    // primary one.
    EXPECT_EQ(MonitorFromPoint(POINT{-50, -50}, MONITOR_DEFAULTTONULL), nullptr);
    HWND h = Make(WS_POPUP, nullptr, 0, RECT{1300, 10, 1400, 100});
    // The window spans x 1300 to 1400, on the second monitor. A wrong fallback to the primary
    // would give a left edge of 0.
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi));
    EXPECT_EQ(mi.rcMonitor.left, 1280);
}

}  // namespace
}  // namespace inkpopup::win
