/*
 * Checks GDI lines, shapes, brushes, raster modes, clipping and regions by drawing on a small
 * surface and reading the pixels back. A test draws through the fixture's dc_, then asks Pixel for
 * single colours and Ink for the bounding box of what differs from the background. Pen, brush,
 * raster mode and clip are state of dc_, so a test sets them before the call that needs them.
 * Rectangles are half open: a right edge of 10 means that column 9 is the last one painted.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "tests/platform_gdi/gdi_fixture.h"

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class GdiShapesTest : public GdiSurfaceTest {};

TEST_F(GdiShapesTest, RectangleWithAOnePixelPenCoversTheLeftToRightMinusOneColumns) {
    ASSERT_TRUE(Rectangle(dc_, 0, 0, 10, 10));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Pixel(i, 0), kBlack) << i;
        EXPECT_EQ(Pixel(i, 9), kBlack) << i;
        EXPECT_EQ(Pixel(0, i), kBlack) << i;
        EXPECT_EQ(Pixel(9, i), kBlack) << i;
    }
    EXPECT_EQ(Pixel(1, 1), kWhite);
    EXPECT_EQ(Pixel(8, 8), kWhite);
    EXPECT_EQ(Ink(), (RECT{0, 0, 10, 10}));
}

TEST_F(GdiShapesTest, RectangleWithoutPenIsOnePixelSmaller) {
    // Without an outline the fill still stops short of the row and column the pen would have
    // covered: from 10 to 20 it paints 10 to 18.
    SelectObject(dc_, GetStockObject(NULL_PEN));
    Rectangle(dc_, 10, 10, 20, 20);
    EXPECT_EQ(Ink(), (RECT{10, 10, 19, 19}));
    EXPECT_EQ(Pixel(10, 10), kWhite);
}

TEST_F(GdiShapesTest, FillAndFrameRectCoverExactlyTheRectangle) {
    HBRUSH green = CreateSolidBrush(kGreen);
    RECT r{5, 6, 15, 16};
    FillRect(dc_, &r, green);
    EXPECT_EQ(Ink(), r);
    RECT f{30, 30, 40, 35};
    FrameRect(dc_, &f, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(Pixel(30, 30), kBlack);
    EXPECT_EQ(Pixel(39, 34), kBlack);
    EXPECT_EQ(Pixel(35, 32), kBackground);
    RECT sys{50, 50, 52, 52};
    // A system colour index plus one may stand in for a brush handle; the one keeps index 0 from
    // becoming a null handle. No brush is created, so there is none to delete.
    FillRect(dc_, &sys, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
    EXPECT_EQ(Pixel(51, 51), GetSysColor(COLOR_BTNFACE));
    DeleteObject(green);
}

TEST_F(GdiShapesTest, LinesLeaveOutTheirLastPixelAndMoveTheCurrentPosition) {
    MoveToEx(dc_, 10, 10, nullptr);
    LineTo(dc_, 20, 10);
    EXPECT_EQ(Ink(), (RECT{10, 10, 20, 11}));
    // This line starts at (20, 10), the pixel the first one left out, and paints rows 10 to 14.
    // The position still moves to (20, 15), which is not drawn.
    LineTo(dc_, 20, 15);
    EXPECT_EQ(Pixel(20, 10), kBlack);
    EXPECT_EQ(Pixel(20, 14), kBlack);
    EXPECT_EQ(Pixel(20, 15), kBackground);
    POINT p;
    GetCurrentPositionEx(dc_, &p);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 15);
}

TEST_F(GdiShapesTest, WidePenLineIsAsThickAsThePen) {
    HPEN pen = CreatePen(PS_SOLID, 4, RGB(255, 0, 0));
    ScopedObject scoped(dc_, pen);
    MoveToEx(dc_, 20, 50, nullptr);
    LineTo(dc_, 80, 50);
    // Only columns 40 to 59 are measured, away from the ends at 20 and 80, so the shape of the
    // line's caps cannot change the height.
    RECT ink = Ink(RECT{40, 0, 60, 100});
    EXPECT_EQ(ink.bottom - ink.top, 4);
}

TEST_F(GdiShapesTest, EllipseFitsItsBoundingRectangle) {
    Ellipse(dc_, 10, 20, 90, 60);
    EXPECT_EQ(Ink(), (RECT{10, 20, 90, 60}));
    EXPECT_EQ(Pixel(50, 40), kWhite);
    EXPECT_EQ(Pixel(11, 21), kBackground) << "corners stay outside";
}

// The dial's geometry: a pie over a box, from the right end of the ellipse to its left end.
TEST_F(GdiShapesTest, PieFromTheRightEndToTheLeftEndFillsTheUpperHalf) {
    HBRUSH green = CreateSolidBrush(kGreen);
    ScopedObject scoped(dc_, green);
    // The box covers pixels 10 to 90, which puts the centre on 50. The sweep goes counterclockwise
    // from (90, 50) over the top to (10, 50).
    Pie(dc_, 10, 10, 91, 91, 90, 50, 10, 50);
    Snapshot("pie_upper_half");
    EXPECT_EQ(Pixel(50, 30), kGreen);
    EXPECT_EQ(Pixel(20, 48), kGreen);
    EXPECT_EQ(Pixel(80, 48), kGreen);
    EXPECT_EQ(Pixel(50, 70), kBackground);
    EXPECT_EQ(Pixel(50, 52), kBackground);
    RECT ink = Ink();
    EXPECT_EQ(ink.top, 10);
    EXPECT_EQ(ink.left, 10);
    EXPECT_EQ(ink.right, 91);
    EXPECT_LE(ink.bottom, 52);
}

TEST_F(GdiShapesTest, PieRunsCounterClockwiseSoSwappedEndsFillTheLowerHalf) {
    HBRUSH green = CreateSolidBrush(kGreen);
    ScopedObject scoped(dc_, green);
    Pie(dc_, 10, 10, 91, 91, 10, 50, 90, 50);
    EXPECT_EQ(Pixel(50, 70), kGreen);
    EXPECT_EQ(Pixel(50, 30), kBackground);
}

TEST_F(GdiShapesTest, PieOfAQuarterFromTopToLeft) {
    HBRUSH green = CreateSolidBrush(kGreen);
    ScopedObject scoped(dc_, green);
    SelectObject(dc_, GetStockObject(NULL_PEN));
    // Both points lie outside the ellipse, since a radial point only gives a direction from the
    // centre. Counterclockwise from up to left leaves the upper left quarter.
    Pie(dc_, 10, 10, 91, 91, 50, 0, 0, 50);  // radials through the top and the left
    EXPECT_EQ(Pixel(30, 30), kGreen);
    EXPECT_EQ(Pixel(70, 30), kBackground);
    EXPECT_EQ(Pixel(30, 70), kBackground);
    SelectObject(dc_, GetStockObject(BLACK_PEN));
}

TEST_F(GdiShapesTest, ArcDrawsOnlyTheRimAndChordClosesItWithAStraightLine) {
    HBRUSH green = CreateSolidBrush(kGreen);
    ScopedObject scoped(dc_, green);
    Arc(dc_, 10, 10, 91, 91, 90, 50, 10, 50);
    EXPECT_EQ(Pixel(50, 10), kBlack) << "the top of the rim";
    EXPECT_EQ(Pixel(50, 30), kBackground) << "an arc has no inside";
    EXPECT_EQ(Pixel(50, 90), kBackground) << "the lower half is not drawn";
    // Chord gets a new surface so that the arc's pixels cannot mix with its own; the green brush
    // then has to be selected into the new context.
    Make(100, 100);
    SelectObject(dc_, green);
    // Along the line from (90, 50) to (50, 10), x - y is 40. (75, 25) gives 50 and is on the rim's
    // side; (55, 45) gives 10 and is on the centre's side, which stays unfilled.
    Chord(dc_, 10, 10, 91, 91, 90, 50, 50, 10);  // from the right end to the top
    EXPECT_EQ(Pixel(75, 25), kGreen) << "inside the segment";
    EXPECT_EQ(Pixel(55, 45), kBackground) << "beyond the chord line";
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
}

TEST_F(GdiShapesTest, MaskPenAndsTheBrushColourWithTheDestination) {
    RECT white{0, 0, 50, 100}, black{50, 0, 100, 100};
    FillRect(dc_, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(dc_, &black, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HBRUSH green = CreateSolidBrush(kGreen);
    ScopedObject scoped(dc_, green);
    SelectObject(dc_, GetStockObject(NULL_PEN));
    // SetROP2 returns the mode it replaces, so this also checks that a context starts in
    // R2_COPYPEN.
    EXPECT_EQ(SetROP2(dc_, R2_MASKPEN), R2_COPYPEN);
    Pie(dc_, 10, 10, 91, 91, 90, 50, 10, 50);
    Snapshot("maskpen_pie");
    EXPECT_EQ(Pixel(30, 30), kGreen);
    EXPECT_EQ(Pixel(70, 30), kBlack);
    EXPECT_EQ(Pixel(30, 70), kWhite) << "outside the pie nothing changes";
    SetROP2(dc_, R2_COPYPEN);
    SelectObject(dc_, GetStockObject(BLACK_PEN));
}

TEST_F(GdiShapesTest, MixModesFollowTheirTruthTables) {
    // The modes work bit by bit on each channel: for red, 0x12 and 0xF0 give 0x10 with AND, 0xF2
    // with OR and 0xE2 with XOR. R2_NOT and R2_NOP ignore the pen, so their results follow from
    // dest alone: NOT 0x12 is 0xED.
    struct Case {
        int mode;
        COLORREF dest, pen, expected;
    } cases[] = {
        {R2_COPYPEN, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0xF0, 0x0F, 0xAA)},
        {R2_MASKPEN, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0x10, 0x04, 0x02)},
        {R2_MERGEPEN, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0xF2, 0x3F, 0xFE)},
        {R2_XORPEN, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0xE2, 0x3B, 0xFC)},
        {R2_NOT, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0xED, 0xCB, 0xA9)},
        {R2_NOP, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0x12, 0x34, 0x56)},
        {R2_BLACK, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0, 0, 0)},
    };
    for (const auto& c : cases) {
        HBRUSH bg = CreateSolidBrush(c.dest);
        RECT r{0, 0, 10, 10};
        FillRect(dc_, &r, bg);
        DeleteObject(bg);
        HPEN pen = CreatePen(PS_SOLID, 1, c.pen);
        HGDIOBJ old = SelectObject(dc_, pen);
        SetROP2(dc_, c.mode);
        MoveToEx(dc_, 0, 5, nullptr);
        LineTo(dc_, 10, 5);
        SetROP2(dc_, R2_COPYPEN);
        SelectObject(dc_, old);
        DeleteObject(pen);
        EXPECT_EQ(Pixel(5, 5), c.expected) << "mode " << c.mode;
    }
}

TEST_F(GdiShapesTest, MonochromePatternBrushDrawsACheckerboardInTextAndBackgroundColours) {
    // Rows of a monochrome bitmap are padded to 16 bits, hence a WORD for 8 pixels. The low byte
    // holds them, highest bit leftmost: 0xAA is 10101010 and sets the even columns, 0x55 the odd
    // ones.
    const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    DeleteObject(pattern);  // the brush keeps its own copy
    RECT r{0, 0, 16, 16};
    FillRect(dc_, &r, brush);
    Snapshot("checkerboard");
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Bit 1 (the leftmost pixel of 0xAA) is the background colour, white by default.
            const bool setBit = ((x + y) % 2) == 0;
            ASSERT_EQ(Pixel(x, y), setBit ? kWhite : kBlack) << x << "," << y;
        }
    }
    // The brush takes its colours from the context when it paints, not when it is created: (1, 0)
    // is a clear bit, so it turns from black to the new text colour.
    SetTextColor(dc_, RGB(255, 0, 0));
    FillRect(dc_, &r, brush);
    EXPECT_EQ(Pixel(1, 0), RGB(255, 0, 0));
    DeleteObject(brush);
}

TEST_F(GdiShapesTest, FocusRectangleIsDottedAndDrawingItTwiceErasesIt) {
    RECT r{10, 10, 30, 20};
    // The dots are drawn by XOR on alternate border pixels, so a second call over the same
    // rectangle flips the same pixels back.
    DrawFocusRect(dc_, &r);
    EXPECT_NE(Pixel(10, 10), kBackground);
    EXPECT_EQ(Pixel(11, 10), kBackground);
    EXPECT_NE(Pixel(12, 10), kBackground);
    EXPECT_EQ(Pixel(20, 15), kBackground);
    DrawFocusRect(dc_, &r);
    EXPECT_EQ(Ink(), (RECT{}));
}

TEST_F(GdiShapesTest, PolygonFillsItsInteriorAndOutlinesItsEdges) {
    HBRUSH green = CreateSolidBrush(kGreen);
    ScopedObject scoped(dc_, green);
    // Polygon joins the last point to the first, and the bottom edge tested at (50, 80) is that
    // closing one. (15, 20) is inside the bounding box but left of the sloping side, near x 44 at
    // that row.
    POINT triangle[] = {{10, 80}, {50, 10}, {90, 80}};
    Polygon(dc_, triangle, 3);
    EXPECT_EQ(Pixel(50, 60), kGreen);
    EXPECT_EQ(Pixel(50, 10), kBlack);
    EXPECT_EQ(Pixel(50, 80), kBlack);
    EXPECT_EQ(Pixel(15, 20), kBackground);
}

TEST_F(GdiShapesTest, DrawEdgeRaisedUsesTheThreeDimensionalColours) {
    RECT r{10, 10, 40, 30};
    // A raised edge is two rings of one pixel: light and dark shadow outside, highlight and shadow
    // inside. BF_MIDDLE fills the rest, and BF_ADJUST shrinks r past both rings, from 10 to 12 on
    // the left and from 30 to 28 at the bottom.
    DrawEdge(dc_, &r, EDGE_RAISED, BF_RECT | BF_ADJUST | BF_MIDDLE);
    EXPECT_EQ(Pixel(10, 10), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(Pixel(39, 29), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(Pixel(11, 11), GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(Pixel(38, 28), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(Pixel(20, 20), GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.bottom, 28);
    RECT line{10, 50, 40, 60};
    DrawEdge(dc_, &line, EDGE_ETCHED, BF_TOP);
    EXPECT_EQ(Pixel(10, 50), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(Pixel(39, 50), GetSysColor(COLOR_3DSHADOW)) << "a top line alone runs the whole width";
    EXPECT_EQ(Pixel(39, 51), GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(Pixel(20, 52), kBackground);
}

TEST_F(GdiShapesTest, OriginAndClipOfASurfaceContextPlaceAndLimitDrawing) {
    // The origin maps logical (0, 0) to surface (20, 30), while the clip is given in surface
    // coordinates. Pixel and Ink read the surface, but GetPixel and GetClipBox use logical
    // coordinates, so the same clip comes back as {0, 0, 40, 20}.
    Make(100, 100, POINT{20, 30}, RECT{20, 30, 60, 50});
    RECT all{-100, -100, 200, 200};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(Ink(), (RECT{20, 30, 60, 50}));
    SetPixel(dc_, 0, 0, RGB(255, 0, 0));
    EXPECT_EQ(Pixel(20, 30), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(255, 0, 0));
    RECT box;
    EXPECT_EQ(GetClipBox(dc_, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 0, 40, 20}));
    IntersectClipRect(dc_, 0, 0, 10, 10);
    RECT more{0, 0, 40, 20};
    FillRect(dc_, &more, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(Pixel(29, 39), kBlack);
    EXPECT_EQ(Pixel(30, 40), kWhite);
    // The clip has to go first, as logical row 15 lies outside its 10 rows. The viewport origin
    // then adds to that of the surface: x is 0 + 5 + 20 = 25 and y is 15 + 0 + 30 = 45.
    SelectClipRgn(dc_, nullptr);
    SetViewportOrgEx(dc_, 5, 0, nullptr);
    SetPixel(dc_, 0, 15, kGreen);
    EXPECT_EQ(Pixel(25, 45), kGreen);
}

}  // namespace
}  // namespace inkpopup::testing


namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

class GdiCompositionTest : public GdiSurfaceTest {};

// The remaining-ink dial's paint sequence: outline, face, a sector mixed by mask pen,
// needle and hub.
TEST_F(GdiCompositionTest, DialSectorNeedleAndHub) {
    Make(160, 100);
    RECT client{0, 0, 160, 100};
    FillRect(dc_, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The centre is (80, 88) and the radii are 56 and 80, which makes the box {24, 8, 137, 169}.
    // The added 1 makes up for the excluded right and bottom edges; what lies below row 99 falls
    // off the surface.
    const int cx = 80, cy = 100 - 100 / 8, rx = 160 * 35 / 100, ry = 100 * 80 / 100;
    const RECT box{cx - rx, cy - ry, cx + rx + 1, cy + ry + 1};
    const POINT right{cx + rx, cy}, left{cx - rx, cy};
    HPEN outline = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc_, outline);
    Pie(dc_, box.left, box.top, box.right, box.bottom, right.x, right.y, left.x, left.y);
    SelectObject(dc_, oldPen);
    HBRUSH face = CreateSolidBrush(RGB(255, 255, 255));
    HGDIOBJ oldBrush = SelectObject(dc_, face);
    Pie(dc_, box.left, box.top, box.right, box.bottom, right.x, right.y, left.x, left.y);
    SelectObject(dc_, oldBrush);
    // 20 %: the sector runs from the left end over a fifth of the half-turn.
    const double angle = (20 * 3.6 - 180) * 3.14159265358979 / 360;
    // The angle counts from straight up, -90 degrees at 0 % and 90 at 100 %; dividing by 360
    // rather than 180 halves the degrees on the way to radians. For 20 % it is -54 degrees, and
    // the point is (35, 41).
    const POINT value{static_cast<LONG>(std::lround(cx + std::sin(angle) * rx)),
                      static_cast<LONG>(std::lround(cy - std::cos(angle) * ry))};
    // Yellow AND white is yellow, yellow AND black is black, so the sector tints the face and
    // keeps the outline. The mode can stay on for needle and hub, because black gives black over
    // any colour.
    SetROP2(dc_, R2_MASKPEN);
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    oldBrush = SelectObject(dc_, yellow);
    oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
    Pie(dc_, box.left, box.top, box.right, box.bottom, value.x, value.y, left.x, left.y);
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    HPEN needle = CreatePen(PS_SOLID, 4, RGB(0, 0, 0));
    oldPen = SelectObject(dc_, needle);
    // The needle stops at 85 % of each radius, 47 and 68 after truncation, and so ends at (42,
    // 48), short of the rim.
    const POINT end{static_cast<LONG>(std::lround(cx + std::sin(angle) * (rx * 85 / 100))),
                    static_cast<LONG>(std::lround(cy - std::cos(angle) * (ry * 85 / 100)))};
    MoveToEx(dc_, cx, cy, nullptr);
    LineTo(dc_, end.x, end.y);
    SelectObject(dc_, oldPen);
    HBRUSH hubBrush = CreateSolidBrush(RGB(0, 0, 0));
    oldBrush = SelectObject(dc_, hubBrush);
    Ellipse(dc_, cx - 7, cy - 7, cx + 7, cy + 7);
    SelectObject(dc_, oldBrush);
    SetROP2(dc_, R2_COPYPEN);
    Snapshot("dial_20_percent");

    EXPECT_EQ(Pixel(cx - rx + 8, cy - 3), RGB(255, 255, 0)) << "the sector near the left end";
    EXPECT_EQ(Pixel(cx + rx - 8, cy - 3), RGB(255, 255, 255)) << "the face beyond the value";
    EXPECT_EQ(Pixel(cx, cy - ry + 4), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(cx, cy), RGB(0, 0, 0)) << "hub";
    EXPECT_EQ(Pixel(cx, cy + 10), RGB(255, 255, 255)) << "nothing below the dial's base";
    EXPECT_EQ(Pixel(cx, box.top), RGB(0, 0, 0)) << "outline at the top";
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(outline), static_cast<HGDIOBJ>(face), static_cast<HGDIOBJ>(yellow),
                      static_cast<HGDIOBJ>(needle), static_cast<HGDIOBJ>(hubBrush)}) {
        EXPECT_TRUE(DeleteObject(o));
    }
}

TEST_F(GdiCompositionTest, StyledPensAndHatchBrushes) {
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc_, dotted);
    MoveToEx(dc_, 0, 5, nullptr);
    LineTo(dc_, 12, 5);
    SelectObject(dc_, old);
    DeleteObject(dotted);
    // A PS_DOT line repeats three pixels on and three off. Only black counts as on, so the check
    // does not depend on what is painted in the gaps.
    const bool on[12] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    for (int x = 0; x < 12; ++x) EXPECT_EQ(Pixel(x, 5) == RGB(0, 0, 0), on[x]) << x;

    HBRUSH cross = CreateHatchBrush(HS_CROSS, RGB(255, 0, 0));
    SetBkMode(dc_, TRANSPARENT);
    RECT r{0, 20, 16, 36};
    FillRect(dc_, &r, cross);
    EXPECT_EQ(Pixel(7, 27), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(3, 21), kBackground) << "transparent background mode leaves the gaps";
    // Opaque mode fills the gaps between the hatch lines with the background colour, white by
    // default, so (3, 21) changes although no line crosses it.
    SetBkMode(dc_, OPAQUE);
    FillRect(dc_, &r, cross);
    EXPECT_EQ(Pixel(3, 21), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(3, 23), RGB(255, 0, 0));
    DeleteObject(cross);
}

TEST_F(GdiCompositionTest, RegionsCombineAndClip) {
    HRGN a = CreateRectRgn(0, 0, 20, 20);
    HRGN b = CreateRectRgn(10, 10, 30, 30);
    HRGN both = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(both, a, b, RGN_OR), COMPLEXREGION);
    RECT box;
    GetRgnBox(both, &box);
    EXPECT_EQ(box, (RECT{0, 0, 30, 30}));
    EXPECT_TRUE(PtInRegion(both, 25, 25));
    EXPECT_FALSE(PtInRegion(both, 25, 5));
    EXPECT_EQ(CombineRgn(both, a, b, RGN_AND), SIMPLEREGION);
    EXPECT_EQ(CombineRgn(both, a, a, RGN_DIFF), NULLREGION);
    CombineRgn(both, a, b, RGN_XOR);
    SelectClipRgn(dc_, both);
    RECT all{0, 0, 100, 100};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(Pixel(5, 5), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(15, 15), kBackground);
    EXPECT_EQ(Pixel(25, 25), RGB(255, 255, 255));
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc_, got), 1);
    EXPECT_TRUE(EqualRgn(got, both));
    // The XOR clip leaves out the overlap, 10 to 20 each way. It must go before FrameRgn, or the
    // frame would be missing at (19, 10); (10, 10) is still background because the earlier fill
    // was clipped there.
    SelectClipRgn(dc_, nullptr);
    EXPECT_EQ(GetClipRgn(dc_, got), 0);
    FrameRgn(dc_, a, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1);
    EXPECT_EQ(Pixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(19, 10), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(10, 10), kBackground);
    for (HRGN r : {a, b, both, got}) DeleteObject(r);
}

TEST_F(GdiCompositionTest, CoordinatesFarOutsideTheSurfaceDrawTheVisiblePart) {
    MoveToEx(dc_, 50, -100000000, nullptr);
    LineTo(dc_, 50, 100000000);
    EXPECT_EQ(Ink(), (RECT{50, 0, 51, 100}));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(dc_, green);
    // This rectangle is 2^32 - 1 wide, more than a signed 32-bit integer holds, so its edges
    // cannot simply be subtracted.
    Rectangle(dc_, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(Pixel(10, 10), RGB(0, 255, 0));
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc_, wide);
    MoveToEx(dc_, -50000000, 20, nullptr);
    LineTo(dc_, 50000000, 20);
    EXPECT_EQ(Pixel(70, 20), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(70, 19), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(70, 23), RGB(0, 255, 0));
    SelectObject(dc_, oldPen);
    DeleteObject(wide);
    SelectObject(dc_, old);
    DeleteObject(green);
}

}  // namespace
}  // namespace inkpopup::testing
