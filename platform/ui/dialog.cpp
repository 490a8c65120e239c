// The dialog manager: templates (classic and extended), dialog units, the dialog window
// class, modal loops, keyboard navigation and the dialog item helpers.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <optional>

#include "platform/resources/dialog_template.h"
#include "platform/text/text.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/internal.h"

namespace inkpopup::win {
namespace detail {
namespace {

namespace resources = platform::resources;

using Lock = std::lock_guard<std::recursive_mutex>;

using resources::DialogTemplate;
using resources::NameOrOrdinal;

// Turns a predefined class atom into the class name the window system registers; an unknown atom
// gives an empty string.
std::u16string PredefinedClass(WORD atom) {
    switch (atom) {
        case kButtonClassAtom: return u"Button";
        case kEditClassAtom: return u"Edit";
        case kStaticClassAtom: return u"Static";
        case kListBoxClassAtom: return u"ListBox";
        case kScrollBarClassAtom: return u"ScrollBar";
        case kComboBoxClassAtom: return u"ComboBox";
        default: return {};
    }
}

// An ordinal goes through the atom table, anything else is taken as text. The result can be empty,
// which for the dialog itself selects the standard dialog class.
std::u16string ClassName(const NameOrOrdinal& n) {
    if (n.kind == NameOrOrdinal::Kind::Ordinal) return PredefinedClass(n.ordinal);
    return n.text;
}

// Null for a handle that is no live window or has no dialog state yet. The lock is released before
// the pointer is used, so it holds only until WM_NCDESTROY frees the state; callers fetch it again
// after running code that may destroy the dialog.
DialogState* StateOf(HWND dialog) {
    Lock lock(S().lock);
    auto w = Find(dialog);
    return w ? w->dialog.get() : nullptr;
}

// Looks at the control's own style bits and not at its parents, so tab stops can be found while
// the dialog is still hidden during creation.
bool Usable(HWND h) {
    LONG style = GetWindowLongW(h, GWL_STYLE);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Takes a snapshot in sibling order, which is also the tab order. Messages sent while walking the
// copy may change the real child list without upsetting the loop.
std::vector<HWND> ChildrenOf(HWND dialog) {
    std::vector<HWND> v;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) v.push_back(c);
    return v;
}

// Asks each control through WM_GETDLGCODE instead of reading style bits, so a control of any class
// can act as the default button.
HWND FindDefaultButton(HWND dialog) {
    for (HWND c : ChildrenOf(dialog)) {
        LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
        if (code & DLGC_DEFPUSHBUTTON) return c;
    }
    return nullptr;
}

// A disabled control swallows the command. A missing one does not: the command still goes out with
// a null control handle, so Escape can cancel a dialog that has no Cancel button.
void ClickCommand(HWND dialog, int id) {
    HWND ctl = GetDlgItem(dialog, id);
    if (ctl && !IsWindowEnabled(ctl)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
}

// Builds the dialog in a fixed order: font and units, hidden window, dialog state, controls,
// WM_INITDIALOG, then showing. Returns null when parsing or creation fails, or when the dialog is
// destroyed during WM_INITDIALOG.
HWND CreateFromTemplate(HINSTANCE instance, std::span<const uint8_t> bytes, HWND owner, DLGPROC proc, LPARAM param,
                        bool modal) {
    auto parsed = resources::ParseDialogTemplate(bytes);
    if (!parsed) return nullptr;
    DialogTemplate& t = *parsed;

    // The font and the dialog units it gives.
    HFONT font = nullptr;
    // Tells a font created here from a stock font; only the created one is deleted with the
    // dialog.
    bool ownsFont = false;
    if (t.hasFont) {
        LOGFONTW lf;
        if (t.pointSize == 0x7FFF) {
            GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        } else {
            // Points become pixels at 96 per inch, negative so that the height means the character
            // and not the cell. 8 points give 8 * 96 / 72 = 10.67, rounded to 11, so lfHeight is
            // -11.
            lf.lfHeight = -MulDiv(t.pointSize, 96, 72);
            lf.lfWeight = t.weight;
            lf.lfItalic = t.italic ? 1 : 0;
            lf.lfCharSet = t.charset;
            // A longer typeface name is cut to leave room for the terminating zero.
            size_t n = std::min<size_t>(t.typeface.size(), LF_FACESIZE - 1);
            std::memcpy(lf.lfFaceName, t.typeface.data(), n * sizeof(char16_t));
            lf.lfFaceName[n] = 0;
        }
        font = CreateFontIndirectW(&lf);
        ownsFont = font != nullptr;
    }
    // Reached without a template font and also when creating one failed, so a bad typeface does
    // not stop the dialog.
    if (!font) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    SIZE base = font ? GetFontDialogBaseUnits(font) : SIZE{8, 16};
    if (base.cx <= 0 || base.cy <= 0) base = SIZE{8, 16};
    // Dialog units round to the nearest pixel, as Windows' dialog manager maps them.
    auto mapX = [&](int v) { return MulDiv(v, base.cx, 4); };
    // Vertical units are eighths of the base height, horizontal ones quarters of the base width.
    // With a base of 6 by 13, a 14 unit high button becomes 182 / 8 = 22.75, so 23 pixels.
    auto mapY = [&](int v) { return MulDiv(v, base.cy, 8); };

    DWORD style = t.style;
    DWORD exStyle = t.exStyle;
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    bool child = (style & WS_CHILD) != 0;
    // A top-level dialog is owned by a whole window, so a control passed as owner is replaced by
    // its root. A child dialog keeps the exact parent it was given.
    if (owner && !child) owner = GetAncestor(owner, GA_ROOT);
    // A child dialog cannot exist without a parent. The font has no dialog state to own it yet, so
    // this exit and the failed creation below delete it themselves.
    if (child && !owner) {
        if (ownsFont) DeleteObject(font);
        return nullptr;
    }
    // The template measures the client area; the frame and caption are added around it to get the
    // window size.
    RECT rect{0, 0, mapX(t.cx), mapY(t.cy)};
    AdjustWindowRectEx(&rect, style & ~WS_VISIBLE, FALSE, exStyle);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int x = mapX(t.x), y = mapY(t.y);
    if (!child) {
        HMONITOR mon = owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY) : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO mi;
        GetMonitorInfoW(mon, &mi);
        // Centring ignores the template's position. On a work area from 0 to 1920, a dialog 400
        // wide starts at (1920 - 400) / 2 = 760.
        if (style & (DS_CENTER | DS_CENTERMOUSE)) {
            x = mi.rcWork.left + ((mi.rcWork.right - mi.rcWork.left) - width) / 2;
            y = mi.rcWork.top + ((mi.rcWork.bottom - mi.rcWork.top) - height) / 2;
        } else if (owner && !(style & DS_ABSALIGN)) {
            POINT o{0, 0};
            ClientToScreen(owner, &o);
            x += o.x;
            y += o.y;
        }
        // Keep the dialog on its monitor's work area.
        x = std::max<int>(mi.rcWork.left, std::min<int>(x, mi.rcWork.right - width));
        // The lower bound is applied last, so a dialog taller than the work area keeps its top
        // edge and caption in reach. With a work area from 0 to 1040 and a height of 300, y = 900
        // is pulled up to 740.
        y = std::max<int>(mi.rcWork.top, std::min<int>(y, mi.rcWork.bottom - height));
    }

    std::u16string className = ClassName(t.windowClass);
    if (className.empty()) className = u"#32770";
    // Created without WS_VISIBLE so the user never sees it half filled. No dialog state is
    // attached during this call, so the creation messages do not reach the dialog procedure.
    HWND dlg = CreateWindowExW(exStyle, className.c_str(), t.title.c_str(), style & ~WS_VISIBLE, x, y, width, height,
                               owner, nullptr, instance, reinterpret_cast<LPVOID>(param));
    if (!dlg) {
        if (ownsFont) DeleteObject(font);
        return nullptr;
    }
    {
        Lock lock(S().lock);
        auto w = Find(dlg);
        // From here on DefDlgProcW finds the state and calls the dialog procedure, and
        // WM_NCDESTROY takes over releasing the font.
        w->dialog = std::make_unique<DialogState>();
        w->dialog->proc = proc;
        w->dialog->font = font;
        w->dialog->ownsFont = ownsFont;
        w->dialog->baseUnits = base;
        w->dialog->modal = modal;
        // A template may name its own window class, which might reserve too few extra bytes for
        // the procedure pointer. The size check keeps the copy inside the buffer.
        if (w->extra.size() >= static_cast<size_t>(DWLP_DLGPROC) + sizeof(DLGPROC))
            std::memcpy(w->extra.data() + DWLP_DLGPROC, &proc, sizeof(proc));
    }
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Focus rectangles and underlines start hidden unless the user is on the keyboard;
    // decided before the controls are made, which take the state over.
    SendMessageW(dlg, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);

    for (auto& it : t.items) {
        std::u16string cls = ClassName(it.windowClass);
        std::u16string title;
        if (it.title.kind == NameOrOrdinal::Kind::Ordinal) {
            // A resource number as the title (icons and bitmaps of statics).
            title = std::u16string{char16_t(0xFFFF), static_cast<char16_t>(it.title.ordinal)};
        } else {
            title = it.title.text;
        }
        // Controls are created in template order, which sets their tab and group order. Positions
        // and sizes use the same units as the dialog, and the id is cut to 16 bits because
        // WM_COMMAND carries no more.
        HWND c = CreateWindowExW(it.exStyle, cls.c_str(), title.c_str(), it.style | WS_CHILD, mapX(it.x), mapY(it.y),
                                 mapX(it.cx), mapY(it.cy), dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id & 0xFFFF)),
                                 instance, it.creationData.empty() ? nullptr : it.creationData.data());
        if (!c) {
            // One failed control normally fails the whole dialog, and destroying the window also
            // frees the children made so far. With DS_NOFAILCREATE the control is just left out.
            if (!(style & DS_NOFAILCREATE)) {
                DestroyWindow(dlg);
                return nullptr;
            }
            continue;
        }
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    // The procedure is told which control would get the focus. A non-zero answer accepts that
    // choice; zero means it has set the focus itself.
    LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg)) return nullptr;
    if (focus && first) SetFocus(first);
    // Fetched only now because WM_INITDIALOG ran foreign code. A dialog already ended there is not
    // shown, which avoids a flash on the screen.
    DialogState* st = StateOf(dlg);
    if ((style & WS_VISIBLE) && st && !st->ended) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    return dlg;
}

// Disables the owner, pumps messages until EndDialog marks the state as ended, then re-enables the
// owner and destroys the dialog. Returns -1 when the dialog could not be created.
INT_PTR RunModal(HINSTANCE instance, std::span<const uint8_t> bytes, HWND owner, DLGPROC proc, LPARAM param) {
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    bool disabledOwner = false;
    // Only an owner that was enabled is disabled and later enabled again. With nested dialogs,
    // closing the inner one must not wake a window that the outer one still blocks.
    if (top && IsWindowEnabled(top)) {
        EnableWindow(top, FALSE);
        disabledOwner = true;
    }
    HWND dlg = CreateFromTemplate(instance, bytes, top, proc, param, true);
    if (!dlg) {
        if (disabledOwner) EnableWindow(top, TRUE);
        return -1;
    }
    DialogState* st = StateOf(dlg);
    // A modal dialog is shown even if its template lacks WS_VISIBLE, since its owner is disabled
    // and the user would have nothing to answer.
    if (st && !st->ended && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
    bool quit = false;
    int quitCode = 0;
    // The state is looked up on every turn because a handler may have destroyed the window and
    // freed it. That ends the loop too, with a result of 0.
    while ((st = StateOf(dlg)) && !st->ended) {
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // Message filter hooks see the message first and can swallow it before keyboard navigation
        // does.
        if (CallMsgFilterW(&msg, MSGF_DIALOGBOX)) continue;
        if (!IsDialogMessageW(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    INT_PTR result = st ? st->result.load() : 0;
    // The owner is enabled before the dialog goes away; a disabled window cannot take the
    // activation, which would then pass to some other window.
    if (disabledOwner) EnableWindow(top, TRUE);
    if (IsWindow(dlg)) {
        if (top && GetActiveWindow() == dlg) SetActiveWindow(top);
        DestroyWindow(dlg);
    }
    if (quit) PostQuitMessage(quitCode);  // the loop above the dialog must see it too
    return result;
}

// Templates given by pointer only carry no size; resources are bounded by 64 KiB anyway.
std::span<const uint8_t> Unbounded(LPCDLGTEMPLATEW tmpl) {
    return {reinterpret_cast<const uint8_t*>(tmpl), tmpl ? size_t{0x10000} : 0};
}

std::span<const uint8_t> TemplateResource(HINSTANCE instance, LPCWSTR name) {
    // Only numeric resource ids are looked up. A string name gives an empty span, which the
    // callers report as failure.
    if (!IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return {};
    return FindResourceBytes(instance, RT_DIALOG, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
}

// For these messages the dialog procedure's return value is the answer itself, such as a brush.
// For others a non-zero return only means handled, and the answer is in DWLP_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
    switch (msg) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

// With a message the control can answer for that particular key; without one it describes itself
// in general.
LRESULT DialogCode(HWND control, const MSG* msg = nullptr) {
    return SendMessageW(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

// Keyboard navigation makes the focus rectangle show from now on.
void ShowFocusCues(HWND dialog) { SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0); }

bool IsRadio(HWND control) { return (DialogCode(control) & DLGC_RADIOBUTTON) != 0; }

// Tabbing into a group of radio buttons lands on the checked one.
HWND CheckedRadioOfGroup(HWND dialog, HWND control) {
    // Null and controls other than radio buttons pass through unchanged, so callers need not test
    // first.
    if (!control || !IsRadio(control)) return control;
    for (HWND c = control;;) {
        if (IsRadio(c) && SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED) return c;
        c = GetNextDlgGroupItem(dialog, c, FALSE);
        // Back at the start means no button in the group is checked, so the original target
        // stands.
        if (!c || c == control) return control;
    }
}

// The arrow keys move within the group, past texts and pictures that cannot hold the
// focus; a radio button reached this way is also checked.
void MoveInGroup(HWND dialog, HWND from, bool back) {
    HWND next = from;
    for (;;) {
        next = GetNextDlgGroupItem(dialog, next, back);
        // Coming back to the start means nothing else in the group can take the focus, so it stays
        // where it is.
        if (!next || next == from) return;
        if (!(DialogCode(next) & DLGC_STATIC)) break;
    }
    SetFocus(next);
    // BM_CLICK is used instead of BM_SETCHECK so that the dialog hears of the change as if the
    // user had clicked. A button already checked is not clicked again.
    if (IsRadio(next) && SendMessageW(next, BM_GETCHECK, 0, 0) != BST_CHECKED) SendMessageW(next, BM_CLICK, 0, 0);
}

bool IsStaticClass(HWND control) {
    char16_t name[16] = {};
    GetClassNameW(control, name, 16);
    return std::u16string(name) == u"Static";
}


// Alt plus an underlined letter (or the letter alone while the focus is on a control that
// takes no characters): a push button is pressed, a check box or radio button takes the
// focus and is clicked, a text label hands the focus to the control after it. Two controls
// with the same letter share it: each press moves the focus to the next one, pressing none.
bool HandleMnemonic(HWND dialog, char16_t typed) {
    // Both sides are compared in lower case, so Shift and Caps Lock do not matter.
    const char16_t key = static_cast<char16_t>(std::towlower(static_cast<wint_t>(typed)));
    if (!key) return false;
    std::vector<HWND> kids = ChildrenOf(dialog);
    HWND focus = GetFocus();
    auto start = std::find(kids.begin(), kids.end(), focus);
    // The search starts after the focus and wraps round. For children A B C D with the focus on B
    // the order becomes C D A B, so repeated presses step through the controls sharing a letter.
    std::rotate(kids.begin(), start == kids.end() ? kids.begin() : start + 1, kids.end());
    std::vector<HWND> matches;
    for (HWND c : kids) {
        if (!Usable(c)) continue;
        const LRESULT code = DialogCode(c);
        // SS_NOPREFIX means something only for static controls. Other classes that answer
        // DLGC_STATIC, such as group boxes, use the same style bit differently, hence the class
        // check.
        if ((code & DLGC_STATIC) && IsStaticClass(c) && (GetWindowLongW(c, GWL_STYLE) & SS_NOPREFIX)) continue;
        if (MnemonicOf(GetWindowTextString(c)) == key) matches.push_back(c);
    }
    if (matches.empty()) return false;
    // The cues appear only once a control has matched, so ordinary typing does not reveal the
    // underlines.
    SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    HWND target = matches.front();
    LRESULT code = DialogCode(target);
    const bool label = (code & DLGC_STATIC) != 0;
    if (label) {
        // A label (or group box) names the control that follows it, which takes the focus.
        HWND next = target;
        do {
            next = GetWindow(next, GW_HWNDNEXT);
        } while (next && (!Usable(next) || (DialogCode(next) & DLGC_STATIC)));
        // No usable control follows the label. The key still counts as handled and is not passed
        // on.
        if (!next) return true;
        target = next;
        code = DialogCode(target);
    }
    // Only the focus moves when a label led here, when the letter is shared, or when the control
    // is no button. Nothing is pressed in these cases, even if the target is a push button.
    if (label || matches.size() > 1 || !(code & DLGC_BUTTON)) {
        SetFocus(target);
        return true;
    }
    // A push button sends its command without taking the focus; check boxes and radio buttons take
    // the focus first and then change through a click.
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        ClickCommand(dialog, GetDlgCtrlID(target));
    } else {
        SetFocus(target);
        SendMessageW(target, BM_CLICK, 0, 0);
    }
    return true;
}

void FocusFirst(HWND dialog) {
    DialogState* st = StateOf(dialog);
    HWND f = st ? st->lastFocus : nullptr;
    // The remembered control may have been destroyed, moved elsewhere, hidden or disabled since;
    // then the first tab stop is used.
    if (!f || !IsWindow(f) || !IsChild(dialog, f) || !Usable(f)) f = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (f) SetFocus(f);
}

}  // namespace

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgProcW(hwnd, msg, wp, lp); }

}  // namespace detail

using namespace detail;
using Lock = std::lock_guard<std::recursive_mutex>;

// The dialog procedure sees each message first, once the state is attached. Only when it returns
// zero does the default handling below run.
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    DialogState* st = StateOf(dialog);
    // Read from the window's extra bytes on each message, so a procedure replaced through
    // DWLP_DLGPROC takes effect at once.
    DLGPROC proc = st ? reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC)) : nullptr;
    if (proc) {
        // Cleared first so that a procedure which returns TRUE without setting a result answers 0
        // and not a value left by an earlier message.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dialog, msg, wp, lp);
        if (r) return ReturnsDirectly(msg) ? r : GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        // The procedure may have destroyed the dialog, which would leave the earlier pointer
        // dangling.
        st = StateOf(dialog);
    }
    switch (msg) {
        case WM_CLOSE:
            // Closing is turned into the Cancel command and destroys nothing by itself. If the
            // Cancel button is disabled, the dialog stays open.
            ClickCommand(dialog, IDCANCEL);
            return 0;
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wp);
            // The dialog procedure can supply its own background brush through this message;
            // without one the standard face colour is used.
            auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(dialog)));
            if (!brush) brush = GetSysColorBrush(COLOR_3DFACE);
            RECT rc;
            GetClientRect(dialog, &rc);
            FillRect(dc, &rc, brush);
            return 1;
        }
        case WM_ACTIVATE:
            if (LOWORD(wp) != 0)
                FocusFirst(dialog);
            else if (st) {
                // Remembered on deactivation so that FocusFirst can return to the same control. A
                // focus outside the dialog leaves the old value alone.
                HWND f = GetFocus();
                if (f && IsChild(dialog, f)) st->lastFocus = f;
            }
            return 0;
        case WM_SETFOCUS:
            FocusFirst(dialog);
            return 0;
        case DM_GETDEFID: {
            HWND def = FindDefaultButton(dialog);
            // 0 lacks the DC_HASDEFID mark in the high word, which makes the Return key fall back
            // to IDOK.
            if (!def) return 0;
            return MAKELONG(static_cast<WORD>(GetDlgCtrlID(def)), DC_HASDEFID);
        }
        case DM_SETDEFID: {
            HWND old = FindDefaultButton(dialog);
            HWND now = GetDlgItem(dialog, static_cast<int>(wp));
            // The old default loses its style before the new one gains it, so two buttons are
            // never marked at once. Nothing is taken away when both are the same button.
            if (old && old != now) SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            if (now) SendMessageW(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            return TRUE;
        }
        case WM_NEXTDLGCTL: {
            HWND target;
            // A non-zero low word of lp means wp is the control to focus. Otherwise wp is a
            // direction, where non-zero goes backwards.
            if (LOWORD(static_cast<uintptr_t>(lp)))
                target = reinterpret_cast<HWND>(wp);
            else
                target = GetNextDlgTabItem(dialog, GetFocus(), wp != 0);
            if (target) SetFocus(target);
            return 0;
        }
        case WM_SETFONT:
            if (st) st->font = reinterpret_cast<HFONT>(wp);
            return 0;
        case WM_GETFONT:
            return st ? reinterpret_cast<LRESULT>(st->font) : 0;
        case WM_NCDESTROY: {
            // The state is moved out under the lock and released after it, so the font is deleted
            // without holding the window table. Later lookups find no dialog state.
            std::unique_ptr<DialogState> gone;
            {
                Lock lock(S().lock);
                if (auto w = Find(dialog)) gone = std::move(w->dialog);
            }
            if (gone && gone->ownsFont && gone->font) DeleteObject(gone->font);
            return 0;
        }
        case WM_GETDLGCODE:
            return 0;
        default:
            return DefWindowProcW(dialog, msg, wp, lp);
    }
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
    // The modal functions report failure as -1, since 0 can be a genuine dialog result; the
    // modeless ones return null.
    if (!tmpl) return -1;
    return RunModal(instance, Unbounded(tmpl), owner, proc, initParam);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
    auto bytes = TemplateResource(instance, templateName);
    if (bytes.empty()) return -1;
    return RunModal(instance, bytes, owner, proc, initParam);
}

// Returns at once without a loop of its own. The caller's message loop has to call
// IsDialogMessageW for keyboard navigation to work.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
    if (!tmpl) return nullptr;
    return CreateFromTemplate(instance, Unbounded(tmpl), owner, proc, initParam, false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
    auto bytes = TemplateResource(instance, templateName);
    if (bytes.empty()) return nullptr;
    return CreateFromTemplate(instance, bytes, owner, proc, initParam, false);
}

INT_PTR DialogBoxFromTemplate(HINSTANCE instance, std::span<const uint8_t> tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
    if (tmpl.empty()) return -1;
    return RunModal(instance, tmpl, owner, proc, initParam);
}

HWND CreateDialogFromTemplate(HINSTANCE instance, std::span<const uint8_t> tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
    if (tmpl.empty()) return nullptr;
    return CreateFromTemplate(instance, tmpl, owner, proc, initParam, false);
}

// Only records the end; the window is destroyed by RunModal once its loop sees the flag. FALSE
// means the handle has no dialog state.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* st = StateOf(dialog);
    if (!st) return FALSE;
    st->result = result;
    st->ended = true;  // after the result: the loop reads them in the other order
    // A modeless dialog has no loop here to clean up after it, so it is only hidden and its
    // creator still has to destroy it.
    if (!st->modal) {
        ShowWindow(dialog, SW_HIDE);
        return TRUE;
    }
    PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal loop wherever EndDialog was called from
    return TRUE;
}

// TRUE means the message is finished, including translation and dispatch, so the caller must not
// dispatch it again. FALSE means it belongs to some other window.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
    if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The focused control is asked first, with the message itself, so an edit field can keep
        // arrows or Return for its own use.
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & DLGC_WANTALLKEYS)) {
            switch (msg->wParam) {
                case VK_TAB:
                    if (!(code & DLGC_WANTTAB)) {
                        ShowFocusCues(dialog);
                        HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
                        // The tab order may lead to any button of a radio group; the focus then
                        // goes on to the checked one.
                        if (next) SetFocus(CheckedRadioOfGroup(dialog, next));
                        return TRUE;
                    }
                    break;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                    if (!(code & DLGC_WANTARROWS)) {
                        ShowFocusCues(dialog);
                        MoveInGroup(dialog, GetFocus(), msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                        return TRUE;
                    }
                    break;
                case VK_RETURN: {
                    int id = IDOK;
                    // Return presses the focused push button if there is one, else the dialog's
                    // default button, else IDOK.
                    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                        id = GetDlgCtrlID(msg->hwnd);
                    } else {
                        LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                        if (HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID) id = LOWORD(static_cast<uintptr_t>(def));
                    }
                    ClickCommand(dialog, id);
                    return TRUE;
                }
                case VK_ESCAPE:
                    ClickCommand(dialog, IDCANCEL);
                    return TRUE;
                default:
                    break;
            }
        }
    } else if (msg->message == WM_CHAR) {
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))) {
            if (msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)
                return TRUE;  // already handled as keys
            // Space and control characters are no mnemonics and go on to the control, where a
            // space can press a button.
            if (msg->wParam > u' ' && HandleMnemonic(dialog, static_cast<char16_t>(msg->wParam))) return TRUE;
        }
    } else if (msg->message == WM_SYSCHAR) {
        // With Alt held the control is not asked whether it wants characters, so mnemonics work
        // even from an edit field.
        if (HandleMnemonic(dialog, static_cast<char16_t>(msg->wParam))) return TRUE;
    }
    // Whatever navigation did not use takes the normal path, which also turns key presses into
    // characters.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Scales all four edges in place by the dialog's own font. With a base of 6 by 13, left 7 becomes
// 42 / 4 = 10.5, rounded to 11.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    DialogState* st = StateOf(dialog);
    if (!st || !rect) return FALSE;
    SIZE b = st->baseUnits;
    rect->left = MulDiv(rect->left, b.cx, 4);
    rect->right = MulDiv(rect->right, b.cx, 4);
    rect->top = MulDiv(rect->top, b.cy, 8);
    rect->bottom = MulDiv(rect->bottom, b.cy, 8);
    return TRUE;
}

// Describes the system font and not any dialog's font; MapDialogRect is the one to use for a
// particular dialog. The width is in the low word and the height in the high word.
LONG GetDialogBaseUnits() {
    SIZE s = GetFontDialogBaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    if (s.cx <= 0 || s.cy <= 0) s = SIZE{8, 16};
    return MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy));
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    auto kids = ChildrenOf(dialog);
    std::vector<HWND> stops;
    for (HWND c : kids)
        if (Usable(c) && (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP)) stops.push_back(c);
    // Null here lets callers leave the focus where it is.
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    if (it == stops.end()) {
        // Not a tab stop itself: continue from its place among all children.
        auto pos = std::find(kids.begin(), kids.end(), control);
        // Null or a window that is no direct child starts from the end: the first stop going
        // forward, the last going back.
        if (pos == kids.end()) return previous ? stops.back() : stops.front();
        if (previous) {
            // A reverse iterator made from pos refers to the element before it, so the control
            // itself is not visited.
            for (auto r = std::make_reverse_iterator(pos); r != kids.rend(); ++r)
                if (std::find(stops.begin(), stops.end(), *r) != stops.end()) return *r;
            return stops.back();
        }
        for (auto f = pos + 1; f != kids.end(); ++f)
            if (std::find(stops.begin(), stops.end(), *f) != stops.end()) return *f;
        return stops.front();
    }
    size_t i = static_cast<size_t>(it - stops.begin());
    // The size is added first so that the unsigned index cannot go below zero. From the first of
    // three stops, (0 + 3 - 1) % 3 = 2 wraps to the last.
    if (previous) return stops[(i + stops.size() - 1) % stops.size()];
    return stops[(i + 1) % stops.size()];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    auto kids = ChildrenOf(dialog);
    auto pos = std::find(kids.begin(), kids.end(), control);
    if (pos == kids.end()) return GetNextDlgTabItem(dialog, nullptr, previous);
    // The group: from the last WS_GROUP at or before the control to before the next one.
    size_t i = static_cast<size_t>(pos - kids.begin());
    // Without any WS_GROUP before the control the group begins at the first child, and without one
    // after it the group runs to the last.
    size_t start = i;
    while (start > 0 && !(GetWindowLongW(kids[start], GWL_STYLE) & WS_GROUP)) --start;
    size_t end = i + 1;
    while (end < kids.size() && !(GetWindowLongW(kids[end], GWL_STYLE) & WS_GROUP)) ++end;
    size_t n = end - start;
    for (size_t step = 1; step < n; ++step) {
        // Steps wrap inside the group. For a group at indexes 2 to 4 with the control at 2, one
        // step back gives 2 + (0 + 3 - 1) % 3 = 4.
        size_t k = previous ? start + (i - start + n - step) % n : start + (i - start + step) % n;
        if (Usable(kids[k])) return kids[k];
    }
    // No other usable member: the control itself comes back, which the callers take as the end of
    // their walk.
    return control;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, msg, wp, lp) : 0;
}
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, msg, wp, lp) : 0;
}
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        // Leaves the caller with an empty string instead of old buffer contents when the control
        // is missing.
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, buffer, maxCount));
}
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits read differently by sign: 0xFFFFFFFF is written as -1 when signed and as
    // 4294967295 otherwise.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string w = text::FromUtf8(s);
    return SetDlgItemTextW(dialog, id, w.c_str());
}
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    char16_t buf[64] = {};
    GetDlgItemTextW(dialog, id, buf, 64);
    std::string s = text::ToUtf8(buf);
    // Set to FALSE before parsing so that each early return reports failure; a plain 0 could also
    // be a number the user typed.
    if (translated) *translated = FALSE;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    // A minus sign is accepted only for signed reading; otherwise it fails the digit test below.
    if (isSigned && i < s.size() && s[i] == '-') {
        neg = true;
        ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
    uint64_t v = 0;
    // Stops at the first character that is no digit, so "12 px" reads as 12.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        // Checked after each digit, which keeps v small enough that the next multiplication cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFull) return 0;
        ++i;
    }
    if (translated) *translated = TRUE;
    // A negative number comes back as its 32-bit pattern: "-5" gives 4294967291, which the caller
    // casts to int.
    return neg ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    // Sets every button in the id range, so the previous choice is cleared without being looked
    // up. Ids without a control are skipped, and a check id outside the range leaves all of them
    // unchecked.
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dialog, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}
UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    // A missing control reads as 0, the same as an unchecked button.
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

}  // namespace inkpopup::win
