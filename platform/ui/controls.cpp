// The standard Button and Static controls in the classic look, with the system colours
// and the colours the parent answers to WM_CTLCOLORBTN / WM_CTLCOLORSTATIC.
#include <algorithm>

#include "platform/ui/internal.h"

namespace inkpopup::win::detail {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Draws and runs the Button and Static window classes: ButtonProc and StaticProc receive each
// message, keep the control's state in its window record, and hand WM_PAINT to a painter chosen by
// the type bits of the style. Small helpers read or change that record under the shared lock and
// release it before returning, so messages to the parent go out without it. For a button, mouse,
// keyboard and focus messages change the bits in buttonState, Redraw shows the change, and Click
// updates the check mark and then tells the parent. Painting asks the parent for colours first and
// falls back to the system ones.
constexpr UINT kTracking = 0x100;  // the left button went down on the control

// The bits are a snapshot taken under the lock. A handle without a window record reads as 0: not
// checked, pushed or focused.
UINT StateBits(HWND h) {
    Lock lock(S().lock);
    auto w = Find(h);
    return w ? w->buttonState : 0;
}

// Clears before it sets, so a whole field can be replaced in one step. A focused, checked button
// holds 8 | 1 = 9; setting 2 with clear mask 3 gives (9 & ~3) | 2 = 10, which is focused and
// indeterminate.
void SetStateBits(HWND h, UINT set, UINT clear) {
    Lock lock(S().lock);
    if (auto w = Find(h)) w->buttonState = (w->buttonState & ~clear) | set;
}

HFONT FontOf(HWND h) {
    Lock lock(S().lock);
    auto w = Find(h);
    return w ? w->font : nullptr;
}

HANDLE ImageOf(HWND h) {
    Lock lock(S().lock);
    auto w = Find(h);
    return w ? w->image : nullptr;
}

// Swaps the handle and returns the previous one, or null when there was none or the window is
// unknown. Nothing is destroyed and ownsImage is left alone, so callers settle ownership
// themselves.
HANDLE SetImage(HWND h, HANDLE image) {
    Lock lock(S().lock);
    auto w = Find(h);
    if (!w) return nullptr;
    HANDLE old = w->image;
    w->image = image;
    return old;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// The keyboard cues of the control's window (UISF_ bits).
WORD Cues(HWND h) { return static_cast<WORD>(SendMessageW(h, WM_QUERYUISTATE, 0, 0)); }
bool FocusHidden(HWND h) { return (Cues(h) & UISF_HIDEFOCUS) != 0; }
// With accelerators hidden the '&' is still taken out of the text, but the letter after it is not
// underlined. The result is combined with other DT_ flags, hence 0 for no change.
UINT PrefixFormat(HWND h) { return (Cues(h) & UISF_HIDEACCEL) ? DT_HIDEPREFIX : 0; }

// A new UI state repaints the control when it shows any cue.
LRESULT UpdateCues(HWND h, WPARAM wp, LPARAM lp) {
    // DefWindowProc changes the stored cue state, so it has to be read before and after that call;
    // an update that changes nothing causes no repaint.
    const WORD before = Cues(h);
    DefWindowProcW(h, WM_UPDATEUISTATE, wp, lp);
    if (Cues(h) != before) InvalidateRect(h, nullptr, FALSE);
    return 0;
}
DWORD ExStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)); }

// Packs the control's id in the low word and the notification code in the high word of WM_COMMAND.
// It is sent, not posted, so the parent's handler has finished when this returns.
void Notify(HWND h, WORD code) {
    HWND parent = GetParent(h);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(h)), code), reinterpret_cast<LPARAM>(h));
}

// Asks the parent for the colours (DefWindowProc answers the system ones).
HBRUSH QueryColours(HWND h, HDC dc, UINT msg) {
    HWND parent = GetParent(h);
    LRESULT r = 0;
    if (parent) r = SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    // A zero answer, or having no parent, leads to the default colours. The message also lets the
    // handler set text colours on dc, so callers ask before they draw text. The painters do not
    // delete the returned brush.
    if (!r) r = DefWindowProcW(h, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    return reinterpret_cast<HBRUSH>(r);
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// Takes the rectangle by value, since the disabled look needs a shifted copy. The caller selects
// the font beforehand; the background mode and text colour are put back here, so the device
// context can be used further.
void DrawLabel(HDC dc, HWND h, RECT r, UINT format, bool disabled) {
    std::u16string text = GetWindowTextString(h);
    if (text.empty()) return;
    if (ExStyleOf(h) & WS_EX_RTLREADING) format |= DT_RTLREADING;
    format |= PrefixFormat(h);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    if (disabled) {
        // The classic engraved look: a highlight copy one pixel down-right under the shadow.
        COLORREF old = SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
        RECT r1{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        DrawTextW(dc, text.c_str(), -1, &r1, format);
        SetTextColor(dc, GetSysColor(COLOR_3DSHADOW));
        DrawTextW(dc, text.c_str(), -1, &r, format);
        SetTextColor(dc, old);
    } else {
        DrawTextW(dc, text.c_str(), -1, &r, format);
    }
    SetBkMode(dc, oldMode);
}

// ---------------------------------------------------------------------------------------
// Button

DWORD ButtonType(HWND h) { return StyleOf(h) & BS_TYPEMASK; }

// Covers the types that hold a check mark. PaintButton uses it to choose the box or circle look,
// and BM_SETCHECK ignores buttons outside this set.
bool IsCheckType(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
           type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

UINT TextFormat(DWORD style, bool pushLike) {
    UINT f = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves as the mask as well as one of the
    // values. With neither bit set, a push button centres its text and a check box or radio button
    // aligns it left.
    switch (style & BS_CENTER) {
        case BS_LEFT: f |= DT_LEFT; break;
        case BS_RIGHT: f |= DT_RIGHT; break;
        case BS_CENTER: f |= DT_CENTER; break;
        default: f |= pushLike ? DT_CENTER : DT_LEFT; break;
    }
    // DT_VCENTER works with DT_SINGLELINE, so multi-line text starts at the top of its rectangle
    // instead.
    if (!(style & BS_MULTILINE)) f |= DT_VCENTER;
    return f;
}

// Translates the button's own bits and the cue state into the ODS_ flags an owner-drawn button's
// parent expects. The parent draws into dc during the WM_DRAWITEM call, so the structure can live
// on the stack.
void SendDrawItem(HWND h, HDC dc, UINT action) {
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemAction = action;
    UINT st = StateBits(h);
    if (st & BST_PUSHED) dis.itemState |= ODS_SELECTED;
    if (st & BST_FOCUS) dis.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(h)) dis.itemState |= ODS_DISABLED;
    const WORD cues = Cues(h);
    if (cues & UISF_HIDEFOCUS) dis.itemState |= ODS_NOFOCUSRECT;
    if (cues & UISF_HIDEACCEL) dis.itemState |= ODS_NOACCEL;
    dis.hwndItem = h;
    dis.hDC = dc;
    GetClientRect(h, &dis.rcItem);
    HWND parent = GetParent(h);
    if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void PaintPushButton(HWND h, HDC dc, const RECT& rc) {
    DWORD style = StyleOf(h);
    UINT st = StateBits(h);
    bool pushed = (st & BST_PUSHED) != 0;
    bool isDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    bool disabled = !IsWindowEnabled(h);
    HBRUSH brush = QueryColours(h, dc, WM_CTLCOLORBTN);
    // The parent's brush covers the whole rectangle first; the face painted over it further down
    // is one pixel smaller on each side when the button is default or pushed.
    FillRect(dc, &rc, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    RECT r = rc;
    // The dark frame takes one pixel on each side and everything after it is laid out inside. A 75
    // by 23 button is left with 73 by 21 for its face, edge and text.
    if (isDefault || pushed) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        r.left++;
        r.top++;
        r.right--;
        r.bottom--;
    }
    FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
    if (pushed)
        FrameRect(dc, &r, GetSysColorBrush(COLOR_3DSHADOW));
    else
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    // With no font set, the device context keeps its current one, and the null oldFont tells the
    // end of the method that there is nothing to restore.
    HGDIOBJ oldFont = FontOf(h) ? SelectObject(dc, FontOf(h)) : nullptr;
    RECT tr{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    // Moves the caption one pixel down and right without changing its size, so the button appears
    // to sink.
    if (pushed) {
        tr.left++;
        tr.top++;
        tr.right++;
        tr.bottom++;
    }
    DrawLabel(dc, h, tr, TextFormat(style, true), disabled);
    if (oldFont) SelectObject(dc, oldFont);
    // The focus rectangle needs all three: the focus bit, an enabled button and focus cues that
    // are not hidden. It is measured from r, so it does not move with the shifted caption.
    if ((st & BST_FOCUS) && !disabled && !FocusHidden(h)) {
        RECT fr{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
        DrawFocusRect(dc, &fr);
    }
}

void PaintCheckBox(HWND h, HDC dc, const RECT& rc) {
    DWORD style = StyleOf(h);
    DWORD type = style & BS_TYPEMASK;
    UINT st = StateBits(h);
    bool disabled = !IsWindowEnabled(h);
    HBRUSH brush = QueryColours(h, dc, WM_CTLCOLORSTATIC);
    if (brush) FillRect(dc, &rc, brush);
    const int box = 13;
    bool leftText = (style & BS_LEFTTEXT) != 0;
    // Centres the 13-pixel box vertically: in a control 20 high it starts (20 - 13) / 2 = 3 pixels
    // down. BS_LEFTTEXT moves the box to the right edge and the text to its left.
    int top = rc.top + ((rc.bottom - rc.top) - box) / 2;
    int left = leftText ? rc.right - box : rc.left;
    RECT b{left, top, left + box, top + box};
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    // The inside turns to the face colour while the button is held down, which is the visible
    // feedback for a press, and also when it is disabled.
    COLORREF inside = GetSysColor((disabled || (st & BST_PUSHED)) ? COLOR_3DFACE : COLOR_WINDOW);
    if (radio) {
        HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
        HBRUSH fill = CreateSolidBrush(inside);
        HGDIOBJ op = SelectObject(dc, shadow);
        HGDIOBJ ob = SelectObject(dc, fill);
        Ellipse(dc, b.left, b.top, b.right - 1, b.bottom - 1);
        if (st & BST_CHECKED) {
            HBRUSH dot = CreateSolidBrush(GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
            HPEN none = static_cast<HPEN>(GetStockObject(NULL_PEN));
            // The dot is drawn without an outline, so its size comes from the brush alone.
            SelectObject(dc, none);
            SelectObject(dc, dot);
            Ellipse(dc, b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
            // The dot brush must be out of the device context before it is deleted, so the fill
            // brush goes back in first; the original pen and brush return below.
            SelectObject(dc, fill);
            DeleteObject(dot);
        }
        SelectObject(dc, op);
        SelectObject(dc, ob);
        DeleteObject(shadow);
        DeleteObject(fill);
    } else {
        HBRUSH fill = CreateSolidBrush(inside);
        FillRect(dc, &b, fill);
        DeleteObject(fill);
        RECT e = b;
        DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
        // The low two bits hold the check state: 0 unchecked, 1 checked, 2 indeterminate. Both
        // non-zero states draw the tick, the indeterminate one in grey.
        UINT check = st & 3;
        if (check) {
            COLORREF markColour = GetSysColor((disabled || check == BST_INDETERMINATE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
            HPEN pen = CreatePen(PS_SOLID, 1, markColour);
            HGDIOBJ op = SelectObject(dc, pen);
            // The classic tick: seven columns, three pixels high each.
            int x = b.left + 3, y = b.top + 5;
            for (int i = 0; i < 7; ++i) {
                // The offsets for i = 0 to 6 are 0, 1, 2, 1, 0, -1, -2: the tick goes down for
                // three columns and then climbs for four. LineTo leaves out its end point, so y +
                // dy + 3 gives exactly three pixels.
                int dy = i < 3 ? i : 4 - i;
                Line(dc, x + i, y + dy, x + i, y + dy + 3);
            }
            SelectObject(dc, op);
            DeleteObject(pen);
        }
    }
    HGDIOBJ oldFont = FontOf(h) ? SelectObject(dc, FontOf(h)) : nullptr;
    RECT tr = rc;
    if (leftText)
        tr.right = b.left - 4;
    else
        tr.left = b.right + 4;
    UINT format = TextFormat(style, false);
    DrawLabel(dc, h, tr, format, disabled);
    if ((st & BST_FOCUS) && !disabled && !FocusHidden(h)) {
        std::u16string text = GetWindowTextString(h);
        RECT calc = tr;
        // Measures the caption with the same format it was drawn with, so that the focus rectangle
        // fits the text and not the whole control.
        DrawTextW(dc, text.c_str(), -1, &calc, format | PrefixFormat(h) | DT_CALCRECT);
        int hgt = calc.bottom - calc.top;
        // DT_CALCRECT reports the size from the top of the rectangle, so the vertical centring is
        // worked out again here. With tr 20 high and text 13 high, the text starts at 3 and the
        // frame runs from 2 to 17.
        RECT fr{calc.left - 1, tr.top + ((tr.bottom - tr.top) - hgt) / 2 - 1, calc.right + 1,
                tr.top + ((tr.bottom - tr.top) - hgt) / 2 + hgt + 1};
        // Text that is not vertically centred stays where it was measured, so the measured
        // rectangle plus one pixel on each side is enough.
        if (!(format & DT_VCENTER)) fr = RECT{calc.left - 1, calc.top - 1, calc.right + 1, calc.bottom + 1};
        DrawFocusRect(dc, &fr);
    }
    if (oldFont) SelectObject(dc, oldFont);
}

void PaintGroupBox(HWND h, HDC dc, const RECT& rc) {
    HBRUSH brush = QueryColours(h, dc, WM_CTLCOLORSTATIC);
    HGDIOBJ oldFont = FontOf(h) ? SelectObject(dc, FontOf(h)) : nullptr;
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    // The frame's top line runs through the middle of the caption: with a text height of 16 it
    // lies 8 pixels below the top of the control.
    RECT frame{rc.left, rc.top + tm.tmHeight / 2, rc.right, rc.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    std::u16string text = GetWindowTextString(h);
    if (!text.empty()) {
        RECT tr{rc.left + 8, rc.top, rc.right - 8, rc.top + tm.tmHeight};
        RECT calc = tr;
        DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_LEFT | DT_CALCRECT);
        // Clears the frame line behind the caption, with two pixels to spare on each side. Text 40
        // wide is measured from 8 to 48, so the gap runs from 6 to 50. The rest of the interior is
        // not filled.
        RECT gap{calc.left - 2, calc.top, calc.right + 2, calc.bottom};
        if (brush) FillRect(dc, &gap, brush);
        DrawLabel(dc, h, tr, DT_SINGLELINE | DT_LEFT, !IsWindowEnabled(h));
    }
    if (oldFont) SelectObject(dc, oldFont);
}

void PaintButton(HWND h, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    DWORD type = ButtonType(h);
    // Order matters: owner-drawn buttons leave all drawing to the parent, and a check box or radio
    // button with BS_PUSHLIKE falls through to the push button look.
    if (type == BS_OWNERDRAW)
        SendDrawItem(h, dc, ODA_DRAWENTIRE);
    else if (IsCheckType(type) && !(StyleOf(h) & BS_PUSHLIKE))
        PaintCheckBox(h, dc, rc);
    else if (type == BS_GROUPBOX)
        PaintGroupBox(h, dc, rc);
    else
        PaintPushButton(h, dc, rc);
}

// Redraws a button now (state changes show at once, as on Windows); owner-drawn buttons
// get the matching item action.
void Redraw(HWND h, UINT ownerAction) {
    // An owner-drawn button is drawn directly here, so that the parent receives the action that
    // caused it (selection or focus); WM_PAINT would report ODA_DRAWENTIRE. The others are just
    // invalidated and drawn by their next WM_PAINT.
    if (!IsWindowVisible(h)) return;
    if (ButtonType(h) == BS_OWNERDRAW) {
        HDC dc = GetDC(h);
        if (dc) {
            SendDrawItem(h, dc, ownerAction);
            ReleaseDC(h, dc);
        }
        return;
    }
    InvalidateRect(h, nullptr, FALSE);
}

// Changes the check state of the automatic types before sending BN_CLICKED, so the parent's
// handler already reads the new state. The non-automatic types send just the notification and
// leave the check to the parent. The notification comes last because the handler may do anything,
// including closing the window.
void Click(HWND h) {
    DWORD type = ButtonType(h);
    if (type == BS_AUTOCHECKBOX) {
        UINT check = StateBits(h) & 3;
        // Anything but checked becomes checked, so an indeterminate state also goes to checked.
        SendMessageW(h, BM_SETCHECK, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (type == BS_AUTO3STATE) {
        UINT check = StateBits(h) & 3;
        // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        SendMessageW(h, BM_SETCHECK, (check + 1) % 3, 0);
    } else if (type == BS_AUTORADIOBUTTON) {
        SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
        HWND parent = GetParent(h);
        // Walks the dialog group from h until it comes round to h again, or until there is no next
        // item. Buttons of other types in the group are stepped over without being changed.
        for (HWND s = GetNextDlgGroupItem(parent, h, FALSE); s && s != h; s = GetNextDlgGroupItem(parent, s, FALSE))
            if ((StyleOf(s) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) SendMessageW(s, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    Notify(h, BN_CLICKED);
}

bool Inside(HWND h, LPARAM lp) {
    RECT rc;
    GetClientRect(h, &rc);
    // The coordinates must be read as signed: while the mouse is captured it can be left of or
    // above the control. The right and bottom edges are outside, so in a control 75 wide x = 74 is
    // inside while 75 and -1 are not.
    int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

}  // namespace

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_GETDLGCODE: {
            // The dialog code relies on these answers to find the default button and handle
            // navigation keys. A group box answers as a static control, and the check box types
            // get the plain DLGC_BUTTON.
            switch (ButtonType(h)) {
                case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_PUSHBUTTON:
                case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
                case BS_GROUPBOX: return DLGC_STATIC;
                default: return DLGC_BUTTON;
            }
        }
        case WM_NCHITTEST:
            // A group box lies around other controls, so it lets the mouse through to what is
            // beneath it.
            if (ButtonType(h) == BS_GROUPBOX) return HTTRANSPARENT;
            return DefWindowProcW(h, msg, wp, lp);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // A double click counts as a second press, so quick clicking loses none. Focus moves
            // first, so WM_SETFOCUS has been handled when the pressed state is set; the capture
            // then brings the release here even if the mouse has left the button.
            SetFocus(h);
            SetStateBits(h, BST_PUSHED | kTracking, 0);
            SetCapture(h);
            Redraw(h, ODA_SELECT);
            return 0;
        case WM_MOUSEMOVE: {
            UINT st = StateBits(h);
            if (!(st & kTracking)) return 0;
            bool in = Inside(h, lp);
            // BST_PUSHED follows the pointer while kTracking stays set, so dragging off raises the
            // button and dragging back lowers it. Redrawing happens when the pointer crosses the
            // edge, not on each move.
            if (in != ((st & BST_PUSHED) != 0)) {
                SetStateBits(h, in ? BST_PUSHED : 0, in ? 0 : BST_PUSHED);
                Redraw(h, ODA_SELECT);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            UINT st = StateBits(h);
            if (!(st & kTracking)) return 0;
            bool in = Inside(h, lp);
            // The bits are cleared before the capture is released, so the WM_CAPTURECHANGED that
            // follows finds no tracking and does nothing. Whether the pointer was inside is worked
            // out beforehand, and a release outside cancels the click.
            SetStateBits(h, 0, BST_PUSHED | kTracking);
            ReleaseCapture();
            Redraw(h, ODA_SELECT);
            if (in) Click(h);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window has taken the mouse, so the press is dropped without a click. Without
            // this the button could stay pushed, as its WM_LBUTTONUP would go elsewhere.
            if (reinterpret_cast<HWND>(lp) != h && (StateBits(h) & kTracking)) {
                SetStateBits(h, 0, BST_PUSHED | kTracking);
                Redraw(h, ODA_SELECT);
            }
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_SPACE) {
                SetStateBits(h, BST_PUSHED, 0);
                Redraw(h, ODA_SELECT);
            }
            return 0;
        case WM_KEYUP:
            // The pushed bit ties the release to an earlier press: when Space went down in another
            // control and focus moved here in between, the release alone does not click.
            if (wp == VK_SPACE && (StateBits(h) & BST_PUSHED)) {
                SetStateBits(h, 0, BST_PUSHED);
                Redraw(h, ODA_SELECT);
                Click(h);
            }
            return 0;
        case WM_SETFOCUS:
            SetStateBits(h, BST_FOCUS, 0);
            Redraw(h, ODA_FOCUS);
            if (StyleOf(h) & BS_NOTIFY) Notify(h, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            SetStateBits(h, 0, BST_FOCUS);
            // Losing focus during a mouse press cancels it. The bits go first for the same reason
            // as in WM_LBUTTONUP, and the capture is given up if this button still holds it.
            if (StateBits(h) & kTracking) {
                SetStateBits(h, 0, BST_PUSHED | kTracking);
                if (GetCapture() == h) ReleaseCapture();
            }
            Redraw(h, ODA_FOCUS);
            if (StyleOf(h) & BS_NOTIFY) Notify(h, BN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case BM_GETCHECK:
            return StateBits(h) & 3;
        case BM_SETCHECK: {
            UINT v = static_cast<UINT>(wp) & 3;
            // Buttons without a check mark ignore the message, so their low two bits are not
            // changed by it.
            if (!IsCheckType(ButtonType(h))) return 0;
            SetStateBits(h, v, 3);
            InvalidateRect(h, nullptr, FALSE);
            // The check state is part of what DescribeAccessible reports, so the presenter hears
            // of each accepted BM_SETCHECK, including those sent by Click.
            CurrentPresenter().ControlChanged(h);
            return 0;
        }
        case WM_UPDATEUISTATE:
            return UpdateCues(h, wp, lp);
        case BM_GETSTATE:
            // The mask keeps the check, pushed and focus bits and holds back kTracking, which is
            // internal to this control.
            return StateBits(h) & 0xF;
        case BM_SETSTATE:
            SetStateBits(h, wp ? BST_PUSHED : 0, wp ? 0 : BST_PUSHED);
            Redraw(h, ODA_SELECT);
            return 0;
        case BM_SETSTYLE: {
            DWORD style = StyleOf(h);
            // Replaces just the low 16 bits, where the button styles are, and keeps the window
            // styles above them. 0x50010000 with a wp of 1 becomes 0x50010001, a default push
            // button that is still visible and a tab stop.
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFF)));
            if (lp) InvalidateRect(h, nullptr, TRUE);
            CurrentPresenter().ControlChanged(h);  // it may have become, or stopped being, the default button
            return 0;
        }
        case BM_CLICK:
            // Goes straight to Click without showing a press. A disabled button ignores it; the
            // mouse and keyboard cases make no such check here.
            if (IsWindowEnabled(h)) Click(h);
            return 0;
        case BM_SETIMAGE:
            return reinterpret_cast<LRESULT>(SetImage(h, reinterpret_cast<HANDLE>(lp)));
        case BM_GETIMAGE:
            return reinterpret_cast<LRESULT>(ImageOf(h));
        case WM_SETTEXT: {
            // The text must be stored before the repaint is requested, since the painters read it
            // back from the window.
            LRESULT r = DefWindowProcW(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_SETFONT:
            DefWindowProcW(h, msg, wp, lp);
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_ERASEBKGND:
            // Returning non-zero says the background is dealt with, which avoids a flash of
            // background before the button is painted.
            return 1;  // painted with WM_PAINT
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc) PaintButton(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

// ---------------------------------------------------------------------------------------
// Static

namespace {

void PaintStatic(HWND h, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    DWORD style = StyleOf(h);
    DWORD type = style & SS_TYPEMASK;
    bool disabled = !IsWindowEnabled(h);
    // The parent draws everything, so none of the filling, text or sunken edge below applies to
    // this type.
    if (type == SS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = disabled ? ODS_DISABLED : 0;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = rc;
        if (HWND parent = GetParent(h)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    // The rectangle, frame and etched types finish inside the switch. They take system colours and
    // do not ask the parent; only text, bitmaps and icons reach the colour query after it.
    auto fill = [&](int colour) { FillRect(dc, &rc, GetSysColorBrush(colour)); };
    auto frame = [&](int colour) { FrameRect(dc, &rc, GetSysColorBrush(colour)); };
    switch (type) {
        case SS_BLACKRECT: fill(COLOR_WINDOWFRAME); return;
        case SS_GRAYRECT: fill(COLOR_3DSHADOW); return;
        case SS_WHITERECT: fill(COLOR_WINDOW); return;
        case SS_BLACKFRAME: frame(COLOR_WINDOWFRAME); return;
        case SS_GRAYFRAME: frame(COLOR_3DSHADOW); return;
        case SS_WHITEFRAME: frame(COLOR_WINDOW); return;
        case SS_ETCHEDHORZ: {
            RECT r{rc.left, rc.top, rc.right, rc.top + 2};
            DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP);
            return;
        }
        case SS_ETCHEDVERT: {
            RECT r{rc.left, rc.top, rc.left + 2, rc.bottom};
            DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT);
            return;
        }
        case SS_ETCHEDFRAME: {
            RECT r = rc;
            DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
            return;
        }
        default: break;
    }
    HBRUSH brush = QueryColours(h, dc, WM_CTLCOLORSTATIC);
    if (brush) FillRect(dc, &rc, brush);
    if (type == SS_BITMAP) {
        auto bmp = static_cast<HBITMAP>(ImageOf(h));
        if (bmp) {
            BITMAP bm;
            GetObjectW(bmp, sizeof(bm), &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bmp);
            int x = 0, y = 0;
            // The offsets are negative when the bitmap is larger than the control, which shows its
            // middle part. Without SS_CENTERIMAGE it starts at the top left corner.
            if (style & SS_CENTERIMAGE) {
                x = (rc.right - bm.bmWidth) / 2;
                y = (rc.bottom - bm.bmHeight) / 2;
            }
            BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            // The bitmap must leave the memory context before that is deleted; it belongs to the
            // control or its caller and is drawn again on the next paint.
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    } else if (type == SS_ICON) {
        auto icon = static_cast<HICON>(ImageOf(h));
        if (icon) {
            SIZE size = GetIconSize(icon);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                x = (rc.right - size.cx) / 2;
                y = (rc.bottom - size.cy) / 2;
            }
            DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
        }
    } else {
        UINT format = DT_EXPANDTABS;
        switch (type) {
            case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
            case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
            case SS_SIMPLE: format |= DT_LEFT | DT_SINGLELINE; break;
            // Without DT_SINGLELINE line breaks in the text still count, but long lines are not
            // wrapped.
            case SS_LEFTNOWORDWRAP: format |= DT_LEFT; break;
            default: format |= DT_LEFT | DT_WORDBREAK; break;
        }
        if ((ExStyleOf(h) & WS_EX_RIGHT) && type == SS_LEFT) format = (format & ~DT_LEFT) | DT_RIGHT;
        // For text this style means one vertically centred line, so word wrapping has to go:
        // DT_VCENTER has no effect on several lines.
        if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        // With SS_NOPREFIX each '&' is shown as it stands, so the accelerator cue does not apply.
        // OwnName makes the same distinction for the spoken name.
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        else format |= PrefixFormat(h);
        if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
        if (ExStyleOf(h) & WS_EX_RTLREADING) format |= DT_RTLREADING;
        HGDIOBJ oldFont = FontOf(h) ? SelectObject(dc, FontOf(h)) : nullptr;
        std::u16string text = GetWindowTextString(h);
        if (disabled) {
            COLORREF old = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            DrawTextW(dc, text.c_str(), -1, &rc, format);
            SetTextColor(dc, old);
        } else {
            DrawTextW(dc, text.c_str(), -1, &rc, format);
        }
        if (oldFont) SelectObject(dc, oldFont);
    }
    if (style & SS_SUNKEN) {
        RECT r = rc;
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
}

}  // namespace

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            // A template title of the form 0xFFFF, number names the image resource.
            if (cs && cs->lpszName && !IS_INTRESOURCE(reinterpret_cast<uintptr_t>(cs->lpszName)) &&
                cs->lpszName[0] == 0xFFFF) {
                // The word after the 0xFFFF marker is the resource number. This branch returns
                // without DefWindowProc, so the marker is not handed to it as a title.
                WORD id = cs->lpszName[1];
                DWORD type = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
                if (type == SS_ICON) {
                    HICON icon = LoadIconW(cs->hInstance, MAKEINTRESOURCEW(id));
                    SetImage(h, icon);
                    Lock lock(S().lock);
                    if (auto w = Find(h)) {
                        // Marks the loaded image as the control's own so that WM_NCDESTROY frees
                        // it; a failed load leaves nothing to free.
                        w->ownsImage = icon != nullptr;
                        SIZE size = GetIconSize(icon);
                        if (icon && !(static_cast<DWORD>(cs->style) & SS_CENTERIMAGE)) {
                            // Without SS_CENTERIMAGE the control takes the size of its image and
                            // keeps its top left corner: at (10, 20) a 32 by 32 icon makes the
                            // rectangle end at (42, 52).
                            w->rect.right = w->rect.left + size.cx;
                            w->rect.bottom = w->rect.top + size.cy;
                        }
                    }
                }
                if (type == SS_BITMAP) {
                    HBITMAP bmp = LoadBitmapW(cs->hInstance, MAKEINTRESOURCEW(id));
                    SetImage(h, bmp);
                    {
                        Lock lock(S().lock);
                        if (auto w = Find(h)) w->ownsImage = bmp != nullptr;
                    }
                    if (bmp && !(static_cast<DWORD>(cs->style) & SS_CENTERIMAGE)) {
                        BITMAP bm;
                        GetObjectW(bmp, sizeof(bm), &bm);
                        Lock lock(S().lock);
                        if (auto w = Find(h)) {
                            w->rect.right = w->rect.left + bm.bmWidth;
                            w->rect.bottom = w->rect.top + bm.bmHeight;
                        }
                    }
                }
                return TRUE;
            }
            return DefWindowProcW(h, msg, wp, lp);
        }
        case WM_NCDESTROY: {
            // Bitmaps the control loaded itself from the template are its own; images set
            // with STM_SETIMAGE stay the caller's.
            HANDLE own = nullptr;
            {
                Lock lock(S().lock);
                // The handle is copied under the lock and destroyed after its release. This
                // happens before DefWindowProc handles the message, while the style is still
                // needed to tell an icon from a bitmap.
                if (auto w = Find(h); w && w->ownsImage) own = w->image;
            }
            if (own && (StyleOf(h) & SS_TYPEMASK) == SS_ICON)
                DestroyIcon(static_cast<HICON>(own));
            else if (own)
                DeleteObject(own);
            return DefWindowProcW(h, msg, wp, lp);
        }
        case WM_NCHITTEST:
            // Without SS_NOTIFY the mouse passes through to the window beneath, so a plain label
            // does not block clicks. With it the control receives them and reports them to the
            // parent.
            return (StyleOf(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_LBUTTONDOWN:
            // The click is reported on the press, not the release, so DoAccessibleAction can
            // activate a link by posting WM_LBUTTONDOWN.
            if (StyleOf(h) & SS_NOTIFY) Notify(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (StyleOf(h) & SS_NOTIFY) Notify(h, STN_DBLCLK);
            return 0;
        case WM_ENABLE:
            if (StyleOf(h) & SS_NOTIFY) Notify(h, wp ? STN_ENABLE : STN_DISABLE);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_UPDATEUISTATE:
            return UpdateCues(h, wp, lp);
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_SETFONT:
            DefWindowProcW(h, msg, wp, lp);
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case STM_SETIMAGE:
        case STM_SETICON: {
            {
                Lock lock(S().lock);
                // From here on WM_NCDESTROY leaves the image alone. The previous one, even if it
                // was loaded from the template, is returned to the sender and not destroyed here.
                if (auto w = Find(h)) w->ownsImage = false;
            }
            // STM_SETICON carries the handle in wp, while STM_SETIMAGE carries the image type
            // there and the handle in lp.
            HANDLE old = SetImage(h, msg == STM_SETICON ? reinterpret_cast<HANDLE>(wp) : reinterpret_cast<HANDLE>(lp));
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(ImageOf(h));
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc) PaintStatic(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

}  // namespace inkpopup::win::detail
