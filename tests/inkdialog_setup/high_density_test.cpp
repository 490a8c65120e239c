// The ink reminder dialog on a high-density screen: at window scale 2 it is drawn with
// twice the pixels, sharper than its 1x picture enlarged, while the dialog and its
// controls see the same logical coordinates as at scale 1.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/ui/presenter.h"
#include "tests/inkdialog_setup/dialog_fixture.h"
#include "tests/support/picture_compare.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using namespace inkpopup::win;
using namespace inkpopup::inkdialog;

// What the dialog and the test saw of one run.
struct Look {
    int scale = 0;
    RECT window{}, client{}, gauge{}, message{}, dialogUnits{};
    int hitId = 0;        // the control under a point of the gauge row
    LPARAM mouseAt = -1;  // WM_MOUSEMOVE's position as the window under the mouse received it
    POINT mouseTarget{};  // the same point mapped into that window by the program
    WindowImage logical, pixels;
};

RECT RectInDialog(HWND dialog, HWND item) {
    RECT r{};
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

Picture PictureOf(const WindowImage& image) { return Picture{image.width, image.height, image.pixels}; }

// The procedure of the window under the mouse, watched.
WNDPROC watchedProc = nullptr;
LPARAM* mouseSeen = nullptr;
LRESULT WatchMouse(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_MOUSEMOVE && mouseSeen) *mouseSeen = lp;
    return CallWindowProcW(watchedProc, hwnd, msg, wp, lp);
}

// A point of the dialog between the gauge row and the buttons.
constexpr POINT kMousePlace{320, 280};

class HighDensityDialogTest : public InkDialogTest {
protected:
    // At a window scale: the gauge row with one low and one empty cartridge, or the dial
    // of the single-cartridge layout with a low cartridge.
    Look RunAt(int scale, const char* picture, bool dial = false) {
        EXPECT_TRUE(platform::SetMachineSetting("window_scale", std::to_string(scale)));
        Begin(dial ? "VKPOPSTR1.DLL" : "VKPOPSTR.DLL");
        Request request(u"AUTO10", dial ? 30 : 11);
        request.AddPictureCartridges(dial);
        Look look;
        ObservedDialog dialog([&](ObservedDialog& d) {
            HWND hwnd = d.GetSafeHwnd();
            d.m_bKeepHidden = 0;
            ShowWindow(hwnd, SW_SHOWNORMAL);
            UpdateWindow(hwnd);
            look.scale = GetWindowScale(hwnd);
            GetWindowRect(hwnd, &look.window);
            GetClientRect(hwnd, &look.client);
            HWND gauge = dial ? d.m_InkMeter.View().m_hWnd : GetDlgItem(hwnd, IDC_FIRST_GAUGE + 1);
            look.gauge = RectInDialog(hwnd, gauge);
            look.message = RectInDialog(hwnd, GetDlgItem(hwnd, IDC_MESSAGE));
            look.dialogUnits = RECT{0, 0, 100, 50};
            MapDialogRect(hwnd, &look.dialogUnits);
            look.hitId = GetDlgCtrlID(ChildWindowFromPoint(hwnd, POINT{look.gauge.left + 3, look.gauge.top + 5}));
            // The mouse over the dialog: the window under it is told logical pixels.
            POINT screen = kMousePlace;
            ClientToScreen(hwnd, &screen);
            HWND under = WindowFromPoint(screen);
            look.mouseTarget = screen;
            ScreenToClient(under, &look.mouseTarget);
            mouseSeen = &look.mouseAt;
            watchedProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(under, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchMouse)));
            InjectMouse(hwnd, MouseAction::Move, kMousePlace, MouseButton::None);
            MSG m;
            for (int i = 0; i < 100 && look.mouseAt == -1 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            SetWindowLongPtrW(under, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watchedProc));
            mouseSeen = nullptr;
            look.logical = CaptureWindow(hwnd, true);
            look.pixels = CaptureWindowPixels(hwnd, true);
            if (const char* dir = std::getenv("INKPOPUP_GALLERY"); dir && picture) {
                fs::create_directories(dir);
                EXPECT_TRUE(SaveWindowPng(hwnd, fs::path(dir) / picture));
            }
        });
        EXPECT_EQ(Run(dialog, request, 1), ObservedDialog::kLooked);
        return look;
    }
};

TEST_F(HighDensityDialogTest, TwiceThePixelsSharperThanTheOneXPictureEnlargedInTheSameLayout) {
    const Look one = RunAt(1, "ink-reminder-1x.png");
    const Look two = RunAt(2, "ink-reminder-2x.png");
    EXPECT_EQ(one.scale, 1);
    ASSERT_EQ(two.scale, 2);

    // The dialog's layout and what its code sees are the same at both scales.
    EXPECT_TRUE(two.window == one.window);
    EXPECT_TRUE(two.client == one.client);
    EXPECT_TRUE(two.gauge == one.gauge);
    EXPECT_TRUE(two.message == one.message);
    EXPECT_TRUE(two.dialogUnits == one.dialogUnits);
    EXPECT_NE(one.hitId, 0);
    EXPECT_EQ(two.hitId, one.hitId);
    EXPECT_EQ(one.mouseAt, MAKELPARAM(one.mouseTarget.x, one.mouseTarget.y));
    EXPECT_EQ(two.mouseAt, one.mouseAt);
    EXPECT_EQ(two.logical.width, one.logical.width);
    EXPECT_EQ(two.logical.height, one.logical.height);

    // Twice the pixels; shrunk back they are the 1x picture but for the edges.
    ASSERT_EQ(two.pixels.width, 2 * one.pixels.width);
    ASSERT_EQ(two.pixels.height, 2 * one.pixels.height);
    EXPECT_EQ(two.pixels.scale, 2);
    const Picture small = PictureOf(one.logical), large = PictureOf(two.pixels);
    EXPECT_LT(MeanDifference(Shrink(large, 2), small), 3.0);
    EXPECT_LT(MeanDifference(PictureOf(two.logical), small), 3.0) << "CaptureWindow is logical";

    // Against the dialog drawn at 4x and shrunk to 2x (near what an ideal 2x picture is),
    // the 2x drawing is far closer than the 1x picture stretched or smoothed to 2x: in
    // the message line's text and over the whole dialog.
    const Look four = RunAt(4, nullptr);
    ASSERT_EQ(four.pixels.width, 4 * one.pixels.width);
    const Picture truth = Shrink(PictureOf(four.pixels), 2);
    const Picture stretched = Blocks(small, 2), smoothed = Smoothed(small, 2);
    auto part = [](const Picture& p, const RECT& r) { return Part(p, 2, r.left, r.top, r.right, r.bottom); };
    for (const RECT& area : {one.message, one.client}) {
        const double drawn = MeanDifference(part(large, area), part(truth, area));
        const double best = std::min(MeanDifference(part(stretched, area), part(truth, area)),
                                     MeanDifference(part(smoothed, area), part(truth, area)));
        EXPECT_LT(drawn, best / 2) << area.bottom;
    }
    // A stretched picture has no detail below the logical grid; the drawn text has.
    const RECT& m = one.message;
    EXPECT_EQ(FineDetail(stretched, 2, m.left, m.top, m.right, m.bottom), 0.0);
    EXPECT_GT(FineDetail(large, 2, m.left, m.top, m.right, m.bottom), 100000.0);
}

// The dial's half-disc, sector and needle are curves and slanted edges: at 2x they are
// drawn with twice the detail, in the same place.
TEST_F(HighDensityDialogTest, TheDialAtTwiceThePixels) {
    const Look one = RunAt(1, "ink-reminder-dial-1x.png", true);
    const Look two = RunAt(2, "ink-reminder-dial-2x.png", true);
    ASSERT_EQ(two.scale, 2);
    EXPECT_TRUE(two.gauge == one.gauge);
    ASSERT_EQ(two.pixels.width, 2 * one.pixels.width);
    const Picture small = PictureOf(one.logical), large = PictureOf(two.pixels);
    EXPECT_LT(MeanDifference(Shrink(large, 2), small), 3.0);
    const RECT& g = one.gauge;
    EXPECT_GT(FineDetail(large, 2, g.left, g.top, g.right, g.bottom), 20000.0);
    EXPECT_EQ(FineDetail(Blocks(small, 2), 2, g.left, g.top, g.right, g.bottom), 0.0);
}

}  // namespace
}  // namespace inkpopup::testing
