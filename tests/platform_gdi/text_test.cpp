/*
 * Checks font mapping, text measuring and text drawing by comparing ink on a surface with font
 * metrics and measured extents. GdiTextTest creates one font, selects it into each new surface and
 * draws white text, so that Ink finds the glyphs. Expected positions come from LineHeight or
 * GetTextExtentPoint32W where possible, and small tolerances allow for the blank margin beside a
 * glyph. A test that needs clean pixels calls Fresh, since Ink would otherwise include earlier
 * text. The last test draws from two threads with one shared font.
 */
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "tests/platform_gdi/gdi_fixture.h"

namespace inkpopup::testing {
namespace {

using namespace inkpopup::win;

// A negative height asks for the character height, a positive one for the whole cell. The caller
// owns the font and must select it out of its context before deleting it. The face name has to be
// shorter than lfFaceName, as its own length sets how much is copied.
HFONT MakeFont(LONG height, const char16_t* face, LONG weight = FW_NORMAL) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::memcpy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face) * sizeof(char16_t));
    return CreateFontIndirectW(&lf);
}

class GdiTextTest : public GdiSurfaceTest {
protected:
    // The font comes first because Fresh selects it. It lives through all later Fresh calls of the
    // test; only the surface is replaced.
    void SetUp() override {
        font_ = MakeFont(-12, u"MS Shell Dlg 2");
        Fresh(200, 100);
    }
    // A new surface with the test font selected, white text on a transparent background.
    void Fresh(int w, int h) {
        Make(w, h);
        // Each call overwrites old_, so it belongs to the newest context, the one TearDown puts it
        // back into.
        old_ = SelectObject(dc_, font_);
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(255, 255, 255));
    }
    // The font leaves the context before it is deleted, and this has to happen while the base
    // class still keeps dc_ alive.
    void TearDown() override {
        SelectObject(dc_, old_);
        DeleteObject(font_);
        GdiSurfaceTest::TearDown();
    }
    // Measures whichever font is selected at the time of the call, so a test that selects its own
    // font gets that font's height.
    int LineHeight() {
        TEXTMETRICW tm;
        GetTextMetricsW(dc_, &tm);
        return tm.tmHeight;
    }
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST(GdiFontMapping, WindowsFacesMapToInstalledFamilies) {
    EXPECT_STREQ(MappedFontFamily(u"MS Shell Dlg 2"), "Liberation Sans");
    EXPECT_STREQ(MappedFontFamily(u"ms shell dlg"), "Liberation Sans");
    EXPECT_STREQ(MappedFontFamily(u"Arial"), "Liberation Sans");
    EXPECT_STREQ(MappedFontFamily(u"Courier New"), "Liberation Mono");
    // A face without a mapping gives an empty string rather than null, and the lookup ignores
    // case, as the lower-case name above shows.
    EXPECT_STREQ(MappedFontFamily(u"Some Other Face"), "");
}

TEST_F(GdiTextTest, NegativeHeightIsTheCharacterHeightAndPositiveTheCellHeight) {
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    // Internal leading is the part of the cell above the character height, so taking it off the
    // cell must give back the 12 that was asked for.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    HFONT cell = MakeFont(20, u"Arial");
    HGDIOBJ old = SelectObject(dc_, cell);
    GetTextMetricsW(dc_, &tm);
    EXPECT_GE(tm.tmHeight, 19);
    EXPECT_LE(tm.tmHeight, 20);
    SelectObject(dc_, old);
    DeleteObject(cell);
}

TEST_F(GdiTextTest, ExtentsGrowWithTheTextAndTheWeight) {
    SIZE narrow, wide, bold;
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"iiii", 4, &narrow));
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"WWWW", 4, &wide));
    EXPECT_LT(narrow.cx, wide.cx);
    EXPECT_EQ(narrow.cy, LineHeight());
    SIZE regular;
    GetTextExtentPoint32W(dc_, u"Buy ink now", 11, &regular);
    HFONT heavy = MakeFont(-12, u"MS Shell Dlg 2", FW_BOLD);
    HGDIOBJ old = SelectObject(dc_, heavy);
    GetTextExtentPoint32W(dc_, u"Buy ink now", 11, &bold);
    EXPECT_GT(bold.cx, regular.cx);
    SelectObject(dc_, old);
    DeleteObject(heavy);
    SIZE empty;
    GetTextExtentPoint32W(dc_, u"", 0, &empty);
    EXPECT_EQ(empty.cx, 0);
}

TEST_F(GdiTextTest, DialogBaseUnitsComeFromTheAverageLetterWidthAndTheHeight) {
    HFONT dlg = MakeFont(-11, u"MS Shell Dlg");
    SIZE units = GetFontDialogBaseUnits(dlg);
    EXPECT_GE(units.cx, 5);
    EXPECT_LE(units.cx, 7);
    HGDIOBJ old = SelectObject(dc_, dlg);
    EXPECT_EQ(units.cy, LineHeight());
    SIZE letters;
    GetTextExtentPoint32W(dc_, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    // Dividing the width of 52 letters by 26 gives twice the average, and adding 1 before halving
    // rounds it. A width of 338 gives 13, then 14 / 2 = 7, for an average of 6.5.
    EXPECT_EQ(units.cx, (letters.cx / 26 + 1) / 2);
    SelectObject(dc_, old);
    DeleteObject(dlg);
}

TEST_F(GdiTextTest, WordBrokenTextStartsAtTheTopOfTheRectangle) {
    RECT r{10, 10, 110, 90};
    const char16_t* text = u"A message line long enough to need more than one line in this box";
    // DT_VCENTER works only together with DT_SINGLELINE, so here it has no effect and the first
    // line starts at the top of the box.
    const int height = DrawTextW(dc_, text, -1, &r, DT_VCENTER | DT_WORDBREAK);
    Snapshot("text_wordbreak");
    RECT ink = Ink();
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.top, 10 + LineHeight() / 2);
    EXPECT_GE(height, 3 * LineHeight());
    EXPECT_LE(ink.right, 110);
    EXPECT_GT(ink.bottom, 10 + 2 * LineHeight());
}

TEST_F(GdiTextTest, SingleLineVerticallyCentredTextIsCentred) {
    RECT r{10, 10, 190, 90};
    DrawTextW(dc_, u"Ink", -1, &r, DT_SINGLELINE | DT_VCENTER);
    Snapshot("text_vcenter");
    RECT ink = Ink();
    // With a line height of 14 the cell would start at 10 + 66 / 2 = 43. The ink has to stay
    // inside the cell, and its middle near 50, the middle of the rectangle.
    const int cellTop = 10 + (80 - LineHeight()) / 2;
    EXPECT_GE(ink.top, cellTop);
    EXPECT_LE(ink.bottom, cellTop + LineHeight());
    const int middle = (ink.top + ink.bottom) / 2;
    EXPECT_NEAR(middle, 50, 4);
    EXPECT_NEAR(ink.left, 10, 2);
}

TEST_F(GdiTextTest, HorizontalAlignmentPlacesTheLine) {
    struct Case {
        UINT format;
    } cases[] = {{DT_LEFT}, {DT_RIGHT}, {DT_CENTER}};
    for (const auto& c : cases) {
        // Each alignment gets its own surface, or Ink would return a box around the text of
        // several cases.
        Fresh(200, 40);
        RECT r{10, 0, 190, 40};
        DrawTextW(dc_, u"Buy ink", -1, &r, DT_SINGLELINE | c.format);
        RECT ink = Ink();
        if (c.format == DT_LEFT) {
            EXPECT_NEAR(ink.left, 10, 2);
        } else if (c.format == DT_RIGHT) {
            EXPECT_NEAR(ink.right, 190, 2);
        } else {
            EXPECT_NEAR((ink.left + ink.right) / 2, 100, 2);
        }
    }
}

TEST_F(GdiTextTest, RightToLeftTextIsRightAlignedAndShaped) {
    RECT r{10, 10, 190, 50};
    const char16_t* hebrew = u"\u05D3\u05D9\u05D5 \u05E0\u05DE\u05D5\u05DA";  // "ink low"
    DrawTextW(dc_, hebrew, -1, &r, DT_RTLREADING | DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    Snapshot("text_rtl");
    RECT ink = Ink();
    EXPECT_NEAR(ink.right, 190, 2);
    EXPECT_GT(ink.left, 100);
    // Arabic letters join: the shaped word is not the sum of its isolated letters.
    const char16_t* word = u"\u0633\u0644\u0627\u0645";
    SIZE joined;
    GetTextExtentPoint32W(dc_, word, 4, &joined);
    LONG sum = 0;
    for (int i = 0; i < 4; ++i) {
        SIZE one;
        GetTextExtentPoint32W(dc_, word + i, 1, &one);
        sum += one.cx;
    }
    EXPECT_NE(joined.cx, sum);
    // Neutral punctuation at the end of a right-to-left line sits at its left.
    Fresh(200, 40);
    RECT line{0, 0, 200, 40};
    // A neutral character at the end takes the direction of the line, so the period lands left of
    // the letters: the right edge stays where it was and the left edge moves out.
    DrawTextW(dc_, u"\u05D3\u05D9\u05D5.", -1, &line, DT_RTLREADING | DT_RIGHT | DT_SINGLELINE);
    RECT full = Ink();
    Fresh(200, 40);
    DrawTextW(dc_, u"\u05D3\u05D9\u05D5", -1, &line, DT_RTLREADING | DT_RIGHT | DT_SINGLELINE);
    RECT letters = Ink();
    EXPECT_EQ(full.right, letters.right) << "the period went to the left end";
    EXPECT_LT(full.left, letters.left);
    // The first letter is the rightmost: blanking it moves the right edge of left-aligned ink.
    Fresh(200, 40);
    DrawTextW(dc_, u"\u05D3\u05D9\u05D5", -1, &line, DT_RTLREADING | DT_LEFT | DT_SINGLELINE);
    const RECT whole = Ink();
    Fresh(200, 40);
    DrawTextW(dc_, u"\u00A0\u05D9\u05D5", -1, &line, DT_RTLREADING | DT_LEFT | DT_SINGLELINE);
    const RECT rest = Ink();
    EXPECT_LT(rest.right, whole.right - 3);
    EXPECT_EQ(rest.left, whole.left);
}

TEST_F(GdiTextTest, CalcRectMeasuresWithoutDrawing) {
    RECT r{0, 0, 60, 0};
    // DT_CALCRECT keeps the given width of 60 as the limit for breaking and writes the height into
    // r.bottom, which may start at 0. For a single line it sets the right edge too.
    const int h = DrawTextW(dc_, u"one two three four five six", -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(Ink(), (RECT{}));
    EXPECT_EQ(h % LineHeight(), 0);
    EXPECT_GE(h / LineHeight(), 2);
    EXPECT_EQ(r.bottom, h);
    EXPECT_LE(r.right, 60);
    RECT single{0, 0, 0, 0};
    DrawTextW(dc_, u"Close", -1, &single, DT_SINGLELINE | DT_CALCRECT);
    SIZE extent;
    GetTextExtentPoint32W(dc_, u"Close", 5, &extent);
    EXPECT_EQ(single.right, extent.cx);
    EXPECT_EQ(single.bottom, LineHeight());
}

TEST_F(GdiTextTest, WordBreakLetsTheBlanksAfterALineHangPastTheEdge) {
    auto width = [&](const char16_t* s) {
        SIZE e;
        GetTextExtentPoint32W(dc_, s, static_cast<int>(std::char_traits<char16_t>::length(s)), &e);
        return static_cast<LONG>(e.cx);
    };
    // The widths are measured, not written as numbers, so the cases hold for whatever font is
    // installed. At oneTwo - 1 the blank between "one" and "two" has to become a break, which
    // makes three lines.
    const LONG oneTwo = width(u"one two"), super = width(u"Super");
    struct Case {
        const char16_t* text;
        LONG width;
        int lines;
        LONG widest;  // 0: at most the width
    } cases[] = {
        // "one two" fits exactly; the blank after it does not count.
        {u"one two three", oneTwo, 2, oneTwo},
        {u"one two    three", oneTwo, 2, oneTwo},
        {u"one two three", oneTwo - 1, 3, 0},
        // Blanks where a line breaks start no line of their own.
        {u"one two          ", oneTwo, 1, oneTwo},
        // A word wider than the line is split between characters.
        {u"Supercalifragilistic", super, 4, 0},
        // Line ends in the text stay line ends.
        {u"one\r\ntwo", oneTwo, 2, 0},
        {u"one\n\ntwo", oneTwo, 3, 0},
    };
    for (const Case& c : cases) {
        RECT r{0, 0, c.width, 0};
        const int h = DrawTextW(dc_, c.text, -1, &r, DT_WORDBREAK | DT_CALCRECT);
        EXPECT_EQ(h, c.lines * LineHeight()) << text::ToUtf8(c.text) << " at " << c.width;
        if (c.widest) EXPECT_EQ(r.right, c.widest) << text::ToUtf8(c.text);
        else EXPECT_LE(r.right, c.width) << text::ToUtf8(c.text);
    }
}

TEST_F(GdiTextTest, AmpersandMarksAMnemonicUnlessNoPrefix) {
    RECT a{0, 0, 0, 0}, b{0, 0, 0, 0}, c{0, 0, 0, 0};
    DrawTextW(dc_, u"&Print", -1, &a, DT_SINGLELINE | DT_CALCRECT);
    DrawTextW(dc_, u"Print", -1, &b, DT_SINGLELINE | DT_CALCRECT);
    DrawTextW(dc_, u"&Print", -1, &c, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(c.right, b.right);
    RECT ab{0, 0, 0, 0}, abab{0, 0, 0, 0};
    DrawTextW(dc_, u"A&&B", -1, &ab, DT_SINGLELINE | DT_CALCRECT);
    DrawTextW(dc_, u"A&B", -1, &abab, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(ab.right, abab.right) << "&& is one ampersand";
    // The mnemonic is underlined: ink reaches lower than without the prefix.
    RECT r{0, 0, 100, 40};
    DrawTextW(dc_, u"&Print", -1, &r, DT_SINGLELINE);
    const RECT marked = Ink();
    Fresh(200, 100);
    // DT_HIDEPREFIX drops the ampersand but draws no underline. No letter of "Print" reaches below
    // the baseline, so the underline is the lowest ink in the first drawing.
    DrawTextW(dc_, u"&Print", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
    EXPECT_GT(marked.bottom, Ink().bottom);
}

TEST_F(GdiTextTest, OpaqueTextFillsItsCellWithTheBackgroundColour) {
    SetBkMode(dc_, OPAQUE);
    SetBkColor(dc_, RGB(0, 0, 255));
    TextOutW(dc_, 10, 10, u"Ink", 3);
    SIZE s;
    GetTextExtentPoint32W(dc_, u"Ink", 3, &s);
    EXPECT_EQ(Ink(), (RECT{10, 10, 10 + s.cx, 10 + s.cy}));
    EXPECT_EQ(Pixel(10, 10), RGB(0, 0, 255));
}

TEST_F(GdiTextTest, TextAlignmentMovesTheReferencePoint) {
    // The point given to TextOutW is now the right end of the text on its baseline. "End" has no
    // descenders, so its ink stops close to y 50.
    SetTextAlign(dc_, TA_RIGHT | TA_BASELINE);
    TextOutW(dc_, 150, 50, u"End", 3);
    RECT ink = Ink();
    EXPECT_NEAR(ink.right, 150, 2);
    EXPECT_LE(ink.bottom, 51);
    EXPECT_GE(ink.bottom, 48);
    SetTextAlign(dc_, TA_LEFT | TA_TOP);
}

TEST_F(GdiTextTest, ExtTextOutFillsAndClipsToItsRectangleAndPlacesCharactersByAdvances) {
    SetBkColor(dc_, RGB(0, 0, 255));
    RECT r{10, 10, 30, 40};
    // ETO_OPAQUE fills the rectangle although the background mode is transparent. The eight
    // letters are wider than the 18 pixels left from x 12, so only ETO_CLIPPED keeps the ink
    // inside r.
    ExtTextOutW(dc_, 12, 12, ETO_OPAQUE | ETO_CLIPPED, &r, u"WWWWWWWW", 8, nullptr);
    EXPECT_EQ(Ink(), r) << "the text is clipped to the filled rectangle";
    Fresh(200, 100);
    // The letters start at 10, 40 and 70 whatever their own width, so at least 60 pixels lie
    // between the outer edges. The third advance only moves the end of the text.
    const int advances[3] = {30, 30, 30};
    ExtTextOutW(dc_, 10, 10, 0, nullptr, u"III", 3, advances);
    RECT ink = Ink();
    EXPECT_GE(ink.right - ink.left, 60);
    EXPECT_EQ(Ink(RECT{25, 0, 40, 100}), (RECT{})) << "a gap between the spaced letters";
}

TEST_F(GdiTextTest, EndEllipsisShortensALineToItsRectangle) {
    RECT r{0, 0, 60, 20};
    // DT_NOCLIP rules out that clipping hides the excess: ink that ends by 60 shows that the text
    // itself was shortened. The lower bound of 40 catches a line cut far too short.
    DrawTextW(dc_, u"A very long caption that cannot fit", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    RECT ink = Ink();
    EXPECT_LE(ink.right, 60);
    EXPECT_GT(ink.right, 40);
}

TEST_F(GdiTextTest, UpdateCurrentPositionAdvancesByTheTextWidth) {
    SetTextAlign(dc_, TA_UPDATECP);
    MoveToEx(dc_, 10, 10, nullptr);
    // With TA_UPDATECP the 0, 0 passed here is ignored; the text starts at the current position
    // (10, 10) and moves it by its own width.
    TextOutW(dc_, 0, 0, u"Ink", 3);
    SIZE s;
    GetTextExtentPoint32W(dc_, u"Ink", 3, &s);
    POINT p;
    GetCurrentPositionEx(dc_, &p);
    EXPECT_EQ(p.x, 10 + s.cx);
    EXPECT_NEAR(Ink().left, 10, 2);
    SetTextAlign(dc_, TA_LEFT | TA_TOP);
}

TEST_F(GdiTextTest, TextOnAMonochromeBitmapIsBlackOrWhite) {
    HDC mem = CreateCompatibleDC(dc_);
    HBITMAP mono = CreateBitmap(60, 20, 1, 1, nullptr);
    HGDIOBJ oldBitmap = SelectObject(mem, mono);
    HGDIOBJ oldFont = SelectObject(mem, font_);
    // A bitmap created without initial bits has no defined content, so it is whitened before the
    // pixels are counted.
    PatBlt(mem, 0, 0, 60, 20, WHITENESS);
    SetTextColor(mem, RGB(10, 10, 10));
    TextOutW(mem, 2, 2, u"Mono", 4);
    int black = 0, other = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
            COLORREF c = GetPixel(mem, x, y);
            if (c == RGB(0, 0, 0)) ++black;
            else if (c != RGB(255, 255, 255)) ++other;
        }
    }
    EXPECT_GT(black, 10);
    EXPECT_EQ(other, 0);
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBitmap);
    DeleteObject(mono);
    DeleteDC(mem);
}

TEST_F(GdiTextTest, TabsStopEveryEightAverageCharactersOrAsTheFormatSays) {
    TEXTMETRICW tm;
    GetTextMetricsW(dc_, &tm);
    struct Case {
        UINT format;
        int chars;
    } cases[] = {{DT_EXPANDTABS, 8}, {DT_EXPANDTABS | DT_TABSTOP | (4u << 8), 4}};
    for (const auto& c : cases) {
        Fresh(200, 40);
        RECT r{0, 0, 200, 40};
        DrawTextW(dc_, u"\tX", -1, &r, DT_SINGLELINE | c.format);
        EXPECT_NEAR(Ink().left, c.chars * tm.tmAveCharWidth, 2) << c.chars;
    }
}

TEST_F(GdiTextTest, EightBitCallsMeasureAndDrawAsTheWideOnes) {
    SIZE wide, narrow;
    GetTextExtentPoint32W(dc_, u"100%", 4, &wide);
    ASSERT_TRUE(GetTextExtentPoint32A(dc_, "100%", 4, &narrow));
    EXPECT_EQ(narrow.cx, wide.cx);
    LOGFONTA lf;
    lf.lfHeight = -12;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT arial = CreateFontIndirectA(&lf);
    LOGFONTW back;
    GetObjectW(arial, sizeof(back), &back);
    EXPECT_EQ(std::u16string(back.lfFaceName), u"Arial");
    HGDIOBJ old = SelectObject(dc_, arial);
    RECT r{0, 0, 200, 100};
    // For centred text DrawText returns the distance from the top of the rectangle to the bottom
    // of the text: (100 - h) / 2 + h, which is (100 + h) / 2. With h = 14 that is 57.
    EXPECT_EQ(DrawTextA(dc_, "40%", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER), (100 + LineHeight()) / 2);
    EXPECT_NE(Ink(), (RECT{}));
    SelectObject(dc_, old);
    DeleteObject(arial);
}

TEST(GdiTextThreads, TwoThreadsDrawTextWithOneFontAtTheSameTime) {
    Sandbox sandbox;
    HFONT shared = MakeFont(-14, u"Arial");
    // Each thread has its own surface, context and counter, so the font is the only drawing object
    // they share. The 20 rounds give the two threads time to overlap.
    auto draw = [shared](int* inkPixels) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 30);
        HDC dc = CreateSurfaceDC(s, POINT{}, RECT{0, 0, 120, 30});
        HGDIOBJ old = SelectObject(dc, shared);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        for (int i = 0; i < 20; ++i) {
            RECT r{0, 0, 120, 30};
            DrawTextW(dc, u"Printing the window", -1, &r, DT_SINGLELINE | DT_VCENTER);
        }
        SelectObject(dc, old);
        ReleaseSurfaceDC(dc);
        cairo_surface_flush(s);
        const uint8_t* data = cairo_image_surface_get_data(s);
        // Counts non-zero bytes, not pixels, so one white pixel adds more than 1. A new cairo
        // image starts zeroed, which means that what is counted was drawn.
        for (int i = 0; i < 30 * cairo_image_surface_get_stride(s); ++i) *inkPixels += data[i] != 0;
        cairo_surface_destroy(s);
    };
    int mainInk = 0, workerInk = 0;
    std::thread worker(draw, &workerInk);
    draw(&mainInk);
    // workerInk may be read only after the join, which also makes sure that the worker has taken
    // the font out of its context before it is deleted.
    worker.join();
    EXPECT_GT(mainInk, 100);
    EXPECT_EQ(workerInk, mainInk) << "both threads shape and draw the same";
    EXPECT_TRUE(DeleteObject(shared));
}

}  // namespace
}  // namespace inkpopup::testing
