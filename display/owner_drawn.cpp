/*
 * Paints dialog buttons and labels on white, with their own fonts, colours and frames. The
 * PreSubclassWindow methods switch a control to owner drawing, after which DrawItem paints it; a
 * CStaticEx is still painted by the system, with the font, colour and brush its CtlColor supplies.
 * Each object keeps a font description beside the font made from it, so successive changes of
 * weight, height or face add up. The setters of the static classes do nothing until a window is
 * attached, so attaching comes first.
 */
#include "display/owner_drawn.h"

#include <cstdlib>

#include "entry/dbglog.h"
#include "platform/ui/accessibility.h"
#include "printer/sf.h"

namespace inkpopup::display {

using namespace win;

namespace {

// A stock object belongs to the system and needs no DeleteObject, which is why no destructor here
// releases it.
HBRUSH WhiteBrush() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

LOGFONTW DefaultGuiFontDescription() {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    return lf;
}

// Copies a face name into a font description; false (and nothing copied) when it does
// not fit the 31 characters the description holds.
bool CopyFaceName(LOGFONTW& lf, const std::u16string& name) {
    constexpr size_t kMaxFace = 31;
    if (name.size() > kMaxFace) return false;
    std::char_traits<char16_t>::copy(lf.lfFaceName, name.c_str(), name.size());
    lf.lfFaceName[name.size()] = 0;
    return true;
}

// FrameRect draws a border one pixel wide inside the rectangle, whose right and bottom edges are
// exclusive: with r the right border lies in column r - 1.
void FrameIn(HDC dc, int l, int t, int r, int b, COLORREF colour) {
    RECT rc{l, t, r, b};
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &rc, brush);
    DeleteObject(brush);
}

}  // namespace

HBRUSH CButton2::CtlColor(HDC, UINT) { return WhiteBrush(); }
HBRUSH CStatic2::CtlColor(HDC, UINT) { return WhiteBrush(); }

// ---------------------------------------------------------------------------------------

CButtonEx::CButtonEx() : m_logFont(DefaultGuiFontDescription()) { m_hFont = CreateFontIndirectW(&m_logFont); }

CButtonEx::~CButtonEx() {
    // The window is released first, before the brush and font used to draw it are deleted.
    UnsubclassWindow();
    if (m_hFaceBrush) DeleteObject(m_hFaceBrush);
    if (m_hFont) DeleteObject(m_hFont);
}

void CButtonEx::PreSubclassWindow() {
    LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // The low four bits hold the button type as a number, not as flags, so they are cleared first.
    // Merely adding BS_OWNERDRAW (0xB) to a group box (0x7) would give 0xF, a different type.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(0xF)) | BS_OWNERDRAW);
}

HBRUSH CButtonEx::CtlColor(HDC, UINT) { return WhiteBrush(); }

// Only stores the caption, with null taken as empty; DrawItem shows it at the next paint.
void CButtonEx::SetCaption(const char16_t* text) { m_csCaption = text ? text : u""; }

// Takes effect at the next RebuildFont, not here.
void CButtonEx::SetFaceName(const std::u16string& name) { m_csFaceName = name; }

// The object owns this brush, so the old one is deleted before it is replaced. Nothing is
// repainted here.
void CButtonEx::SetFaceColor(COLORREF color) {
    if (m_hFaceBrush) DeleteObject(m_hFaceBrush);
    m_hFaceBrush = CreateSolidBrush(color);
}

// Applies the stored face name, height and weight together. Without a window it returns 0, but the
// old font is already gone by then, and DrawItem uses whatever font the device context has. An
// empty face name keeps the face already in the description.
int CButtonEx::RebuildFont() {
    if (m_hFont) {
        DeleteObject(m_hFont);
        m_hFont = nullptr;
    }
    if (!m_hWnd) return 0;
    bool fontWanted = true;
    if (!m_csFaceName.empty() && !CopyFaceName(m_logFont, m_csFaceName)) {
        // Too long for the description: it keeps the first 31 characters, and no font is made.
        std::u16string cut = m_csFaceName.substr(0, 31);
        CopyFaceName(m_logFont, cut);
        fontWanted = false;
    }
    if (fontWanted) {
        // A negative height asks for that character height rather than a cell height that includes
        // internal leading: 12 becomes -12.
        m_logFont.lfHeight = -m_nFontHeight;
        m_logFont.lfWeight = m_nFontWeight;
        m_hFont = CreateFontIndirectW(&m_logFont);
        // FALSE asks for no repaint, as Redraw follows anyway.
        if (m_hFont) SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
    }
    Redraw();
    return 1;
}

void CButtonEx::DrawItem(const DRAWITEMSTRUCT* item) {
    if (!item || !item->hDC) return;
    HDC dc = item->hDC;
    const RECT& rc = item->rcItem;
    const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF darkShadow = GetSysColor(COLOR_3DDKSHADOW);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    const bool focused = (item->itemState & ODS_FOCUS) != 0;

    SetBkMode(dc, TRANSPARENT);
    if (m_hFaceBrush) {
        RECT face{l + 1, t + 1, r - 1, b - 1};
        FillRect(dc, &face, m_hFaceBrush);
    }
    // The order makes the raised look. The highlight frame covers the top and left of the shadow
    // frame, so shadow stays only in column r - 2 and row b - 2; the pen then darkens column r - 1
    // and row b - 1.
    FrameIn(dc, l, t, r - 1, b - 1, shadow);
    FrameIn(dc, l, t, r, b, highlight);
    HPEN pen = CreatePen(PS_SOLID, 1, darkShadow);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, r - 1, t, nullptr);
    // LineTo leaves out its end point, so the line stops at row b - 1.
    LineTo(dc, r - 1, b);
    MoveToEx(dc, l, b - 1, nullptr);
    LineTo(dc, r, b - 1);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    // Pressed takes precedence over focused, so a button that is both gets the sunken frame.
    if (pressed) {
        FrameIn(dc, l, t, r, b, darkShadow);
        FrameIn(dc, l + 1, t + 1, r - 1, b - 1, shadow);
    } else if (focused) {
        // Later frames overwrite earlier ones. On the right, columns r - 1 and r - 2 end up dark
        // and r - 3 shadow; on the left, column l is dark and l + 1 highlight.
        FrameIn(dc, l, t, r - 2, b - 2, shadow);
        FrameIn(dc, l + 1, t + 1, r, b, highlight);
        FrameIn(dc, l, t, r, b, darkShadow);
        FrameIn(dc, l, t, r - 1, b - 1, darkShadow);
    }
    if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS)) {
        HGDIOBJ oldFont = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
        if (!m_csCaption.empty()) {
            COLORREF oldColour = SetTextColor(dc, m_crTextColor);
            RECT text{l + m_nMargin, t, r - m_nMargin, b};
            if (pressed) {
                // Both sides move by two pixels, so the caption shifts with the press while its
                // room stays the same.
                text.left += 2;
                text.right += 2;
                text.top += 2;
                text.bottom += 2;
            }
            DrawTextW(dc, m_csCaption.c_str(), static_cast<int>(m_csCaption.size()), &text,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            SetTextColor(dc, oldColour);
        }
        if (oldFont) SelectObject(dc, oldFont);
        if (pressed || focused) {
            RECT focus{l + 4, t + 4, r - 4, b - 4};
            // DrawFocusRect inverts pixels, and a second call on the same rectangle would remove
            // the dots, so it runs once, after the caption.
            DrawFocusRect(dc, &focus);
        }
    }
}

// ---------------------------------------------------------------------------------------

CStaticEx::CStaticEx()
    : m_crTextColor(GetSysColor(COLOR_WINDOWTEXT)),
      m_hSpareBrush(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))),
      m_hBackBrush(WhiteBrush()),
      m_logFont(DefaultGuiFontDescription()) {
    m_hFont = CreateFontIndirectW(&m_logFont);
}

CStaticEx::~CStaticEx() {
    UnsubclassWindow();
    // m_hBackBrush is left out because the constructor fills it with the stock white brush.
    if (m_hFont) DeleteObject(m_hFont);
    if (m_hSpareBrush) DeleteObject(m_hSpareBrush);
}

// Changes the window text without asking for a redraw, unlike SetTextNow.
void CStaticEx::SetText(const std::u16string& text) {
    if (m_hWnd) SetWindowTextW(m_hWnd, text.c_str());
}

void CStaticEx::SetTextNow(const std::u16string& text) {
    if (!m_hWnd) return;
    SetWindowTextW(m_hWnd, text.c_str());
    Redraw();
}

void CStaticEx::SetLabelColor(COLORREF color) {
    if (!m_hWnd) return;
    m_crTextColor = color;
    Redraw();
}

// The new font reaches the screen when CtlColor selects it at the next paint, so the setters call
// Redraw after this.
void CStaticEx::RecreateFont() {
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = CreateFontIndirectW(&m_logFont);
}

void CStaticEx::SetBold() {
    if (!m_hWnd) return;
    m_logFont.lfWeight = FW_BOLD;
    RecreateFont();
    Redraw();
}

void CStaticEx::SetUnderline() {
    if (!m_hWnd) return;
    m_logFont.lfUnderline = 1;
    RecreateFont();
    Redraw();
}

void CStaticEx::SetFontHeight(int height) {
    if (!m_hWnd) return;
    m_logFont.lfHeight = -height;
    RecreateFont();
    Redraw();
}

void CStaticEx::SetFaceName(const std::u16string& name) {
    // A name over 31 characters changes nothing at all here, whereas CButtonEx stores it cut to
    // 31.
    if (!m_hWnd || !CopyFaceName(m_logFont, name)) return;
    RecreateFont();
    Redraw();
}

void CStaticEx::SetWhiteBackground() {
    if (!m_hWnd) return;
    if (m_hSpareBrush) DeleteObject(m_hSpareBrush);
    m_hSpareBrush = CreateSolidBrush(RGB(255, 255, 255));
}

// Called just before the control paints, so what is selected into dc here applies to the control's
// own text output. The transparent mode keeps the text from painting a background box over the
// returned brush.
HBRUSH CStaticEx::CtlColor(HDC dc, UINT msg) {
    if (msg == WM_CTLCOLORSTATIC) {
        if (m_hFont) SelectObject(dc, m_hFont);
        SetTextColor(dc, m_crTextColor);
        SetBkMode(dc, TRANSPARENT);
    }
    return m_hBackBrush;
}

LRESULT CStaticEx::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) {
        HWND parent = GetParent(m_hWnd);
        // The parent handles the click before the control does. A message number of 0 turns the
        // notification off, and both parameters are 0, so only the number can tell the parent
        // which label was clicked.
        if (parent && m_nClickMessage != 0) SendMessageW(parent, m_nClickMessage, 0, 0);
    }
    return CControlWnd::WindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------

void CStaticEx2::PreSubclassWindow() {
    LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // As with the button, the static type is a number and has to be cleared before SS_OWNERDRAW
    // goes in.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_OWNERDRAW);
}

void CStaticEx2::SetText(const std::u16string& text) {
    // Without a window the text is not stored either, so text set before attaching is lost.
    if (!m_hWnd) return;
    m_csText = text;
    DbgLog().Write(u"CStaticEx2::SetText(\"%s\")\n", m_csText);
    // The text is drawn, not the window's: screen readers are told it.
    AccessibleAnnotation spoken;
    spoken.name = m_csText;
    SetAccessibleAnnotation(m_hWnd, spoken);
    Redraw();
}

void CStaticEx2::DrawItem(const DRAWITEMSTRUCT* item) {
    DbgLog().Write(u"CStaticEx2::DrawItem()\n");
    if (!item || !item->hDC || m_csText.empty()) return;
    HDC dc = item->hDC;
    HGDIOBJ oldFont = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
    COLORREF oldColour = SetTextColor(dc, m_crTextColor);
    SetBkMode(dc, TRANSPARENT);
    RECT rc = item->rcItem;
    DbgLog().Write(u"DrawText on CStaticEx2\n");
    // DT_VCENTER works only together with DT_SINGLELINE, so wrapped text starts at the top of the
    // rectangle.
    UINT format = DT_VCENTER;
    if (printer::rightToLeftLayout) format = DT_RTLREADING | DT_VCENTER | DT_RIGHT;
    SIZE size{};
    // Measured after the font is selected, since the width depends on it.
    GetTextExtentPoint32W(dc, m_csText.c_str(), static_cast<int>(m_csText.size()), &size);
    const long width = std::labs(static_cast<long>(rc.right - rc.left));
    DbgLog().Write(u"cbTextSize = (%ld, %ld), rect = %ld.\n", size.cx, size.cy, width);
    // One line needs a strictly smaller width: in a rectangle 200 wide, text of 199 stays on one
    // line and text of 200 wraps. A line feed forces wrapping at any width, because DT_SINGLELINE
    // would ignore the break.
    if (size.cx < width && m_csText.find(u'\n') == std::u16string::npos) {
        format |= DT_SINGLELINE;
        DbgLog().Write(u"It's DT_SINGLELINE.\n");
    } else {
        format |= DT_WORDBREAK;
        DbgLog().Write(u"It's DT_WORDBREAK.\n");
    }
    if (printer::rightToLeftLayout) {
        rc.right -= 7;
        DbgLog().Write(u"It's RTLReading on CStaticEx2\n");
    }
    DrawTextW(dc, m_csText.c_str(), static_cast<int>(m_csText.size()), &rc, format);
    SetTextColor(dc, oldColour);
    if (oldFont) SelectObject(dc, oldFont);
}

}  // namespace inkpopup::display
