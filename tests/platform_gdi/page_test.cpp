/*
 * Draws through contexts that stand for printed pages, laid over cairo surfaces: a PDF to check
 * the reported capabilities and the written file, and an image whose pixels can be inspected.
 * Drawing coordinates are printer dots, with the page size in dots given by PageCaps. The document
 * calls nest as StartDocW, StartPage, drawing, EndPage, EndDoc. The tests own the surfaces and
 * release them after deleting the contexts over them.
 */
#include <cairo-pdf.h>

#include <gtest/gtest.h>

#include "tests/platform_gdi/gdi_fixture.h"

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

class GdiPageTest : public SandboxTest {};

TEST_F(GdiPageTest, APageContextReportsPrinterCapabilitiesAndWritesAPdf) {
    const auto path = sandbox_.Path("print/page.pdf");
    PageCaps caps;
    caps.dpiX = caps.dpiY = 300;
    // 210 mm / 25.4 * 300 = 2480.3 dots across and 297 mm / 25.4 * 300 = 3507.9 down.
    caps.widthDots = 2480;  // A4 at 300 dpi
    caps.heightDots = 3508;
    // Cairo sizes PDF surfaces in points of 1/72 inch, so the same A4 sheet is 210 / 25.4 * 72 =
    // 595.28 wide, and dots have to be scaled by 72 / 300 on their way to the file.
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 595.28, 841.89);
    HDC dc = CreatePageDC(pdf, caps);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2480);
    // 2480 / 300 * 25.4 = 209.97, rounded to 210 mm.
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 210);
    EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB, 0);

    DOCINFOW doc;
    doc.lpszDocName = u"Ink reminder";
    EXPECT_GT(StartDocW(dc, &doc), 0);
    EXPECT_GT(StartPage(dc), 0);
    Rectangle(dc, 100, 100, 1000, 600);
    LOGFONTW lf;
    // A positive height is that of the whole cell, here 60 dots or a fifth of an inch.
    lf.lfHeight = 60;
    std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    // The count of 10 includes the three trailing spaces after the seven letters.
    TextOutW(dc, 120, 120, u"Printer   ", 10);
    SelectObject(dc, old);
    DeleteObject(font);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 2;
    // A positive height means the rows run bottom-up: red and green form the lower row, blue and
    // white the upper.
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    const uint32_t pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    // The result is the number of source rows used, 2, not the 600 dots covered.
    EXPECT_EQ(StretchDIBits(dc, 100, 700, 600, 600, 0, 0, 2, 2, pixels, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    cairo_surface_destroy(pdf);
    // Read only once the context and the surface are gone, since cairo completes a PDF when its
    // surface is finished.
    const std::string bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
}

TEST_F(GdiPageTest, PagesRefuseToBeReadAsASource) {
    cairo_surface_t* pdf = cairo_pdf_surface_create(sandbox_.Path("p.pdf").c_str(), 100, 100);
    HDC page = CreatePageDC(pdf, PageCaps{});
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    HDC screen = CreateSurfaceDC(img, POINT{}, RECT{0, 0, 10, 10});
    // A PDF page records drawing commands and has no pixels to hand back, so both ways of reading
    // it report failure.
    EXPECT_FALSE(BitBlt(screen, 0, 0, 10, 10, page, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(page, 0, 0), CLR_INVALID);
    DeleteDC(screen);
    DeleteDC(page);
    cairo_surface_destroy(img);
    cairo_surface_destroy(pdf);
}

// A page over an image surface draws through the same vector path as a PDF page, in dots.
TEST_F(GdiPageTest, PageDrawingLandsWhereTheDotsSay) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
    cairo_t* cr = cairo_create(img);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    PageCaps caps;
    // The page has as many dots as the image has pixels, so a dot is a pixel and the coordinates
    // below can be checked directly.
    caps.widthDots = 200;
    caps.heightDots = 100;
    HDC dc = CreatePageDC(img, caps);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{10, 10, 30, 30};
    FillRect(dc, &r, blue);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 1;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    const uint32_t pixels[2] = {0x00FF0000, 0x0000FF00};
    // Each source pixel becomes 20 dots wide: red covers x 50 to 69, green 70 to 89. The samples
    // at 60 and 80 sit mid-block, away from any blending at the seam.
    StretchDIBits(dc, 50, 10, 40, 20, 0, 0, 2, 1, pixels, &bi, DIB_RGB_COLORS, SRCCOPY);
    LOGFONTW lf;
    lf.lfHeight = -20;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 100, 10, u"Page", 4);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteObject(blue);
    DeleteDC(dc);
    // Cairo may hold drawing back, so it must be flushed before the image memory is read directly.
    cairo_surface_flush(img);
    cairo_surface_write_to_png(img, SnapshotPath(sandbox_, "page_image").c_str());
    auto at = [&](int x, int y) {
        // The stride is in bytes, so the row offset is added before the cast to 32-bit pixels. The
        // mask drops the top byte, which RGB24 leaves unused.
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(img) + y * cairo_image_surface_get_stride(img));
        return row[x] & 0xFFFFFF;
    };
    EXPECT_EQ(at(20, 20), 0x0000FFu);
    EXPECT_EQ(at(60, 20), 0xFF0000u);
    EXPECT_EQ(at(80, 20), 0x00FF00u);
    // Glyph shapes depend on the installed fonts, so any non-white pixel in the text's area is
    // enough.
    bool ink = false;
    for (int y = 10; y < 35; ++y)
        for (int x = 100; x < 160; ++x) ink |= at(x, y) != 0xFFFFFFu;
    EXPECT_TRUE(ink);
    EXPECT_EQ(at(5, 5), 0xFFFFFFu);
    cairo_surface_destroy(img);
}

}  // namespace
}  // namespace inkpopup::testing
