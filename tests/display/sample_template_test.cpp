// The ink reminder template of the sample string module, run modally and headless with
// its real gauges fed by the ink meter and the sample package's logo in item 17592.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "display/gauge_control.h"
#include "display/ink_meter.h"
#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/context/product_dialog.h"
#include "platform/core/root.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/sandbox.h"
#include "util/draw_bitmap.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using entry::CDialogFramework;
using entry::TheApp;
using namespace inkpopup::win;

constexpr UINT kLook = WM_APP + 1;
constexpr char16_t kPrinter[] = u"Sample Printer";
constexpr char16_t kDriver[] = u"VORNAK PX-100 Series";

uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// What the dialog looked like once it was up.
struct Seen {
    WindowImage image;
    RECT logo{};        // item 17592 in the dialog's client area
    RECT gauges[4]{};   // items 17560.. in the dialog's client area
    RECT single{};      // the dial window or the bar (display types 30 and 40)
    RECT placeholder{};  // the dial's placeholder item
    bool firstGaugeInTemplate = false, firstGaugeVisible = false;
    int logoPaints = 0;
};

class SampleInkDialog : public entry::CProductDialog {
public:
    SampleInkDialog(Seen& seen, int displayType) : CProductDialog(17500), seen_(seen), displayType_(displayType) {}

protected:
    BOOL OnInitDialog() override {
        BOOL result = CProductDialog::OnInitDialog();
        HWND dialog = GetSafeHwnd();
        meter_.displayType = displayType_;
        meter_.resourceModule = TheApp().BitmapModule();
        meter_.stringModule = TheApp().StringModule();
        if (meter_.IsViewWindowMode()) {
            meter_.AddCartridge(u"Black", 1, 0, 0, 15, 1, 0);  // ink low: yellow, warning icon
            meter_.InitRemainView(dialog);
            meter_.UpdateRemainView(1);
        } else {
            meter_.AddCartridge(u"Black", 1, 0, 0, 60, 0, 0);
            meter_.AddCartridge(u"Cyan", 2, 0, 0, 15, 1, 0);    // ink low: warning icon
            meter_.AddCartridge(u"Magenta", 3, 0, 0, 0, 2, 0);  // ink end: end icon
            meter_.AddCartridge(u"Yellow", 4, 0, 0, 100, 0, 0);
            meter_.InitGauges(dialog);
            meter_.UpdateGauges(dialog, meter_.HasUnknownLevel() ? 0 : 1);
        }
        logo_.SetPngFile(kLogoFileName);
        PostMessageW(dialog, kLook, 0, 0);
        return result;
    }
    bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
        HWND dialog = GetSafeHwnd();
        if (msg == WM_PAINT) {
            // The dialog's own paint, then the logo, as the popup dialogs paint.
            PAINTSTRUCT ps;
            BeginPaint(dialog, &ps);
            EndPaint(dialog, &ps);
            logo_.PaintLogo(dialog);
            ++seen_.logoPaints;
            result = 0;
            return true;
        }
        if (msg != kLook) return false;
        UpdateWindow(dialog);
        seen_.logo = ClientRectOf(dialog, kLogoItemId);
        for (int k = 0; k < 4; ++k) seen_.gauges[k] = ClientRectOf(dialog, display::kFirstGaugeItem + k);
        if (HWND first = GetDlgItem(dialog, display::kFirstGaugeItem)) {
            seen_.firstGaugeInTemplate = true;
            seen_.firstGaugeVisible = IsWindowVisible(first);
        }
        if (displayType_ == 30) {
            seen_.single = ClientRectOf(dialog, meter_.View().m_hWnd);
            // The placeholder the dial took the place of (hidden, the first child of its number).
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if (GetDlgCtrlID(child) == display::kItemDialPlaceholder && child != meter_.View().m_hWnd) {
                    seen_.placeholder = ClientRectOf(dialog, child);
                    break;
                }
        }
        if (displayType_ == 40) seen_.single = ClientRectOf(dialog, meter_.Bar().GetSafeHwnd());
        seen_.image = CaptureWindow(dialog, true);
        if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
            fs::create_directories(dir);
            SaveWindowPng(dialog, fs::path(dir) / ("ink-reminder-17500-type" + std::to_string(displayType_) + ".png"));
        }
        EndDialog(IDOK);
        result = 0;
        return true;
    }

private:
    static RECT ClientRectOf(HWND dialog, int item) { return ClientRectOf(dialog, GetDlgItem(dialog, item)); }
    static RECT ClientRectOf(HWND dialog, HWND window) {
        RECT r{};
        if (!window) return r;
        GetWindowRect(window, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    Seen& seen_;
    int displayType_;
    display::CInkMeter meter_;
    CDrawBitmap logo_;
};

class SampleTemplateTest : public SandboxTest {
protected:
    void SetUp() override {
        CDialogFramework::Reset();
        TheApp();  // registers the gauge class the template places
        namespace sp = platform::spooler;
        sp::DriverInfo3 d;
        d.name = kDriver;
        d.driverPath = u"/opt/vornak/px100.so";
        sp::AddDriver(d);
        sp::PrinterInfo2 p;
        p.printerName = kPrinter;
        p.driverName = kDriver;
        p.portName = u"USB001";
        ASSERT_EQ(sp::AddPrinter(p), 0u);
        // The sample package's logo, where the product data folder of the printer is.
        const fs::path folder = platform::CommonAppDataFolder() / "VORNAK" / text::ToUtf8(kDriver) / "UT";
        fs::create_directories(folder);
        logoFile_ = SampleResourceFolder() / "images" / "Corporate_Logo.png";
        ASSERT_TRUE(fs::exists(logoFile_));
        fs::copy_file(logoFile_, folder / "Corporate_Logo.png");
    }
    void TearDown() override {
        TheApp().EndPopupContext();
        CDialogFramework::Reset();
    }
    void Begin(const char* stringModule) {
        const std::u16string strings = text::FromUtf8(SampleModule(stringModule).string());
        const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
        ASSERT_EQ(TheApp().BeginPopupContext(strings.c_str(), bitmaps.c_str(), kPrinter, nullptr), 1);
        ASSERT_FALSE(TheApp().ProductDataFolder().empty());
    }
    // The logo item took the picture's size and shows the picture.
    void ExpectLogo(const Seen& seen) {
        CDrawBitmap reference;
        HBITMAP picture = reference.LoadPngFile(text::FromUtf8(logoFile_.string()));
        ASSERT_NE(picture, nullptr);
        DIBSECTION dib{};
        ASSERT_EQ(GetObjectW(picture, sizeof dib, &dib), static_cast<int>(sizeof dib));
        const int w = dib.dsBmih.biWidth, h = dib.dsBmih.biHeight;
        EXPECT_EQ(seen.logo.right - seen.logo.left, w);
        EXPECT_EQ(seen.logo.bottom - seen.logo.top, h);
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, picture);
        int compared = 0, differing = 0;
        for (int y = 1; y < h; y += 7)
            for (int x = 1; x < w; x += 9) {
                differing += seen.image.At(seen.logo.left + x, seen.logo.top + y) != Rgb(GetPixel(memory, x, y));
                ++compared;
            }
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(picture);
        EXPECT_GT(compared, 50);
        EXPECT_EQ(differing, 0);
    }
    static int Count(const Seen& seen, const RECT& r, uint32_t colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += seen.image.At(x, y) == colour;
        return n;
    }
    fs::path logoFile_;
};

TEST_F(SampleTemplateTest, GaugesAndLogoAppearInTheRenderedTemplate) {
    Begin(kStringModule);
    Seen seen;
    {
        SampleInkDialog dialog(seen, 11);
        ASSERT_EQ(dialog.DoModal(), IDOK);
    }
    ASSERT_GT(seen.image.width, 0);
    EXPECT_GT(seen.logoPaints, 0);
    ExpectLogo(seen);

    // Each gauge shows its ink colour low in its tank; the full yellow one near its top
    // too, the empty magenta one nowhere.
    auto count = [&](const RECT& r, uint32_t colour, int fromY, int toY) {
        int n = 0;
        for (int y = r.top + fromY; y < r.top + toY && y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += seen.image.At(x, y) == colour;
        return n;
    };
    const RECT& black = seen.gauges[0];
    const int height = black.bottom - black.top;
    EXPECT_GT(count(black, 0x000000, height * 3 / 4, height - 4), 20);
    EXPECT_GT(count(seen.gauges[1], 0x00FFFF, height - 10, height - 3), 5);
    EXPECT_EQ(count(seen.gauges[2], 0xFF00FF, 0, height), 0);
    EXPECT_GT(count(seen.gauges[3], 0xFFFF00, height / 4, height / 3), 5);
    // The warning triangle on the low cartridge and the red end mark on the empty one.
    EXPECT_GT(count(seen.gauges[1], 0xFFCC00, 0, height), 3);
    int red = 0;
    for (int y = seen.gauges[2].top; y < seen.gauges[2].bottom; ++y)
        for (int x = seen.gauges[2].left; x < seen.gauges[2].right; ++x) {
            const uint32_t c = seen.image.At(x, y);
            red += (c >> 16) > 180 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60;
        }
    EXPECT_GT(red, 3);
}

// The single-cartridge variant: the dial (type 30) or the bar (type 40) in the template.
TEST_F(SampleTemplateTest, DialOrBarAndLogoInTheSingleCartridgeTemplate) {
    Begin(kSingleCartridgeStringModule);
    for (int type : {30, 40}) {
        SCOPED_TRACE(type);
        Seen seen;
        {
            SampleInkDialog dialog(seen, type);
            ASSERT_EQ(dialog.DoModal(), IDOK);
        }
        ExpectLogo(seen);
        ASSERT_GT(seen.single.right - seen.single.left, 0);
        if (type == 30) {
            // A dialog with a modal frame: the dial sits exactly over its placeholder.
            EXPECT_EQ(seen.single.left, seen.placeholder.left);
            EXPECT_EQ(seen.single.top, seen.placeholder.top);
            EXPECT_EQ(seen.single.right, seen.placeholder.right);
            EXPECT_EQ(seen.single.bottom, seen.placeholder.bottom);
        }
        EXPECT_GT(Count(seen, seen.single, 0xFFFF00), 30);  // the low level is yellow
        EXPECT_GT(Count(seen, seen.single, 0xFFCC00), 20);  // and carries the warning triangle
        // The template's first gauge gives way to the single view: hidden, nothing of its
        // tank (outline and scale ticks in black) on the screen.
        EXPECT_TRUE(seen.firstGaugeInTemplate);
        EXPECT_FALSE(seen.firstGaugeVisible);
        EXPECT_EQ(Count(seen, seen.gauges[0], 0x000000), 0);
    }
}

}  // namespace
}  // namespace inkpopup::testing
