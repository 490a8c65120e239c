/*
 * Encodes small PNG files in memory, writes them to the sandbox and checks what CDrawBitmap makes
 * of them. The decoding tests load a file through LoadPngFile and read the header and pixels back
 * from the bitmap. The painting tests create a window with an owner-drawn child, let WM_PAINT call
 * PaintLogo and read the window's pixels. Channel derives a colour from a pixel's position, so
 * both groups can compute what belongs at a given spot. The window procedure reaches the fixture's
 * drawer through LogoWindow's static members, which SetUp fills once the windows exist and
 * TearDown clears before destroying them.
 */
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "entry/context/app.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "tests/support/sandbox.h"
#include "util/draw_bitmap.h"

namespace inkpopup {
namespace {

using namespace win;

// ---------------------------------------------------------------------------------------
// PNG fixtures, written with libpng into memory.

struct PngSpec {
    png_uint_32 width = 2;
    png_uint_32 height = 2;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<uint8_t>> rows;  // packed PNG rows, top first
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;  // tRNS entries of a palette image
    double gamma = 0.0;            // 0: no gAMA chunk
    png_color_16 transparent{};    // tRNS colour of a colour image
    bool hasTransparent = false;
    int interlace = PNG_INTERLACE_NONE;
};

// libpng delivers the encoded file in pieces; the io pointer is the string that WritePngInto
// registered, so the pieces join up in order.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Passing null instead would make libpng use its default flush, which treats the io pointer as a
// FILE*, and here it is a std::string.
void FlushNothing(png_structp) {}

// Only plain data in this frame: libpng leaves it by longjmp on error.
bool WritePngInto(const PngSpec* spec, std::string* out, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call jumps back to this condition with a nonzero value, so the
    // one branch cleans up after both a failed allocation and a failed write. The test of info
    // comes first because the jump target is not needed without it.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, FlushNothing);
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colourType, spec->interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec->palette.empty()) {
        png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
    }
    if (!spec->alphas.empty()) {
        // A palette image passes a list of alphas, which may be shorter than the palette; a colour
        // image passes one key colour instead, through the other tRNS call below.
        png_set_tRNS(png, info, spec->alphas.data(), static_cast<int>(spec->alphas.size()), nullptr);
    }
    if (spec->hasTransparent) png_set_tRNS(png, info, nullptr, 0, &spec->transparent);
    if (spec->gamma > 0) png_set_gAMA(png, info, spec->gamma);
    // Writes the chunks that precede the pixels, so palette, transparency and gamma have to be set
    // before this point.
    png_write_info(png, info);
    // The rows stay complete even for Adam7: libpng picks the pixels of each of the seven passes
    // out of them.
    if (spec->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string EncodePng(const PngSpec& spec) {
    std::vector<png_bytep> rows;
    // libpng takes non-const row pointers while the spec is const. The pointers refer to this
    // copy's buffers, so it has to live until WritePngInto returns.
    std::vector<std::vector<uint8_t>> copy = spec.rows;
    for (auto& r : copy) rows.push_back(r.data());
    std::string out;
    EXPECT_TRUE(WritePngInto(&spec, &out, rows.data()));
    return out;
}

// The caller supplies height rows, each holding width * channels * bitDepth bits rounded up to
// whole bytes, because libpng reads that much without knowing the vector's size. Three 4-bit
// palette pixels are 12 bits, hence 2 bytes.
PngSpec Spec(png_uint_32 width, png_uint_32 height, int bitDepth, int colourType,
             std::vector<std::vector<uint8_t>> rows) {
    PngSpec s;
    s.width = width;
    s.height = height;
    s.bitDepth = bitDepth;
    s.colourType = colourType;
    s.rows = std::move(rows);
    return s;
}

// A 24-bit colour picture: each pixel's colour from its position, so placement is checkable.
uint8_t Channel(int x, int y, int c) { return static_cast<uint8_t>(40 * x + 90 * y + 60 * c + 10); }

// Relies on PngSpec's defaults of 8 bits and RGB. Channel values wrap at 256: red at (3, 5) is 120
// + 450 + 0 + 10 = 580, stored as 68.
PngSpec ColourLogo(png_uint_32 width, png_uint_32 height) {
    PngSpec s;
    s.width = width;
    s.height = height;
    for (png_uint_32 y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (png_uint_32 x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) row.push_back(Channel(static_cast<int>(x), static_cast<int>(y), c));
        }
        s.rows.push_back(row);
    }
    return s;
}

// The decoded picture's header and pixels.
struct Decoded {
    DIBSECTION dib{};
    std::vector<uint8_t> bits;
    size_t stride = 0;
    // Bytes of the pixel at (x, y), y counted from the top of the picture.
    const uint8_t* At(int x, int y) const {
        const int bytes = dib.dsBmih.biBitCount / 8;
        // A bottom-up bitmap keeps its lowest row first in memory. With height 2, the top row y =
        // 0 is memory row 1.
        const int row = dib.dsBmih.biHeight - 1 - y;
        return bits.data() + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytes;
    }
};

// The pixels are copied out before DeleteObject, because the memory behind bmBits goes away with
// the bitmap. Answers false when there is no bitmap or it exposes no pixel memory.
bool Decode(const std::filesystem::path& file, Decoded& out) {
    CDrawBitmap drawer;
    HBITMAP bitmap = drawer.LoadPngFile(text::FromUtf8(file.string()));
    if (!bitmap) return false;
    // GetObjectW fills a whole DIBSECTION just for a bitmap that is a DIB section; for another
    // kind it returns the smaller BITMAP size and this check fails.
    EXPECT_EQ(GetObjectW(bitmap, sizeof out.dib, &out.dib), static_cast<int>(sizeof out.dib));
    // Bitmap rows are padded to a multiple of 4 bytes. Three pixels of 24 bits are 72 bits; (72 +
    // 31) / 32 is 3, times 4 gives 12 bytes for 9 bytes of colour.
    out.stride = (static_cast<size_t>(out.dib.dsBmih.biBitCount) * out.dib.dsBmih.biWidth + 31) / 32 * 4;
    const auto* bits = static_cast<const uint8_t*>(out.dib.dsBm.bmBits);
    if (bits) out.bits.assign(bits, bits + out.stride * out.dib.dsBmih.biHeight);
    EXPECT_TRUE(DeleteObject(bitmap));
    return bits != nullptr;
}

class DrawBitmapTest : public testing::SandboxTest {
protected:
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        return sandbox_.WriteFile("logo/" + name, bytes);
    }
};

// ---------------------------------------------------------------------------------------
// Decoding

TEST_F(DrawBitmapTest, TransformationsGiveTwentyFourOrThirtyTwoBitsBottomUp) {
    struct Case {
        const char* name;
        PngSpec spec;
        int bits;
        // Blue, green, red (, alpha) of the top-left and the bottom-right pixel.
        std::vector<uint8_t> topLeft, bottomRight;
    };
    // Two pixels share a byte, the left one in the high half, and the low half of each row's
    // second byte is padding. The bottom-right pixel is entry 1, so it must come out as 50, 100,
    // 200 with alpha 128.
    PngSpec palette4 = Spec(3, 2, 4, PNG_COLOR_TYPE_PALETTE, {{0x01, 0x20}, {0x20, 0x10}});  // 0 1 2 / 2 0 1
    palette4.palette = {{10, 20, 30}, {200, 100, 50}, {1, 2, 3}};
    palette4.alphas = {255, 128};  // entry 2 has no alpha entry: opaque
    // Samples are big-endian, so the first is 0xABCD; it is reduced to 0xAB and repeated on the
    // three colour channels.
    const PngSpec grey16 = Spec(2, 2, 16, PNG_COLOR_TYPE_GRAY, {{0xAB, 0xCD, 0x00, 0x10}, {0x12, 0x34, 0xFF, 0xFF}});
    // Two-bit greys spread over the full range in steps of 85: 3 becomes 255 and 2 becomes 170.
    // The last two bits are padding.
    const PngSpec grey2 = Spec(3, 1, 2, PNG_COLOR_TYPE_GRAY, {{0b11011000}});  // 3 1 2
    const PngSpec rgba = Spec(1, 2, 8, PNG_COLOR_TYPE_RGB_ALPHA, {{11, 22, 33, 44}, {55, 66, 77, 88}});
    const PngSpec greyAlpha = Spec(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{90, 20}});
    // The key colour becomes an alpha channel: the matching pixel keeps its colour but gets alpha
    // 0, the other gets 255. That is why a 24-bit file yields a 32-bit bitmap.
    PngSpec rgbKey = Spec(2, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3, 4, 5, 6}});
    rgbKey.hasTransparent = true;  // the first pixel's colour is transparent
    rgbKey.transparent.red = 1;
    rgbKey.transparent.green = 2;
    rgbKey.transparent.blue = 3;
    PngSpec palette8 = Spec(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {{1, 0}});
    palette8.palette = {{9, 8, 7}, {70, 80, 90}};
    // The Adam7 pattern is 8 by 8, so a 9 by 9 picture starts another tile, and the checked corner
    // (8, 8) lies in it.
    PngSpec interlaced = ColourLogo(9, 9);
    interlaced.interlace = PNG_INTERLACE_ADAM7;
    const Case cases[] = {
        {"palette4-trns", palette4, 32, {30, 20, 10, 255}, {50, 100, 200, 128}},
        {"grey16", grey16, 24, {0xAB, 0xAB, 0xAB}, {0xFF, 0xFF, 0xFF}},
        {"grey2", grey2, 24, {255, 255, 255}, {170, 170, 170}},
        {"rgb8", ColourLogo(3, 2), 24, {Channel(0, 0, 2), Channel(0, 0, 1), Channel(0, 0, 0)},
         {Channel(2, 1, 2), Channel(2, 1, 1), Channel(2, 1, 0)}},
        {"rgba8", rgba, 32, {33, 22, 11, 44}, {77, 66, 55, 88}},
        {"grey-alpha", greyAlpha, 32, {90, 90, 90, 20}, {90, 90, 90, 20}},
        {"rgb-trns", rgbKey, 32, {3, 2, 1, 0}, {6, 5, 4, 255}},
        {"palette8", palette8, 24, {90, 80, 70}, {7, 8, 9}},
        {"interlaced", interlaced, 24, {Channel(0, 0, 2), Channel(0, 0, 1), Channel(0, 0, 0)},
         {Channel(8, 8, 2), Channel(8, 8, 1), Channel(8, 8, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        ASSERT_TRUE(Decode(Write(std::string(c.name) + ".png", EncodePng(c.spec)), d));
        EXPECT_EQ(d.dib.dsBmih.biSize, 40u);
        EXPECT_EQ(d.dib.dsBmih.biWidth, static_cast<LONG>(c.spec.width));
        EXPECT_EQ(d.dib.dsBmih.biHeight, static_cast<LONG>(c.spec.height));  // positive: bottom-up
        EXPECT_EQ(d.dib.dsBmih.biPlanes, 1);
        EXPECT_EQ(d.dib.dsBmih.biBitCount, c.bits);
        EXPECT_EQ(d.dib.dsBmih.biCompression, BI_RGB);
        // At() steps by the computed stride, so this has to agree before the pixel comparisons
        // below mean anything.
        EXPECT_EQ(d.dib.dsBm.bmWidthBytes, static_cast<LONG>(d.stride));
        const int x = static_cast<int>(c.spec.width) - 1;
        const int y = static_cast<int>(c.spec.height) - 1;
        EXPECT_EQ(std::vector<uint8_t>(d.At(0, 0), d.At(0, 0) + c.bits / 8), c.topLeft);
        EXPECT_EQ(std::vector<uint8_t>(d.At(x, y), d.At(x, y) + c.bits / 8), c.bottomRight);
    }
}

TEST_F(DrawBitmapTest, GammaIsTheFilesOrTheDefaultAgainstTheScreen) {
    struct Case {
        double fileGamma;  // 0: no gAMA chunk
        double expected;
    } cases[] = {
        // Without gAMA the file is taken as encoded for a 2.2 screen: no visible correction.
        {0.0, 128},
        {kLogoDefaultFileGamma, 128},
        // A linear file brightens on a 2.2 screen.
        {1.0, 255 * std::pow(128 / 255.0, 1 / 2.2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileGamma);
        PngSpec s = Spec(1, 1, 8, PNG_COLOR_TYPE_RGB, {{128, 128, 128}});
        // A zero here makes WritePngInto leave the gAMA chunk out, which gives the default case.
        s.gamma = c.fileGamma;
        Decoded d;
        ASSERT_TRUE(Decode(Write("gamma.png", EncodePng(s)), d));
        // The linear file expects 255 * (128 / 255)^(1 / 2.2), about 186.4. A decoded channel is a
        // whole number, so a tolerance of 1 leaves room for rounding.
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(d.At(0, 0)[channel], c.expected, 1.0);
    }
}

// Bytes of a PNG with its header claiming a size, with a correct CRC so that only the
// size is wrong.
std::string WithHeaderSize(std::string png, uint32_t width, uint32_t height) {
    // PNG stores numbers with the most significant byte first, so i = 0 writes the top 8 bits.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    // After the 8-byte signature come the chunk's length at 8 and its type at 12, which puts width
    // at 16 and height at 20.
    put(16, width);
    put(20, height);
    // The CRC covers the 4 type bytes and the 13 header bytes, 17 from offset 12, and is therefore
    // stored at 12 + 17 = 29.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    put(29, static_cast<uint32_t>(crc));
    return png;
}

TEST_F(DrawBitmapTest, DamagedOrMissingFilesAnswerNoPicture) {
    const std::string good = EncodePng(ColourLogo(20, 10));
    std::string badData = good;
    // The file ends with 12 bytes of IEND, preceded by the 4-byte IDAT CRC, so 20 from the end
    // falls in the last four bytes of the compressed data.
    badData[good.size() - 20] ^= 0x5A;  // inside IDAT: its CRC no longer matches
    std::string badSignature = good;
    badSignature[1] = 'X';
    // The cases break the file at successive depths. Cutting at 24 keeps width and height but
    // loses the rest of the header; cutting 30 from the end takes IEND, the IDAT CRC and 14 data
    // bytes. The three altered sizes carry a valid CRC, while the data still describes 20 by 10
    // pixels.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"signature-only", good.substr(0, 8)},
        {"truncated-header", good.substr(0, 24)},
        {"truncated-data", good.substr(0, good.size() - 30)},
        {"bad-signature", badSignature},
        {"bad-data", badData},
        {"text", "this is not a picture\n"},
        {"zero-width", WithHeaderSize(good, 0, 10)},
        {"huge", WithHeaderSize(good, 16000, 16000)},
        {"beyond-limits", WithHeaderSize(good, 0x7FFFFFFF, 0x7FFFFFFF)},
    };
    CDrawBitmap drawer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Write(std::string(c.name) + ".png", c.bytes);
        EXPECT_EQ(drawer.LoadPngFile(text::FromUtf8(path.string())), nullptr);
    }
    EXPECT_EQ(drawer.LoadPngFile(text::FromUtf8(sandbox_.Path("logo/none.png").string())), nullptr);
    // This path exists but is a folder, so it must give no picture just like a missing file.
    EXPECT_EQ(drawer.LoadPngFile(text::FromUtf8(sandbox_.Path("logo").string())), nullptr);
    EXPECT_EQ(drawer.LoadPngFile(u""), nullptr);
    // The good one still decodes after all that.
    Decoded d;
    // Also shows that the bytes the damaged cases were derived from are valid, so those cases
    // failed because of the damage.
    EXPECT_TRUE(Decode(Write("good.png", good), d));
}

TEST_F(DrawBitmapTest, SetPngFileJoinsTheProductDataFolderAndIgnoresAnEmptyName) {
    CDrawBitmap drawer;
    EXPECT_EQ(drawer.PngPath(), u"");
    drawer.SetPngFile(kLogoFileName);
    // The folder and name are joined as they are, with no separator put between them.
    const std::u16string expected = entry::TheApp().ProductDataFolder() + kLogoFileName;
    EXPECT_EQ(drawer.PngPath(), expected);
    drawer.SetPngFile(u"");
    EXPECT_EQ(drawer.PngPath(), expected);
}

// ---------------------------------------------------------------------------------------
// Painting into a dialog's logo item

constexpr COLORREF kDialogColour = RGB(0x30, 0x60, 0x90);

// A window that paints the way the popup dialogs do: its own paint, then the logo; and
// WM_DRAWITEM of the logo item goes to CDrawBitmap::DrawItem.
struct LogoWindow {
    // The window procedure is a plain function without an object, so the drawer and the counters
    // are static and serve one fixture at a time. A null drawer turns the drawing off while
    // messages are still answered.
    static inline CDrawBitmap* drawer = nullptr;
    static inline int paints = 0;
    static inline int drawItems = 0;
    static LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint validates the window and lets the class brush erase it. The logo has to
            // be painted after that, or the background would wipe it out.
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
            ++paints;
            if (drawer) drawer->PaintLogo(h);
            return 0;
        }
        if (m == WM_DRAWITEM && wp == static_cast<WPARAM>(kLogoItemId)) {
            ++drawItems;
            if (drawer) drawer->DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lp), h);
            return TRUE;
        }
        return DefWindowProcW(h, m, wp, lp);
    }
};

class LogoPaintTest : public DrawBitmapTest {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = LogoWindow::Proc;
        wc.hInstance = instance_;
        // Gives untouched pixels a known colour, so the tests can tell them from the picture.
        wc.hbrBackground = brush_;
        wc.lpszClassName = u"LogoTestWindow";
        // The class name stays taken until TearDown unregisters it; without that the next test's
        // registration would fail here.
        ASSERT_NE(RegisterClassW(&wc), 0);
        window_ = CreateWindowExW(0, u"LogoTestWindow", u"logo", WS_OVERLAPPEDWINDOW, 10, 10, 240, 160, nullptr,
                                  nullptr, instance_, nullptr);
        ASSERT_NE(window_, nullptr);
        // The item starts at 50 by 30, unlike the pictures used, so a resize shows. SS_OWNERDRAW
        // makes it send WM_DRAWITEM to its parent, and for a child window the menu argument
        // carries the control id.
        item_ = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 12, 8, 50, 30, window_,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(kLogoItemId)), instance_, nullptr);
        ASSERT_NE(item_, nullptr);
        // Set after both windows exist, so messages sent during creation do not draw. The counters
        // are static and would otherwise carry over from the previous test.
        LogoWindow::drawer = &drawer_;
        LogoWindow::paints = 0;
        LogoWindow::drawItems = 0;
    }
    void TearDown() override {
        // Comes first because destroying the window can still send messages to the procedure. The
        // window must then go before its class, which cannot be unregistered while in use.
        LogoWindow::drawer = nullptr;
        if (window_) DestroyWindow(window_);
        UnregisterClassW(u"LogoTestWindow", instance_);
        DeleteObject(brush_);
    }
    // Points the drawer at a file in the sandbox (SetPngFile joins the product data
    // folder, which a test without a printer does not have).
    void UseLogo(const std::string& name, const std::string& bytes) {
        const auto path = Write(name, bytes);
        drawer_.SetPngFile(text::FromUtf8(path.string()));
    }
    RECT ItemRect() const {
        RECT r{};
        GetWindowRect(item_, &r);
        // Turns screen coordinates into the window's client coordinates, the ones Pixel uses. The
        // count of 2 treats the rectangle as its two corner points.
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // A paint of the whole window as an expose makes it (the item is invalidated with
    // it), run to the end; the window's pixels are then read as those paints left them.
    void PaintWindow() {
        InvalidateRect(window_, nullptr, TRUE);
        UpdateWindow(window_);
    }
    uint32_t Pixel(int x, int y) const {
        HDC dc = GetDC(window_);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(window_, dc);
        return Rgb(c);
    }
    // COLORREF keeps red in the lowest byte. This puts it on top, so the dialog colour 0x00906030
    // becomes 0x306090 and compares directly with LogoRgb and captured pixels.
    static uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
    // Channel 0 is red, as in the PNG rows: the pixel at (0, 0) is 10, 70, 130, which gives
    // 0x0A4682.
    static uint32_t LogoRgb(int x, int y) {
        return (Channel(x, y, 0) << 16) | (Channel(x, y, 1) << 8) | Channel(x, y, 2);
    }
    void SaveToGallery(const char* name) const {
        // Without the environment variable this does nothing; no test result depends on the saved
        // picture.
        if (const char* dir = std::getenv("INKPOPUP_GALLERY")) SaveWindowPng(window_, std::filesystem::path(dir) / name);
    }

    // Class registration, window creation and unregistering have to pass this same value.
    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x4C4F);
    HBRUSH brush_ = CreateSolidBrush(kDialogColour);
    HWND window_ = nullptr;
    HWND item_ = nullptr;
    CDrawBitmap drawer_;
};

TEST_F(LogoPaintTest, TheItemTakesThePicturesSizeAndShowsIt) {
    // UseLogo hands over a full sandbox path. A non-empty product folder would be put in front of
    // it and the file would not be found.
    ASSERT_TRUE(entry::TheApp().ProductDataFolder().empty());
    UseLogo(text::ToUtf8(kLogoFileName), EncodePng(ColourLogo(64, 24)));
    ShowWindow(window_, SW_SHOW);
    // The first paint resizes the item; its paint context still had the old size, and the
    // repaint the resize asks for shows the whole picture.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Comparing the count afterwards proves that this round really painted, so the pixels are
        // not leftovers.
        const int paints = LogoWindow::paints;
        PaintWindow();
        EXPECT_GT(LogoWindow::paints, paints);
        const RECT r = ItemRect();
        EXPECT_EQ(r.left, 12);  // not moved
        EXPECT_EQ(r.top, 8);
        EXPECT_EQ(r.right - r.left, 64);
        EXPECT_EQ(r.bottom - r.top, 24);
        for (POINT p : {POINT{0, 0}, POINT{63, 0}, POINT{0, 23}, POINT{63, 23}, POINT{30, 11}}) {
            SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(Pixel(r.left + p.x, r.top + p.y), LogoRgb(p.x, p.y));
        }
        // The right and bottom edges are exclusive, so these points lie just outside the picture.
        // The item shrank from 30 to 24 rows, so the row at r.bottom used to belong to it and must
        // show the dialog's background again.
        EXPECT_EQ(Pixel(r.right, r.top), Rgb(kDialogColour));
        EXPECT_EQ(Pixel(r.left, r.bottom), Rgb(kDialogColour));
        EXPECT_EQ(Pixel(r.left - 1, r.top), Rgb(kDialogColour));
    }
    // A capture renders the window and then each child by itself; the logo is there too.
    const WindowImage image = CaptureWindow(window_, true);
    const RECT r = ItemRect();
    for (POINT p : {POINT{0, 0}, POINT{63, 23}, POINT{30, 11}}) {
        EXPECT_EQ(image.At(r.left + p.x, r.top + p.y), LogoRgb(p.x, p.y)) << p.x << "," << p.y;
    }
    SaveToGallery("logo-painted.png");
}

TEST_F(LogoPaintTest, ABorderedItemGetsThePictureAsItsClientArea) {
    SetWindowLongPtrW(item_, GWL_EXSTYLE, WS_EX_STATICEDGE);
    // A changed style affects the frame only after SWP_FRAMECHANGED has the client area
    // recalculated; the other flags keep position, size and order.
    SetWindowPos(item_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RECT before{};
    GetWindowRect(item_, &before);
    RECT client{};
    GetClientRect(item_, &client);
    // A client rectangle starts at 0, so its right edge is its width and the difference is the
    // frame on both sides together. If that were 2, a 40-pixel picture would need a window 42
    // wide.
    const int frameX = (before.right - before.left) - client.right;
    const int frameY = (before.bottom - before.top) - client.bottom;
    // Without a frame, window and client size would be equal and the test could not tell which one
    // was set.
    ASSERT_GT(frameX, 0);
    UseLogo("bordered.png", EncodePng(ColourLogo(40, 20)));
    ShowWindow(window_, SW_SHOW);
    PaintWindow();
    GetClientRect(item_, &client);
    EXPECT_EQ(client.right, 40);
    EXPECT_EQ(client.bottom, 20);
    const RECT r = ItemRect();
    EXPECT_EQ(r.right - r.left, 40 + frameX);
    EXPECT_EQ(r.bottom - r.top, 20 + frameY);
}

TEST_F(LogoPaintTest, AMissingOrDamagedFileLeavesTheItemAsItIs) {
    std::string damaged = EncodePng(ColourLogo(64, 24));
    damaged.resize(damaged.size() / 2);
    // Three ways to fail: no file at all, a file cut in half, and just the first 6 bytes of the
    // 8-byte signature. They share one window and drawer, so a case that resized the item would
    // also upset the next.
    struct Case {
        const char* name;
        bool write;
        std::string bytes;
    } cases[] = {{"missing.png", false, ""}, {"damaged.png", true, damaged}, {"garbage.png", true, "\x89PNG\r\n"}};
    ShowWindow(window_, SW_SHOW);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.write) {
            UseLogo(c.name, c.bytes);
        } else {
            drawer_.SetPngFile(text::FromUtf8(sandbox_.Path(std::string("logo/") + c.name).string()));
        }
        const int paints = LogoWindow::paints;
        PaintWindow();
        EXPECT_GT(LogoWindow::paints, paints);
        const RECT r = ItemRect();
        EXPECT_EQ(r.left, 12);
        // The size from SetUp, 50 by 30, has to survive: the item must not be resized for a
        // picture that did not load.
        EXPECT_EQ(r.right - r.left, 50);
        EXPECT_EQ(r.bottom - r.top, 30);
        // Only the dialog's own background: nothing was copied into the item.
        for (POINT p : {POINT{0, 0}, POINT{49, 29}, POINT{25, 15}}) {
            EXPECT_EQ(Pixel(r.left + p.x, r.top + p.y), Rgb(kDialogColour));
        }
    }
    SaveToGallery("logo-missing.png");
}

TEST_F(LogoPaintTest, NoLogoItemAnswersZeroAndDrawItemDrawsNothing) {
    UseLogo("logo.png", EncodePng(ColourLogo(8, 8)));
    ShowWindow(window_, SW_SHOW);
    PaintWindow();
    EXPECT_EQ(drawer_.PaintLogo(item_), 0);  // the item has no logo item of its own
    EXPECT_EQ(drawer_.PaintLogo(window_), 1);

    // Without a bitmap number the draw-item request leaves the item's pixels alone: the
    // logo stays as PaintLogo copied it.
    const RECT r = ItemRect();
    // Sets the baseline: unless the logo is on screen now, finding it after DrawItem would prove
    // nothing.
    ASSERT_EQ(Pixel(r.left + 3, r.top + 5), LogoRgb(3, 5));
    HDC dc = GetDC(item_);
    ASSERT_NE(dc, nullptr);
    HBRUSH other = CreateSolidBrush(RGB(1, 2, 3));
    SelectObject(dc, other);  // anything drawn with the context's brush would show
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_STATIC;
    dis.CtlID = kLogoItemId;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.hwndItem = item_;
    dis.hDC = dc;
    dis.rcItem = RECT{0, 0, 8, 8};
    drawer_.DrawItem(&dis, window_);
    // A null request must be accepted and leave the pixels alone.
    drawer_.DrawItem(nullptr, window_);
    // A brush still selected into a device context cannot be deleted, so a stock brush takes its
    // place before DeleteObject.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    ReleaseDC(item_, dc);
    DeleteObject(other);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(r.left + x, r.top + y), LogoRgb(x, y));
    }
    // The item's own paint (a draw-item request to the dialog) keeps it as well.
    const int drawItems = LogoWindow::drawItems;
    // Invalidates the item alone, so its repaint reaches the dialog as WM_DRAWITEM. The counter
    // proves the request arrived, and the pixel check proves that neither it nor the requested
    // erase removed the logo.
    InvalidateRect(item_, nullptr, TRUE);
    UpdateWindow(item_);
    EXPECT_GT(LogoWindow::drawItems, drawItems);
    EXPECT_EQ(Pixel(r.left + 7, r.top + 7), LogoRgb(7, 7));
}

}  // namespace
}  // namespace inkpopup
