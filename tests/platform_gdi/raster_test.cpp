/*
 * Copies pixel blocks between contexts and checks single destination pixels against values worked
 * out by hand. The fixture adds a memory context, mem_, holding a 20 x 20 colour bitmap; tests
 * usually paint a source there with Fill, copy it to dc_ and read the result with Pixel. Setup
 * needs the base fixture's dc_ first, and teardown runs in reverse, deselecting the bitmap before
 * deleting it.
 */
#include <gtest/gtest.h>

#include "tests/platform_gdi/gdi_fixture.h"

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

class GdiRasterTest : public GdiSurfaceTest {
protected:
    void SetUp() override {
        GdiSurfaceTest::SetUp();
        mem_ = CreateCompatibleDC(dc_);
        // Made from dc_, not mem_: a new memory context holds a monochrome bitmap, and a
        // compatible one would be monochrome too.
        bitmap_ = CreateCompatibleBitmap(dc_, 20, 20);
        old_ = SelectObject(mem_, bitmap_);
    }
    void TearDown() override {
        SelectObject(mem_, old_);
        DeleteObject(bitmap_);
        DeleteDC(mem_);
        GdiSurfaceTest::TearDown();
    }
    // FillRect takes the brush as an argument, so it is never selected: it can be deleted at once,
    // and the context's own brush stays as the test set it.
    void Fill(HDC dc, RECT r, COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    HDC mem_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(GdiRasterTest, SourceOperationsCombineSourceAndDestinationBitwise) {
    // The operations work channel by channel. For red, 0xF0 and 0x12 give 0x10 under AND, 0xF2
    // under OR and 0xE2 under XOR; DSTINVERT turns 0x12 into 0xED.
    const COLORREF src = RGB(0xF0, 0x0F, 0xAA), dst = RGB(0x12, 0x34, 0x56);
    struct Case {
        DWORD rop;
        COLORREF expected;
    } cases[] = {
        {SRCCOPY, src},
        {SRCAND, RGB(0x10, 0x04, 0x02)},
        {SRCPAINT, RGB(0xF2, 0x3F, 0xFE)},
        {SRCINVERT, RGB(0xE2, 0x3B, 0xFC)},
        {NOTSRCCOPY, RGB(0x0F, 0xF0, 0x55)},
        {DSTINVERT, RGB(0xED, 0xCB, 0xA9)},
        {BLACKNESS, RGB(0, 0, 0)},
        {WHITENESS, RGB(255, 255, 255)},
    };
    Fill(mem_, RECT{0, 0, 20, 20}, src);
    for (const auto& c : cases) {
        // The destination is repainted each round because the previous operation changed it, while
        // the source is only read and is filled once.
        Fill(dc_, RECT{0, 0, 20, 20}, dst);
        ASSERT_TRUE(BitBlt(dc_, 0, 0, 20, 20, mem_, 0, 0, c.rop));
        EXPECT_EQ(Pixel(10, 10), c.expected) << std::hex << c.rop;
    }
}

TEST_F(GdiRasterTest, PatternOperationsUseTheSelectedBrush) {
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(dc_, green);
    Fill(dc_, RECT{0, 0, 20, 20}, RGB(0xFF, 0x80, 0xFF));
    PatBlt(dc_, 0, 0, 10, 10, PATCOPY);
    // PATINVERT is an XOR with the brush: green 0x80 ^ 0xFF = 0x7F, while red and blue are XORed
    // with 0 and stay 0xFF.
    PatBlt(dc_, 10, 0, 10, 10, PATINVERT);
    EXPECT_EQ(Pixel(5, 5), RGB(0, 255, 0));
    EXPECT_EQ(Pixel(15, 5), RGB(0xFF, 0x7F, 0xFF));
    EXPECT_EQ(Pixel(15, 15), RGB(0xFF, 0x80, 0xFF));
    SelectObject(dc_, old);
    DeleteObject(green);
}

// The gauge's off-screen picture is copied with its background colour left out.
TEST_F(GdiRasterTest, TransparentCopyLeavesPixelsOfTheKeyColourUnchanged) {
    const COLORREF key = RGB(0x00, 0x80, 0x80);  // COLORREF 0x808000
    ASSERT_EQ(key, 0x808000u);
    Fill(mem_, RECT{0, 0, 20, 20}, key);
    Fill(mem_, RECT{5, 5, 15, 15}, RGB(255, 0, 0));
    Fill(dc_, RECT{0, 0, 100, 100}, RGB(10, 200, 30));
    ASSERT_TRUE(TransparentBlt(dc_, 40, 40, 20, 20, mem_, 0, 0, 20, 20, key));
    Snapshot("transparent_copy");
    // Destination (42, 42) comes from source (2, 2), in the key-coloured border; (50, 50) comes
    // from (10, 10), inside the red square.
    EXPECT_EQ(Pixel(42, 42), RGB(10, 200, 30));
    EXPECT_EQ(Pixel(50, 50), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(58, 58), RGB(10, 200, 30));
    // Stretched: the key still shows through everywhere it maps to.
    ASSERT_TRUE(TransparentBlt(dc_, 0, 0, 40, 40, mem_, 0, 0, 20, 20, key));
    // At double size, (2, 2) maps to source (1, 1) in the border and (20, 20) to (10, 10) in the
    // red.
    EXPECT_EQ(Pixel(2, 2), RGB(10, 200, 30));
    EXPECT_EQ(Pixel(20, 20), RGB(255, 0, 0));
}

TEST_F(GdiRasterTest, StretchingDoublesEachPixelAndNegativeWidthsMirror) {
    Fill(mem_, RECT{0, 0, 10, 20}, RGB(255, 0, 0));
    Fill(mem_, RECT{10, 0, 20, 20}, RGB(0, 0, 255));
    ASSERT_TRUE(StretchBlt(dc_, 0, 0, 40, 40, mem_, 0, 0, 20, 20, SRCCOPY));
    // The colours meet at source x 10, so the doubled seam is at 20: column 19 comes from source
    // 9, column 20 from source 10.
    EXPECT_EQ(Pixel(19, 10), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(20, 10), RGB(0, 0, 255));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Ink(), (RECT{0, 0, 40, 40}));
    // The copy starts at x 59 and runs leftwards for 20 pixels, so columns near 58 take the red
    // left half and those near 40 the blue right half.
    ASSERT_TRUE(StretchBlt(dc_, 59, 50, -20, 20, mem_, 0, 0, 20, 20, SRCCOPY));
    EXPECT_EQ(Pixel(58, 55), RGB(255, 0, 0)) << "the left of the source lands on the right";
    EXPECT_EQ(Pixel(40, 55), RGB(0, 0, 255));
}

TEST_F(GdiRasterTest, MonochromeAndColourConvertThroughTheContextColours) {
    HDC mono = CreateCompatibleDC(dc_);
    HBITMAP monoBits = CreateCompatibleBitmap(mono, 20, 20);  // monochrome, as the context still is
    HGDIOBJ old = SelectObject(mono, monoBits);
    // Colour to monochrome: the source's background colour becomes white, everything else black.
    Fill(mem_, RECT{0, 0, 20, 20}, RGB(0, 0, 255));
    Fill(mem_, RECT{0, 0, 10, 20}, RGB(255, 0, 255));
    // The key for the conversion is the background colour of the source context, so it is set on
    // mem_. The left half matches it and becomes 1 bits; the blue right half becomes 0 bits.
    SetBkColor(mem_, RGB(255, 0, 255));
    BitBlt(mono, 0, 0, 20, 20, mem_, 0, 0, SRCCOPY);
    // Monochrome to colour: 0 bits take the text colour, 1 bits the background colour.
    SetTextColor(dc_, RGB(200, 0, 0));
    SetBkColor(dc_, RGB(0, 200, 0));
    BitBlt(dc_, 0, 0, 20, 20, mono, 0, 0, SRCCOPY);
    EXPECT_EQ(Pixel(5, 5), RGB(0, 200, 0));
    EXPECT_EQ(Pixel(15, 5), RGB(200, 0, 0));
    SelectObject(mono, old);
    DeleteObject(monoBits);
    DeleteDC(mono);
}

TEST_F(GdiRasterTest, OverlappingCopyWithinOneSurfaceReadsTheOldPixels) {
    Fill(dc_, RECT{0, 0, 10, 10}, RGB(255, 0, 0));
    Fill(dc_, RECT{10, 0, 20, 10}, RGB(0, 0, 255));
    // Copying in place from left to right would go wrong: column 10 would turn red, copied from
    // column 5, before being read for column 15, which must receive the old blue of column 10.
    BitBlt(dc_, 5, 0, 15, 10, dc_, 0, 0, SRCCOPY);
    EXPECT_EQ(Pixel(14, 5), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(15, 5), RGB(0, 0, 255));
}

TEST_F(GdiRasterTest, DrawingIntoAMemoryBitmapThenCopyingItToTheWindow) {
    Fill(mem_, RECT{0, 0, 20, 20}, RGB(255, 255, 255));
    Ellipse(mem_, 2, 2, 18, 18);
    BitBlt(dc_, 30, 30, 20, 20, mem_, 0, 0, SRCCOPY);
    EXPECT_EQ(Pixel(40, 40), RGB(255, 255, 255));
    // The default pen is black and the default brush white. Window pixel (32, 40) is bitmap pixel
    // (2, 10), the leftmost point of the outline.
    EXPECT_EQ(Pixel(32, 40), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(30, 30), RGB(255, 255, 255));
}

TEST_F(GdiRasterTest, HalftoneShrinkingAveragesAndOtherModesPickPixels) {
    // Alternating black and white columns.
    for (int x = 0; x < 20; ++x) {
        Fill(mem_, RECT{x, 0, x + 1, 20}, x % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
    SetStretchBltMode(dc_, HALFTONE);
    StretchBlt(dc_, 0, 0, 10, 10, mem_, 0, 0, 20, 20, SRCCOPY);
    // Each result pixel covers one black and one white column: (0 + 255) / 2 = 127.5, rounded to
    // 128.
    EXPECT_EQ(Pixel(5, 5), RGB(128, 128, 128));
    SetStretchBltMode(dc_, COLORONCOLOR);
    StretchBlt(dc_, 0, 0, 10, 10, mem_, 0, 0, 20, 20, SRCCOPY);
    const COLORREF picked = Pixel(5, 5);
    // Which of the two columns is picked is left open; only a blended value would fail.
    EXPECT_TRUE(picked == RGB(0, 0, 0) || picked == RGB(255, 255, 255));
}

TEST_F(GdiRasterTest, CopiesTouchNeitherPixelsOutsideTheClipNorThoseWithoutSource) {
    Fill(mem_, RECT{0, 0, 20, 20}, RGB(255, 0, 0));
    // With a source origin of -5, destination x reads source x - 5: columns 0 to 4 have no source
    // and are left alone, while 5 to 19 read source columns 0 to 14.
    BitBlt(dc_, 0, 0, 20, 20, mem_, -5, -5, SRCCOPY);
    EXPECT_EQ(Pixel(2, 2), kBackground) << "no source there";
    EXPECT_EQ(Pixel(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(19, 19), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(20, 19), kBackground);
    IntersectClipRect(dc_, 50, 50, 60, 60);
    BitBlt(dc_, 45, 45, 20, 20, mem_, 0, 0, SRCCOPY);
    // The copy spans 45 to 65 on both axes, and the clip cuts it down to 50 to 60.
    EXPECT_EQ(Ink(RECT{40, 40, 70, 70}), (RECT{50, 50, 60, 60}));
    // A null region removes the clip, so later drawing on dc_ is not confined to it.
    SelectClipRgn(dc_, nullptr);
}

}  // namespace
}  // namespace inkpopup::testing
