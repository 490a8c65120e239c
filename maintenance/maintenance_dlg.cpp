/*
 * Runs the window side of the two waste-pad dialogs: set-up, painting, the single banner
 * navigation and the closing. The set-up in the base class marks the window, creates the browser,
 * fills the controls and then shows the dialog, calling the derived classes where they differ. The
 * browser reports back through WM_NOTIFY, and its first document-complete starts the load of the
 * address held in the dialog, so that address must be set before the dialog runs. Close button,
 * Esc and close box all end in the derived class's OnCloseDialog, which chooses the dialog result.
 */
#include "maintenance/maintenance_dlg.h"

#include <string>

#include "browser/browser_notification.h"
#include "entry/context/app.h"
#include "entry/context/multi_exec.h"
#include "entry/dbglog.h"
#include "invitation/qvm3_notified.h"
#include "platform/gdi/gdi.h"
#include "printer/sf.h"
#include "usagelog/qvm_log_kinds.h"
#include "util/center_on_monitor.h"

namespace inkpopup::maintenance {

using namespace win;
using entry::TheApp;

namespace {

// Texts of the string file and the built-in English ones used when it has none.
constexpr char16_t kDescriptionName[] = u"IDS_STRING_DESCRIPTION2";
constexpr char16_t kNoAgainName[] = u"IDS_STRING_DISPNOAGAIN";
constexpr char16_t kNoAgainDefault[] = u"Do not display this message again until repairs.";
constexpr char16_t kCloseName[] = u"IDS_STRING_BTNCLOSE";
constexpr char16_t kCloseDefault[] = u"Close";

// The description line's font and colour.
constexpr char16_t kDescriptionFace[] = u"MS Shell Dlg 2";
constexpr int kDescriptionHeight = 18;
constexpr COLORREF kDescriptionColor = RGB(255, 0, 0);

// A caption is built in 260 characters, terminator included.
constexpr size_t kMaxCaption = 259;
constexpr char16_t kLeftToRightMark = u'\u200E';

constexpr COLORREF kWhite = RGB(255, 255, 255);

// An empty string from the string file counts as a missing one, so a control is not left blank by
// it.
std::u16string TextOr(std::u16string_view name, const char16_t* fallback) {
    std::u16string text = TheApp().LoadStringByName(name);
    return text.empty() ? std::u16string(fallback) : text;
}

// The counter to raise is chosen by `counter`; `counterName` only labels the trace line, so the
// two must be kept in step by the caller.
void CountUsage(const char16_t* counterName, int32_t counter, const std::u16string& printer) {
    DbgLog().Write(u"m_CqvmLog Increment %s GetFriendlyName = \"%s\".\n", counterName, printer);
    TheApp().UsageLog().Increment(static_cast<int32_t>(usagelog::LogKind::Detail), counter, printer.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Common part
// ---------------------------------------------------------------------------------------
CMaintenanceDlgBase::CMaintenanceDlgBase(const char16_t* traceName, HWND parent)
    : CProductDialog(kMaintenanceTemplate, parent), m_pszTraceName(traceName) {}

const std::u16string& CMaintenanceDlgBase::PrinterName() const { return TheApp().FriendlyName(); }

// The order matters here: the marker is set before anything can fail, and the failure path takes
// it off again. The base's result is returned on both paths.
BOOL CMaintenanceDlgBase::OnInitDialog() {
    HWND dialog = GetSafeHwnd();
    // The module's instance handle comes back first (the base does it), then the marker.
    const BOOL result = CProductDialog::OnInitDialog();
    DbgLog().Write(u"enter %s::OnInitDialog.\n", m_pszTraceName);
    MarkWindow();
    // Cleared before the browser exists, because the first document-complete tests it to decide
    // whether to load the banner.
    m_bNavigated = 0;
    m_CloseButton.SubclassDlgItem(IDC_MAINTE_CLOSE, dialog);
    m_Description.SubclassDlgItem(IDC_MAINTE_DESCRIPTION, dialog);

    if (HWND description = GetDlgItem(dialog, IDC_MAINTE_DESCRIPTION)) {
        const LONG style = GetWindowLongW(description, GWL_STYLE);
        // The static control's type is a number in the low bits, not a set of flags, so SS_RIGHT
        // (2) has to go before SS_OWNERDRAW (0xD) is put in. Left in, 2 | 0xD would give 0xF,
        // which is a different control type.
        SetWindowLongW(description, GWL_STYLE, static_cast<LONG>((style & ~SS_RIGHT) | SS_OWNERDRAW));
        const LONG exStyle = GetWindowLongW(description, GWL_EXSTYLE);
        SetWindowLongW(description, GWL_EXSTYLE, static_cast<LONG>(exStyle & ~WS_EX_RIGHT));
    }

    // Title: the printer's name, kept left to right inside a right-to-left caption.
    const std::u16string& printerName = PrinterName();
    const std::u16string descriptionText = TheApp().LoadStringByName(kDescriptionName);
    std::u16string title = printerName;
    if (printer::IsRightToLeft(dialog, descriptionText.c_str())) title += kLeftToRightMark;
    // The cut comes after the mark is added: a name of 258 characters keeps its mark at 259, while
    // one of 259 reaches 260 and is cut back to the name alone.
    if (title.size() > kMaxCaption) title.resize(kMaxCaption);
    SetWindowTextW(dialog, title.c_str());

    // Leaving here skips ShowWindow and the usage count below, so a dialog without a browser is
    // not counted as a popup.
    if (!Browser().CreateFromPlaceholder(dialog)) {
        DbgLog().Write(u"exit %s::OnInitDialog - CreateBrowser failed.\n", m_pszTraceName);
        // The window goes without ever showing; its marker goes with it.
        UnmarkWindow();
        EndDialog(-10);
        return result;
    }
    int bannerWidth = 0, bannerHeight = 0;
    printer::GetBannerSize(printerName, bannerWidth, bannerHeight);
    DbgLog().Write(u"BannerSize = (%ld, %ld).\n", bannerWidth, bannerHeight);
    browser::FitToBannerSize(Browser().GetSafeHwnd(), bannerWidth, bannerHeight);

    SetupCheckBox();
    SetDlgItemTextW(dialog, IDC_MAINTE_CLOSE, TextOr(kCloseName, kCloseDefault).c_str());
    SetupDescription();
    m_Logo.SetPngFile(kLogoFileName);

    // Placing and showing come after the texts and the browser's size are set, so the user is not
    // shown a half-filled dialog. The popup is counted once it has been shown.
    CenterOnMonitor(dialog);
    ShowWindow(dialog, SW_SHOWNORMAL);
    CountUsage(u"WastPadBannerPopupNum", usagelog::WastPadBannerPopupNum, printerName);
    DbgLog().Write(u"exit %s::OnInitDialog.\n", m_pszTraceName);
    return result;
}

void CMaintenanceDlgBase::SetupDescription() {
    m_Description.SetFaceName(kDescriptionFace);
    m_Description.SetFontHeight(kDescriptionHeight);
    m_Description.SetBold();
    m_Description.SetLabelColor(kDescriptionColor);
    // The owner-drawn line draws only the text it was given: without a text of the string
    // file it is given the template's own.
    std::u16string text = TheApp().LoadStringByName(kDescriptionName);
    // Without a subclassed control there is no template text to read, and the description stays
    // empty.
    if (text.empty() && m_Description.GetSafeHwnd()) text = GetWindowTextString(m_Description.GetSafeHwnd());
    m_Description.SetText(text);
}

LRESULT CMaintenanceDlgBase::OnDocumentComplete() {
    DbgLog().Write(u"enter %s::OnNavigateComplete2.\n", m_pszTraceName);
    if (m_bNavigated == 0) {
        // Set before Navigate, so that a completion arriving during the call, or later the
        // banner's own, does not start the load again. Without it each finished page would cause
        // another navigation.
        m_bNavigated = 1;
        Browser().Navigate(m_csBannerUrl.c_str());
        OnBannerNavigationStarted();
    }
    return 0;
}

// The default for a dialog without messages of its own: false leaves the message unhandled.
bool CMaintenanceDlgBase::OnOwnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

// True means the message was dealt with and `result` holds its answer; false leaves it to the
// caller.
bool CMaintenanceDlgBase::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    HWND dialog = GetSafeHwnd();
    switch (msg) {
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lp);
            // Both the control id and the code must match. The browser's other notifications, such
            // as progress or title changes, are left unhandled here.
            if (!header || header->idFrom != static_cast<UINT_PTR>(browser::IDC_BROWSER) ||
                header->code != browser::DocumentComplete)
                return false;
            result = OnDocumentComplete();
            return true;
        }
        case WM_COMMAND: {
            // The low word is the control id, the high word the notification code. A click on the
            // close button arrives as 17702 with BN_CLICKED (0) above it; for IDCANCEL the high
            // word is not tested.
            const int id = LOWORD(static_cast<uintptr_t>(wp));
            // The close button, and the Esc key, close the dialog as its close box does.
            if ((id == IDC_MAINTE_CLOSE && HIWORD(static_cast<uintptr_t>(wp)) == BN_CLICKED) || id == IDCANCEL) {
                OnCloseDialog();
                result = 0;
                return true;
            }
            return false;
        }
        case WM_CLOSE:
            OnCloseDialog();
            result = 0;
            return true;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // This pair draws nothing but marks the window as painted; without it Windows would
            // keep sending WM_PAINT. The logo is drawn afterwards, through the window and not
            // through this paint context.
            BeginPaint(dialog, &ps);
            EndPaint(dialog, &ps);
            m_Logo.PaintLogo(dialog);
            result = 0;
            return true;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            // The logo is drawn by the dialog itself. Other owner-drawn items go back to their
            // control's own object.
            if (item && static_cast<int>(item->CtlID) == kLogoItemId) {
                m_Logo.DrawItem(item, dialog);
                result = TRUE;
                return true;
            }
            return display::CControlWnd::ReflectChildMessage(msg, wp, lp, result);
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // The child control gets the first say, so a colour of its own wins over the dialog's
            // white.
            if (display::CControlWnd::ReflectChildMessage(msg, wp, lp, result)) return true;
            // Everything else on the dialog is white.
            SetBkColor(reinterpret_cast<HDC>(wp), kWhite);
            // A stock brush belongs to the system and must not be deleted. It matches the
            // background colour set above, so text does not stand on a patch of another shade.
            result = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
            return true;
        default:
            return OnOwnMessage(msg, wp, lp, result);
    }
}

// ---------------------------------------------------------------------------------------
// FY09
// ---------------------------------------------------------------------------------------
CMaintenanceDlg::CMaintenanceDlg(HWND parent) : CMaintenanceDlgBase(u"CMaintenanceDlg", parent) {}

void CMaintenanceDlg::SetupCheckBox() {
    HWND dialog = GetSafeHwnd();
    m_nCloseState = 0;
    m_CheckBox.SubclassDlgItem(IDC_MAINTE_NOAGAIN, dialog);
    SetDlgItemTextW(dialog, IDC_MAINTE_NOAGAIN, TextOr(kNoAgainName, kNoAgainDefault).c_str());
    invitation::CQvm3Notified notified;
    // The box is hidden but still ticked, because OnCloseDialog reads its state: the dialog then
    // closes with 1, as if the user had ticked it again.
    if (notified.IsValueSet(PrinterName().c_str(), kMainteOrderDisable) == 1) {
        ShowWindow(GetDlgItem(dialog, IDC_MAINTE_NOAGAIN), SW_HIDE);
        CheckDlgButton(dialog, IDC_MAINTE_NOAGAIN, BST_CHECKED);
    }
}

// The box is read while the window still exists; the state stays in the member for CloseState
// afterwards. Ticked gives the result 1, anything else IDCANCEL, which is 2.
void CMaintenanceDlg::OnCloseDialog() {
    m_nCloseState = IsDlgButtonChecked(GetSafeHwnd(), IDC_MAINTE_NOAGAIN) == BST_CHECKED ? 1 : 0;
    DbgLog().Write(u"CMaintenanceDlg::OnClose - m_nCloseState = %ld.\n", m_nCloseState);
    EndDialog(m_nCloseState == 1 ? 1 : IDCANCEL);
}

// ---------------------------------------------------------------------------------------
// FY11
// ---------------------------------------------------------------------------------------
CMaintenanceDlgFY11::CMaintenanceDlgFY11(HWND parent) : CMaintenanceDlgBase(u"CMaintenanceDlgFY11", parent) {}

// Gives the window to the same guard that RunMaintenanceDialogFY11 asks with CheckAndLock before
// the dialog runs.
void CMaintenanceDlgFY11::MarkWindow() { entry::WastePadPopupGuard().AttachWindow(GetSafeHwnd()); }

void CMaintenanceDlgFY11::UnmarkWindow() { entry::WastePadPopupGuard().DetachWindow(); }

void CMaintenanceDlgFY11::SetupCheckBox() { ShowWindow(GetDlgItem(GetSafeHwnd(), IDC_MAINTE_NOAGAIN), SW_HIDE); }

// Runs once per dialog at most, behind the m_bNavigated test. It counts the start of the banner's
// navigation, not its arrival.
void CMaintenanceDlgFY11::OnBannerNavigationStarted() {
    CountUsage(u"WastPadPageShownNum", usagelog::WastPadPageShownNum, PrinterName());
}

void CMaintenanceDlgFY11::OnCloseDialog() {
    // The guard lets go of the window before the dialog ends, so it does not keep a handle to a
    // window that is going away.
    UnmarkWindow();
    EndDialog(IDCANCEL);
}

// Claims the host's close request alone; the shared handler's answer becomes the message result.
bool CMaintenanceDlgFY11::OnOwnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg != entry::WM_OWN_CLOSEWINDOW) return false;
    // The close result is 2 whatever asked for the close.
    int closedOnRequest = 0;
    result = entry::OnCloseWindowOwn(GetSafeHwnd(), wp, lp, closedOnRequest);
    return true;
}

}  // namespace inkpopup::maintenance
