#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "display/ink_meter.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "tests/support/sandbox.h"

namespace inkpopup::display {
namespace {

using namespace win;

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
        bar_ = item(kItemShutOffBar, 20, 120, 200, 40);
        item(kItemDialPlaceholder, 20, 10, 200, 100);
        item(kItemSingleCaption, 230, 10, 60, 20);
    }
    void TearDown() override {
        meter_.reset();
        DestroyWindow(dialog_);
        UnregisterClassW(u"RemainTestDialog", instance_);
    }
    CInkMeter& Meter(int type, int level, int state) {
        meter_ = std::make_unique<CInkMeter>();
        meter_->displayType = type;
        meter_->stringModule = instance_;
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
        const double a = degrees * 3.14159265358979 / 180;
        return POINT{static_cast<LONG>(v.centreX + std::sin(a) * v.radiusX * share),
                     static_cast<LONG>(v.centreY - std::cos(a) * v.radiusY * share)};
    }

    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x7a7a);
    HWND dialog_ = nullptr;
    HWND bar_ = nullptr;
    std::unique_ptr<CInkMeter> meter_;
};

TEST(DialDegrees, ValuesAlongTheHalfTurn) {
    EXPECT_EQ(DialDegrees(0), -180.0);
    EXPECT_EQ(DialDegrees(1), -177.0);
    EXPECT_DOUBLE_EQ(DialDegrees(20), -108.0);
    EXPECT_DOUBLE_EQ(DialDegrees(50), 0.0);
    EXPECT_EQ(DialDegrees(100), 180.0);
    EXPECT_EQ(DialDegrees(-5), 0.0);
    EXPECT_EQ(SmallestListedValue({2, 100, 140}), 100);
    EXPECT_EQ(SmallestListedValue({2, 100, -3}), 0);
    EXPECT_EQ(SmallestListedValue({3, 100, 40, 70, 10}), 40);
}

TEST_F(RemainViewTest, DialSectorIsYellowUpToTwentyAndGreenAbove) {
    for (int level : {20, 21}) {
        CInkMeter& m = Meter(30, level, 0);
        m.UpdateRemainView(1);
        CSectorGraph& v = m.View();
        ASSERT_NE(v.m_hWnd, nullptr);
        EXPECT_EQ(v.state, 2);
        // The sector ends 54 degrees left of the vertical for 20 %.
        if (level == 20) {
            EXPECT_EQ(v.valuePoint.x, static_cast<LONG>(std::lround(v.centreX + std::sin(-0.3 * 3.14159265358979) * v.radiusX)));
        }
        WindowImage img = CaptureWindow(v.m_hWnd, true);
        Save(v.m_hWnd, "dial-" + std::to_string(level) + ".png");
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
        EXPECT_NE(img.At(p.x, p.y), img.At(p.x + 1, p.y));
        EXPECT_EQ(img.At(p.x, p.y), img.At(p.x + 1, p.y + 1));
    }
    {
        CInkMeter& m = Meter(30, 0, 0);  // no sector, the needle at the left end
        m.UpdateRemainView(1);
        EXPECT_EQ(m.View().hasSector, 0);
        EXPECT_LT(m.View().needleEnd.x, m.View().centreX - m.View().radiusX * 8 / 10);
    }
}

TEST_F(RemainViewTest, BarRoundsUpToTensAndColoursByThreshold) {
    struct Case {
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
        const int p = c.percent * (200 - 1) / 100;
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

TEST_F(RemainViewTest, BarWithoutLevelsIsGreyAndFull) {
    CInkMeter& m = Meter(40, 50, 0);
    m.UpdateRemainView(0);
    WindowImage img = CaptureWindow(bar_, true);
    EXPECT_EQ(img.At(150, 30), 0x999999u);
}

}  // namespace
}  // namespace inkpopup::display
