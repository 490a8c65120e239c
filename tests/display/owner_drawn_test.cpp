/*
 * Checks owner-drawn buttons, labels and message lines by the pixels they leave and the window
 * state they set up. The button tests call DrawItem with a hand-filled DRAWITEMSTRUCT on a memory
 * bitmap, without a window. The control tests attach objects to real child windows of a parent
 * that passes its messages through ReflectChildMessage first, then capture the child's image or
 * send it queries. The layout direction and the click counter are static state, reset around the
 * tests, and pictures are saved only when INKPOPUP_GALLERY is set.
 */
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "display/owner_drawn.h"
#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "printer/sf.h"
#include "tests/support/sandbox.h"

namespace inkpopup::display {
namespace {

using namespace win;

// A bitmap to draw into, with pixel reads.
class Canvas {
public:
    // The fill colour is the known background: a pixel that still has it after DrawItem was not
    // painted.
    Canvas(int w, int h, COLORREF fill) : w_(w), h_(h) {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The object that was selected before is kept, because the destructor must put it back to
        // be able to delete the bitmap.
        old_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, w, h};
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc_, &all, b);
        DeleteObject(b);
    }
    // The order matters: deselect the bitmap, delete it, then delete the context.
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    void Save(const std::string& name) const {
        if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
            std::filesystem::create_directories(dir);
            cairo_surface_write_to_png(GetBitmapSurface(bitmap_), (std::filesystem::path(dir) / name).c_str());
        }
    }
    // Leftmost column inside the frames (and inside the focus rectangle) holding a pixel
    // darker than the 3-D colours: the caption's ink. -1 when there is none.
    int FirstCaptionColumn() const {
        // Columns are the outer loop, so the first hit is the leftmost one. The margin of 6 skips
        // frames up to 3 pixels deep and a focus rectangle at 4. The face colour used with this
        // has a green of 204, well above the limit of 90.
        for (int x = 6; x < w_ - 6; ++x)
            for (int y = 6; y < h_ - 6; ++y)
                if (GetGValue(At(x, y)) < 90) return x;
        return -1;
    }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// Fills what a parent would pass with WM_DRAWITEM for a whole repaint. The window handle stays
// null, so the drawing under test gets by with the context, the rectangle and the state bits.
DRAWITEMSTRUCT Item(HDC dc, int w, int h, UINT state) {
    DRAWITEMSTRUCT d{};
    d.CtlType = 4;  // button
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = state;
    d.hDC = dc;
    d.rcItem = RECT{0, 0, w, h};
    return d;
}

TEST(ButtonEx, RaisedAndPressedFramesAndTheCaptionShift) {
    CButtonEx button;
    button.SetCaption(u"Buy");
    // The frame colours are asked from the system and not written as constants, so the
    // expectations follow whatever palette the platform layer reports.
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW),
                   shadow = GetSysColor(COLOR_BTNSHADOW);
    button.SetFaceColor(RGB(255, 204, 0));
    // One canvas for each state and one button for all three: differences between the pictures
    // come from the state bits alone.
    Canvas up(80, 24, RGB(255, 255, 255)), down(80, 24, RGB(255, 255, 255)), focus(80, 24, RGB(255, 255, 255));
    DRAWITEMSTRUCT raised = Item(up.dc(), 80, 24, 0), pressed = Item(down.dc(), 80, 24, ODS_SELECTED),
                   focused = Item(focus.dc(), 80, 24, ODS_FOCUS);
    button.DrawItem(&raised);
    button.DrawItem(&pressed);
    button.DrawItem(&focused);
    up.Save("button-raised.png");
    down.Save("button-pressed.png");
    focus.Save("button-focused.png");
    // Raised: highlight top and left, dark shadow outside at the right and bottom, shadow inside.
    EXPECT_EQ(up.At(0, 10), highlight);
    // Samples are taken at mid-edge, column 40 or row 10, away from the corners where two frame
    // colours meet. In an 80 by 24 canvas the outermost right column is 79 and the bottom row 23.
    EXPECT_EQ(up.At(40, 0), highlight);
    EXPECT_EQ(up.At(79, 10), dark);
    EXPECT_EQ(up.At(40, 23), dark);
    EXPECT_EQ(up.At(78, 10), shadow);
    // Pressed: sunken, dark shadow outside and shadow inside all round.
    EXPECT_EQ(down.At(0, 10), dark);
    EXPECT_EQ(down.At(1, 10), shadow);
    EXPECT_EQ(down.At(40, 1), shadow);
    // The caption moves 2 pixels right while pressed; the focus rectangle sits 4 pixels in.
    const int upX = up.FirstCaptionColumn(), downX = down.FirstCaptionColumn();
    // Without this, two pictures with no caption would both give -1, and the comparison would be
    // about nothing.
    ASSERT_GE(upX, 0);
    EXPECT_EQ(downX, upX + 2);
    // Column 4, row 12 lies on the left side of the focus rectangle. Raised, it has the plain face
    // colour; pressed and focused, it must differ.
    EXPECT_EQ(up.At(4, 12), RGB(255, 204, 0));
    EXPECT_NE(down.At(4, 12), RGB(255, 204, 0));
    // Focused: dark shadow outside all round, highlight inside at the top and left, shadow
    // inside the dark pair at the right and bottom, and the focus rectangle.
    EXPECT_EQ(focus.At(0, 10), dark);
    EXPECT_EQ(focus.At(40, 0), dark);
    EXPECT_EQ(focus.At(1, 10), highlight);
    EXPECT_EQ(focus.At(40, 1), highlight);
    EXPECT_EQ(focus.At(79, 10), dark);
    EXPECT_EQ(focus.At(78, 10), dark);
    EXPECT_EQ(focus.At(77, 10), shadow);
    EXPECT_EQ(focus.At(40, 21), shadow);
    EXPECT_NE(focus.At(4, 12), RGB(255, 204, 0));
    // Focus alone does not move the caption; only the pressed state does.
    EXPECT_EQ(focus.FirstCaptionColumn(), upX);
}

TEST(ButtonEx, TheFaceIsPaintedOnlyWithAFaceColour) {
    CButtonEx button;
    // Red occurs neither in the face colour nor in a grey frame, so a red centre proves the face
    // was left alone.
    Canvas plain(40, 20, RGB(255, 0, 0));
    DRAWITEMSTRUCT d = Item(plain.dc(), 40, 20, 0);
    button.DrawItem(&d);
    EXPECT_EQ(plain.At(20, 10), RGB(255, 0, 0));
    button.SetFaceColor(RGB(255, 204, 0));
    Canvas faced(40, 20, RGB(255, 0, 0));
    // The structure is refilled because it has to carry the new canvas's context.
    d = Item(faced.dc(), 40, 20, 0);
    button.DrawItem(&d);
    EXPECT_EQ(faced.At(20, 10), RGB(255, 204, 0));
}

// A parent that reflects its controls' queries, and one text control of the test.
class ControlTest : public testing::SandboxTest {
protected:
    // Reflection comes first: a message that a control object answers returns that result and
    // never reaches the default procedure. The click message is counted and then passed on.
    static LRESULT ParentProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
        LRESULT result = 0;
        if (CControlWnd::ReflectChildMessage(m, wp, lp, result)) return result;
        if (m == WM_USER + 11) ++clicks;
        return DefWindowProcW(h, m, wp, lp);
    }
    void SetUp() override {
        // The counter is static because a window procedure has no fixture object to reach, and so
        // it keeps its value from one test to the next.
        clicks = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = instance_;
        // The white background is what lets InkOf treat dark pixels as text.
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"OwnerDrawnParent";
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"OwnerDrawnParent", u"owner-drawn", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 320, 160,
                                  nullptr, nullptr, instance_, nullptr);
        // Without SS_NOTIFY a static control lets mouse clicks fall through to its parent, and the
        // click test would see nothing. The tests attach to it by the id 17591.
        label_ = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 10, 10, 200, 60, parent_,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(17591)), instance_, nullptr);
        printer::rightToLeftLayout = false;
    }
    void TearDown() override {
        // The direction is a global of the printer code, so it must not stay switched on for tests
        // that run later.
        printer::rightToLeftLayout = false;
        DestroyWindow(parent_);
        UnregisterClassW(u"OwnerDrawnParent", instance_);
    }
    // Rows and columns of the control that hold text pixels (dark).
    struct Ink {
        // -1 means that no text pixel was found.
        int top = -1, bottom = -1, left = -1, right = -1;
    };
    // Rows are scanned downwards, so the first hit fixes the top and the latest one the bottom;
    // left and right need comparisons. A pixel is dark when its green byte is below 128.
    Ink InkOf(HWND control) {
        WindowImage image = CaptureWindow(control, true);
        Ink ink;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (((image.At(x, y) >> 8) & 0xFF) < 128) {
                    if (ink.top < 0) ink.top = y;
                    ink.bottom = y;
                    if (ink.left < 0 || x < ink.left) ink.left = x;
                    if (x > ink.right) ink.right = x;
                }
        return ink;
    }
    void Save(const char* name) {
        if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
            std::filesystem::create_directories(dir);
            SaveWindowPng(parent_, std::filesystem::path(dir) / name);
        }
    }

    static inline int clicks = 0;
    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x6c6c);
    HWND parent_ = nullptr;
    HWND label_ = nullptr;
};

TEST_F(ControlTest, MessageLineSingleLineIsCentredWordBreakStartsAtTheTop) {
    CStaticEx2 line;
    line.SetText(u"lost");  // no window yet: not kept
    EXPECT_TRUE(line.Text().empty());
    ASSERT_TRUE(line.SubclassDlgItem(17591, parent_));
    // Attaching replaces the static's type bits with owner-draw; the mask leaves the notify and
    // window bits out of the comparison.
    EXPECT_EQ(GetWindowLongPtrW(label_, GWL_STYLE) & SS_TYPEMASK, static_cast<LONG_PTR>(SS_OWNERDRAW));

    line.SetText(u"Ink low");
    Ink single = InkOf(label_);
    Save("message-line-single.png");
    ASSERT_GE(single.top, 0);
    // The control is 60 pixels high, so its middle is 30. The slack of 4 allows for letters that
    // do not fill the line evenly above and below.
    EXPECT_NEAR((single.top + single.bottom) / 2.0, 30.0, 4.0);
    EXPECT_LT(single.left, 5);

    // A line feed alone is enough to switch from the centred single line to wrapping from the top.
    line.SetText(u"Ink low\nReplace the cartridge soon");
    Ink wrapped = InkOf(label_);
    Save("message-line-wrapped.png");
    ASSERT_GE(wrapped.top, 0);
    EXPECT_LT(wrapped.top, 6);

    // Wider than the control and without a line feed: wrapped from the top as well.
    line.SetText(u"The black cartridge is nearly empty; please have a new one ready soon");
    Ink wide = InkOf(label_);
    ASSERT_GE(wide.top, 0);
    EXPECT_LT(wide.top, 6);
    // The single line's height plus 4 is the yardstick, so the check does not depend on the font's
    // size.
    EXPECT_GT(wide.bottom - wide.top, single.bottom - single.top + 4);  // more than one line

    line.SetText(u"");
    // Empty text also has to remove what was drawn before; no dark pixel may remain.
    EXPECT_EQ(InkOf(label_).top, -1);
}

TEST_F(ControlTest, MessageLineRightToLeftIsRightAlignedSevenPixelsIn) {
    CStaticEx2 line;
    ASSERT_TRUE(line.SubclassDlgItem(17591, parent_));
    // Set before the text, so that the drawing caused by SetText already uses the new direction.
    printer::rightToLeftLayout = true;
    line.SetText(u"\u05d3\u05d9\u05d5 \u05e0\u05de\u05d5\u05da");
    Ink ink = InkOf(label_);
    Save("message-line-rtl.png");
    ASSERT_GE(ink.right, 0);
    // In a control 200 wide, 7 pixels in leaves column 193 as the limit. The last letter may end
    // up to 3 columns short of it because of its own side space, so 190 to 193 pass.
    EXPECT_LE(ink.right, 200 - 7);
    EXPECT_GE(ink.right, 200 - 7 - 3);
}

TEST_F(ControlTest, LinkClicksAndFaceNames) {
    CStaticEx link;
    ASSERT_TRUE(link.SubclassDlgItem(17591, parent_));
    // The click arrives through the message queue, so the loop after it has to empty the queue
    // before the counter means anything.
    InjectClick(label_);
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(clicks, 0);  // no click message set: nothing is sent
    link.m_nClickMessage = WM_USER + 11;
    InjectClick(label_);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(clicks, 1);

    // The face name field of LOGFONT holds 32 units with its terminator. A name of 31 just fits;
    // one of 32 is refused and the former name stays.
    const std::u16string face31(31, u'a'), face32(32, u'b');
    link.SetFaceName(face31);
    EXPECT_EQ(std::u16string(link.FontDescription().lfFaceName), face31);
    link.SetFaceName(face32);
    EXPECT_EQ(std::u16string(link.FontDescription().lfFaceName), face31);
    link.SetBold();
    EXPECT_EQ(link.FontDescription().lfWeight, FW_BOLD);
    link.SetFontHeight(12);
    // A negative height asks for the character height and not the cell height, so 12 is stored as
    // -12.
    EXPECT_EQ(link.FontDescription().lfHeight, -12);
}

// The reflected colour queries: every class answers the white stock brush; a label also
// prepares the context with its font, its colour and a transparent background.
TEST_F(ControlTest, ColourQueriesAnswerWhite) {
    // Stock objects have one shared handle, so the brushes can be compared by handle, and none
    // needs deleting.
    const HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    HWND button = CreateWindowExW(0, u"Button", u"OK", WS_CHILD | WS_VISIBLE, 10, 80, 60, 20, parent_,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(17553)), instance_, nullptr);
    ASSERT_NE(button, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // Sent to the parent with the child in the lParam, as a control does when it is about to
    // paint. The answer therefore goes through the reflection too.
    auto query = [&](UINT msg, HWND control) {
        return reinterpret_cast<HBRUSH>(SendMessageW(parent_, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    };
    {
        CButton2 plain;
        ASSERT_TRUE(plain.SubclassDlgItem(17553, parent_));
        EXPECT_EQ(query(WM_CTLCOLORBTN, button), white);
    }
    {
        CStatic2 text;
        ASSERT_TRUE(text.SubclassDlgItem(17591, parent_));
        EXPECT_EQ(query(WM_CTLCOLORSTATIC, label_), white);
    }
    {
        // Each object lives in its own block, so the one attached to item 17591 before it is gone
        // when this one attaches.
        CStaticEx link;
        ASSERT_TRUE(link.SubclassDlgItem(17591, parent_));
        link.SetLabelColor(RGB(0, 0, 200));
        link.SetUnderline();
        EXPECT_EQ(link.FontDescription().lfUnderline, 1);
        // The opposite mode is set first, so finding TRANSPARENT afterwards shows that the query
        // changed it.
        SetBkMode(dc, OPAQUE);
        EXPECT_EQ(query(WM_CTLCOLORSTATIC, label_), white);
        EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 200));
        EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), link.Font());
        // Other queries get the brush only.
        SetTextColor(dc, RGB(1, 2, 3));
        EXPECT_EQ(query(WM_CTLCOLORBTN, label_), white);
        // The colour set by hand survives: a button query aimed at the label does not prepare the
        // context.
        EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    }
    DeleteDC(dc);
    DestroyWindow(button);
}

TEST_F(ControlTest, PurchaseButtonIsOwnerDrawnAndRebuildsItsFont) {
    CButtonEx button;
    EXPECT_EQ(button.RebuildFont(), 0);  // no window yet
    HWND control = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 80, 120, 24, parent_,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(17552)), instance_, nullptr);
    ASSERT_TRUE(button.SubclassDlgItem(17552, parent_));
    // The low four bits hold the button type; the push button created above has become an
    // owner-drawn one.
    EXPECT_EQ(GetWindowLongPtrW(control, GWL_STYLE) & 0xF, static_cast<LONG_PTR>(BS_OWNERDRAW));
    // Setting the fields changes nothing on screen; the font is made from them when RebuildFont is
    // called.
    button.m_nFontHeight = 12;
    button.m_nFontWeight = 700;
    button.SetFaceName(u"Arial");
    EXPECT_EQ(button.RebuildFont(), 1);
    // Asking the window and not the object shows that the new font was handed to the control.
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    // A face name too long for the description: answered 1, and no font is made.
    button.SetFaceName(std::u16string(32, u'f'));
    // The result of 1 therefore says nothing about a font having been made, only that there was a
    // window.
    EXPECT_EQ(button.RebuildFont(), 1);
    // GetObjectType answers 0 for a handle that no longer names an object.
    EXPECT_EQ(GetObjectType(font), 0u);  // the previous font went
    button.UnsubclassWindow();
    DestroyWindow(control);
}

// The message line traces what it draws and how it chose to place it.
TEST_F(ControlTest, MessageLineTracesItsPlacement) {
    namespace reg = platform::registry;
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    // The log switch is a registry value, and ResetDbgLog has to follow each change so that the
    // next DbgLog call goes by it.
    ASSERT_EQ(key.WriteDword(u"log", 1), reg::ERROR_SUCCESS);
    const std::filesystem::path file = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "K_R72QP.log";
    // The folder has to exist before the first trace is written.
    std::filesystem::create_directories(file.parent_path());
    ResetDbgLog();
    ASSERT_TRUE(DbgLog().IsOn());

    CStaticEx2 line;
    ASSERT_TRUE(line.SubclassDlgItem(17591, parent_));
    line.SetText(u"Ink low");
    // Read straight after SetText with no message loop between: the drawing and its trace are
    // finished when the call returns.
    const std::string single = testing::ReadFile(file);
    line.SetText(u"Ink low\nReplace the cartridge soon");
    // The log only grows, so the part belonging to this step is what lies beyond the length
    // already read.
    const std::string wrapped = testing::ReadFile(file).substr(single.size());
    printer::rightToLeftLayout = true;
    line.SetText(u"\u05d3\u05d9\u05d5");
    const std::string rtl = testing::ReadFile(file).substr(single.size() + wrapped.size());
    std::filesystem::remove(file);
    // Logging is switched off and reset before the expectations, so a failing check cannot leave
    // it on for later tests.
    ASSERT_EQ(key.WriteDword(u"log", 0), reg::ERROR_SUCCESS);
    ResetDbgLog();

    for (const char* expected : {": CStaticEx2::SetText(\"Ink low\")\r\n", ": CStaticEx2::DrawItem()\r\n",
                                 ": DrawText on CStaticEx2\r\n", ", rect = 200.\r\n", ": It's DT_SINGLELINE.\r\n"})
        EXPECT_NE(single.find(expected), std::string::npos) << expected << " in " << single;
    EXPECT_NE(single.find("cbTextSize = ("), std::string::npos);
    // The two placements exclude each other: a centred single line must not mention word breaking.
    EXPECT_EQ(single.find("DT_WORDBREAK"), std::string::npos);
    EXPECT_NE(wrapped.find(": It's DT_WORDBREAK.\r\n"), std::string::npos) << wrapped;
    EXPECT_EQ(wrapped.find("RTLReading"), std::string::npos);
    EXPECT_NE(rtl.find(": It's RTLReading on CStaticEx2\r\n"), std::string::npos) << rtl;
}

}  // namespace
}  // namespace inkpopup::display
