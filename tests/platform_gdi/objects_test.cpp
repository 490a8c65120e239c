/*
 * Checks handle life cycles on the fixture's context dc_: objects are created, selected, read
 * back, deselected and deleted, and the return value of each step is compared with what GDI
 * reports. SelectObject hands back the object it displaces, and cases keep that handle to deselect
 * their own object before deleting it. Bitmaps, saved context states, device capabilities, system
 * colours and palettes are covered too. Screen capabilities are set without naming a context, so
 * the case that changes them puts the earlier ones back.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform_gdi/gdi_fixture.h"

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

class GdiObjectsTest : public GdiSurfaceTest {};

TEST_F(GdiObjectsTest, SelectingReturnsThePreviousObjectStartingWithTheDefaults) {
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // A context holds one object per kind, so selecting a pen displaces only the pen. The first
    // selection of each kind therefore reveals the default.
    EXPECT_EQ(SelectObject(dc_, red), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc_, blue), GetStockObject(WHITE_BRUSH));
    // A stock font can stay selected at the end, since nothing here has to delete it.
    EXPECT_EQ(SelectObject(dc_, GetStockObject(DEFAULT_GUI_FONT)), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetCurrentObject(dc_, OBJ_PEN), red);
    // Putting the stock pen back both proves that red was current and releases it, without which
    // the DeleteObject below would be refused.
    EXPECT_EQ(SelectObject(dc_, GetStockObject(BLACK_PEN)), red);
    EXPECT_EQ(SelectObject(dc_, GetStockObject(WHITE_BRUSH)), blue);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
}

TEST_F(GdiObjectsTest, DeletingASelectedObjectIsRefusedUntilItIsDeselected) {
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    LOGFONTW lf;
    // A negative height asks for the height of the characters, 12 units, instead of that of the
    // whole cell.
    lf.lfHeight = -12;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ objects[] = {pen, brush, font};
    for (HGDIOBJ o : objects) {
        HGDIOBJ old = SelectObject(dc_, o);
        // Stops the test here, because without a previous object there would be nothing to
        // deselect o with further down.
        ASSERT_NE(old, nullptr);
        EXPECT_FALSE(DeleteObject(o));
        EXPECT_NE(GetObjectType(o), 0u) << "a refused delete keeps the object";
        // Deselecting is the only change between the refused delete above and the accepted one
        // below.
        SelectObject(dc_, old);
        EXPECT_TRUE(DeleteObject(o));
        EXPECT_EQ(GetObjectType(o), 0u);
        EXPECT_FALSE(DeleteObject(o)) << "a deleted handle is unknown";
        // Selecting a dead handle yields null, the same answer as for any failed selection, so
        // callers must not reselect that result.
        EXPECT_EQ(SelectObject(dc_, o), nullptr);
    }
}

TEST_F(GdiObjectsTest, StockObjectsSurviveDeletion) {
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    // Deleting a stock object reports success yet frees nothing. The type query and the fill below
    // show that the handle still works.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(GetObjectType(white), OBJ_BRUSH);
    RECT r{0, 0, 5, 5};
    EXPECT_TRUE(FillRect(dc_, &r, static_cast<HBRUSH>(white)));
    EXPECT_EQ(Pixel(2, 2), RGB(255, 255, 255));
    // 99 is not a stock object index, and the answer is null instead of some default object.
    EXPECT_EQ(GetStockObject(99), nullptr);
}

// Stock fonts are made on their first request: threads asking at once all get the one font.
TEST_F(GdiObjectsTest, AStockFontAskedByManyThreadsAtOnceIsOneFont) {
    constexpr int kThreads = 8;
    std::vector<HGDIOBJ> got(kThreads);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand and each thread writes only its own slot, so no lock
    // is needed. The index is captured by value because the loop goes on changing i.
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&got, i] { got[i] = GetStockObject(OEM_FIXED_FONT); });
    for (std::thread& t : threads) t.join();
    // Equality alone would also hold if all the calls had returned null; reading the font's
    // description below rules that out.
    for (HGDIOBJ h : got) EXPECT_EQ(h, got[0]);
    LOGFONTW lf;
    ASSERT_EQ(GetObjectW(got[0], sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Terminal");
    EXPECT_EQ(GetObjectType(got[0]), OBJ_FONT);
}

TEST_F(GdiObjectsTest, ABitmapLivesInOneMemoryContextAtATime) {
    HDC a = CreateCompatibleDC(dc_);
    HDC b = CreateCompatibleDC(dc_);
    HBITMAP bitmap = CreateCompatibleBitmap(dc_, 8, 8);
    HGDIOBJ defaultBitmap = SelectObject(a, bitmap);
    ASSERT_NE(defaultBitmap, nullptr);
    // The bitmap is still selected into a, so b refuses it and keeps its own.
    EXPECT_EQ(SelectObject(b, bitmap), nullptr);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc_, bitmap), nullptr) << "only memory contexts hold bitmaps";
    // Selecting the default bitmap back into a is what makes the bitmap available to b.
    SelectObject(a, defaultBitmap);
    EXPECT_NE(SelectObject(b, bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(b)) << "deleting the context deselects, and so frees, the bitmap";
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_FALSE(DeleteDC(a));
}

TEST_F(GdiObjectsTest, CompatibleBitmapsFollowTheFormatOfTheContext) {
    HDC mem = CreateCompatibleDC(dc_);
    struct Case {
        HDC dc;
        WORD bits;
    } cases[] = {{dc_, 32}, {mem, 1}};  // a fresh memory context still holds its 1 x 1 monochrome bitmap
    for (const auto& c : cases) {
        // The format comes from what the context currently holds, so colour bitmaps for off-screen
        // drawing have to be made from the window's context, not from a new memory context.
        HBITMAP b = CreateCompatibleBitmap(c.dc, 10, 7);
        BITMAP bm;
        ASSERT_EQ(GetObjectW(b, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_EQ(bm.bmWidth, 10);
        EXPECT_EQ(bm.bmHeight, 7);
        EXPECT_EQ(bm.bmBitsPixel, c.bits);
        // A bitmap made this way gives no pointer to its pixels; only its dimensions and format
        // can be read here.
        EXPECT_EQ(bm.bmBits, nullptr);
        DeleteObject(b);
    }
    DeleteDC(mem);
}

TEST_F(GdiObjectsTest, SaveAndRestoreBringBackObjectsAndAttributesAndProtectSavedObjects) {
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    HGDIOBJ old = SelectObject(dc_, brush);
    SetTextColor(dc_, RGB(1, 1, 1));
    SetBkMode(dc_, TRANSPARENT);
    SetViewportOrgEx(dc_, 5, 6, nullptr);
    // SaveDC returns the depth of the stack of saved states, which is 1 for the first save.
    const int level = SaveDC(dc_);
    EXPECT_EQ(level, 1);
    SelectObject(dc_, old);
    EXPECT_FALSE(DeleteObject(brush)) << "a saved state still holds the brush";
    // Each attribute is moved away from its saved value, so the checks after the restore cannot
    // pass on leftovers.
    SetTextColor(dc_, RGB(2, 2, 2));
    SetBkMode(dc_, OPAQUE);
    SetViewportOrgEx(dc_, 0, 0, nullptr);
    // A negative level counts back from the newest state: -1 restores the latest save and removes
    // it from the stack.
    EXPECT_TRUE(RestoreDC(dc_, -1));
    EXPECT_EQ(GetCurrentObject(dc_, OBJ_BRUSH), brush);
    EXPECT_EQ(GetTextColor(dc_), RGB(1, 1, 1));
    EXPECT_EQ(GetBkMode(dc_), TRANSPARENT);
    POINT vp;
    GetViewportOrgEx(dc_, &vp);
    EXPECT_EQ(vp.x, 5);
    EXPECT_EQ(vp.y, 6);
    EXPECT_FALSE(RestoreDC(dc_, -1)) << "nothing left to restore";
    // The restore selected the brush again, so it must be deselected a second time before it can
    // be deleted.
    SelectObject(dc_, old);
    EXPECT_TRUE(DeleteObject(brush));
}

TEST_F(GdiObjectsTest, ObjectsDescribeThemselves) {
    HPEN pen = CreatePen(PS_DOT, 1, RGB(10, 20, 30));
    LOGPEN lp;
    ASSERT_EQ(GetObjectW(pen, sizeof(lp), &lp), static_cast<int>(sizeof(lp)));
    EXPECT_EQ(lp.lopnStyle, PS_DOT);
    EXPECT_EQ(lp.lopnColor, RGB(10, 20, 30));
    HBRUSH brush = CreateSolidBrush(RGB(7, 8, 9));
    LOGBRUSH lb;
    ASSERT_EQ(GetObjectW(brush, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
    EXPECT_EQ(lb.lbStyle, BS_SOLID);
    EXPECT_EQ(lb.lbColor, RGB(7, 8, 9));
    LOGFONTW gui;
    ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui), static_cast<int>(sizeof(gui)));
    EXPECT_EQ(gui.lfHeight, -11);
    EXPECT_EQ(std::u16string(gui.lfFaceName), u"MS Shell Dlg");
    // With no buffer, GetObjectW returns the number of bytes the description needs instead of the
    // number copied.
    EXPECT_EQ(GetObjectW(pen, 0, nullptr), static_cast<int>(sizeof(LOGPEN)));
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST_F(GdiObjectsTest, ScreenCapabilitiesAreThoseOfATrueColourDisplayAt96Dpi) {
    EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc_, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc_, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(GetDeviceCaps(dc_, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_NE(GetDeviceCaps(dc_, RASTERCAPS) & RC_STRETCHBLT, 0);
    // The existing dc_ reports the new size straight away, so the values are looked up when asked
    // for, not fixed at its creation. The checks in between do not stop the test on failure, so
    // the restore below still runs.
    ScreenCaps previous = GetScreenCaps();
    SetScreenCaps(ScreenCaps{1024, 768, 96});
    EXPECT_EQ(GetDeviceCaps(dc_, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(dc_, VERTRES), 768);
    // 1024 / 96 * 25.4 = 270.93, rounded to 271.
    EXPECT_EQ(GetDeviceCaps(dc_, HORZSIZE), 271);  // 1024 px at 96 dpi, in millimetres
    SetScreenCaps(previous);
}

TEST_F(GdiObjectsTest, SystemColoursHaveTheWindowsDefaults) {
    struct Case {
        int index;
        COLORREF color;
    } cases[] = {
        {COLOR_BTNFACE, RGB(240, 240, 240)},   {COLOR_WINDOW, RGB(255, 255, 255)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},      {COLOR_BTNSHADOW, RGB(160, 160, 160)},
        {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)}, {COLOR_3DDKSHADOW, RGB(105, 105, 105)},
        {COLOR_HIGHLIGHT, RGB(0, 120, 215)},   {COLOR_GRAYTEXT, RGB(109, 109, 109)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
        LOGBRUSH lb;
        // System colour brushes belong to the system, so the loop reads the brush's colour and
        // does not delete it.
        GetObjectW(GetSysColorBrush(c.index), sizeof(lb), &lb);
        EXPECT_EQ(lb.lbColor, c.color);
    }
    // An unknown index gives 0, which is also the value of black, so the result cannot tell an
    // error from a real black such as COLOR_WINDOWTEXT.
    EXPECT_EQ(GetSysColor(99), 0u);
}

TEST_F(GdiObjectsTest, PalettesAreKeptButChangeNothingOnTrueColour) {
    PALETTEENTRY grey[64];
    // A ramp of greys from 0 to 252 in steps of 4, so entry 10 read back below has red 10 * 4 =
    // 40.
    for (int i = 0; i < 64; ++i) grey[i] = PALETTEENTRY{BYTE(i * 4), BYTE(i * 4), BYTE(i * 4), 0};
    HPALETTE palette = CreatePalette(std::span<const PALETTEENTRY>(grey, 64));
    ASSERT_NE(palette, nullptr);
    HPALETTE old = SelectPalette(dc_, palette, FALSE);
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    // Realizing returns how many entries were mapped into the device palette; a true-colour
    // surface has none to map, hence 0 here and for the system entries below.
    EXPECT_EQ(RealizePalette(dc_), 0u);
    PALETTEENTRY e;
    EXPECT_EQ(GetPaletteEntries(palette, 10, 1, &e), 1u);
    EXPECT_EQ(e.peRed, 40);
    EXPECT_EQ(GetSystemPaletteEntries(dc_, 0, 1, &e), 0u);
    SelectPalette(dc_, old, FALSE);
    EXPECT_TRUE(DeleteObject(palette));
}

}  // namespace
}  // namespace inkpopup::testing

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

TEST_F(GdiObjectsTest, PaletteRelativeColoursResolveThroughTheSelectedPalette) {
    PALETTEENTRY entries[2] = {{10, 20, 30, 0}, {200, 100, 50, 0}};
    HPALETTE palette = CreatePalette(std::span<const PALETTEENTRY>(entries, 2));
    HPALETTE old = SelectPalette(dc_, palette, FALSE);
    // The brush is made without a context, so index 1 can only be looked up at fill time, in
    // whatever palette the target then has selected. That is why the palette stays selected until
    // both fills are done.
    HBRUSH indexed = CreateSolidBrush(PALETTEINDEX(1));
    // The nearest palette entry would be (10, 20, 30), but on true colour the requested (1, 2, 3)
    // is drawn exactly.
    HBRUSH matched = CreateSolidBrush(PALETTERGB(1, 2, 3));
    RECT a{0, 0, 5, 5}, b{5, 0, 10, 5};
    FillRect(dc_, &a, indexed);
    FillRect(dc_, &b, matched);
    EXPECT_EQ(Pixel(2, 2), RGB(200, 100, 50));
    EXPECT_EQ(Pixel(7, 2), RGB(1, 2, 3));
    SelectPalette(dc_, old, FALSE);
    DeleteObject(indexed);
    DeleteObject(matched);
    DeleteObject(palette);
}

}  // namespace
}  // namespace inkpopup::testing
