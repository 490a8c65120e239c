/*
 * Checks the two views of a single cartridge's remaining ink, the half-turn dial of display type
 * 30 and the bar of type 40, through their fields and captured pixels. Meter() builds a new
 * CInkMeter with one record and runs InitRemainView on the dialog; the test then calls
 * UpdateRemainView with the show flag and looks at View() or Bar(). The dialog supplies the bar,
 * placeholder and caption items that must exist before that. Icons appear only in the test that
 * loads a bitmap module first.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "display/ink_meter.h"
#include "entry/context/resource_hook.h"
#include "platform/resources/resources.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "tests/support/sandbox.h"

namespace inkpopup::display {
namespace {

using namespace win;

// Captured pixels are 0xRRGGBB, red in the high byte. A COLORREF has red in the low byte, so the
// two must not be mixed.
constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0xFFFF00, kGreen = 0x00FF00, kBlack = 0x000000;

class RemainViewTest : public testing::SandboxTest {
protected:
    void SetUp() override {
        WNDCLASSW pc{};
        pc.lpfnWndProc = DefWindowProcW;
        pc.hInstance = instance_;
        pc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        pc.lpszClassName = u"RemainTestDialog";
        RegisterClassW(&pc);
        dialog_ = CreateWindowExW(0, u"RemainTestDialog", u"remaining ink", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 320,
                                  220, nullptr, nullptr, instance_, nullptr);
        auto item = [&](int id, int x, int y, int w, int h) {
            return CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, dialog_,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), instance_, nullptr);
        };
        // The bar's window is kept for capturing. The dial placeholder is not, because the dial's
        // own window takes over its place and its id.
        bar_ = item(kItemShutOffBar, 20, 120, 200, 40);
        item(kItemDialPlaceholder, 20, 10, 200, 100);
        item(kItemSingleCaption, 230, 10, 60, 20);
    }
    void TearDown() override {
        // The meter's view objects belong to windows in the dialog, so they are released while
        // those windows still exist.
        meter_.reset();
        DestroyWindow(dialog_);
        UnregisterClassW(u"RemainTestDialog", instance_);
    }
    // Replaces the meter of the previous case, so a reference from an earlier call, or a view
    // taken from it, is dead once this is called again.
    CInkMeter& Meter(int type, int level, int state) {
        meter_ = std::make_unique<CInkMeter>();
        meter_->displayType = type;
        meter_->stringModule = instance_;
        // Null unless a test has loaded the icon module beforehand.
        meter_->resourceModule = iconModule_;
        meter_->AddCartridge(u"Black", 1, 0, 0, level, state, 0);
        EXPECT_EQ(meter_->InitRemainView(dialog_), 1);
        return *meter_;
    }
    void Save(HWND hwnd, const std::string& name) {
        if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
            std::filesystem::create_directories(dir);
            SaveWindowPng(hwnd, std::filesystem::path(dir) / name);
        }
    }
    // A point of the dial at `degrees` from the vertical (negative: left) and a share of the radii.
    static POINT DialPoint(const CSectorGraph& v, double degrees, double share) {
        // Zero points straight up, -90 to the left end and 90 to the right end. The cosine is
        // subtracted because window rows count downwards. A share of 1 is the rim, 0.5 halfway
        // out.
        const double a = degrees * 3.14159265358979 / 180;
        return POINT{static_cast<LONG>(v.centreX + std::sin(a) * v.radiusX * share),
                     static_cast<LONG>(v.centreY - std::cos(a) * v.radiusY * share)};
    }

    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x7a7a);
    HWND dialog_ = nullptr;
    HWND bar_ = nullptr;
    HINSTANCE iconModule_ = nullptr;  // the bitmap module the icons come from, when a test loads one
    std::unique_ptr<CInkMeter> meter_;
};

TEST(DialDegrees, ValuesAlongTheHalfTurn) {
    EXPECT_EQ(DialDegrees(0), -180.0);
    // A special case: the straight rule of 3.6 degrees for each percent would give -176.4. It
    // holds for the others, as in 20 * 3.6 - 180 = -108.
    EXPECT_EQ(DialDegrees(1), -177.0);
    EXPECT_DOUBLE_EQ(DialDegrees(20), -108.0);
    EXPECT_DOUBLE_EQ(DialDegrees(50), 0.0);
    EXPECT_EQ(DialDegrees(100), 180.0);
    // A negative value gives the angle of 50 percent, not the left end.
    EXPECT_EQ(DialDegrees(-5), 0.0);
    // The first number tells how many values follow, and the answer is not allowed below 0.
    EXPECT_EQ(SmallestListedValue({2, 100, 140}), 100);
    EXPECT_EQ(SmallestListedValue({2, 100, -3}), 0);
    // The count of 3 covers 100, 40 and 70; the 10 behind them is not looked at, so 40 is the
    // smallest.
    EXPECT_EQ(SmallestListedValue({3, 100, 40, 70, 10}), 40);
}

TEST_F(RemainViewTest, DialSectorIsYellowUpToTwentyAndGreenAbove) {
    // The two levels on either side of the colour change.
    for (int level : {20, 21}) {
        CInkMeter& m = Meter(30, level, 0);
        m.UpdateRemainView(1);
        CSectorGraph& v = m.View();
        ASSERT_NE(v.m_hWnd, nullptr);
        EXPECT_EQ(v.state, 2);
        // The sector ends 54 degrees left of the vertical for 20 %, 52.2 for 21 %.
        const double half = (level == 20 ? -54.0 : -52.2) * 3.14159265358979 / 180;
        // The dial angle runs over a full 360 degrees and is halved for the half-disc: 21 gives
        // 75.6 - 180 = -104.4, hence -52.2.
        EXPECT_EQ(v.valuePoint.x, static_cast<LONG>(std::lround(v.centreX + std::sin(half) * v.radiusX)));
        EXPECT_EQ(v.valuePoint.y, static_cast<LONG>(std::lround(v.centreY - std::cos(half) * v.radiusY)));
        EXPECT_EQ(v.leftEnd.x, v.centreX - v.radiusX);
        EXPECT_EQ(v.leftEnd.y, v.centreY);
        WindowImage img = CaptureWindow(v.m_hWnd, true);
        Save(v.m_hWnd, "dial-" + std::to_string(level) + ".png");
        // The sector reaches from -90 to about -54 degrees, so -75 is inside it for both levels
        // and 30 is outside.
        POINT inSector = DialPoint(v, -75, 0.6), outside = DialPoint(v, 30, 0.6);
        EXPECT_EQ(img.At(inSector.x, inSector.y), level == 20 ? kYellow : kGreen) << level;
        EXPECT_EQ(img.At(outside.x, outside.y), kWhite) << level;
        // The needle runs along the sector's edge, out from the hub.
        POINT onNeedle = DialPoint(v, DialDegrees(level) / 2, 0.5);
        EXPECT_EQ(img.At(onNeedle.x, onNeedle.y), kBlack) << level;
    }
}

TEST_F(RemainViewTest, DialStates) {
    {
        CInkMeter& m = Meter(30, 40, 2);  // ink end: shown as 1 %
        m.UpdateRemainView(1);
        EXPECT_EQ(m.View().value, 1);
        EXPECT_EQ(m.View().state, 4);
        // The recorded level of 40 plays no part: state 2 puts the needle at the 1 percent angle.
        EXPECT_EQ(m.View().valueDegrees, -177.0);
    }
    {
        CInkMeter& m = Meter(30, 254, 0);  // white half-disc, no needle
        m.UpdateRemainView(1);
        CSectorGraph& v = m.View();
        EXPECT_EQ(v.state, 5);
        WindowImage img = CaptureWindow(v.m_hWnd, true);
        POINT centreUp = DialPoint(v, 0, 0.5);
        EXPECT_EQ(img.At(centreUp.x, centreUp.y), kWhite);
        EXPECT_EQ(img.At(v.centreX, v.centreY - 3), kWhite);  // no hub
    }
    {
        CInkMeter& m = Meter(30, 50, 0);  // show flag 0: checkerboard, nothing else
        m.UpdateRemainView(0);
        CSectorGraph& v = m.View();
        EXPECT_EQ(v.state, 6);
        WindowImage img = CaptureWindow(v.m_hWnd, true);
        Save(v.m_hWnd, "dial-blank.png");
        POINT p = DialPoint(v, -20, 0.5);
        // In a checkerboard the neighbour beside a pixel differs and the diagonal one is the same.
        // Testing both rules out a plain fill and stripes.
        EXPECT_NE(img.At(p.x, p.y), img.At(p.x + 1, p.y));
        EXPECT_EQ(img.At(p.x, p.y), img.At(p.x + 1, p.y + 1));
    }
    {
        CInkMeter& m = Meter(30, 0, 0);  // no sector, the needle at the left end
        m.UpdateRemainView(1);
        EXPECT_EQ(m.View().hasSector, 0);
        // The needle has to reach left beyond eight tenths of the radius, so it lies flat although
        // there is no sector to follow.
        EXPECT_LT(m.View().needleEnd.x, m.View().centreX - m.View().radiusX * 8 / 10);
    }
}

TEST_F(RemainViewTest, BarRoundsUpToTensAndColoursByThreshold) {
    struct Case {
        // The expected percentage is the level rounded up to a ten and held at 100: 37 gives 40, 5
        // gives 10, 140 gives 100. State 1 colours the bar yellow even at 60.
        int level, state, percent;
        uint32_t colour;
    } cases[] = {{37, 0, 40, kGreen}, {5, 0, 10, kYellow}, {21, 0, 30, kGreen}, {140, 0, 100, kGreen},
                 {60, 1, 60, kYellow}, {0, 0, 0, kWhite}};
    for (const Case& c : cases) {
        CInkMeter& m = Meter(40, c.level, c.state);
        m.UpdateRemainView(1);
        CShutOffBar& bar = m.Bar();
        EXPECT_EQ(bar.levelValue, c.percent) << c.level;
        WindowImage img = CaptureWindow(bar_, true);
        Save(dialog_, "bar-" + std::to_string(c.level) + ".png");
        // The column where the fill ends, in a bar 200 wide: 40 percent gives 40 * 199 / 100 = 79.
        // Column 78 must be coloured and 81 white, which leaves the edge itself untested.
        const int p = c.percent * (200 - 1) / 100;
        // At 0 percent the sample would fall on column -1, and in the next check 100 percent would
        // fall on 201, outside the image.
        if (c.percent > 0) {
            EXPECT_EQ(img.At(p - 1, 38), c.colour) << c.level;
        }
        if (c.percent < 100) {
            EXPECT_EQ(img.At(p + 2, 38), kWhite) << c.level;
        }
        if (c.percent == 0) {
            EXPECT_EQ(img.At(1, 38), kWhite);
        }
        EXPECT_EQ(bar.hasIcon, c.state == 1 ? 1 : 0) << c.level;
        if (c.state == 1) {
            EXPECT_EQ(bar.activeIcon.iconNumber, kIconLow);
        }
    }
}

// Pixels of the sample icons: the warning triangle's yellow and the end mark's red.
int CountColour(const WindowImage& img, uint32_t colour, RECT area) {
    int n = 0;
    // The area is clipped to the image, and its right and bottom edges are not counted, as usual
    // for a RECT.
    for (int y = std::max(0, static_cast<int>(area.top)); y < std::min(img.height, static_cast<int>(area.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(area.left)); x < std::min(img.width, static_cast<int>(area.right)); ++x)
            n += img.At(x, y) == colour;
    return n;
}
constexpr uint32_t kTriangle = 0xFFCC00, kEndMark = 0xDC141E, kIdle = 0x999999;

TEST_F(RemainViewTest, DialAndBarStatesWithTheSampleIcons) {
    entry::InstallResourceLookup();
    // Stored in the fixture, so that Meter() hands the module to each meter made from here on.
    iconModule_ = platform::resources::LoadDataModule(testing::BuildRoot() / "simulator/resource_modules/VKPOPBMP.DLL");
    ASSERT_NE(iconModule_, nullptr);
    struct DialCase {
        const char* name;
        int level, state;
        bool update;
        // The dial's own state number, not the cartridge state passed to Meter(): cartridge state
        // 1 gives dial state 3, and 2 gives 4.
        int32_t expectedState;
        uint32_t iconColour;  // 0: no icon
        bool needle;
    };
    // Levels 254 and 253 both lose the needle, but only 254 brings the end mark.
    const DialCase dials[] = {
        {"dial-initial", 50, 0, false, 0, 0, true},  // before the first update: a grey face
        {"dial-low", 15, 1, true, 3, kTriangle, true},
        {"dial-end", 40, 2, true, 4, kEndMark, true},
        {"dial-254", 254, 0, true, 5, kEndMark, false},
        {"dial-253", 253, 0, true, 1, 0, false},
    };
    for (const DialCase& c : dials) {
        SCOPED_TRACE(c.name);
        CInkMeter& m = Meter(30, c.level, c.state);
        if (c.update) m.UpdateRemainView(1);
        CSectorGraph& v = m.View();
        ASSERT_NE(v.m_hWnd, nullptr);
        EXPECT_EQ(v.state, c.expectedState);
        WindowImage img = CaptureWindow(v.m_hWnd, true);
        Save(v.m_hWnd, std::string(c.name) + ".png");
        // The icon sits at (width / 2 - 16, (height / 2 - 16) * 90 / 100).
        const RECT icon{v.width / 2 - 16, (v.height / 2 - 16) * 90 / 100, v.width / 2 + 16,
                        (v.height / 2 - 16) * 90 / 100 + 32};
        // More than 20 pixels are asked for so that a few stray ones do not count as an icon. Both
        // colours are checked in each case, so a wrong icon fails as well as a missing one.
        EXPECT_EQ(CountColour(img, kTriangle, icon) > 20, c.iconColour == kTriangle);
        EXPECT_EQ(CountColour(img, kEndMark, icon) > 20, c.iconColour == kEndMark);
        // Just above the hub the picture is black exactly when a needle is drawn.
        EXPECT_EQ(img.At(v.hub.x, v.hub.y - 2) == kBlack, c.needle);
        if (!c.update) {
            POINT face = DialPoint(v, 45, 0.6);
            EXPECT_EQ(img.At(face.x, face.y), kIdle);
        }
    }
    struct BarCase {
        const char* name;
        int level, state;
        uint32_t iconColour, barColour;
        int percent;
    };
    const BarCase bars[] = {
        {"bar-low-icon", 60, 1, kTriangle, kYellow, 60},
        {"bar-end-icon", 254, 0, kEndMark, kWhite, 100},  // the level is kept; the bar shows empty
    };
    for (const BarCase& c : bars) {
        SCOPED_TRACE(c.name);
        CInkMeter& m = Meter(40, c.level, c.state);
        m.UpdateRemainView(1);
        WindowImage img = CaptureWindow(bar_, true);
        Save(dialog_, std::string(c.name) + ".png");
        // Centred at the top of the 200 x 40 control, 32 x 32.
        const RECT icon{100 - 16, 0, 100 + 16, 33};
        EXPECT_GT(CountColour(img, c.iconColour, icon), 20);
        // The icon covers columns 84 to 115, so the part left of column 80 must be free of its
        // colour.
        EXPECT_EQ(CountColour(img, c.iconColour, RECT{0, 0, 80, 40}), 0);
        // Row 38 lies below the icon, where the bar's own colour shows.
        EXPECT_EQ(img.At(2, 38), c.barColour);
        EXPECT_EQ(m.Bar().levelValue, c.percent);
    }
    // The meter was given the module's handle, so it goes before the module is freed.
    meter_.reset();
    platform::resources::FreeDataModule(iconModule_);
}

TEST_F(RemainViewTest, DialSetValuesWithTheSameValueInvalidatesNothing) {
    CInkMeter& m = Meter(30, 40, 0);
    m.UpdateRemainView(1);
    CSectorGraph& v = m.View();
    ASSERT_NE(v.m_hWnd, nullptr);
    // Paints what is still pending, so the update region is empty and a later one can only come
    // from SetValues.
    UpdateWindow(v.m_hWnd);
    RECT dirty{};
    ASSERT_FALSE(GetUpdateRect(v.m_hWnd, &dirty, FALSE));
    const POINT before = v.valuePoint;
    // The smallest of 100 and 40 is the 40 already shown. Changing it to 41 must mark the window
    // for painting.
    v.SetValues({2, 100, 40});
    EXPECT_FALSE(GetUpdateRect(v.m_hWnd, &dirty, FALSE));
    EXPECT_EQ(v.valuePoint.x, before.x);
    v.SetValues({2, 100, 41});
    EXPECT_TRUE(GetUpdateRect(v.m_hWnd, &dirty, FALSE));
    EXPECT_EQ(v.shownValue, 41);
}

TEST_F(RemainViewTest, DialTakesThePlaceholdersPlaceAndMovesBy) {
    CSectorGraph unattached;
    // Without a window there is nothing to move, and the answer is 0.
    EXPECT_EQ(unattached.MoveBy(dialog_, 5), 0);
    CInkMeter& m = Meter(30, 50, 0);
    CSectorGraph& v = m.View();
    ASSERT_NE(v.m_hWnd, nullptr);
    EXPECT_EQ(GetDlgCtrlID(v.m_hWnd), kItemDialPlaceholder);
    // Type 30 uses the dial, so the bar item of the same dialog is hidden.
    EXPECT_FALSE(IsWindowVisible(bar_));
    auto screen = [](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    };
    const RECT before = screen(v.m_hWnd);
    EXPECT_EQ(before.right - before.left, 200);
    EXPECT_EQ(before.bottom - before.top, 100);
    // The new place in the dialog is reckoned from the screen rectangles with the dialog
    // frame and caption metrics (exact for a dialog with a modal frame).
    const int F = GetSystemMetrics(SM_CYDLGFRAME), C = GetSystemMetrics(SM_CYCAPTION);
    const RECT D = screen(dialog_);
    EXPECT_EQ(v.MoveBy(dialog_, 12), 1);
    const RECT after = screen(v.m_hWnd);
    POINT inDialog{after.left, after.top};
    ScreenToClient(dialog_, &inDialog);
    // The old left edge is taken relative to the dialog's outer edge, less the frame, plus the 12
    // asked for. The vertical place loses frame and caption but gets no shift, since MoveBy moves
    // sideways only.
    EXPECT_EQ(inDialog.x, before.left - D.left - F + 12);
    EXPECT_EQ(inDialog.y, before.top - D.top - F - C);
    EXPECT_EQ(after.right - after.left, 200);
    // The stored frame rectangle has to follow the window, in screen coordinates.
    EXPECT_EQ(v.m_rcFrame.left, after.left);
}

TEST_F(RemainViewTest, BarWithoutLevelsIsGreyAndFull) {
    CInkMeter& m = Meter(40, 50, 0);
    m.UpdateRemainView(0);
    WindowImage img = CaptureWindow(bar_, true);
    // A level of 50 would end the fill near column 99, so grey at column 150 shows that the level
    // is ignored when the show flag is 0.
    EXPECT_EQ(img.At(150, 30), 0x999999u);
}

}  // namespace
}  // namespace inkpopup::display
