/*
 * Checks a horizontal track bar at two levels. The first tests work on a bare TrackState with no
 * window: they set a range, then check how positions turn into pixels, moves and notifications.
 * The later ones create the real control inside a parent whose window procedure records
 * WM_HSCROLL, drive it with WM_USER commands, keys, mouse and focus changes, and read back its
 * state, the record and its painted pixels. Positions inside the state count from 0, while
 * commands and notifications speak in the caller's range, which adds rangeOffset.
 */
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "display/track_bar.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

namespace inkpopup::display {
namespace {

using namespace win;

// A client 124 pixels wide at the full height leaves a track of 100 pixels
// (124 - right margin 14 - channel margin 10), starting 12 pixels in.
constexpr int kWidth = 124;
constexpr int kBase = 12;

// Ranges start at 0 here, so rangeOffset stays 0 and positions need no conversion. SetTrackRange
// leaves position and thumbX alone, so tests that move the thumb give those fields their starting
// values themselves.
TrackState Track(int32_t rangeMax, int width = kWidth, int height = 30) {
    TrackState s = NewTrackState(RECT{0, 0, width, height});
    SetTrackRange(s, 0, rangeMax);
    return s;
}

// One pixel of height separates the two layouts: a client 23 high gets the wide margins, one 22
// high gets smaller margins and a higher channel.
TEST(TrackArithmetic, GeometryFollowsTheClientHeight) {
    const TrackState tall = NewTrackState(RECT{0, 0, kWidth, 23});
    EXPECT_EQ(tall.leftMargin, 12);
    EXPECT_EQ(tall.rightMargin, 14);
    EXPECT_EQ(tall.trackY, 10);
    EXPECT_EQ(tall.trackLen, 100);
    EXPECT_EQ(tall.thumbX, 12);
    EXPECT_EQ(tall.rangeMax, 1);
    const TrackState low = NewTrackState(RECT{0, 0, kWidth, 22});
    EXPECT_EQ(low.thumbInset, 2);
    EXPECT_EQ(low.topShift, 3);
    EXPECT_EQ(low.bottomShift, 4);
    EXPECT_EQ(low.leftMargin, 7);
    EXPECT_EQ(low.trackY, 7);
    // The low layout has its own margins, so the same width gives a longer track: 124 - 8 - 6 =
    // 110 pixels instead of 100.
    EXPECT_EQ(low.trackLen, kWidth - 8 - 6);
    // Too narrow for the margins: one pixel of track, nothing divides by zero.
    const TrackState narrow = Track(50, 10);
    // The margins alone take 24 pixels, so a width of 10 would give a track of -14; the length is
    // held at 1 instead.
    EXPECT_EQ(narrow.trackLen, 1);
    EXPECT_GE(TrackPixel(narrow, 50), TrackPixel(narrow, 0));
}

TEST(TrackArithmetic, RemapSpreadsTheLeftoverPixels) {
    // Expected result of fitting a range onto the 100 pixel track. In the plain form step is
    // pixels per position; when compressed is 1 it is positions per pixel. The every fields say
    // after how many positions an extra pixel is put in, with 0 for no such spreading, and
    // shortEnd is the number of pixels left unused at the end.
    struct Case {
        int32_t range;
        int32_t compressed, step, every1, every2, shortEnd;
        std::vector<std::pair<int32_t, int32_t>> pixels;  // position, pixel - base
    } cases[] = {
        // 3 pixels per position, 10 left over: every third position one more.
        {30, 0, 3, 3, 0, 0, {{1, 3}, {2, 6}, {3, 10}, {6, 20}, {30, 100}}},
        // 1 pixel per position, one left over: the channel ends one pixel earlier.
        {99, 0, 1, 0, 0, 1, {{50, 50}, {99, 99}}},
        // Compressed: 3 positions per pixel (83 pixels), the other 17 spread every 14th.
        {250, 1, 3, 14, 0, 0, {{3, 1}, {14, 5}, {28, 11}, {250, 100}}},
        // Two steps of spreading: every fifth position, then the last pixel short.
        {45, 0, 2, 5, 0, 1, {{5, 11}, {45, 99}}},
        {100, 0, 1, 0, 0, 0, {{100, 100}}},
    };
    // Worked case, range 45: 100 / 45 gives 2 pixels per position with 10 left over. An extra
    // pixel at every fifth position uses 9 of them, so position 45 lands on 90 + 9 = 99 and
    // shortEnd is 1. Worked case, range 250: position 28 is 28 / 3 = 9 pixels plus 28 / 14 = 2
    // extra, which makes 11.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const TrackState s = Track(c.range);
        EXPECT_EQ(s.compressed, c.compressed);
        EXPECT_EQ(s.stepPixels, c.step);
        EXPECT_EQ(s.extraEvery1, c.every1);
        EXPECT_EQ(s.extraEvery2, c.every2);
        EXPECT_EQ(s.extraEvery3, 0);
        EXPECT_EQ(s.shortEnd, c.shortEnd);
        EXPECT_EQ(TrackPixel(s, 0), kBase);
        for (auto [position, pixel] : c.pixels) EXPECT_EQ(TrackPixel(s, position) - kBase, pixel) << position;
        // The optional third argument is a plain pixel shift added to the result.
        EXPECT_EQ(TrackPixel(s, 1, 4), TrackPixel(s, 1) + 4);
    }
    // Whatever the range, the pixels grow with the position and stay on the track.
    for (int32_t range = 1; range <= 400; ++range) {
        const TrackState s = Track(range);
        // Equal neighbours are allowed, because above 100 positions several of them have to share
        // a pixel.
        for (int32_t i = 1; i <= range; ++i) ASSERT_GE(TrackPixel(s, i), TrackPixel(s, i - 1)) << range;
        ASSERT_LE(TrackPixel(s, range), kBase + s.trackLen) << range;
    }
}

TEST(TrackArithmetic, RangesAreNormalised) {
    struct Case {
        int32_t minimum, maximum, offset, length;
    } cases[] = {{10, 20, 10, 10}, {5, 5, 0, 1}, {0, 0, 0, 1}, {30, 10, 10, 20}, {0, 65535, 0, 65535}};
    for (const Case& c : cases) {
        TrackState s = Track(1);
        // Marker values: 77 is not the pixel of position 1, so a range change that recomputed the
        // thumb would show up here. Whoever changes the range has to bring the thumb up to date
        // separately.
        s.position = 1;
        s.thumbX = 77;
        SetTrackRange(s, c.minimum, c.maximum);
        EXPECT_EQ(s.rangeOffset, c.offset) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(s.rangeMax, c.length) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(s.rangeMin, 0);
        EXPECT_EQ(s.position, 1);  // left as it was
        EXPECT_EQ(s.thumbX, 77);
    }
}

// The sign of direction runs against the position: negative raises it, positive lowers it. Its
// size does not matter outside a drag, as the page move with -3 shows: from 18 with a page of 4 it
// would reach 22 and stops at 20. The return value tells whether the position changed, which
// decides if there is anything to notify.
TEST(TrackArithmetic, MovesByPageLineAndEnd) {
    struct Case {
        int32_t from;
        int kind;
        int32_t direction;
        int32_t to;
        bool changed;
    } cases[] = {
        {10, kTrackPage, -1, 14, true},  {10, kTrackPage, 1, 6, true},   {18, kTrackPage, -3, 20, true},
        {2, kTrackPage, 1, 0, true},     {10, kTrackLine, -1, 11, true}, {10, kTrackLine, 1, 9, true},
        {20, kTrackLine, -1, 20, false}, {0, kTrackLine, 1, 0, false},   {10, kTrackEnd, 1, 0, true},
        {10, kTrackEnd, -1, 20, true},   {0, kTrackEnd, -1, 20, true},   {20, kTrackEnd, 1, 0, true},
    };
    for (const Case& c : cases) {
        TrackState s = Track(20);
        s.pageSize = 4;
        s.position = c.from;
        // MoveTrack expects thumbX to agree with position beforehand and keeps the two in step
        // afterwards.
        s.thumbX = TrackPixel(s, c.from);
        EXPECT_EQ(MoveTrack(s, c.kind, c.direction), c.changed) << c.from << " kind " << c.kind;
        EXPECT_EQ(s.position, c.to) << c.from << " kind " << c.kind;
        EXPECT_EQ(s.thumbX, TrackPixel(s, c.to));
        // The old position is checked just for real moves; a move stopped at an end makes no
        // promise about previous.
        if (c.changed) {
            EXPECT_EQ(s.previous, c.from);
        }
    }
}

TEST(TrackArithmetic, DraggingGoesToTheNearestPosition) {
    // 20 positions on 100 pixels: 5 pixels apart.
    TrackState s = Track(20);
    // With dragging set, the third argument of MoveTrack changes its meaning from a direction to a
    // distance in pixels, the thumb's pixel minus the mouse column, and the page kind passed along
    // no longer causes a page step.
    s.dragging = 1;
    struct Case {
        int32_t column, position;
    } cases[] = {{kBase + 50, 10}, {kBase + 52, 10}, {kBase + 53, 11}, {kBase + 47, 9}, {kBase + 200, 20},
                 {kBase - 30, 0},  {kBase + 2, 0},   {kBase + 3, 1}};
    for (const Case& c : cases) {
        s.position = 5;
        s.thumbX = TrackPixel(s, 5);
        // Example: position 5 puts the thumb at kBase + 25. A mouse at kBase + 53 gives a distance
        // of -28, and 53 / 5 = 10.6 rounds to position 11. Columns beyond the track stop at 0 or
        // 20.
        MoveTrack(s, kTrackPage, s.thumbX - c.column);
        EXPECT_EQ(s.position, c.position) << c.column;
    }
    // A tie between two positions goes to the higher one.
    TrackState t = Track(50);  // 2 pixels apart
    t.dragging = 1;
    t.thumbX = TrackPixel(t, 0);
    // Column 21 lies midway between position 10 at pixel 20 and position 11 at pixel 22.
    MoveTrack(t, kTrackPage, t.thumbX - (kBase + 21));
    EXPECT_EQ(t.position, 11);
}

// The first style packs the low 16 bits of the window handle and the position into lParam and
// leaves wParam 0. The second puts the position into the low word of wParam, under a high word of
// 8, and gives the whole handle in lParam, so the receiver can use it directly.
TEST(TrackArithmetic, NotificationsInBothStyles) {
    TrackState s = Track(20);
    s.position = 7;
    const HWND control = reinterpret_cast<HWND>(uintptr_t{0x1234ABCD});
    TrackNotification n = TrackNotify(s, control);
    EXPECT_EQ(n.wParam, 0u);
    EXPECT_EQ(n.lParam, (LPARAM{0xABCD} << 16) + 7);
    s.notifyStyle = 1;
    // The position inside the state stays 7 and the offset becomes 100, so the notification
    // reports 107.
    SetTrackRange(s, 100, 120);
    n = TrackNotify(s, control);
    EXPECT_EQ(n.wParam, static_cast<WPARAM>((8 << 16) + 107));
    EXPECT_EQ(n.lParam, reinterpret_cast<LPARAM>(control));
}

// ---------------------------------------------------------------------------------------
// The window

struct Scroll {
    WPARAM wp;
    LPARAM lp;
};

// The record is static because a window procedure is a plain function with no object to reach. It
// therefore outlives a single test, and SetUp empties it.
struct ParentLog {
    static inline std::vector<Scroll> scrolls;
    static LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_HSCROLL) scrolls.push_back({wp, lp});
        return DefWindowProcW(h, m, wp, lp);
    }
};

class TrackBarWindow : public inkpopup::testing::SandboxTest {
protected:
    void SetUp() override {
        // The control's class has to be registered before the window is created from it. If an
        // assertion here fails, the test body is skipped but TearDown still runs, which is why it
        // checks parent_ first.
        ASSERT_TRUE(RegisterTrackBarClass(instance_));
        WNDCLASSW pc{};
        pc.lpfnWndProc = ParentLog::Proc;
        pc.hInstance = instance_;
        pc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        pc.lpszClassName = u"TrackTestParent";
        ASSERT_NE(RegisterClassW(&pc), 0);
        parent_ = CreateWindowExW(0, u"TrackTestParent", u"track", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                  nullptr, instance_, nullptr);
        ASSERT_NE(parent_, nullptr);
        track_ = CreateWindowExA(0, kTrackBarClassName, "", WS_CHILD | WS_VISIBLE, 20, 20, kWidth, 30, parent_,
                                 nullptr, instance_, nullptr);
        ASSERT_NE(track_, nullptr);
        ASSERT_NE(TrackBarState(track_), nullptr);
        ShowWindow(parent_, SW_SHOW);
        ParentLog::scrolls.clear();
    }
    void TearDown() override {
        // Destroying the parent destroys the track bar with it. This must come before the classes
        // are unregistered, since a class cannot be unregistered while a window of it exists.
        if (parent_) DestroyWindow(parent_);
        UnregisterClassW(u"TrackTestParent", instance_);
        EXPECT_TRUE(UnregisterTrackBarClass(instance_));
    }
    // The control takes its commands through one message: the command number travels in wParam and
    // its value in lParam.
    LRESULT Command(int command, LPARAM value) { return SendMessageA(track_, WM_USER, command, value); }
    // Refers to the control's own state, not a copy, so it may be used just while the window
    // exists.
    const TrackState& State() const { return *TrackBarState(track_); }
    // Posted input reaches the control through the queue.
    static void Pump() {
        MSG msg;
        // Returns as soon as the queue is empty and so never waits for input.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Registration, creation and unregistering have to pass the same value, because a window class
    // belongs to the instance that registered it.
    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x7B42);
    HWND parent_ = nullptr;
    HWND track_ = nullptr;
};

TEST_F(TrackBarWindow, RangeCommands) {
    // A window of another class has no track bar state, and asking for it gives null.
    EXPECT_EQ(TrackBarState(parent_), nullptr);
    EXPECT_EQ(Command(kTrackSetRange, MAKELPARAM(10, 20)), 0);
    EXPECT_EQ(Command(kTrackGetMaximum, 0), 20);
    // The state's position is still 0, so the reported one is the new minimum, 0 + 10.
    EXPECT_EQ(Command(kTrackGetPosition, 0), 10);
    // A value outside 10..20 is not moved to the nearer end: 25 reads back as 10, not 20.
    struct Case {
        LPARAM value;
        LRESULT answer;
    } positions[] = {{15, 15}, {20, 20}, {10, 10}, {25, 10}, {9, 10}, {17, 17}};
    for (const Case& c : positions) {
        Command(kTrackSetPosition, c.value);
        EXPECT_EQ(Command(kTrackGetPosition, 0), c.answer) << c.value;
        EXPECT_EQ(State().thumbX, TrackPixel(State(), State().position));
    }
    EXPECT_TRUE(ParentLog::scrolls.empty());  // command 2 does not notify

    // A mark is stored relative to the minimum, so 12 becomes 2. A value outside the range is
    // answered with 0 and also removes the mark set before, leaving -1.
    struct Mark {
        LPARAM value;
        LRESULT answer;
        int32_t markPos;
    } marks[] = {{12, 1, 2}, {20, 1, 10}, {10, 1, 0}, {21, 0, -1}, {9, 0, -1}};
    for (const Mark& m : marks) {
        EXPECT_EQ(Command(kTrackSetMark, m.value), m.answer) << m.value;
        EXPECT_EQ(State().markPos, m.markPos) << m.value;
    }

    EXPECT_EQ(Command(kTrackSetMaximum, 40), 0);  // the minimum stays
    EXPECT_EQ(Command(kTrackGetMaximum, 0), 40);
    EXPECT_EQ(State().rangeOffset, 10);
    EXPECT_EQ(State().rangeMax, 30);
    // Equal ends go through the same normalising as in the arithmetic tests: the range becomes
    // 0..1 and the old offset of 10 is dropped.
    EXPECT_EQ(Command(kTrackSetRange, MAKELPARAM(5, 5)), 0);
    EXPECT_EQ(State().rangeOffset, 0);
    EXPECT_EQ(Command(kTrackGetMaximum, 0), 1);
    Command(kTrackSetRange, MAKELPARAM(0, 250));
    EXPECT_EQ(State().compressed, 1);
    EXPECT_EQ(State().stepPixels, 3);

    Command(kTrackSetPage, 6);
    Command(kTrackSetTicks, 1);
    Command(kTrackSetTickFreq, 5);
    EXPECT_EQ(State().pageSize, 6);
    EXPECT_EQ(State().ticksOn, 1);
    EXPECT_EQ(State().tickFreq, 5);
    EXPECT_EQ(Command(10, 123), 0);  // unknown
    // The command itself switches to the second style; the value 0 sent with it does not mean
    // style 0.
    EXPECT_EQ(Command(kTrackNotifyStyle, 0), 0);
    EXPECT_EQ(State().notifyStyle, 1);
}

// A step notifies the parent when it moves the thumb, unlike setting the position. The value picks
// the way: 1 raises the position, 0 lowers it.
TEST_F(TrackBarWindow, StepsNotifyTheParent) {
    Command(kTrackSetRange, MAKELPARAM(0, 20));
    Command(kTrackSetPosition, 6);
    Command(kTrackStep, 1);  // up
    EXPECT_EQ(Command(kTrackGetPosition, 0), 7);
    ASSERT_EQ(ParentLog::scrolls.size(), 1u);
    EXPECT_EQ(ParentLog::scrolls[0].wp, 0u);
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(ParentLog::scrolls[0].lp)), 7);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(ParentLog::scrolls[0].lp)),
              LOWORD(reinterpret_cast<uintptr_t>(track_)));

    Command(kTrackNotifyStyle, 0);
    Command(kTrackStep, 0);  // down
    ASSERT_EQ(ParentLog::scrolls.size(), 2u);
    EXPECT_EQ(ParentLog::scrolls[1].wp, static_cast<WPARAM>((8 << 16) + 6));
    EXPECT_EQ(ParentLog::scrolls[1].lp, reinterpret_cast<LPARAM>(track_));

    // No move, no notification.
    Command(kTrackSetPosition, 0);
    Command(kTrackStep, 0);
    // A value of 5 does not count as an upward step; from position 0 that would have moved the
    // thumb and added a third entry.
    Command(kTrackStep, 5);
    EXPECT_EQ(ParentLog::scrolls.size(), 2u);
}

// keyState runs from 0 (no arrow held) to 1 (pressed, one step made), 2 (repeating by timer) and 3
// (a second arrow pressed during the repeat). Bit 30 of the key message's lParam says the key was
// already down, which is how a repeat differs from a first press.
TEST_F(TrackBarWindow, HeldArrowKeyStepsOnceThenWithTheRepeatTimer) {
    Command(kTrackSetRange, MAKELPARAM(0, 20));
    SetFocus(track_);
    constexpr LPARAM kRepeat = LPARAM{1} << 30;
    SendMessageA(track_, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(Command(kTrackGetPosition, 0), 1);
    EXPECT_EQ(State().keyState, 1);
    EXPECT_EQ(State().keyFlag, 1);
    SendMessageA(track_, WM_KEYDOWN, VK_RIGHT, kRepeat);  // the key repeats: the timer takes over
    EXPECT_EQ(Command(kTrackGetPosition, 0), 1);
    EXPECT_EQ(State().keyState, 2);
    // The ticks are sent by hand, so the number of steps does not depend on how fast the test
    // runs: 1 + 3 = 4.
    for (int tick = 0; tick < 3; ++tick) SendMessageA(track_, WM_TIMER, kTrackRepeatTimer, 0);
    EXPECT_EQ(Command(kTrackGetPosition, 0), 4);
    // A second arrow during the repeat takes over the direction; releasing the first
    // goes back to plain repeating.
    SendMessageA(track_, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(State().keyState, 3);
    SendMessageA(track_, WM_TIMER, kTrackRepeatTimer, 0);
    EXPECT_EQ(Command(kTrackGetPosition, 0), 3);
    SendMessageA(track_, WM_KEYUP, VK_RIGHT, kRepeat);
    EXPECT_EQ(State().keyState, 2);
    SendMessageA(track_, WM_KEYUP, VK_LEFT, kRepeat);
    EXPECT_EQ(State().keyState, 0);
    EXPECT_EQ(State().keyFlag, 0);
    // KillTimer returns FALSE when no such timer exists, so this proves that the last release
    // stopped it.
    EXPECT_FALSE(KillTimer(track_, kTrackRepeatTimer));  // already stopped

    // A plain press and release.
    SendMessageA(track_, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(Command(kTrackGetPosition, 0), 2);
    SendMessageA(track_, WM_KEYUP, VK_UP, kRepeat);
    EXPECT_EQ(State().keyState, 0);
    EXPECT_EQ(State().keyFlag, 0);
    // A key that arrives already repeating is ignored, and its release leaves nothing held.
    SendMessageA(track_, WM_KEYDOWN, VK_DOWN, kRepeat);
    EXPECT_EQ(Command(kTrackGetPosition, 0), 2);
    SendMessageA(track_, WM_KEYUP, VK_DOWN, kRepeat);
    EXPECT_EQ(State().keyFlag, 0);

    // Page up lowers the position and page down raises it. No page size was set in this test, so a
    // page is one position: 20 to 19, then 0 to 1.
    struct Key {
        UINT key;
        LRESULT position;
    } keys[] = {{VK_END, 20}, {VK_PRIOR, 19}, {VK_HOME, 0}, {VK_NEXT, 1}};
    for (const Key& k : keys) {
        SendMessageA(track_, WM_KEYDOWN, k.key, 0);
        EXPECT_EQ(Command(kTrackGetPosition, 0), k.position) << k.key;
    }
}

// keyFlag marks an arrow being handled. While it is set, losing the focus makes the control claim
// it again; without it, the loss is accepted and ends whatever was held.
TEST_F(TrackBarWindow, FocusIsTakenBackWhileAnArrowIsHandled) {
    Command(kTrackSetRange, MAKELPARAM(0, 20));
    SetFocus(track_);
    EXPECT_EQ(State().hasFocus, 1);
    SendMessageA(track_, WM_KEYDOWN, VK_RIGHT, 0);
    ASSERT_EQ(State().keyFlag, 1);
    // The dialog moving the focus on while the arrow is handled: the control takes it
    // back, and getting it back only clears the flag.
    SetFocus(parent_);
    EXPECT_EQ(GetFocus(), track_);
    EXPECT_EQ(State().keyFlag, 0);
    EXPECT_EQ(State().hasFocus, 1);
    // Without the flag, losing the focus stops the repeat and a drag.
    SendMessageA(track_, WM_KEYDOWN, VK_RIGHT, LPARAM{1} << 30);
    EXPECT_EQ(State().keyState, 2);
    SendMessageA(track_, WM_KEYDOWN, VK_LEFT, 0);  // keyState 3; the flag is set again
    // Sending the message clears the flag without moving the real focus. Otherwise the SetFocus
    // that follows would be undone, as in the first half.
    SendMessageA(track_, WM_SETFOCUS, 0, 0);       // as when the focus came back: clears it
    EXPECT_EQ(State().keyFlag, 0);
    SetFocus(parent_);
    EXPECT_EQ(GetFocus(), parent_);
    EXPECT_EQ(State().hasFocus, 0);
    EXPECT_EQ(State().keyState, 0);
    EXPECT_FALSE(KillTimer(track_, kTrackRepeatTimer));
}

TEST_F(TrackBarWindow, TheDialogFilterHookSendsArrowsToTheControl) {
    Command(kTrackSetRange, MAKELPARAM(0, 20));
    MSG msg{};
    msg.hwnd = track_;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_RIGHT;
    // TRUE means the hook consumed the message, so a dialog loop would not go on to use the arrow
    // for moving between its controls. The step has already been made by the time the call
    // returns.
    EXPECT_TRUE(CallMsgFilterW(&msg, MSGF_DIALOGBOX));
    EXPECT_EQ(Command(kTrackGetPosition, 0), 1);
    // Other keys and other windows are left to the dialog.
    msg.wParam = VK_TAB;
    EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_DIALOGBOX));
    msg.hwnd = parent_;
    msg.wParam = VK_RIGHT;
    EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_DIALOGBOX));
    EXPECT_EQ(Command(kTrackGetPosition, 0), 1);
}

// A modal dialog with a button and a track bar: arrows typed while the track bar has the
// focus move it instead of the dialog's focus.
struct ArrowDialog {
    static constexpr int kTrackId = 100;
    // The results are static because the dialog procedure has no object. The start value -1 is no
    // valid position, so a dialog that closed without reaching WM_APP would be noticed.
    static inline LRESULT position = -1;
    static inline HWND focusAtEnd = nullptr;
    static inline HWND track = nullptr;
    static INT_PTR Proc(HWND dialog, UINT msg, WPARAM, LPARAM) {
        switch (msg) {
            case WM_INITDIALOG:
                track = GetDlgItem(dialog, kTrackId);
                SendMessageA(track, WM_USER, kTrackSetRange, MAKELPARAM(0, 20));
                SetFocus(track);
                // Posted rather than sent, so that the keys pass through the dialog's own message
                // loop, where the filter hook sees them before the dialog's keyboard handling
                // does.
                for (int n = 0; n < 2; ++n) {
                    PostMessageW(track, WM_KEYDOWN, VK_RIGHT, 0);
                    PostMessageW(track, WM_KEYUP, VK_RIGHT, LPARAM{1} << 30);
                }
                // Posted messages keep their order, so this one arrives after the four key
                // messages and reads the final position.
                PostMessageW(dialog, WM_APP, 0, 0);
                // FALSE tells the dialog manager to keep the focus set above instead of giving it
                // to the first control.
                return FALSE;
            case WM_APP:
                position = SendMessageA(track, WM_USER, kTrackGetPosition, 0);
                focusAtEnd = GetFocus();
                EndDialog(dialog, IDOK);
                return TRUE;
            default: return FALSE;
        }
    }
};

TEST_F(TrackBarWindow, ArrowsReachTheControlInsideAModalDialog) {
    win::testing::DialogLayout d;
    // The button gives the arrows somewhere else to move the focus to, which makes the focus check
    // at the end meaningful.
    d.items.push_back(win::testing::Button(IDOK, u"OK", 10, 60));
    win::testing::ItemLayout t;
    t.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    t.x = 10;
    t.y = 10;
    t.cx = 120;
    t.cy = 20;
    t.id = ArrowDialog::kTrackId;
    // The template refers to the control by class name, so the dialog depends on the registration
    // done in SetUp.
    t.className = u"VKTrackBarLIB";
    d.items.push_back(t);
    const std::vector<uint8_t> tmpl = win::testing::TemplateWriter::Extended(d);
    EXPECT_EQ(DialogBoxFromTemplate(instance_, tmpl, parent_, ArrowDialog::Proc, 0), IDOK);
    EXPECT_EQ(ArrowDialog::position, 2);
    EXPECT_EQ(ArrowDialog::focusAtEnd, ArrowDialog::track);
}

TEST_F(TrackBarWindow, MousePagesTowardsThePressAndDragsTheThumb) {
    Command(kTrackSetRange, MAKELPARAM(0, 20));
    Command(kTrackSetPage, 5);
    const int y = State().trackY;
    // The press is at the pixel of position 16, but the thumb goes just one page towards it, from
    // 0 to 5, and the click also brings the focus.
    InjectClick(track_, POINT{kBase + 80, y});
    Pump();
    EXPECT_EQ(Command(kTrackGetPosition, 0), 5);
    EXPECT_EQ(GetFocus(), track_);
    EXPECT_EQ(State().hasFocus, 1);

    // Press on the thumb, move, release.
    const int thumb = State().thumbX;
    InjectMouse(track_, MouseAction::Press, POINT{thumb, y});
    Pump();
    EXPECT_EQ(State().dragging, 1);
    EXPECT_EQ(GetCapture(), track_);
    // 61 / 5 = 12.2, so the drag settles on position 12. The mouse capture keeps such moves coming
    // to the control even outside its window.
    InjectMouse(track_, MouseAction::Move, POINT{kBase + 61, y}, MouseButton::None);  // button held
    Pump();
    EXPECT_EQ(Command(kTrackGetPosition, 0), 12);
    InjectMouse(track_, MouseAction::Release, POINT{kBase + 61, y});
    Pump();
    EXPECT_EQ(State().dragging, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(ParentLog::scrolls.empty());
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(ParentLog::scrolls.back().lp)), 12);
}

TEST_F(TrackBarWindow, PaintsChannelTicksAndThumb) {
    SetFocus(parent_);  // no focus rectangle
    // With 5 pixels per position the thumb stands at kBase + 50, well clear of column 20, where
    // the channel is sampled, and of the tick at position 5.
    Command(kTrackSetRange, MAKELPARAM(0, 20));
    Command(kTrackSetTicks, 1);
    Command(kTrackSetTickFreq, 5);
    Command(kTrackSetPosition, 10);
    Command(kTrackSetMark, 15);
    const TrackState& s = State();
    WindowImage image = CaptureWindow(track_, true);
    ASSERT_EQ(image.width, kWidth);
    // A COLORREF keeps red in its lowest byte, while the captured image has red in the highest, so
    // the bytes are turned round before comparing.
    auto rgb = [](COLORREF c) { return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)); };
    const uint32_t background = rgb(kTrackBackground);
    const uint32_t text = rgb(GetSysColor(COLOR_WINDOWTEXT));
    const uint32_t light = rgb(GetSysColor(COLOR_BTNHIGHLIGHT));
    const uint32_t shadow = rgb(GetSysColor(COLOR_BTNSHADOW));
    const uint32_t face = rgb(GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(image.At(0, 0), background);
    EXPECT_EQ(image.At(kWidth - 1, 29), background);
    // The channel left of the thumb: shadow above, the dark centre line, light below.
    EXPECT_EQ(image.At(20, s.trackY - 1), shadow);
    EXPECT_EQ(image.At(20, s.trackY), text);
    EXPECT_EQ(image.At(20, s.trackY + 2), light);
    // The thumb erases the channel inside it, and has a light top edge.
    EXPECT_EQ(image.At(s.thumbX, s.trackY), face);
    EXPECT_EQ(image.At(s.thumbX, s.trackY - 8), light);
    // Ticks below: short at every fifth position, long at the ends and the mark.
    const int row = s.trackY + 14;
    // A short tick covers three rows, row to row + 2; a long one reaches at least one row further,
    // which is the row that tells them apart.
    EXPECT_EQ(image.At(TrackPixel(s, 5), row + 2), text);
    EXPECT_EQ(image.At(TrackPixel(s, 5), row + 3), background);
    for (int32_t i : {0, 15, 20}) EXPECT_EQ(image.At(TrackPixel(s, i), row + 3), text) << i;
    EXPECT_EQ(image.At(TrackPixel(s, 5), row), text);
    EXPECT_EQ(image.At(TrackPixel(s, 5), row - 1), background);
    EXPECT_EQ(image.At(TrackPixel(s, 3), row + 1), background);
    if (const char* dir = std::getenv("INKPOPUP_GALLERY")) SaveWindowPng(parent_, std::filesystem::path(dir) / "trackbar.png");

    // Disabled: the thumb is a checkerboard of light and face.
    EnableWindow(track_, FALSE);
    EXPECT_EQ(State().enabled, 0);
    image = CaptureWindow(track_, true);
    // Two neighbouring pixels of a checkerboard must differ; which of them is the light one is
    // left open.
    const uint32_t a = image.At(s.thumbX, s.trackY - 3);
    const uint32_t b = image.At(s.thumbX + 1, s.trackY - 3);
    EXPECT_NE(a, b);
    EXPECT_TRUE((a == light && b == face) || (a == face && b == light));
    if (const char* dir = std::getenv("INKPOPUP_GALLERY"))
        SaveWindowPng(parent_, std::filesystem::path(dir) / "trackbar-disabled.png");

    // Enabled again and focused: the focus rectangle runs round the client area.
    EnableWindow(track_, TRUE);
    SetFocus(track_);
    EXPECT_EQ(State().hasFocus, 1);
    image = CaptureWindow(track_, true);
    // The focus rectangle is dotted, so about half of its pixels stand out. The top row and left
    // column hold 124 + 30 = 154 pixels, of which about 77 should be marked, comfortably above the
    // limit of 62.
    int marked = 0;
    for (int x = 0; x < kWidth; ++x) marked += image.At(x, 0) != background;
    for (int y = 0; y < image.height; ++y) marked += image.At(0, y) != background;
    EXPECT_GT(marked, kWidth / 2);
    EXPECT_EQ(image.At(s.thumbX, s.trackY), face);  // the thumb as before
    if (const char* dir = std::getenv("INKPOPUP_GALLERY"))
        SaveWindowPng(parent_, std::filesystem::path(dir) / "trackbar-focused.png");
}

}  // namespace
}  // namespace inkpopup::display
