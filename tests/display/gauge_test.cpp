#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/gauge_control.h"
#include "platform/gdi/gdi.h"
#include "entry/context/resource_hook.h"
#include "platform/resources/resources.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "tests/support/sandbox.h"

namespace inkpopup::display {
namespace {

using namespace win;

GaugeState Gauge(int width = 28, int height = 100) { return NewGaugeState(RECT{0, 0, width, height}); }

GaugeBlock Block() { return GaugeBlock{}; }

// The indexed commands address the gauge's own slot, set by command 13.
GaugeState IndexedGauge(int colour, int index, int width = 28, int height = 100) {
    GaugeState s = Gauge(width, height);
    GaugeBlock b = Block();
    b[0] = colour;
    b[65] = index;
    b[66] = 100;
    b[68] = -1;
    ApplyGaugeCommand(s, 13, &b);
    return s;
}

TEST(GaugeCommands, LevelsAreClampedAndIndexedBySlot) {
    GaugeState s = IndexedGauge(2, 3);
    GaugeBlock b = Block();
    b[3] = 150;
    ApplyGaugeCommand(s, 14, &b);
    EXPECT_EQ(s[3], 100);
    EXPECT_EQ(GaugeDisplayedValue(s), 100);
    EXPECT_EQ(GaugeLayoutKind(s), 4);
    EXPECT_EQ(GaugeInkColour(s), RGB(0, 255, 255));
    b[3] = -20;
    ApplyGaugeCommand(s, 29, &b);
    EXPECT_EQ(GaugeDisplayedValue(s), 0);
    EXPECT_EQ(GaugeLayoutKind(s), 8);
}

TEST(GaugeCommands, SegmentedKindFiveShowsItsSmallestSegment) {
    GaugeState s = Gauge();
    GaugeBlock b = Block();
    b[0] = 5;
    ApplyGaugeCommand(s, 5, &b);
    b[2] = 80;
    b[3] = 40;
    b[4] = 60;
    b[5] = 90;
    ApplyGaugeCommand(s, 6, &b);
    EXPECT_EQ(GaugeLayoutKind(s), 7);
    EXPECT_EQ(GaugeDisplayedValue(s), 40);
    EXPECT_EQ(GaugeDrawingStyle(s[kCommand]), GaugeStyle::Segmented);
}

TEST(GaugeCommands, IconsFollowTheCommandsAndFlags) {
    struct Case {
        int command, iconOn, iconKind;
        GaugeIcon expected;
    } cases[] = {
        {2, 0, 0, GaugeIcon::Warning}, {15, 0, 0, GaugeIcon::Warning}, {3, 0, 0, GaugeIcon::End},
        {31, 0, 0, GaugeIcon::End},    {18, 0, 0, GaugeIcon::None},    {18, 1, 0, GaugeIcon::Warning},
        {33, 1, 1, GaugeIcon::End},    {21, 1, 1, GaugeIcon::None},
    };
    for (const Case& c : cases) {
        GaugeState s = IndexedGauge(1, 1);
        GaugeBlock b = Block();
        b[67] = c.iconOn;
        b[68] = c.iconKind;
        ApplyGaugeCommand(s, c.command, &b);
        EXPECT_EQ(WantedGaugeIcon(s), c.expected) << "command " << c.command;
    }
}

TEST(GaugeCommands, IndicesOutsideTheLevelsWriteNothing) {
    GaugeState s = Gauge();
    GaugeBlock b = Block();
    b[0] = 60;  // a colour code far outside the level slots
    ApplyGaugeCommand(s, 9, &b);
    ApplyGaugeCommand(s, 11, &b);
    GaugeState fresh = Gauge();
    for (int k = 1; k < kGaugeSlots; ++k)
        if (k != kKind && k != kCommand && k != kIconModule) {
            EXPECT_EQ(s[k], fresh[k]) << "slot " << k;
        }
    b[65] = 500;  // an index beyond the state
    ApplyGaugeCommand(s, 13, &b);
    ApplyGaugeCommand(s, 14, &b);
    EXPECT_EQ(GaugeDisplayedValue(s), 0);
}

TEST(GaugeCommands, DisablingClearsTheValues) {
    GaugeState s = IndexedGauge(3, 2);
    GaugeBlock b = Block();
    b[2] = 70;
    ApplyGaugeCommand(s, 14, &b);
    EnableGauge(s, false);
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(s[kEnabled], 0);
}

// Paints a state into a bitmap and reads pixels back.
class Canvas {
public:
    Canvas(int w, int h) : width_(w), height_(h) {
        dc_ = CreateCompatibleDC(nullptr);
        // A colour bitmap: one compatible with a fresh memory DC would be monochrome.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    void Paint(const GaugeState& s) { PaintGauge(s, dc_); }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    int Count(COLORREF colour) const {
        int n = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) n += At(x, y) == colour;
        return n;
    }
    // Pixels next to a pixel of another colour on the right and below, both in `colour`
    // or its partner: the sign of a checkerboard.
    int CheckerPairs(COLORREF a, COLORREF b) const {
        int n = 0;
        for (int y = 0; y + 1 < height_; ++y)
            for (int x = 0; x + 1 < width_; ++x) {
                const COLORREF p = At(x, y);
                n += (p == a && At(x + 1, y) == b && At(x, y + 1) == b) || (p == b && At(x + 1, y) == a && At(x, y + 1) == a);
            }
        return n;
    }
    void Save(const std::string& name) const {
        if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
            std::filesystem::create_directories(dir);
            cairo_surface_write_to_png(GetBitmapSurface(bitmap_), (std::filesystem::path(dir) / name).c_str());
        }
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// The column style: the fill line sits where the level says, ink below, white above.
TEST(GaugePixels, ColumnFillLineAtZeroFortyAndHundred) {
    for (int level : {0, 40, 100}) {
        GaugeState s = IndexedGauge(2, 1);
        GaugeBlock b = Block();
        b[1] = level;
        ApplyGaugeCommand(s, 14, &b);
        Canvas canvas(28, 100);
        canvas.Paint(s);
        canvas.Save("column-" + std::to_string(level) + ".png");
        // Geometry of a 28x100 gauge: q = min(11, 5) = 5, cap 7, tank height 91.
        const int q = 5, cap = 3 * q / 2, h = 100 - cap - 2;
        const int fill = (100 - level) * h / 100 + cap;
        const int x = 8;  // inside the tank, left of its depth
        if (level > 0) {
            EXPECT_EQ(canvas.At(x, fill + 1), RGB(0, 255, 255)) << level;
        }
        if (level < 100) {
            EXPECT_EQ(canvas.At(x, fill - 2), RGB(255, 255, 255)) << level;
        }
        // At 0 % the fill line is the tank's bottom edge: the whole tank shows empty.
        if (level == 0) {
            EXPECT_EQ(canvas.At(x, cap + h - 3), RGB(255, 255, 255));
        }
        // Nothing is drawn right of the tank: the transparent background shows.
        EXPECT_EQ(canvas.At(27, 50), kGaugeTransparent);
    }
}

TEST(GaugePixels, ColourElevenIsAGradientNotASolidGrey) {
    GaugeState s = IndexedGauge(11, 1);
    GaugeBlock b = Block();
    b[1] = 100;
    ApplyGaugeCommand(s, 14, &b);
    Canvas canvas(28, 100);
    canvas.Paint(s);
    canvas.Save("column-code11.png");
    const COLORREF nearTop = canvas.At(8, 9), nearBottom = canvas.At(8, 96);
    EXPECT_LT(GetRValue(nearTop), 200);
    EXPECT_GE(GetRValue(nearTop), 190);
    EXPECT_GT(GetRValue(nearBottom), 245);
    EXPECT_EQ(GetRValue(nearBottom), GetBValue(nearBottom));
}

TEST(GaugePixels, SegmentedKindFiveFillsEverySegmentToTheSmallest) {
    GaugeState s = Gauge(60, 100);
    GaugeBlock b = Block();
    b[0] = 5;
    ApplyGaugeCommand(s, 5, &b);
    b[2] = 80;
    b[3] = 40;
    b[4] = 60;
    b[5] = 90;
    ApplyGaugeCommand(s, 6, &b);
    Canvas canvas(60, 100);
    canvas.Paint(s);
    canvas.Save("segmented-kind5.png");
    const int q = 7, cap = 3 * q / 2, h = 100 - cap - 2, fill = 60 * h / 100 + cap;
    const int l = 5, W = 60 - 2 - q - l;
    const COLORREF expected[] = {RGB(0, 255, 255), RGB(255, 255, 0), RGB(0, 0, 0), RGB(255, 0, 255)};
    for (int seg = 0; seg < 4; ++seg) {
        int x = l + W * 25 * seg / 100 + 3;
        EXPECT_EQ(canvas.At(x, fill + 2), expected[seg]) << seg;
        EXPECT_EQ(canvas.At(x, fill - 2), RGB(255, 255, 255)) << seg;
    }
}

TEST(GaugePixels, UnknownCommandShowsOnlyTheBackground) {
    GaugeState s = Gauge();
    ApplyGaugeCommand(s, 21, nullptr);
    Canvas canvas(28, 100);
    canvas.Paint(s);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 28; x += 3) ASSERT_EQ(canvas.At(x, y), kGaugeTransparent);
}

// The sample bitmap module's icons: the warning icon with its percentage label above it.
TEST(GaugePixels, IconsAndLabelFromTheSampleBitmapModule) {
    testing::Sandbox sandbox;
    entry::InstallResourceLookup();  // what the module does when it loads
    HINSTANCE module = platform::resources::LoadDataModule(testing::BuildRoot() / "simulator/resource_modules/VKPOPBMP.DLL");
    ASSERT_NE(module, nullptr);
    GaugeState s = Gauge(40, 120);
    GaugeBlock b = Block();
    b[0] = 4;
    b[64] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(module));
    b[65] = 1;
    b[66] = 100;
    b[68] = -1;
    ApplyGaugeCommand(s, 13, &b);
    b[1] = 30;
    b[67] = 1;  // the percentage label on
    ApplyGaugeCommand(s, 15, &b);
    Canvas canvas(40, 120);
    canvas.Paint(s);
    canvas.Save("column-low-with-icon.png");
    EXPECT_EQ(WantedGaugeIcon(s), GaugeIcon::Warning);
    // The same gauge without an icon module: only the icon and its label make the difference,
    // and they sit above the ink (the fill line of 30 % is low in the tank).
    GaugeState bare = s;
    bare[kIconModule] = 0;
    Canvas without(40, 120);
    without.Paint(bare);
    int differing = 0, lowestDifference = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 40; ++x)
            if (canvas.At(x, y) != without.At(x, y)) {
                ++differing;
                lowestDifference = y;
            }
    EXPECT_GT(differing, 100);
    EXPECT_LT(lowestDifference, 80);
    platform::resources::FreeDataModule(module);
}

// One picture per command family, drawn with the sample module's icons; each shows what
// makes it that family.
TEST(GaugePixels, CommandFamiliesWithTheSampleIcons) {
    testing::Sandbox sandbox;
    entry::InstallResourceLookup();
    HINSTANCE module = platform::resources::LoadDataModule(testing::BuildRoot() / "simulator/resource_modules/VKPOPBMP.DLL");
    ASSERT_NE(module, nullptr);
    const int32_t moduleSlot = static_cast<int32_t>(reinterpret_cast<uintptr_t>(module));
    constexpr COLORREF kTriangle = RGB(255, 204, 0), kEndMark = RGB(220, 20, 30), kBlack = RGB(0, 0, 0),
                       kWhite = RGB(255, 255, 255), kCyan = RGB(0, 255, 255), kMagenta = RGB(255, 0, 255);
    struct Step {
        int command;
        int level;  // for the gauge's own slot (or every segment); -1 leaves the block's levels at 0
        int iconOn, iconKind;
    };
    struct Case {
        const char* name;
        int colourOrKind;
        bool segmented;
        std::vector<Step> steps;
        std::function<void(const Canvas&)> check;
    };
    const Case cases[] = {
        {"column-end", 3, false, {{13, -1, 0, -1}, {14, 50, 0, 0}, {16, -1, 0, 0}},
         [&](const Canvas& c) {
             EXPECT_GT(c.Count(kEndMark), 20);
             EXPECT_EQ(c.Count(kMagenta), 0);  // ink end: the tank is empty
         }},
        {"column-unknown", 2, false, {{13, -1, 0, -1}, {18, 0, 0, 0}},
         [&](const Canvas& c) {
             EXPECT_GT(c.CheckerPairs(kBlack, kWhite), 50);  // the empty part is hatched
             EXPECT_EQ(c.Count(kTriangle) + c.Count(kEndMark), 0);
         }},
        {"column-full-end", 2, false, {{13, -1, 0, -1}, {18, 100, 1, 1}},
         [&](const Canvas& c) {
             EXPECT_GT(c.CheckerPairs(kCyan, kBlack), 50);  // the ink is hatched
             EXPECT_GT(c.Count(kEndMark), 20);
         }},
        {"segmented-low", 4, true, {{5, -1, 0, 0}, {6, 30, 0, 0}, {7, -1, 0, 0}},
         [&](const Canvas& c) {
             EXPECT_GT(c.Count(kTriangle), 20);
             EXPECT_GT(c.Count(kMagenta), 20);
         }},
        {"segmented-end", 4, true, {{5, -1, 0, 0}, {6, 30, 0, 0}, {8, -1, 0, 0}},
         [&](const Canvas& c) {
             EXPECT_GT(c.Count(kEndMark), 20);
             EXPECT_EQ(c.Count(kMagenta), 0);
         }},
        {"segmented-hatched", 4, true, {{5, -1, 0, 0}, {20, 60, 0, 0}},
         [&](const Canvas& c) { EXPECT_GT(c.CheckerPairs(kMagenta, kBlack), 20); }},
        {"block-normal", 2, false, {{28, -1, 0, -1}, {29, 60, 0, 0}},
         [&](const Canvas& c) { EXPECT_GT(c.Count(kCyan), 300); }},
        {"block-low", 2, false, {{28, -1, 0, -1}, {30, 15, 1, 0}},
         [&](const Canvas& c) {
             EXPECT_GT(c.Count(kTriangle), 20);
             EXPECT_GT(c.Count(kCyan), 10);
         }},
        {"block-end", 2, false, {{28, -1, 0, -1}, {29, 60, 0, 0}, {31, -1, 0, 0}},
         [&](const Canvas& c) {
             EXPECT_GT(c.Count(kEndMark), 20);
             EXPECT_EQ(c.Count(kCyan), 0);
         }},
        {"block-unknown", 2, false, {{28, -1, 0, -1}, {32, 0, 0, 0}},
         [&](const Canvas& c) { EXPECT_GT(c.CheckerPairs(kBlack, kWhite), 100); }},
        {"block-highlighted", 2, false, {{28, -1, 0, -1}, {27, -1, 0, 0}, {33, 40, 0, 0}},
         [&](const Canvas& c) {
             EXPECT_GT(c.Count(RGB(165, 165, 165)), 300);
             EXPECT_EQ(c.Count(kCyan), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GaugeState s = Gauge(40, 120);
        for (const Step& step : c.steps) {
            GaugeBlock b = Block();
            b[0] = c.colourOrKind;
            b[1] = moduleSlot;  // the segmented set-up takes the module here
            b[64] = moduleSlot;
            b[65] = 1;
            b[66] = 100;
            b[67] = step.iconOn;
            b[68] = step.iconKind;
            if (step.level >= 0) {
                if (c.segmented) {
                    for (int k = 2; k <= 7; ++k) b[k] = step.level;
                } else {
                    b[1] = step.level;
                }
            }
            ApplyGaugeCommand(s, step.command, step.command == 27 ? nullptr : &b);
        }
        Canvas canvas(40, 120);
        canvas.Paint(s);
        canvas.Save(std::string("gauge-") + c.name + ".png");
        c.check(canvas);
    }
    platform::resources::FreeDataModule(module);
}

// In a narrow gauge the percentage label gets a strip as wide as the small icon; its
// font is made smaller until the text fits there.
TEST(GaugePixels, PercentageLabelShrinksToItsStrip) {
    testing::Sandbox sandbox;
    entry::InstallResourceLookup();
    HINSTANCE module = platform::resources::LoadDataModule(testing::BuildRoot() / "simulator/resource_modules/VKPOPBMP.DLL");
    ASSERT_NE(module, nullptr);
    GaugeState s = Gauge(20, 120);
    GaugeBlock b = Block();
    b[0] = 2;
    b[64] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(module));
    b[65] = 1;
    b[66] = 100;
    b[68] = -1;
    ApplyGaugeCommand(s, 13, &b);
    b[1] = 20;  // a low fill line: the icon goes just below the cap
    b[67] = 1;
    ApplyGaugeCommand(s, 15, &b);
    Canvas canvas(20, 120);
    canvas.Paint(s);
    canvas.Save("column-narrow-label.png");
    // q = 3, so the cap ends at 4 and the 16-pixel icon (the largest that fits 20) leaves
    // the white strip at columns 4..19, rows 4..18, the icon below it.
    int text = 0;
    for (int y = 4; y < 19; ++y)
        for (int x = 4; x < 20; ++x) {
            const COLORREF c = canvas.At(x, y);
            // Text (smoothed: grey edges) on white; nothing else is drawn in the strip.
            ASSERT_EQ(GetRValue(c), GetBValue(c)) << x << "," << y;
            text += GetRValue(c) < 160;
        }
    EXPECT_GT(text, 5);
    EXPECT_EQ(canvas.At(4, 4), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(19, 18), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(12, 30), RGB(255, 204, 0));  // the triangle
    for (int y = 6; y < 18; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(canvas.At(x, y), kGaugeTransparent) << x << "," << y;
    platform::resources::FreeDataModule(module);
}

// A gauge window in a parent: commands by WM_USER, clicks reported to the parent.
// Delivers what the injected input queued.
void Pump() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

struct ParentLog {
    static inline std::vector<WPARAM> commands;
    static LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_COMMAND) commands.push_back(wp);
        return DefWindowProcW(h, m, wp, lp);
    }
};

TEST(GaugeWindow, ClickSendsTheConfiguredCommandOnly) {
    testing::Sandbox sandbox;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5150);
    ASSERT_TRUE(RegisterInkMeterClass(instance));
    WNDCLASSW pc{};
    pc.lpfnWndProc = ParentLog::Proc;
    pc.hInstance = instance;
    pc.lpszClassName = u"GaugeTestParent";
    ASSERT_NE(RegisterClassW(&pc), 0);
    HWND parent = CreateWindowExW(0, u"GaugeTestParent", u"gauges", WS_OVERLAPPEDWINDOW, 10, 10, 200, 160, nullptr,
                                  nullptr, instance, nullptr);
    ASSERT_NE(parent, nullptr);
    HWND gauge = CreateWindowExA(0, kInkMeterClassName, "", WS_CHILD | WS_VISIBLE, 20, 10, 28, 100, parent, nullptr,
                                 instance, nullptr);
    ASSERT_NE(gauge, nullptr);
    ASSERT_NE(InkMeterState(gauge), nullptr);
    EXPECT_EQ(InkMeterState(parent), nullptr);

    ParentLog::commands.clear();
    ShowWindow(parent, SW_SHOW);
    InjectClick(gauge);
    Pump();
    EXPECT_TRUE(ParentLog::commands.empty());

    GaugeBlock b{};
    b[0] = 3;
    b[65] = 1;
    b[66] = 100;
    b[68] = 17561;
    SendMessageA(gauge, WM_USER, 13, reinterpret_cast<LPARAM>(&b));
    b[1] = 40;
    SendMessageA(gauge, WM_USER, 14, reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(InkMeterState(gauge)->S[1], 40);
    InjectClick(gauge);
    Pump();
    ASSERT_EQ(ParentLog::commands.size(), 1u);
    EXPECT_EQ(ParentLog::commands[0], 17561u);

    // Disabled: the values are gone and the tank takes the button face colour.
    EnableWindow(gauge, FALSE);
    EXPECT_EQ(InkMeterState(gauge)->S[1], 0);
    WindowImage image = CaptureWindow(gauge, true);
    ASSERT_EQ(image.width, 28);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(image.At(8, 60), (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face));
    if (const char* dir = std::getenv("INKPOPUP_GALLERY")) SaveWindowPng(parent, std::filesystem::path(dir) / "gauge-window.png");

    DestroyWindow(parent);
    UnregisterClassW(u"GaugeTestParent", instance);
    EXPECT_TRUE(UnregisterInkMeterClass(instance));
}

}  // namespace
}  // namespace inkpopup::display
