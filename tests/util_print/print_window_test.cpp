// Window printing on the PDF file target and on page contexts over image
// surfaces: where and how large the window lands on the page, that the page shows the
// window's pixels, the title line of newer systems, the classic dialog of older ones, the
// print worker, and the paths that print nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>

#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/print/print.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "print_test_support.h"
#include "util/print_window.h"

namespace inkpopup {
namespace {

using namespace win;
using namespace inkpopup::testing;
namespace print = platform::print;

// Millimetres in an inch.
constexpr double kMm = 25.4;
constexpr int kCaption = 23;  // SM_CYCAPTION of the window system

// For example, 2125 dots at 600 dpi are 2125 * 25.4 / 600 = 89.96 mm.
double DotsToMm(int dots, int dpi) { return dots * kMm / dpi; }

// ---------------------------------------------------------------------------------------
// The arithmetic, with worked examples. A screen of 254 dpi makes 10 pixels a
// millimetre, so the windows of the examples have whole pixel sizes.

constexpr int kScreen = 254;
constexpr int kPrinter = 600;

// Takes the window size in millimetres; the factor 10 holds only for a screen of 254 dpi.
// Layout(70, 50, ...) describes a window of 700 x 500 pixels.
PrintLayout Layout(int wMm, int hMm, bool fit, bool compact, bool newTitle = false) {
    return ComputePrintLayout(kPrinter, kPrinter, kScreen, kScreen, wMm * 10, hMm * 10, fit, compact, newTitle, kCaption);
}
double WidthMm(const PrintLayout& l) { return DotsToMm(l.dest.right - l.dest.left, kPrinter); }
double HeightMm(const PrintLayout& l) { return DotsToMm(l.dest.bottom - l.dest.top, kPrinter); }

// The box is 90 x 140 mm. The width grows by 90 / 70 = 1.29 and the height by 140 / 50 = 2.8, so
// the picture is distorted to fill it.
TEST(PrintLayoutTest, DisplayType11SmallWindowIsStretchedToTheBoxAxisByAxis) {
    const PrintLayout l = Layout(70, 50, false, false);
    EXPECT_EQ(l.dest.left, 0);
    EXPECT_EQ(l.dest.top, 0);
    // One dot at 600 dpi is 0.042 mm, so the tolerance allows for sizes cut to whole dots and
    // little more.
    EXPECT_NEAR(WidthMm(l), 90.0, 0.05);
    EXPECT_NEAR(HeightMm(l), 140.0, 0.05);
    // Both scales contain the same 600 / 254 dots per pixel, which cancels out and leaves the
    // ratio of the two enlargements.
    EXPECT_NEAR(l.scaleX / l.scaleY, (90.0 / 70) / (140.0 / 50), 1e-9);  // independent axes
    EXPECT_EQ(l.source.left, 0);
    EXPECT_EQ(l.source.top, 0);
    EXPECT_EQ(l.source.right, 700);
    EXPECT_EQ(l.source.bottom, 500);
}

// 120 x 160 mm exceeds the box of 90 x 140 mm on both axes. Without fitting, the window is not
// shrunk: the scale is the plain ratio of printer to screen resolution.
TEST(PrintLayoutTest, DisplayType11LargeWindowKeepsItsScreenSize) {
    const PrintLayout l = Layout(120, 160, false, false);
    EXPECT_EQ(l.dest.left, 0);
    EXPECT_EQ(l.dest.top, 0);
    EXPECT_NEAR(WidthMm(l), 120.0, 0.05);
    EXPECT_NEAR(HeightMm(l), 160.0, 0.05);
    EXPECT_DOUBLE_EQ(l.scaleX, 600.0 / 254);
}

// The width of 120 mm is already above 90 and stays, while the height of 50 mm is stretched to
// 140.
TEST(PrintLayoutTest, OnlyTheAxisBelowTheBoxIsEnlarged) {
    const PrintLayout l = Layout(120, 50, false, false);
    EXPECT_NEAR(WidthMm(l), 120.0, 0.05);
    EXPECT_NEAR(HeightMm(l), 140.0, 0.05);
}

// The factors are 90 / 60 = 1.5 and 140 / 70 = 2. Neither is below 1, so both axes take the larger
// one, and the picture becomes 120 mm wide although the box has 90.
TEST(PrintLayoutTest, DisplayType30UsesTheLargerFactorAtAFiveMillimetreMargin) {
    const PrintLayout l = Layout(60, 70, true, false);
    // 600 * 5 / 25.4 is 118.11, cut to 118 dots.
    const int margin = static_cast<int>(600 * 5 / 25.4);
    EXPECT_EQ(margin, 118);
    EXPECT_EQ(l.x0, margin);
    EXPECT_EQ(l.y0, margin);
    EXPECT_EQ(l.dest.left, margin);
    EXPECT_EQ(l.dest.top, margin);
    EXPECT_NEAR(WidthMm(l), 120.0, 0.05);
    EXPECT_NEAR(HeightMm(l), 140.0, 0.05);
}

// The compact box is 80 x 130 mm, which gives the factors 0.8 and 1.3. As one of them is below 1,
// the smaller applies to both axes and 100 mm becomes 80.
TEST(PrintLayoutTest, DisplayType20UsesTheSmallerFactorOfTheCompactBox) {
    const PrintLayout l = Layout(100, 100, false, true);
    EXPECT_EQ(l.dest.left, 118);
    EXPECT_EQ(l.dest.top, 118);
    EXPECT_NEAR(WidthMm(l), 80.0, 0.05);
    EXPECT_NEAR(HeightMm(l), 80.0, 0.05);
    EXPECT_NEAR(l.scaleX, 600.0 / 254 * 0.8, 1e-9);
}

// A single factor below 1 is enough to select the smaller one, so the height shrinks from 140 to
// 70 mm although it would have fitted.
TEST(PrintLayoutTest, FittedWindowLargerThanTheBoxShrinks) {
    const PrintLayout l = Layout(180, 140, true, false);  // fx 0.5, fy 1.0
    EXPECT_NEAR(WidthMm(l), 90.0, 0.05);
    EXPECT_NEAR(HeightMm(l), 70.0, 0.05);
}

TEST(PrintLayoutTest, TitleLineTakesThePlaceOfTheTitleBar) {
    const PrintLayout l = Layout(120, 160, false, false, true);
    // Dots per screen pixel, about 2.362. The expectations below cut to whole dots: font height 21
    // * s = 49, title position 2 * s = 4 and picture top 23 * s = 54.
    const double s = 600.0 / 254;
    ASSERT_TRUE(l.titleLine);
    EXPECT_EQ(l.titleFontHeight, static_cast<int>((kCaption - 2) * s));
    EXPECT_EQ(l.titleY, static_cast<int>(2 * s));
    EXPECT_EQ(l.dest.left, 0);
    EXPECT_EQ(l.dest.top, static_cast<int>(kCaption * s));
    // The whole picture's size, drawn from the part below the title bar.
    EXPECT_EQ(l.dest.right, static_cast<int>(1200 * s));
    EXPECT_EQ(l.dest.bottom - l.dest.top, static_cast<int>(1600 * s));
    // The source is 1196 x 1573 pixels starting at (2, 27) of the captured picture. That picture
    // is shifted down two rows against the window, so its rows 27 to 1599 are the window's rows 25
    // to 1597, and two pixels of frame drop out at the left, right and bottom.
    EXPECT_EQ(l.source.left, 2);
    EXPECT_EQ(l.source.top, kCaption + 4);
    EXPECT_EQ(l.source.right - l.source.left, 1200 - 4);
    EXPECT_EQ(l.source.bottom - l.source.top, 1600 - kCaption - 4);
}

TEST(PrintLayoutTest, NoTitleLineWithoutACaption) {
    // The name line is asked for, but a caption height of 0 leaves nothing for it to replace, so
    // the whole window is printed from the top of the page.
    const PrintLayout l = ComputePrintLayout(600, 600, 254, 254, 1200, 1600, false, false, true, 0);
    EXPECT_FALSE(l.titleLine);
    EXPECT_EQ(l.dest.top, 0);
    EXPECT_EQ(l.source.top, 0);
}

// ---------------------------------------------------------------------------------------
// Printing real windows

class PrintWindowTest : public SandboxTest {
protected:
    // The expected sizes are built on this caption height. A failed assertion here keeps the test
    // body from running with figures that cannot match.
    void SetUp() override { ASSERT_EQ(GetSystemMetrics(SM_CYCAPTION), kCaption); }
    void TearDown() override {
        // The variable belongs to the whole process and wins over the machine setting, so one left
        // behind would redirect the printing of later tests.
        unsetenv("INKPOPUP_PRINT_TARGET");
        ResetDbgLog();
    }
    // Directs printing to a PDF file in the sandbox and returns its path. No file is made yet, so
    // a test can use the same path to show that nothing was printed.
    std::filesystem::path PdfTarget(int dpi = 192, const std::string& name = "out.pdf") {
        const std::filesystem::path file = sandbox_.Path(name);
        platform::SetMachineSetting("print_target", "pdf:" + file.string());
        platform::SetMachineSetting("print_dpi", std::to_string(dpi));
        return file;
    }
    // With version 6.1 the page shows the window's own title bar and no printer name line.
    void OldSystem() {
        platform::SetMachineSetting("os_major", "6");
        platform::SetMachineSetting("os_minor", "1");
    }
    void TraceOn() {
        namespace reg = platform::registry;
        reg::Key key;
        reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key);
        key.WriteDword(u"log", 1);
        std::filesystem::create_directories(platform::CommonAppDataFolder() / "VORNAK" / "QVM3");
        // The reset follows the registry value and the folder, so whatever the log looks up from
        // here on finds both in place.
        ResetDbgLog();
    }
    std::string Trace() const { return ReadFile(text::ToUtf8(DbgLog().Path())); }
    // Files of the sandbox's top folder other than the machine settings.
    std::vector<std::string> LooseFiles() const {
        // Subfolders are not searched, so a trace file under the application data folder does not
        // count. A leftover ".part" file in the top folder does.
        std::vector<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(sandbox_.root()))
            if (e.is_regular_file() && e.path().filename() != "machine.conf") files.push_back(e.path().filename());
        return files;
    }
};

// A page context over a white image surface of the PDF target's sheet.
struct ImagePage {
    explicit ImagePage(int dpi) {
        caps.dpiX = caps.dpiY = dpi;
        // An A4 sheet in whole dots: at 192 dpi, 1587 x 2245.
        caps.widthDots = static_cast<int>(210.0 * dpi / kMm);
        caps.heightDots = static_cast<int>(297.0 * dpi / kMm);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, caps.widthDots, caps.heightDots);
        cairo_t* cr = cairo_create(surface);
        // A new cairo surface is black in this format; without the white paint the unprinted paper
        // would count as dark.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        dc = CreatePageDC(surface, caps);
    }
    ~ImagePage() {
        // The context draws on the surface, so it goes first.
        DeleteDC(dc);
        cairo_surface_destroy(surface);
    }
    uint32_t At(int x, int y) const {
        // Drawing may still be pending inside cairo; it has to be flushed before the memory is
        // read directly.
        cairo_surface_flush(surface);
        // Rows are a stride apart, which may be more than four bytes times the width.
        const unsigned char* row = cairo_image_surface_get_data(surface) + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
        uint32_t p;
        std::memcpy(&p, row + 4 * x, 4);
        // The top byte of an RGB24 pixel is unused and may hold anything. What remains is
        // 0x00RRGGBB, the same form as the pixels of WindowImage.
        return p & 0xFFFFFF;
    }
    PageCaps caps;
    cairo_surface_t* surface = nullptr;
    HDC dc = nullptr;
};

// Every pixel of the picture's source rectangle lands, nearest neighbour, in the
// destination rectangle: the page pixel at the centre of its image is that pixel. The
// picture's row r below the title bar copy is the window's row r - 2.
void ExpectPictureOnPage(const ImagePage& page, const WindowImage& window, const PrintLayout& l, int windowRowShift) {
    const int srcW = l.source.right - l.source.left, srcH = l.source.bottom - l.source.top;
    // Page dots for one source pixel, worked out from the finished rectangles so that their
    // rounding is included.
    const double kx = static_cast<double>(l.dest.right - l.dest.left) / srcW;
    const double ky = static_cast<double>(l.dest.bottom - l.dest.top) / srcH;
    int mismatches = 0;
    for (int sy = l.source.top; sy < l.source.bottom; ++sy) {
        for (int sx = l.source.left; sx < l.source.right; ++sx) {
            // The added half aims at the middle of the enlarged pixel, away from its edges, where
            // rounding could hit a neighbour. With kx = 4, column 3 of the source is looked up at
            // dot 14.
            const int px = l.dest.left + static_cast<int>((sx - l.source.left + 0.5) * kx);
            const int py = l.dest.top + static_cast<int>((sy - l.source.top + 0.5) * ky);
            // The shift is 2 for layouts with a name line and 0 when the whole window is printed.
            const uint32_t want = window.At(sx, sy - windowRowShift);
            // The count goes up for each difference, but just the first five are described, so a
            // misplaced picture does not flood the output.
            if (page.At(px, py) != want && ++mismatches <= 5)
                ADD_FAILURE() << "picture pixel (" << sx << ", " << sy << ") at page (" << px << ", " << py << "): "
                              << std::hex << page.At(px, py) << " instead of " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Paper beyond the picture stays white.
    EXPECT_EQ(page.At(l.dest.right + 2, (l.dest.top + l.dest.bottom) / 2), 0xFFFFFFu);
    EXPECT_EQ(page.At((l.dest.left + l.dest.right) / 2, l.dest.bottom + 2), 0xFFFFFFu);
}

// Tests the blue channel alone, which is enough for black on white. A strong red, green or yellow
// would count as dark too, so it is meant for areas that hold paper and text. The right and bottom
// edges are excluded.
int DarkPixels(const ImagePage& page, const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if ((page.At(x, y) & 0xFF) < 0x80) ++n;
    return n;
}

TEST_F(PrintWindowTest, RenderedPageShowsTheWindowBelowThePrinterNameLine) {
    PrintTestWindow window(200, 120);
    const SIZE outer = window.OuterSize();
    // Captured before printing, as the reference for the pixels on the page.
    const WindowImage shot = CaptureWindow(window.hwnd());
    ImagePage page(192);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    ASSERT_EQ(printing.RenderWindow(window.hwnd(), page.dc), 1);

    // The expected layout comes from the same function the printing code relies on, so the pixel
    // check below is about the drawing. The two sizes in millimetres are fixed figures and do not
    // depend on that function.
    const PrintLayout l = ComputePrintLayout(192, 192, 96, 96, outer.cx, outer.cy, false, false, true, kCaption);
    ASSERT_TRUE(l.titleLine);
    // One dot at 192 dpi is 0.13 mm, so the tolerance is about one dot.
    EXPECT_NEAR(DotsToMm(l.dest.right - l.dest.left, 192), 90.0, 0.15);
    EXPECT_NEAR(DotsToMm(l.dest.bottom - l.dest.top, 192), 140.0, 0.15);
    ExpectPictureOnPage(page, shot, l, 2);
    // The window's own title bar is not on the page; the printer name is, in black, above
    // the picture.
    EXPECT_GT(DarkPixels(page, RECT{0, l.titleY, l.dest.right, l.dest.top}), 200);
    // The text begins at titleY, and the strip above it stays blank.
    EXPECT_EQ(DarkPixels(page, RECT{0, 0, l.dest.right, l.titleY}), 0);
    // With the variable set, the page is also saved as a picture for viewing; no expectation
    // depends on it.
    if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
        std::filesystem::create_directories(dir);
        cairo_surface_write_to_png(page.surface, (std::filesystem::path(dir) / "print_window_page.png").c_str());
    }
}

// A window on a high-density screen prints as its logical picture: the same layout, each
// pixel the mean of the window's pixels it covers.
TEST_F(PrintWindowTest, HighDensityWindowPrintsItsLogicalPicture) {
    // Set before the window is created; the check on GetWindowScale below makes sure the window
    // really has the scale.
    ASSERT_TRUE(platform::SetMachineSetting("window_scale", "2"));
    PrintTestWindow window(200, 120);
    ASSERT_EQ(GetWindowScale(window.hwnd()), 2);
    const SIZE outer = window.OuterSize();
    const WindowImage shot = CaptureWindow(window.hwnd());
    // The capture has the logical size although the window is stored at twice the density, so it
    // can be compared with the page pixel by pixel.
    ASSERT_EQ(shot.width, outer.cx);
    ImagePage page(192);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    ASSERT_EQ(printing.RenderWindow(window.hwnd(), page.dc), 1);
    // The same 96 dpi as for an ordinary window: the scale of 2 does not enter the layout.
    const PrintLayout l = ComputePrintLayout(192, 192, 96, 96, outer.cx, outer.cy, false, false, true, kCaption);
    ExpectPictureOnPage(page, shot, l, 2);
}

TEST_F(PrintWindowTest, OlderSystemsPrintTheWholeWindowWithItsTitleBar) {
    OldSystem();
    PrintTestWindow window(200, 120);
    const SIZE outer = window.OuterSize();
    const WindowImage shot = CaptureWindow(window.hwnd());
    ImagePage page(192);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    ASSERT_EQ(printing.RenderWindow(window.hwnd(), page.dc), 1);
    // Without the name line the source starts at (0, 0) and covers the title bar, hence the row
    // shift of 0 in the comparison.
    const PrintLayout l = ComputePrintLayout(192, 192, 96, 96, outer.cx, outer.cy, false, false, false, kCaption);
    EXPECT_EQ(l.dest.left, 0);
    EXPECT_EQ(l.dest.top, 0);
    ExpectPictureOnPage(page, shot, l, 0);
}

TEST_F(PrintWindowTest, FittedWindowSitsAtTheMarginScaledByOneFactor) {
    OldSystem();
    PrintTestWindow window(300, 200);
    const SIZE outer = window.OuterSize();
    const WindowImage shot = CaptureWindow(window.hwnd());
    ImagePage page(300);
    // The second argument asks for fitting, the third for the compact box; both also go into the
    // expected layout below.
    CPrintWindowMyself printing(u"Vornak PX-100", 1, 0);
    ASSERT_EQ(printing.RenderWindow(window.hwnd(), page.dc), 1);
    const PrintLayout l = ComputePrintLayout(300, 300, 96, 96, outer.cx, outer.cy, true, false, false, kCaption);
    // 300 * 5 / 25.4 is 59.06, so the margin is 59 dots.
    EXPECT_EQ(l.dest.left, static_cast<int>(300 * 5 / kMm));
    EXPECT_EQ(l.dest.top, static_cast<int>(300 * 5 / kMm));
    // Screen and printer have equal resolution on both axes, so equal scales show that one factor
    // was used for width and height.
    EXPECT_DOUBLE_EQ(l.scaleX, l.scaleY);
    ExpectPictureOnPage(page, shot, l, 0);
    // Nothing in the margin.
    EXPECT_EQ(DarkPixels(page, RECT{0, 0, l.dest.left, l.dest.bottom}), 0);
}

TEST_F(PrintWindowTest, CompactWindowSitsAtTheMarginOfTheSmallerBox) {
    OldSystem();
    PrintTestWindow window(200, 300);
    const SIZE outer = window.OuterSize();
    const WindowImage shot = CaptureWindow(window.hwnd());
    ImagePage page(192);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 1);
    ASSERT_EQ(printing.RenderWindow(window.hwnd(), page.dc), 1);
    const PrintLayout l = ComputePrintLayout(192, 192, 96, 96, outer.cx, outer.cy, false, true, false, kCaption);
    // Both factors are at least 1 (the window is smaller than 80 x 130 mm): the larger,
    // the height's, makes the picture 130 mm high.
    EXPECT_NEAR(DotsToMm(l.dest.bottom - l.dest.top, 192), 130.0, 0.15);
    ExpectPictureOnPage(page, shot, l, 0);
}

TEST_F(PrintWindowTest, RenderWindowNeedsAWindowAndAPrinter) {
    PrintTestWindow window(50, 40);
    ImagePage page(96);
    CPrintWindowMyself printing(u"P", 0, 0);
    EXPECT_EQ(printing.RenderWindow(nullptr, page.dc), 0);
    EXPECT_EQ(printing.RenderWindow(window.hwnd(), nullptr), 0);
    // A refused call leaves the paper as it was.
    EXPECT_EQ(page.At(10, 10), 0xFFFFFFu);
}

TEST_F(PrintWindowTest, CaptureToDibPacksHeaderAndBottomUpRows) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 5, 3);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // The bottom edge is exclusive, so `top` is the single row 0. One row of another colour makes
    // the order of the rows visible in the result.
    RECT all{0, 0, 5, 3}, top{0, 0, 5, 1};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(mem, &all, white);
    FillRect(mem, &top, red);
    // The bitmap is taken out of the context before it is read; Win32 does not allow GetDIBits on
    // a bitmap that is still selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    CPrintWindowMyself printing(u"P", 0, 0);
    BITMAPINFO* dib = printing.CaptureToDib(nullptr, bitmap);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->bmiHeader.biSize, 40u);
    EXPECT_EQ(dib->bmiHeader.biWidth, 5);
    EXPECT_EQ(dib->bmiHeader.biHeight, 3);
    EXPECT_EQ(dib->bmiHeader.biPlanes, 1);
    EXPECT_EQ(dib->bmiHeader.biBitCount, 24);  // 32 bits become 24
    EXPECT_EQ(dib->bmiHeader.biCompression, BI_RGB);
    // Five pixels of three bytes make 15, rounded up to a multiple of four: 16 bytes a row and 48
    // for the three rows.
    EXPECT_EQ(dib->bmiHeader.biSizeImage, 16u * 3);  // rows of 15 bytes padded to 16
    // The samples follow the 40-byte header directly, because a 24-bit picture has no colour
    // table.
    const auto* bits = reinterpret_cast<const BYTE*>(dib) + 40;
    // Bottom-up: the last row is the red one (blue, green, red order).
    EXPECT_EQ(bits[2 * 16 + 0], 0);
    EXPECT_EQ(bits[2 * 16 + 2], 255);
    // The first stored row is the bottom of the picture and white; blue would be 0 here if the
    // rows were stored top-down.
    EXPECT_EQ(bits[0], 255);
    // The block comes from the C allocator and belongs to the caller, so it is released with free,
    // not delete.
    std::free(dib);
    DeleteObject(white);
    DeleteObject(red);
    DeleteObject(bitmap);
}

TEST_F(PrintWindowTest, CaptureToDibOfAnUnknownBitmapIsNone) {
    CPrintWindowMyself printing(u"P", 0, 0);
    // The value is not a handle any call returned. The result is null, so callers have to check
    // before reading the header.
    EXPECT_EQ(printing.CaptureToDib(nullptr, reinterpret_cast<HBITMAP>(uintptr_t{0x7777})), nullptr);
}

// The picture's placement on a PDF page: the matrix before its "Do", in points from the
// top-left (cairo's page starts with a flip to top-down coordinates).
struct PdfPlacement {
    double x = 0, y = 0, w = 0, h = 0;
};
// Returns nullopt unless the stream starts with the flip and contains a picture drawn with a plain
// scale and offset; a rotated one, or one at a negative offset, does not match.
std::optional<PdfPlacement> ImagePlacement(const std::string& contents) {
    static const std::regex flip(R"(^1 0 0 -1 0 ([\d.]+) cm)");
    // Between the matrix and the "Do" there may be a graphics state operator, which is skipped.
    static const std::regex place(R"(([\d.]+) 0 0 -([\d.]+) ([\d.]+) ([\d.]+) cm\s*(?:/a\d+ gs\s*)?/x\d+ Do)");
    std::smatch m;
    if (!std::regex_search(contents, m, flip)) return std::nullopt;
    if (!std::regex_search(contents, m, place)) return std::nullopt;
    PdfPlacement p;
    p.w = std::stod(m[1].str());
    p.h = std::stod(m[2].str());
    p.x = std::stod(m[3].str());
    // The height in the matrix is negative, so its offset marks the lower edge of the picture. A
    // matrix "255 0 0 -397 0 420" puts the top at 420 - 397 = 23 points.
    p.y = std::stod(m[4].str()) - p.h;
    return p;
}

TEST_F(PrintWindowTest, PdfTargetGetsOnePageWithTheWindowAtTheComputedPlace) {
    const std::filesystem::path file = PdfTarget(192);
    PrintTestWindow window(200, 120, u"Ink reminder");
    const SIZE outer = window.OuterSize();
    const WindowImage shot = CaptureWindow(window.hwnd());
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    EXPECT_EQ(printing.PrintWindowImage(window.hwnd()), 0);

    ASSERT_TRUE(std::filesystem::exists(file));
    // The document is written under the ".part" name first; once it is delivered, that name is
    // gone.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
    PdfFile pdf(file);
    ASSERT_TRUE(pdf.Valid());
    const auto pages = pdf.Pages();
    ASSERT_EQ(pages.size(), 1u);
    const auto box = PdfFile::MediaBox(*pages[0]);
    ASSERT_TRUE(box);
    // 210 * 72 / 25.4 is 595.28 points, and the height comes to 841.89.
    EXPECT_NEAR(box->first, 210 * 72 / kMm, 0.01);  // A4
    EXPECT_NEAR(box->second, 297 * 72 / kMm, 0.01);
    // The document is named after the window.
    EXPECT_NE(pdf.Bytes().find("(Ink reminder)"), std::string::npos);

    // One picture: the window without its title bar and outer two pixels, pixel for pixel.
    const auto images = pdf.Images();
    ASSERT_EQ(images.size(), 1u);
    const auto& img = images[0];
    EXPECT_EQ(img.width, outer.cx - 4);
    EXPECT_EQ(img.height, outer.cy - kCaption - 4);
    // At() reads three bytes a pixel without checking, so depth and data size are settled before
    // the comparison.
    ASSERT_EQ(img.bitsPerComponent, 8);
    ASSERT_EQ(img.pixels.size(), static_cast<size_t>(img.width) * img.height * 3);
    // Pixel (x, y) of the picture is pixel (x + 2, y + 25) of the window: two columns of frame,
    // and the caption plus two rows.
    int mismatches = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, y) != shot.At(2 + x, kCaption + 2 + y)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
    // A pixel of each block of the client area is in the picture.
    const int clientTop = kCaption + 3;  // below the frame and title bar
    // Row 26 - 25 + 10 = 11 of the picture is row 36 of the window, ten rows below the top of the
    // client area and so inside the upper left block.
    EXPECT_EQ(img.At(20, clientTop - kCaption - 2 + 10), Rgb(kTopLeft));
    EXPECT_EQ(img.At(img.width - 20, img.height - 20), Rgb(kBottomRight));

    // Its place and size are those the Part computes, in points.
    const PrintLayout l = ComputePrintLayout(192, 192, 96, 96, outer.cx, outer.cy, false, false, true, kCaption);
    const auto placed = ImagePlacement(pdf.Contents(*pages[0]));
    ASSERT_TRUE(placed) << pdf.Contents(*pages[0]);
    // Points per dot, 0.375. The 90 mm box is 680 dots wide at this resolution, which makes 255
    // points.
    const double pt = 72.0 / 192;
    EXPECT_NEAR(placed->x, l.dest.left * pt, 0.01);
    EXPECT_NEAR(placed->y, l.dest.top * pt, 0.01);
    EXPECT_NEAR(placed->w, (l.dest.right - l.dest.left) * pt, 0.01);
    EXPECT_NEAR(placed->h, (l.dest.bottom - l.dest.top) * pt, 0.01);
    // Checked against fixed millimetres as well, since the comparison above would also pass if the
    // layout itself were off.
    EXPECT_NEAR(placed->w * kMm / 72, 90.0, 0.15);
    EXPECT_NEAR(placed->h * kMm / 72, 140.0, 0.15);
    // The printer name line is text in Arial (Liberation Sans).
    EXPECT_NE(pdf.Bytes().find("LiberationSans"), std::string::npos);
    const std::string contents = pdf.Contents(*pages[0]);
    // PDF has two operators for showing text, one for a single string and one for an array with
    // spacing; either will do.
    EXPECT_TRUE(contents.find("TJ") != std::string::npos || contents.find("Tj") != std::string::npos);
    // Drawn above the picture: its text matrix lies between the top and the picture.
    std::smatch tm;
    ASSERT_TRUE(std::regex_search(contents, tm, std::regex(R"(([\d.]+) 0 0 -([\d.]+) ([\d.]+) ([\d.]+) Tm)")));
    // The fourth number of the text matrix is the baseline, measured from the top of the page, so
    // a smaller value than the picture's top means higher up.
    EXPECT_LT(std::stod(tm[4].str()), placed->y + 0.01);
}

TEST_F(PrintWindowTest, ClassicDialogOfOlderSystemsPrintsToo) {
    // The platform number selects the older PrintDlgW path instead of PrintDlgExW.
    platform::SetMachineSetting("os_platform", "1");  // not of the NT family
    platform::SetMachineSetting("os_major", "4");
    platform::SetMachineSetting("os_minor", "90");
    const std::filesystem::path file = PdfTarget(96);
    PrintTestWindow window(120, 80);
    const SIZE outer = window.OuterSize();
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    EXPECT_EQ(printing.PrintWindowImage(window.hwnd()), 0);
    PdfFile pdf(file);
    ASSERT_EQ(pdf.Pages().size(), 1u);
    const auto images = pdf.Images();
    ASSERT_EQ(images.size(), 1u);
    // Version 4.90 captures the title bar: the whole window is printed.
    EXPECT_EQ(images[0].width, outer.cx);
    // Full width and height, with no pixels taken off for the caption or frame.
    EXPECT_EQ(images[0].height, outer.cy);
    const auto placed = ImagePlacement(pdf.Contents(*pdf.Pages()[0]));
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->x, 0, 0.01);
    EXPECT_NEAR(placed->y, 0, 0.01);
}

TEST_F(PrintWindowTest, CancelledDialogPrintsNothing) {
    platform::SetMachineSetting("print_target", "cancel");
    PrintTestWindow window(100, 80);
    print::PRINTDLGEXW pd;
    // The caller supplies the buffer for page ranges, and nMaxPageRanges must match its length; a
    // count without a buffer is refused.
    print::PRINTPAGERANGE ranges[10] = {};
    pd.hwndOwner = window.hwnd();
    pd.Flags = print::PD_RETURNDC | print::PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nMaxPageRanges = 10;
    pd.lpPageRanges = ranges;
    pd.nStartPage = print::START_PAGE_GENERAL;
    // A cancelled dialog is a successful call. The user's choice is in dwResultAction, so S_OK
    // alone does not mean there is a context to print on.
    EXPECT_EQ(print::PrintDlgExW(&pd), print::S_OK);
    EXPECT_EQ(pd.dwResultAction, print::PD_RESULT_CANCEL);
    EXPECT_EQ(pd.hDC, nullptr);
    EXPECT_EQ(print::CommDlgExtendedError(), 0u);

    // Switched on after the direct call above, so the trace covers PrintWindowImage alone.
    TraceOn();
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    EXPECT_EQ(printing.PrintWindowImage(window.hwnd()), 0);
    EXPECT_TRUE(LooseFiles().empty());
    const std::string trace = Trace();
    EXPECT_NE(trace.find("PrintDlgEx = 0x00000000, dwResultAction = 0.\r\n"), std::string::npos) << trace;
    // The missing entry shows that printing stopped at the dialog and no drawing was begun.
    EXPECT_EQ(trace.find("enter CPrintWindowMyself::RenderWindow."), std::string::npos);
}

TEST_F(PrintWindowTest, CancelledClassicDialogPrintsNothing) {
    platform::SetMachineSetting("os_platform", "1");
    platform::SetMachineSetting("print_target", "cancel");
    PrintTestWindow window(100, 80);
    print::PRINTDLGW pd;
    pd.hwndOwner = window.hwnd();
    pd.Flags = print::PD_RETURNDC;
    // The classic dialog returns FALSE for a cancel and for a failure; an extended error of 0 is
    // what marks the cancel.
    EXPECT_EQ(print::PrintDlgW(&pd), FALSE);
    EXPECT_EQ(print::CommDlgExtendedError(), 0u);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    EXPECT_EQ(printing.PrintWindowImage(window.hwnd()), 0);
    EXPECT_TRUE(LooseFiles().empty());
}

TEST_F(PrintWindowTest, NoPrinterPrintsNothing) {
    // Headless without a target there is no printer to choose; "none" says so outright.
    for (const char* target : {"", "none"}) {
        // The first round leaves the setting untouched, to cover the default; the second names
        // "none" outright.
        if (*target) platform::SetMachineSetting("print_target", target);
        PrintTestWindow window(100, 80);
        print::PRINTDLGEXW pd;
        print::PRINTPAGERANGE ranges[10] = {};
        pd.hwndOwner = window.hwnd();
        pd.Flags = print::PD_RETURNDC;
        pd.nMaxPageRanges = 10;
        pd.lpPageRanges = ranges;
        pd.nStartPage = print::START_PAGE_GENERAL;
        EXPECT_EQ(print::PrintDlgExW(&pd), print::E_FAIL) << target;
        // A missing printer sets an extended error, which tells it apart from a cancel.
        // PrintWindowImage returns 0 here as well.
        EXPECT_EQ(print::CommDlgExtendedError(), print::PDERR_NODEFAULTPRN);
        EXPECT_EQ(pd.hDC, nullptr);
        CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
        EXPECT_EQ(printing.PrintWindowImage(window.hwnd()), 0);
        EXPECT_TRUE(LooseFiles().empty());
    }
}

TEST_F(PrintWindowTest, GtkTargetWithoutADisplayFails) {
    platform::SetMachineSetting("print_target", "gtk");
    PrintTestWindow window(100, 80);
    print::PRINTDLGW pd;
    pd.hwndOwner = window.hwnd();
    pd.Flags = print::PD_RETURNDC;
    EXPECT_EQ(print::PrintDlgW(&pd), FALSE);
    // No presenter is installed in this fixture, so the GTK dialog cannot start. The call fails
    // with an error instead of passing for a cancel.
    EXPECT_EQ(print::CommDlgExtendedError(), print::CDERR_INITIALIZATION);
}

TEST_F(PrintWindowTest, NullWindowPrintsNothing) {
    const std::filesystem::path file = PdfTarget();
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    EXPECT_EQ(printing.PrintWindowImage(nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Not even the temporary file is left behind.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
}

TEST_F(PrintWindowTest, EnvironmentVariableOverridesTheMachineSetting) {
    const std::filesystem::path file = PdfTarget();
    // The machine setting still names a PDF file, so its absence shows that the variable took
    // precedence.
    setenv("INKPOPUP_PRINT_TARGET", "cancel", 1);
    PrintTestWindow window(100, 80);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    printing.PrintWindowImage(window.hwnd());
    EXPECT_FALSE(std::filesystem::exists(file));

    const std::filesystem::path other = sandbox_.Path("env.pdf");
    // The same printing object is used again, so the target must be read anew for each print and
    // not kept from the first.
    setenv("INKPOPUP_PRINT_TARGET", ("pdf:" + other.string()).c_str(), 1);
    printing.PrintWindowImage(window.hwnd());
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// ---------------------------------------------------------------------------------------
// The print service on its own

TEST(PrintTargetTest, TargetsAreReadFromTheirText) {
    EXPECT_EQ(print::ParseTarget("").kind, print::TargetKind::Auto);
    EXPECT_EQ(print::ParseTarget("auto").kind, print::TargetKind::Auto);
    // Blanks around the word are ignored, while those inside a path are kept, as the last case
    // shows.
    EXPECT_EQ(print::ParseTarget(" gtk ").kind, print::TargetKind::Gtk);
    EXPECT_EQ(print::ParseTarget("cancel").kind, print::TargetKind::Cancel);
    EXPECT_EQ(print::ParseTarget("none").kind, print::TargetKind::None);
    EXPECT_EQ(print::ParseTarget("pfd:/x.pdf").kind, print::TargetKind::None);  // misspelt: never prints
    // Without a path there is nowhere to write, so this means no printer and does not fall back to
    // the automatic choice.
    EXPECT_EQ(print::ParseTarget("pdf:").kind, print::TargetKind::None);
    const auto pdf = print::ParseTarget("pdf:/tmp/a b.pdf");
    EXPECT_EQ(pdf.kind, print::TargetKind::PdfFile);
    EXPECT_EQ(pdf.file, "/tmp/a b.pdf");
}

// The same fixture under a second name, which groups the tests that call the print functions
// directly.
class PrintServiceTest : public PrintWindowTest {};

// Each step repairs the fault of the one before and brings in the next, so every refusal can be
// put down to a single field.
TEST_F(PrintServiceTest, RecordsAreChecked) {
    PrintTestWindow window(50, 40);
    print::PRINTDLGEXW pd;
    pd.hwndOwner = window.hwnd();
    pd.nMaxPageRanges = 10;  // without a buffer
    EXPECT_EQ(print::PrintDlgExW(&pd), print::E_INVALIDARG);
    pd.nMaxPageRanges = 0;
    pd.lStructSize = 12;
    EXPECT_EQ(print::PrintDlgExW(&pd), print::E_INVALIDARG);
    EXPECT_EQ(print::CommDlgExtendedError(), print::CDERR_STRUCTSIZE);
    // The size has to be right again, or the null owner would be hidden behind the structure
    // error.
    pd.lStructSize = sizeof(pd);
    pd.hwndOwner = nullptr;
    EXPECT_EQ(print::PrintDlgExW(&pd), print::E_HANDLE);
    EXPECT_EQ(print::PrintDlgExW(nullptr), print::E_INVALIDARG);
    EXPECT_EQ(print::PrintDlgW(nullptr), FALSE);
    EXPECT_EQ(print::DeletePrinterDC(nullptr), FALSE);
}

TEST_F(PrintServiceTest, PdfContextHasThePageOfTheSettings) {
    platform::SetMachineSetting("print_paper", "letter");
    // The folder "sub" is not created by the test; the print target makes it.
    const std::filesystem::path file = PdfTarget(300, "sub/letter.pdf");
    PrintTestWindow window(50, 40);
    print::PRINTDLGW pd;
    pd.hwndOwner = window.hwnd();
    pd.Flags = print::PD_RETURNDC | print::PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nCopies = 3;
    ASSERT_EQ(print::PrintDlgW(&pd), TRUE);
    ASSERT_NE(pd.hDC, nullptr);
    // Three copies were asked for, but the record comes back with one, so a caller that loops over
    // nCopies draws the document once.
    EXPECT_EQ(pd.nCopies, 1);
    EXPECT_EQ(pd.hDevMode, nullptr);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, LOGPIXELSX), 300);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, LOGPIXELSY), 300);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), 2550);  // 8.5 in
    EXPECT_EQ(GetDeviceCaps(pd.hDC, VERTRES), 3300);  // 11 in
    EXPECT_EQ(text::ToUtf8(print::PrinterNameOf(pd.hDC)), "PDF file " + file.string());
    DOCINFOW doc;
    doc.lpszDocName = u"Letter";
    // The calls have a fixed order: StartDocW, StartPage, the drawing, EndPage, EndDoc. The file
    // appears after DeletePrinterDC, provided the document was ended.
    EXPECT_GT(StartDocW(pd.hDC, &doc), 0);
    EXPECT_GT(StartPage(pd.hDC), 0);
    // A square of one inch, at 300 dots an inch.
    EXPECT_TRUE(Rectangle(pd.hDC, 300, 300, 600, 600));
    EXPECT_GT(EndPage(pd.hDC), 0);
    EXPECT_GT(EndDoc(pd.hDC), 0);
    EXPECT_FALSE(std::filesystem::exists(file));  // delivered when the context is given back
    EXPECT_EQ(print::DeletePrinterDC(pd.hDC), TRUE);
    PdfFile pdf(file);
    ASSERT_EQ(pdf.Pages().size(), 1u);
    const auto box = PdfFile::MediaBox(*pdf.Pages()[0]);
    ASSERT_TRUE(box);
    // Letter paper in points: 8.5 * 72 = 612 and 11 * 72 = 792.
    EXPECT_NEAR(box->first, 612, 0.01);
    EXPECT_NEAR(box->second, 792, 0.01);
    // The handle is stale by now and serves only as a key: no name is found for it, and deleting
    // it again is refused.
    EXPECT_EQ(print::PrinterNameOf(pd.hDC), u"");
    EXPECT_EQ(print::DeletePrinterDC(pd.hDC), FALSE);  // once only
}

TEST_F(PrintServiceTest, DocumentThatNeverEndedLeavesNoFile) {
    const std::filesystem::path file = PdfTarget();
    PrintTestWindow window(50, 40);
    // The first round gives the context back before any document is started, the second with a
    // document and a page still open.
    for (int ending = 0; ending < 2; ++ending) {
        print::PRINTDLGW pd;
        pd.hwndOwner = window.hwnd();
        pd.Flags = print::PD_RETURNDC;
        ASSERT_EQ(print::PrintDlgW(&pd), TRUE);
        // The temporary file exists from the moment the dialog returns a context, before anything
        // is drawn.
        ASSERT_TRUE(std::filesystem::exists(file.string() + ".part"));
        DOCINFOW doc;
        if (ending == 1) {
            StartDocW(pd.hDC, &doc);
            StartPage(pd.hDC);
            Rectangle(pd.hDC, 10, 10, 100, 100);
        }
        // Giving back an unfinished context is no error; it discards the job and removes the
        // temporary file.
        EXPECT_EQ(print::DeletePrinterDC(pd.hDC), TRUE);  // abandoned as asked
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
    }
}

TEST_F(PrintServiceTest, UnwritableFileIsNoPrinter) {
    // No folders can be created under /proc, so this fails for any user, root included.
    platform::SetMachineSetting("print_target", "pdf:/proc/no/such/place.pdf");
    PrintTestWindow window(50, 40);
    print::PRINTDLGW pd;
    pd.hwndOwner = window.hwnd();
    pd.Flags = print::PD_RETURNDC;
    // The failure shows up in the dialog call, so a caller does not receive a context whose output
    // would be lost.
    EXPECT_EQ(print::PrintDlgW(&pd), FALSE);
    EXPECT_EQ(print::CommDlgExtendedError(), print::PDERR_PRINTERNOTFOUND);
}

TEST_F(PrintServiceTest, WithoutReturnDcTheChoiceComesWithoutAContext) {
    const std::filesystem::path file = PdfTarget();
    PrintTestWindow window(50, 40);
    print::PRINTDLGW pd;
    pd.hwndOwner = window.hwnd();
    EXPECT_EQ(print::PrintDlgW(&pd), TRUE);
    EXPECT_EQ(pd.hDC, nullptr);
    // Neither the PDF nor its ".part" file is made when no context is wanted.
    EXPECT_TRUE(LooseFiles().empty());
}

// ---------------------------------------------------------------------------------------
// The print worker of the dialog

class PrintWorkerTest : public PrintWindowTest {
protected:
    void SetUp() override {
        PrintWindowTest::SetUp();
        entry::TheApp().BeginPopupContext(nullptr, nullptr, u"Vornak PX-100", nullptr);
    }
    void TearDown() override {
        entry::TheApp().EndPopupContext();
        // A context with an empty name is begun and ended last, so the printer name of this test
        // is not the latest one set when another test starts.
        entry::TheApp().BeginPopupContext(nullptr, nullptr, u"", nullptr);
        entry::TheApp().EndPopupContext();
        PrintWindowTest::TearDown();
    }
};

TEST_F(PrintWorkerTest, PrintCommandPrintsTheDialogOnTheWorker) {
    TraceOn();
    const std::filesystem::path file = PdfTarget(192);
    PrintTestWindow window(200, 300);
    const SIZE outer = window.OuterSize();
    CPrintWindowWorker worker;
    // The call returns 0 once the worker is started, so this says nothing about the print; the
    // file and the trace do.
    EXPECT_EQ(worker.OnPrintWindow(window.hwnd(), 20), 0);
    // The worker takes the window's pixels through this thread, which serves it here.
    ASSERT_EQ(worker.Wait(30000), WAIT_OBJECT_0);
    EXPECT_FALSE(worker.IsRunning());

    PdfFile pdf(file);
    ASSERT_EQ(pdf.Pages().size(), 1u);
    const auto placed = ImagePlacement(pdf.Contents(*pdf.Pages()[0]));
    ASSERT_TRUE(placed);
    // Display type 20 is compact: the picture sits at the 5 mm margin.
    const PrintLayout l = ComputePrintLayout(192, 192, 96, 96, outer.cx, outer.cy, false, true, true, kCaption);
    const double pt = 72.0 / 192;
    EXPECT_NEAR(placed->x, l.dest.left * pt, 0.01);
    // The margin of 192 * 5 / 25.4 = 37.8 is cut to 37 dots, or 4.89 mm, which the tolerance
    // allows.
    EXPECT_NEAR(placed->x * kMm / 72, 5.0, 0.15);
    EXPECT_NEAR(placed->y, l.dest.top * pt, 0.01);
    EXPECT_NEAR(placed->h, (l.dest.bottom - l.dest.top) * pt, 0.01);

    const std::string trace = Trace();
    const size_t started = trace.find("PrintWindowThread started = 1.\r\n");
    const size_t counted = trace.find("m_CqvmLog Increment PrintThisWindowClickNum GetFriendlyName = \"Vornak PX-100\".\r\n");
    EXPECT_NE(started, std::string::npos) << trace;
    EXPECT_NE(counted, std::string::npos) << trace;
    // The click is counted on the worker's side, after its thread has reported its start.
    EXPECT_LT(started, counted);
    EXPECT_NE(trace.find("nDisplayType = 20, bFitToBox = 0, bCompact = 1.\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("exit PrintWindowThread.\r\n"), std::string::npos);
}

TEST_F(PrintWorkerTest, DisplayTypes30And40FitTheBox) {
    for (int type : {30, 40, 11}) {
        // Each type gets a file of its own, so a result left by the round before cannot pass for
        // this one.
        const std::filesystem::path file = PdfTarget(192, "type" + std::to_string(type) + ".pdf");
        PrintTestWindow window(200, 150);
        CPrintWindowWorker worker;
        worker.OnPrintWindow(window.hwnd(), type);
        // The window is destroyed at the end of each round, so the worker has to be finished with
        // it by then.
        ASSERT_EQ(worker.Wait(30000), WAIT_OBJECT_0);
        PdfFile pdf(file);
        ASSERT_EQ(pdf.Pages().size(), 1u) << type;
        const auto placed = ImagePlacement(pdf.Contents(*pdf.Pages()[0]));
        ASSERT_TRUE(placed);
        if (type == 11)
            EXPECT_NEAR(placed->x, 0, 0.01);
        else
            EXPECT_NEAR(placed->x * kMm / 72, 5.0, 0.15) << type;
    }
}

TEST_F(PrintWorkerTest, NoFriendlyNameNoPrinting) {
    // Replaces the name given in SetUp by an empty one while the first context is still open.
    entry::TheApp().BeginPopupContext(nullptr, nullptr, u"", nullptr);
    const std::filesystem::path file = PdfTarget();
    PrintTestWindow window(100, 80);
    CPrintWindowWorker worker;
    worker.OnPrintWindow(window.hwnd(), 11);
    // The worker still starts and ends in the ordinary way; it just leaves out the printing.
    ASSERT_EQ(worker.Wait(30000), WAIT_OBJECT_0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PrintWorkerTest, CancelledDialogOnTheWorkerPrintsNothing) {
    platform::SetMachineSetting("print_target", "cancel");
    PrintTestWindow window(100, 80);
    CPrintWindowWorker worker;
    // Waiting for a worker that was never started succeeds at once, so callers need not ask
    // IsRunning first.
    EXPECT_EQ(worker.Wait(0), WAIT_OBJECT_0);  // not running
    worker.OnPrintWindow(window.hwnd(), 11);
    ASSERT_EQ(worker.Wait(30000), WAIT_OBJECT_0);
    EXPECT_TRUE(LooseFiles().empty());
}

}  // namespace
}  // namespace inkpopup
