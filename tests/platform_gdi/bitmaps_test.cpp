/*
 * Draws into DIBs, device bitmaps and icons, then reads the result back either as raw bytes or as
 * pixels, to pin down row order, padding, colour order and masking. Tests that draw into a bitmap
 * select it into a memory device context and put the old object back before they delete the
 * bitmap. The fixture gives each test a fresh surface in dc_, filled with a known background.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform_gdi/gdi_fixture.h"

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

class GdiBitmapsTest : public GdiSurfaceTest {
protected:
    // The positive height makes the image bottom-up. Zeroing the struct leaves the compression at
    // BI_RGB and the image size and colour count at 0, so a test sets only what differs.
    static BITMAPINFO Info(int w, int h, int bits) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = static_cast<WORD>(bits);
        return bi;
    }
    // An icon from a monochrome AND mask (rows of WORDs) and a 32-bit image.
    static HICON MakeIcon(int w, int h, const WORD* maskRows, const uint32_t* pixels) {
        HBITMAP mask = CreateBitmap(w, h, 1, 1, maskRows);
        HBITMAP color = CreateBitmap(w, h, 1, 32, pixels);
        ICONINFO ii;
        ii.hbmMask = mask;
        ii.hbmColor = color;
        HICON icon = CreateIconIndirect(&ii);
        DeleteObject(mask);  // the icon keeps copies
        DeleteObject(color);
        return icon;
    }
};

TEST_F(GdiBitmapsTest, DibSectionRowsAreBottomUpInBlueGreenRedOrderAndPadded) {
    BITMAPINFO bi = Info(3, 2, 24);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectW(dib, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);  // 9 bytes of pixels padded to 4
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    HDC mem = CreateCompatibleDC(dc_);
    HGDIOBJ old = SelectObject(mem, dib);
    SetPixel(mem, 0, 0, RGB(0x11, 0x22, 0x33));  // the top row: last in memory
    SetPixel(mem, 2, 1, RGB(0x44, 0x55, 0x66));  // the bottom row: first in memory
    const auto* b = static_cast<const uint8_t*>(bits);
    // The top row starts one 12-byte stride in. Blue is stored first, so RGB(0x11, 0x22, 0x33)
    // reads back as 33 22 11.
    EXPECT_EQ(b[12 + 0], 0x33);
    EXPECT_EQ(b[12 + 1], 0x22);
    EXPECT_EQ(b[12 + 2], 0x11);
    // Pixel 2 of the bottom row starts at byte 2 * 3 = 6.
    EXPECT_EQ(b[6], 0x66);
    EXPECT_EQ(b[7], 0x55);
    EXPECT_EQ(b[8], 0x44);
    // Pixels written into the memory show up in drawing.
    auto* w = static_cast<uint8_t*>(bits);
    w[3] = 0xFF;  // pixel (1, 1): blue
    w[4] = 0;
    w[5] = 0;
    BitBlt(dc_, 10, 10, 3, 2, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(Pixel(11, 11), RGB(0, 0, 255));
    EXPECT_EQ(Pixel(10, 10), RGB(0x11, 0x22, 0x33));
    SelectObject(mem, old);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(dib));
}

TEST_F(GdiBitmapsTest, ThirtyTwoBitDibKeepsItsAlphaByte) {
    BITMAPINFO bi = Info(2, 1, 32);
    void* bits = nullptr;
    // No device context is needed here, since DIB_RGB_COLORS takes nothing from a device palette.
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    // Two pixels of 4 bytes fill the row without padding. The alpha bytes, 0x80 and 0xFF, sit at
    // offsets 3 and 7.
    const uint8_t px[8] = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    std::memcpy(bits, px, sizeof(px));
    BITMAPINFO out = Info(2, 1, 32);
    uint8_t got[8] = {};
    ASSERT_EQ(GetDIBits(dc_, dib, 0, 1, got, &out, DIB_RGB_COLORS), 1);
    EXPECT_EQ(0, std::memcmp(got, px, sizeof(px)));
    DeleteObject(dib);
}

TEST_F(GdiBitmapsTest, GetDIBitsDescribesTheBitmapAndCopiesBottomUpRows) {
    HBITMAP b = CreateCompatibleBitmap(dc_, 5, 3);
    HDC mem = CreateCompatibleDC(dc_);
    HGDIOBJ old = SelectObject(mem, b);
    RECT top{0, 0, 5, 1};
    FillRect(mem, &top, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(mem, old);

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // A bit count of 0 with no buffer asks only for the bitmap's description, which is written
    // into the header.
    ASSERT_NE(GetDIBits(dc_, b, 0, 0, nullptr, &bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(bi.bmiHeader.biWidth, 5);
    EXPECT_EQ(bi.bmiHeader.biHeight, 3);
    EXPECT_EQ(bi.bmiHeader.biBitCount, 32);
    // What window printing does: ask for 24 bits and read the image size.
    bi.bmiHeader.biBitCount = 24;
    // Cleared so that the size read below must come from the next call.
    bi.bmiHeader.biSizeImage = 0;
    ASSERT_NE(GetDIBits(dc_, b, 0, 3, nullptr, &bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(bi.bmiHeader.biSizeImage, 16u * 3);  // 15 bytes padded to 16
    std::vector<uint8_t> pixels(bi.bmiHeader.biSizeImage);
    EXPECT_EQ(GetDIBits(dc_, b, 0, 3, pixels.data(), &bi, DIB_RGB_COLORS), 3);
    EXPECT_EQ(pixels[0], 0);             // bottom row first: black
    // In bottom-up order the top row of three is the third in memory, at byte 2 * 16 = 32.
    EXPECT_EQ(pixels[2 * 16 + 0], 0xFF);  // top row last: white
    DeleteDC(mem);
    DeleteObject(b);
}

TEST_F(GdiBitmapsTest, StretchDIBitsMeasuresTheSourceOfABottomUpImageFromTheBottom) {
    // 1 x 4 image, bottom-up: rows in memory bottom to top are red, green, blue, white.
    BITMAPINFO bi = Info(1, 4, 32);
    const uint32_t rows[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    // Each value is 0x00RRGGBB. rows[0] is the bottom line, so red lands at y 3 and white at y 0.
    ASSERT_TRUE(StretchDIBits(dc_, 0, 0, 1, 4, 0, 0, 1, 4, rows, &bi, DIB_RGB_COLORS, SRCCOPY));
    EXPECT_EQ(Pixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(0, 3), RGB(255, 0, 0));
    // The two bottom rows: source y 0 counted from the bottom.
    ASSERT_TRUE(StretchDIBits(dc_, 10, 0, 1, 2, 0, 0, 1, 2, rows, &bi, DIB_RGB_COLORS, SRCCOPY));
    // Source y 0 with height 2 takes rows[0] and rows[1], leaving green above red. Counting from
    // the top would have given white above blue.
    EXPECT_EQ(Pixel(10, 0), RGB(0, 255, 0));
    EXPECT_EQ(Pixel(10, 1), RGB(255, 0, 0));
}

TEST_F(GdiBitmapsTest, SetDIBitsFillsADeviceBitmapAndPaletteImagesUseTheirColourTable) {
    // BITMAPINFO declares room for a single colour. This struct puts both palette entries straight
    // after the header, where the calls expect them.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[2];
    } bi{};
    bi.h = Info(8, 2, 1).bmiHeader;
    // RGBQUAD lists blue, green, red, the reverse of the RGB macro's arguments.
    bi.colors[0] = RGBQUAD{0, 0, 255, 0};  // red
    bi.colors[1] = RGBQUAD{255, 0, 0, 0};  // blue
    // Eight 1-bit pixels fill one byte, padded to 4, with the highest bit leftmost. 0xF0 therefore
    // gives four pixels of entry 1 (blue), then four of entry 0 (red), and 0x0F the opposite.
    const uint8_t bits[8] = {0xF0, 0, 0, 0, 0x0F, 0, 0, 0};  // bottom row, then top row
    HBITMAP b = CreateCompatibleBitmap(dc_, 8, 2);
    ASSERT_EQ(SetDIBits(dc_, b, 0, 2, bits, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS), 2);
    HDC mem = CreateCompatibleDC(dc_);
    HGDIOBJ old = SelectObject(mem, b);
    EXPECT_EQ(GetPixel(mem, 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(mem, 7, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(mem, 7, 0), RGB(0, 0, 255));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(b);
}

TEST_F(GdiBitmapsTest, DrawingIntoAPaletteDibStoresTheNearestTableEntries) {
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[2];
    } bi{};
    bi.h = Info(4, 1, 8).bmiHeader;
    // Without this count an 8-bit header implies 256 table entries, far more than the struct
    // holds.
    bi.h.biClrUsed = 2;
    bi.colors[0] = RGBQUAD{0, 0, 0, 0};
    bi.colors[1] = RGBQUAD{0, 0, 255, 0};  // red
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HDC mem = CreateCompatibleDC(dc_);
    HGDIOBJ old = SelectObject(mem, dib);
    // By squared distance the brush is 55² + 10² + 10² = 3225 from red and 200² + 10² + 10² =
    // 40200 from black, so entry 1 is stored.
    HBRUSH dark = CreateSolidBrush(RGB(200, 10, 10));  // nearer red than black
    RECT r{2, 0, 4, 1};
    FillRect(mem, &r, dark);
    const auto* b = static_cast<const uint8_t*>(bits);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(GetPixel(mem, 3, 0), RGB(255, 0, 0)) << "the DIB shows its table's colour";
    SelectObject(mem, old);
    DeleteObject(dark);
    DeleteDC(mem);
    DeleteObject(dib);
}

TEST_F(GdiBitmapsTest, UnusableHeadersAreRefused) {
    BITMAPINFO bad = Info(0, 4, 24);
    // A non-null start value shows that the refusal clears the pointer instead of leaving it
    // untouched.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(dc_, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    BITMAPINFO odd = Info(4, 4, 16);
    EXPECT_EQ(CreateDIBSection(dc_, &odd, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // The pixels would need 2^20 * 2^20 * 4 = 2^42 bytes, a size that becomes 0 if it is cut to 32
    // bits.
    BITMAPINFO huge = Info(1 << 20, 1 << 20, 32);
    EXPECT_EQ(CreateDIBSection(dc_, &huge, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST_F(GdiBitmapsTest, IconsCombineMaskAndImage) {
    // 2 x 1 icon: left pixel opaque red, right pixel transparent.
    const WORD maskRows[1] = {0x40};  // bit order: left 0 (draw), right 1 (keep)
    const uint32_t colorPixels[2] = {0x00FF0000, 0x00000000};
    HICON icon = MakeIcon(2, 1, maskRows, colorPixels);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(GetIconSize(icon).cx, 2);
    // Width and height 0 without DI_DEFAULTSIZE mean the icon's own size.
    ASSERT_TRUE(DrawIconEx(dc_, 10, 10, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(Pixel(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(11, 10), kBackground);
    // Stretched to 4 x 4, each source pixel becomes 2 wide and 4 high: red covers x 20 to 21 and
    // the transparent half x 22 to 23. The checks sit on both sides of that edge, in the last row.
    ASSERT_TRUE(DrawIconEx(dc_, 20, 20, icon, 4, 4, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(Pixel(21, 23), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(22, 23), kBackground);
    ICONINFO copy;
    ASSERT_TRUE(GetIconInfo(icon, &copy));
    BITMAP bm;
    GetObjectW(copy.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_TRUE(DeleteObject(copy.hbmMask)) << "the caller owns the copies";
    EXPECT_TRUE(DeleteObject(copy.hbmColor));
    EXPECT_FALSE(DeleteObject(icon)) << "icons are destroyed with DestroyIcon";
    EXPECT_TRUE(DestroyIcon(icon));
    // A destroyed handle must be recognised as dead, so the second call fails.
    EXPECT_FALSE(DestroyIcon(icon));
}

TEST_F(GdiBitmapsTest, MonochromeIconsKeepTheirImageBelowTheMask) {
    // 1 x 1 icon: AND row then XOR row; AND 1 and XOR 1 inverts the destination.
    const WORD rows[2] = {0x80, 0x80};
    HBITMAP both = CreateBitmap(1, 2, 1, 1, rows);
    ICONINFO ii;
    ii.hbmMask = both;
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(both);
    ASSERT_NE(icon, nullptr);
    // The bitmap holds two stacked halves, so the icon is half its height: 2 / 2 = 1.
    EXPECT_EQ(GetIconSize(icon).cy, 1);
    DrawIconEx(dc_, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    // The AND bit keeps the background and the XOR bit flips it: 0x40 ^ 0xFF = 0xBF.
    EXPECT_EQ(Pixel(0, 0), RGB(0xBF, 0xBF, 0xBF));
    DestroyIcon(icon);
}

TEST_F(GdiBitmapsTest, AnOpaqueThirtyTwoBitImageKeepsItsMask) {
    const WORD maskRows[1] = {0x40};
    const uint32_t opaque[2] = {0xFFFF0000, 0xFF000000};  // alpha 255 everywhere: no alpha information
    HICON icon = MakeIcon(2, 1, maskRows, opaque);
    DrawIconEx(dc_, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(Pixel(0, 0), RGB(255, 0, 0));
    // If the alpha of 255 were used here, the right pixel would be drawn black; the mask still
    // hides it.
    EXPECT_EQ(Pixel(1, 0), kBackground);
    DestroyIcon(icon);
}

TEST_F(GdiBitmapsTest, IconsWithAlphaAreBlended) {
    const WORD maskRows[1] = {0};
    const uint32_t half[1] = {0x80FFFFFF};  // white at half coverage
    HICON icon = MakeIcon(1, 1, maskRows, half);
    RECT r{0, 0, 1, 1};
    // Over black only the icon contributes: 255 * 0x80 / 255 = 128 in each channel.
    FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DrawIconEx(dc_, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(Pixel(0, 0), RGB(128, 128, 128));
    DestroyIcon(icon);
}

}  // namespace
}  // namespace inkpopup::testing
