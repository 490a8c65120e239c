// Drawing on high-density surfaces: the same calls on a surface of device scale 1 and one
// of device scale 2 give the same logical answers, the 2x pixels are the 1x ones where
// everything lies on the pixel grid, and have finer detail where it does not (text,
// curves, slanted lines); bitmaps keep the density of the context they were made for.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "tests/platform_gdi/gdi_fixture.h"
#include "tests/support/picture_compare.h"

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

constexpr COLORREF kPaper = RGB(255, 255, 255);

// A surface of w x h logical pixels at a device scale, white, with a context over it.
class Canvas {
public:
    Canvas(int w, int h, int scale) : scale_(scale) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * scale, h * scale);
        cairo_surface_set_device_scale(surface_, scale, scale);
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        dc_ = CreateSurfaceDC(surface_, POINT{}, RECT{0, 0, w, h});
    }
    ~Canvas() {
        ReleaseSurfaceDC(dc_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    Picture Pixels() const {
        cairo_surface_flush(surface_);
        Picture p{cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_), {}};
        for (int y = 0; y < p.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                                y * cairo_image_surface_get_stride(surface_));
            for (int x = 0; x < p.width; ++x) p.pixels.push_back(row[x] & 0xFFFFFF);
        }
        return p;
    }
    void Save(const Sandbox& sandbox, const std::string& name) const {
        cairo_surface_flush(surface_);
        cairo_surface_write_to_png(surface_, SnapshotPath(sandbox, name + "-" + std::to_string(scale_) + "x").c_str());
    }

private:
    int scale_;
    cairo_surface_t* surface_;
    HDC dc_;
};

using Scene = std::function<void(HDC)>;

void WithPenAndBrush(HDC dc, COLORREF pen, int width, COLORREF brush, const std::function<void()>& draw) {
    HPEN p = CreatePen(PS_SOLID, width, pen);
    HBRUSH b = CreateSolidBrush(brush);
    HGDIOBJ oldPen = SelectObject(dc, p), oldBrush = SelectObject(dc, b);
    draw();
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(p);
    DeleteObject(b);
}

// What the gauges and buttons draw: fills, frames, straight lines.
void GridScene(HDC dc) {
    RECT r{4, 4, 30, 40};
    HBRUSH cyan = CreateSolidBrush(RGB(0, 255, 255));
    FillRect(dc, &r, cyan);
    DeleteObject(cyan);
    WithPenAndBrush(dc, RGB(0, 0, 0), 1, RGB(255, 204, 0), [&] { Rectangle(dc, 36, 4, 70, 30); });
    RECT edge{4, 46, 60, 70};
    DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    MoveToEx(dc, 64, 40, nullptr);
    LineTo(dc, 64, 76);
    SetPixel(dc, 75, 75, RGB(255, 0, 0));
}

// What the dial and the captions draw: pies, ellipses, slanted and wide lines, text.
void CurveScene(HDC dc) {
    WithPenAndBrush(dc, RGB(0, 0, 0), 1, RGB(0, 255, 0), [&] {
        Pie(dc, 4, 4, 76, 76, 76, 40, 4, 40);
        Ellipse(dc, 30, 50, 50, 70);
    });
    WithPenAndBrush(dc, RGB(0, 0, 0), 4, RGB(0, 0, 0), [&] {
        MoveToEx(dc, 40, 40, nullptr);
        LineTo(dc, 62, 18);
    });
    MoveToEx(dc, 4, 78, nullptr);
    LineTo(dc, 76, 60);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    std::memcpy(lf.lfFaceName, u"MS Shell Dlg 2", sizeof(u"MS Shell Dlg 2"));
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xFF, 0x28, 0x00));
    RECT text{2, 82, 98, 98};
    DrawTextW(dc, u"Ink low: Cyan", -1, &text, DT_SINGLELINE | DT_LEFT);
    SelectObject(dc, old);
    DeleteObject(font);
}

struct Pair {
    Picture one, two;
};

Pair Draw(const Scene& scene, const Sandbox& sandbox, const std::string& name, int w = 100, int h = 100) {
    Canvas a(w, h, 1), b(w, h, 2);
    scene(a.dc());
    scene(b.dc());
    a.Save(sandbox, name);
    b.Save(sandbox, name);
    return Pair{a.Pixels(), b.Pixels()};
}

class GdiScaleTest : public SandboxTest {};

TEST_F(GdiScaleTest, TheContextKeepsLogicalCoordinates) {
    Canvas a(120, 80, 1), b(120, 80, 2);
    for (HDC dc : {a.dc(), b.dc()}) {
        RECT box{};
        EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
        EXPECT_EQ(box, (RECT{0, 0, 120, 80}));
        IntersectClipRect(dc, 10, 10, 50, 30);
        GetClipBox(dc, &box);
        EXPECT_EQ(box, (RECT{10, 10, 50, 30}));
        SetViewportOrgEx(dc, 5, 7, nullptr);
        POINT p{1, 2};
        LPtoDP(dc, &p, 1);
        EXPECT_EQ(p.x, 6);
        EXPECT_EQ(p.y, 9);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
        SIZE extent{};
        GetTextExtentPoint32W(dc, u"Cyan", 4, &extent);
        EXPECT_GT(extent.cx, 0);
        EXPECT_TRUE(PtVisible(dc, 20, 10));   // logical (25, 17): inside
        EXPECT_FALSE(PtVisible(dc, 60, 10));  // logical (65, 17): outside
    }
    // Text measures the same whatever the density.
    SIZE one{}, two{};
    GetTextExtentPoint32W(a.dc(), u"Magenta (M) ink", 15, &one);
    GetTextExtentPoint32W(b.dc(), u"Magenta (M) ink", 15, &two);
    EXPECT_EQ(one.cx, two.cx);
    EXPECT_EQ(one.cy, two.cy);
}

TEST_F(GdiScaleTest, ShapesOnThePixelGridAreTheOneXPixelsInBlocks) {
    const Pair p = Draw(GridScene, sandbox_, "scale-grid");
    ASSERT_EQ(p.two.width, 2 * p.one.width);
    EXPECT_EQ(MeanDifference(p.two, Blocks(p.one, 2)), 0.0);
    Canvas c(80, 80, 2);
    EXPECT_EQ(SetPixel(c.dc(), 9, 9, RGB(0, 0, 255)), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc(), 9, 9), RGB(0, 0, 255));
    const Picture pixels = c.Pixels();
    for (int y : {18, 19})
        for (int x : {18, 19}) EXPECT_EQ(pixels.At(x, y), 0x0000FFu) << x << "," << y;
    EXPECT_EQ(pixels.At(20, 18), 0xFFFFFFu);
}

TEST_F(GdiScaleTest, CurvesSlantedLinesAndTextHaveDetailAStretchedPictureLacks) {
    const Pair p = Draw(CurveScene, sandbox_, "scale-curves");
    // Shrunk back, the 2x picture is the 1x one but for the edges.
    EXPECT_LT(MeanDifference(Shrink(p.two, 2), p.one), 4.0);
    // Against the same drawing made at 4x and shrunk to 2x (near what an ideal 2x picture
    // is), the 2x drawing is far closer than the 1x picture enlarged, stretched or smoothed.
    Canvas fine(100, 100, 4);
    CurveScene(fine.dc());
    const Picture truth = Shrink(fine.Pixels(), 2);
    const double drawn = MeanDifference(p.two, truth);
    EXPECT_LT(drawn, MeanDifference(Blocks(p.one, 2), truth) / 2);
    EXPECT_LT(drawn, MeanDifference(Smoothed(p.one, 2), truth) / 2);
    // A stretched picture has no detail below the logical grid; the drawing has it along
    // every edge of the dial and the caption.
    EXPECT_EQ(FineDetail(Blocks(p.one, 2), 2, 0, 0, 100, 100), 0.0);
    for (const RECT& area : {RECT{0, 0, 80, 80}, RECT{0, 80, 100, 100}})
        EXPECT_GT(FineDetail(p.two, 2, area.left, area.top, area.right, area.bottom), 10000.0) << area.top;
}

TEST_F(GdiScaleTest, CompatibleBitmapsHaveTheDensityOfTheirContext) {
    Canvas direct(60, 40, 2), buffered(60, 40, 2);
    auto scene = [](HDC dc) {
        WithPenAndBrush(dc, RGB(0, 0, 0), 1, RGB(0, 128, 255), [&] { Ellipse(dc, 2, 2, 58, 38); });
    };
    scene(direct.dc());
    // Drawn through an offscreen bitmap, as the gauges and the track bar double-buffer.
    HDC memory = CreateCompatibleDC(buffered.dc());
    HBITMAP bitmap = CreateCompatibleBitmap(buffered.dc(), 60, 40);
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 60);
    EXPECT_EQ(bm.bmHeight, 40);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, 60, 40};
    FillRect(memory, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    scene(memory);
    EXPECT_TRUE(BitBlt(buffered.dc(), 0, 0, 60, 40, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(MeanDifference(buffered.Pixels(), direct.Pixels()), 0.0) << "full resolution kept";

    // Read back as logical pixels: the rows GetObject's size promises.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 60;
    info.bmiHeader.biHeight = -40;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> rows(60 * 40);
    SelectObject(memory, old);
    EXPECT_EQ(GetDIBits(direct.dc(), bitmap, 0, 40, rows.data(), &info, DIB_RGB_COLORS), 40);
    EXPECT_EQ(info.bmiHeader.biWidth, 60);
    const Picture logical = Shrink(direct.Pixels(), 2);
    Picture read{60, 40, {}};
    for (uint32_t v : rows) read.pixels.push_back(v & 0xFFFFFF);
    EXPECT_EQ(MeanDifference(read, logical), 0.0);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// A plain picture (resource art, a decoded PNG) in a 2x window is enlarged smoothly; a
// mask or a keyed copy keeps its two colours; a 2x picture copied to a 1x bitmap shrinks
// by averaging.
TEST_F(GdiScaleTest, CopiesBetweenDensitiesResample) {
    // Four columns: red, red, blue, blue.
    const uint32_t bits[4] = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
    HBITMAP art = CreateBitmap(4, 1, 1, 32, bits);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, art);
    Canvas window(8, 2, 2);
    EXPECT_TRUE(BitBlt(window.dc(), 0, 0, 4, 1, memory, 0, 0, SRCCOPY));
    EXPECT_TRUE(TransparentBlt(window.dc(), 4, 0, 4, 1, memory, 0, 0, 4, 1, RGB(0, 255, 0)));
    const Picture p = window.Pixels();
    auto isRedOrBlue = [](uint32_t v) { return v == 0xFF0000u || v == 0x0000FFu; };
    EXPECT_EQ(p.At(0, 0), 0xFF0000u);
    EXPECT_EQ(p.At(7, 0), 0x0000FFu);
    EXPECT_FALSE(isRedOrBlue(p.At(3, 0))) << "filtered where red meets blue";
    EXPECT_FALSE(isRedOrBlue(p.At(4, 0)));
    for (int x = 8; x < 16; ++x) EXPECT_TRUE(isRedOrBlue(p.At(x, 0))) << "keyed copy, x " << x;
    SelectObject(memory, old);

    // Back to 1x: the mean of each block.
    Canvas plainWindow(8, 2, 1);
    HBITMAP plain = CreateCompatibleBitmap(plainWindow.dc(), 8, 2);
    SelectObject(memory, plain);
    EXPECT_TRUE(BitBlt(memory, 0, 0, 8, 2, window.dc(), 0, 0, SRCCOPY));
    const Picture shrunk = Shrink(p, 2);
    for (int x = 0; x < 8; ++x) {
        const uint32_t mean = shrunk.At(x, 0);
        EXPECT_EQ(GetPixel(memory, x, 0), RGB(Channel(mean, 16), Channel(mean, 8), Channel(mean, 0))) << x;
    }
    SelectObject(memory, old);
    DeleteObject(plain);
    DeleteObject(art);
    DeleteDC(memory);
}

// An icon that only cuts its picture out is filtered at 2x, edges blended into what is
// behind; one with inverting pixels keeps the nearest pixel, where inverting still means it.
TEST_F(GdiScaleTest, IconsAreFilteredWhereTheirMaskOnlyCutsOut) {
    const uint8_t mask[2] = {0xC0, 0};  // the left two pixels let the destination through
    for (const bool inverting : {false, true}) {
        SCOPED_TRACE(inverting ? "inverting" : "cutting out");
        const uint32_t colours[4] = {0, inverting ? 0xFFFFFFu : 0u, 0xFF0000, 0xFF0000};
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = CreateBitmap(4, 1, 1, 1, mask);
        info.hbmColor = CreateBitmap(4, 1, 1, 32, colours);
        HICON icon = CreateIconIndirect(&info);
        ASSERT_NE(icon, nullptr);
        Canvas window(4, 1, 2);
        EXPECT_TRUE(DrawIconEx(window.dc(), 0, 0, icon, 4, 1, 0, nullptr, DI_NORMAL));
        const Picture p = window.Pixels();
        EXPECT_EQ(p.At(0, 0), 0xFFFFFFu);
        EXPECT_EQ(p.At(7, 0), 0xFF0000u);
        const uint32_t edge = p.At(4, 0);  // the first red pixel's left half
        if (inverting) {
            for (int x = 0; x < 8; ++x)
                EXPECT_TRUE(p.At(x, 0) == 0xFFFFFFu || p.At(x, 0) == 0xFF0000u || p.At(x, 0) == 0) << x;
            EXPECT_EQ(p.At(2, 0), 0u) << "white inverted";
        } else {
            EXPECT_EQ(edge >> 16, 0xFFu);
            EXPECT_GT(edge & 0xFF, 0u) << "blended with the white behind";
            EXPECT_LT(edge & 0xFF, 0xFFu);
        }
        DestroyIcon(icon);
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
    }
}

}  // namespace
}  // namespace inkpopup::testing
