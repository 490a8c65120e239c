/*
 * Exercises the message queue and the calls around it: posting, sending between threads, timers,
 * message filter hooks and the waits that keep answering sends while they block. Test windows
 * share one procedure, which notes what reaches it in file-level variables that the tests then
 * compare. Where a second thread takes part, it sends to or moves a window of the test thread, and
 * that call completes only once the test thread handles it. So the test thread has to wait through
 * a serving wait or pump; a plain blocking join there would leave both threads stuck.
 */
#include <atomic>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/thread.h"
#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

namespace inkpopup::win {
namespace {

using inkpopup::testing::SandboxTest;
using testing::PumpUntil;
using testing::Worker;

constexpr UINT kAsk = WM_USER + 10;       // answers the handling thread's id
constexpr UINT kRelay = WM_USER + 11;     // sends kAsk to the window in wParam and answers that
std::vector<UINT> gSeen;
// Atomic because the handler would write it from the worker if the position change were made on
// the wrong thread.
std::atomic<DWORD> gPositionThread{0};
// SetUp does not clear this one, so a test that reads it has to empty it first.
std::vector<LPARAM> gMoves;

LRESULT EchoProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kAsk: return static_cast<LRESULT>(GetCurrentThreadId());
        case WM_MOUSEMOVE:
            gMoves.push_back(lp);
            return 0;
        case WM_WINDOWPOSCHANGING:
            gPositionThread = GetCurrentThreadId();
            return 0;
        // The added 1 tells a relayed answer from a direct one: if the asked thread's id is 500,
        // kAsk answers 500 and kRelay 501.
        case kRelay: return SendMessageW(reinterpret_cast<HWND>(wp), kAsk, 0, 0) + 1;
        case WM_TIMER:
        case WM_USER + 1:
        case WM_USER + 2:
            gSeen.push_back(msg);
            return 0;
        default: return DefWindowProcW(h, msg, wp, lp);
    }
}

class MessageTest : public SandboxTest {
protected:
    void SetUp() override {
        gSeen.clear();
        WNDCLASSEXW wc;
        wc.lpfnWndProc = EchoProc;
        wc.lpszClassName = u"Echo";
        RegisterClassExW(&wc);
    }
    void TearDown() override { UnregisterClassW(u"Echo", nullptr); }
    // The window belongs to the thread that calls this, so a test that needs a window on another
    // thread calls it from inside that thread's function.
    static HWND Make() {
        return CreateWindowExW(0, u"Echo", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
};

TEST_F(MessageTest, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
    HWND h = Make();
    PostMessageW(h, WM_USER + 1, 0, 0);
    PostMessageW(h, WM_USER + 2, 0, 0);
    // The quit is delivered after the two messages already posted. GetMessageW then returns zero,
    // which ends the loop with the exit code 3 left in wParam.
    PostQuitMessage(3);
    MSG m;
    int dispatched = 0;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        DispatchMessageW(&m);
        ++dispatched;
    }
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(gSeen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    // The quit was used up by the loop, so the queue is empty again.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(h);
    EXPECT_FALSE(PostMessageW(h, WM_USER + 1, 0, 0));
}

TEST_F(MessageTest, WorkerSendIsHandledOnTheWindowThread) {
    HWND h = Make();
    std::atomic<LRESULT> answer{0};
    Worker w([&] { answer = SendMessageW(h, kAsk, 0, 0); });
    EXPECT_EQ(WaitForThreadServingMessages(w.done(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(answer.load(), static_cast<LRESULT>(GetCurrentThreadId()));
    DestroyWindow(h);
}

TEST_F(MessageTest, PositionChangesFromAWorkerAreMadeOnTheWindowThread) {
    HWND h = Make();
    Worker w([&] { MoveWindow(h, 30, 40, 50, 60, TRUE); });
    EXPECT_EQ(WaitForThreadServingMessages(w.done(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(gPositionThread.load(), GetCurrentThreadId());
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 30);
    // MoveWindow takes a width and a height, so the bottom edge is 40 + 60 = 100.
    EXPECT_EQ(r.bottom, 100);
    DestroyWindow(h);
}

TEST_F(MessageTest, PointerMovesNotYetReadAreCoalesced) {
    gMoves.clear();
    HWND h = CreateWindowExW(0, u"Echo", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // Injects (1,2), (2,4) and (3,6) before anything is read; only the last position may come out.
    for (int i = 1; i <= 3; ++i) InjectMouse(h, MouseAction::Move, POINT{i, 2 * i}, MouseButton::None);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    ASSERT_EQ(gMoves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(gMoves[0]), 3);
    EXPECT_EQ(GET_Y_LPARAM(gMoves[0]), 6);
    DestroyWindow(h);
}

TEST_F(MessageTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    HWND mine = Make();
    std::atomic<HWND> theirs{nullptr};
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> stop{false};
    // Raised once the other window exists; theirs must not be used before that.
    ThreadEndSignal ready;
    Worker w([&] {
        theirs = Make();
        ready.Raise();
        PumpUntil([&] { return stop.load(); });
        // A window can be destroyed only by the thread that created it, so the worker does it
        // after its pump ends.
        DestroyWindow(theirs);
    });
    ASSERT_EQ(WaitForThreadServingMessages(ready, INFINITE), WAIT_OBJECT_0);
    // The other thread's handler sends back to this thread while this one waits in its send.
    answer = SendMessageW(theirs, kRelay, reinterpret_cast<WPARAM>(mine), 0);
    // The worker handles kRelay by sending kAsk back here. This thread answers its own id from
    // within its waiting send, and the worker adds 1.
    EXPECT_EQ(answer.load(), static_cast<LRESULT>(GetCurrentThreadId()) + 1);
    // Set before the WM_NULL is posted, so that a pump woken by that message already finds its
    // condition true.
    stop = true;
    PostMessageW(theirs, WM_NULL, 0, 0);
    EXPECT_EQ(WaitForThreadServingMessages(w.done(), INFINITE), WAIT_OBJECT_0);
    DestroyWindow(mine);
}

TEST_F(MessageTest, SendToAThreadThatEndsAnswersZero) {
    std::atomic<HWND> theirs{nullptr};
    {
        // The Worker goes out of scope at the closing brace, and the checks below rely on its
        // thread having finished by then.
        Worker w([&] { theirs = Make(); });  // the thread ends and takes its window along
    }
    EXPECT_FALSE(IsWindow(theirs));
    // A handled kAsk answers a thread id, which is not zero, so zero means that no procedure ran.
    EXPECT_EQ(SendMessageW(theirs, kAsk, 0, 0), 0);
}

TEST_F(MessageTest, TimersRepeatUntilKilled) {
    HWND h = Make();
    ASSERT_EQ(SetTimer(h, 7, 15, nullptr), 7u);
    MSG m;
    int ticks = 0;
    // The count is tested first: after the third tick the loop must not enter GetMessageW again
    // and wait for a fourth.
    while (ticks < 3 && GetMessageW(&m, nullptr, 0, 0)) {
        if (m.message == WM_TIMER && m.hwnd == h && m.wParam == 7) ++ticks;
        DispatchMessageW(&m);
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(KillTimer(h, 7));
    EXPECT_FALSE(KillTimer(h, 7));
    // Killing the timer must also leave no tick waiting in the queue.
    EXPECT_FALSE(PeekMessageW(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));
    DestroyWindow(h);
}

int gCallbackTicks = 0;
void OnTick(HWND, UINT, UINT_PTR, DWORD) { ++gCallbackTicks; }

TEST_F(MessageTest, TimerCallbacksRunFromDispatch) {
    gCallbackTicks = 0;
    // Without a window the requested id is ignored; the returned one identifies the timer and is
    // needed to kill it.
    UINT_PTR id = SetTimer(nullptr, 0, 10, OnTick);
    ASSERT_NE(id, 0u);
    PumpUntil([] { return gCallbackTicks >= 2; });
    KillTimer(nullptr, id);
    EXPECT_GE(gCallbackTicks, 2);
}

TEST_F(MessageTest, WaitingForAWorkerServesItsSends) {
    HWND h = Make();
    ThreadEndSignal never;
    std::atomic<LRESULT> answer{0};
    Worker w([&] { answer = SendMessageW(h, kAsk, 0, 0); });
    EXPECT_EQ(WaitForThreadServingMessages(w.done(), 10000), WAIT_OBJECT_0);
    EXPECT_NE(answer.load(), 0);
    // Nothing raises this signal, so the wait has to run its 20 ms and report the timeout.
    EXPECT_EQ(WaitForThreadServingMessages(never, 20), WAIT_TIMEOUT);
    DestroyWindow(h);
}

// A pause for a caller with nothing to wait on but the time still answers what another
// thread sends meanwhile, and lasts its time.
TEST_F(MessageTest, APauseServesSendsAndLastsItsTime) {
    HWND h = Make();
    std::atomic<LRESULT> answer{0};
    Worker w([&] { answer = SendMessageW(h, kAsk, 0, 0); });
    const auto started = std::chrono::steady_clock::now();
    // The worker may start late, so one pause need not be enough. The ten-second limit keeps a
    // lost send from looping forever.
    while (answer.load() == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
        PauseServingMessages(50);
    EXPECT_EQ(answer.load(), static_cast<LRESULT>(GetCurrentThreadId()));
    EXPECT_EQ(WaitForThreadServingMessages(w.done(), 10000), WAIT_OBJECT_0);
    const auto before = std::chrono::steady_clock::now();
    PauseServingMessages(30);
    // Only a lower bound is checked, since a busy machine can stretch the pause.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    PauseServingMessages(INFINITE);  // nothing could end it: it returns at once
    DestroyWindow(h);
}

TEST_F(MessageTest, KernelThreadsCanBeAwaitedWhileServing) {
    HWND h = Make();
    std::atomic<LRESULT> first{0}, second{0};
    auto a = platform::kernel::Thread::Start([&] {
        first = SendMessageW(h, kAsk, 0, 0);
        return DWORD{0};
    });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(WaitForFdServingMessages(a->EndFd(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(first.load(), static_cast<LRESULT>(GetCurrentThreadId()));
    // The kernel's own wait with the queue as its wake source does the same.
    auto b = platform::kernel::Thread::Start([&] {
        second = SendMessageW(h, kAsk, 0, 0);
        return DWORD{0};
    });
    // Pairs the queue's wake descriptor with the function that answers waiting sends. Without it
    // the worker would stay blocked in its send and the wait could not see the thread end.
    platform::kernel::WakeSource wake{CurrentThreadWakeFd(), [] { ServeSentMessages(); }};
    EXPECT_EQ(b->Wait(30000, &wake), platform::kernel::WAIT_OBJECT_0);
    EXPECT_EQ(second.load(), static_cast<LRESULT>(GetCurrentThreadId()));
    DestroyWindow(h);
}

std::vector<UINT> gFiltered;
HHOOK gHook = nullptr;
// A nonzero return makes CallMsgFilterW report the message as handled, so the loop skips its
// dispatch. Messages below WM_USER are passed on unrecorded, which keeps system traffic out of the
// comparison.
LRESULT Filter(int code, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<MSG*>(lp);
    if (code == MSGF_DIALOGBOX && m->message >= WM_USER) {
        gFiltered.push_back(m->message);
        if (m->message == WM_USER + 2) return 1;  // eaten
    }
    return CallNextHookEx(gHook, code, wp, lp);
}

TEST_F(MessageTest, MessageFilterHooksSeeDialogLoopMessages) {
    gFiltered.clear();
    gHook = SetWindowsHookExW(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
    ASSERT_NE(gHook, nullptr);
    HWND h = Make();
    PostMessageW(h, WM_USER + 1, 0, 0);
    PostMessageW(h, WM_USER + 2, 0, 0);
    MSG m;
    // Stops after two messages because a third GetMessageW would block. WM_USER + 1 passes the
    // filter and is dispatched; WM_USER + 2 is recorded by the filter but never reaches the window
    // procedure.
    for (int i = 0; i < 2 && GetMessageW(&m, nullptr, 0, 0); ++i)
        if (!CallMsgFilterW(&m, MSGF_DIALOGBOX)) DispatchMessageW(&m);
    EXPECT_EQ(gFiltered, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_EQ(gSeen, (std::vector<UINT>{WM_USER + 1}));
    EXPECT_TRUE(UnhookWindowsHookEx(gHook));
    DestroyWindow(h);
}

}  // namespace
}  // namespace inkpopup::win
