// The ink reminder dialog: the host's request, the control binding and the view that
// initialisation builds (hidden; the banner flow shows it).
#include <algorithm>
#include <string>
#include <string_view>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "inkdialog/html_browse_dialog.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"
#include "printer/bidirection.h"
#include "printer/serial_id.h"
#include "printer/sf.h"

namespace inkpopup::inkdialog {

using namespace win;
using entry::TheApp;

namespace {

// COLORREF holds its bytes as 0x00BBGGRR, so the constants below read backwards from HTML colours:
// 0x00CCFF is red 255, green 204, blue 0, and 0xFF0000 is pure blue.
constexpr char16_t kDialogFace[] = u"MS Shell Dlg 2";
constexpr COLORREF kBuyInkFaceColour = 0x00CCFF;
constexpr COLORREF kMessageColour = 0x0028FF;
constexpr COLORREF kLinkColour = 0xFF0000;
// A friendly name shown in the caption is kept within the length of a printer path.
constexpr size_t kCaptionNameLimit = 260;

// An empty load counts as a missing string. Without a fallback the result can be empty, so callers
// that pass none must cope with that.
std::u16string Named(std::u16string_view name, std::u16string_view fallback = {}) {
    std::u16string text = TheApp().LoadStringByName(name);
    return text.empty() ? std::u16string(fallback) : text;
}

std::u16string TrimRight(std::u16string s) {
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r' || s.back() == u'\n'))
        s.pop_back();
    return s;
}

// Bits in `remove` are cleared before those in `add` are set, so a bit named in both ends up set.
// A null window is skipped, which lets callers pass a control the template lacks.
void AddStyle(HWND hwnd, int index, LONG_PTR add, LONG_PTR remove) {
    if (!hwnd) return;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, index);
    SetWindowLongPtrW(hwnd, index, (style & ~remove) | add);
}

// A text link: clickable with `message`, notifying, blue and underlined in the dialog face.
void MakeLink(display::CStaticEx& link, UINT message) {
    link.m_nClickMessage = message;
    // Without SS_NOTIFY a static control lets mouse clicks fall through to its parent, and the
    // link would not react.
    AddStyle(link.GetSafeHwnd(), GWL_STYLE, SS_NOTIFY, 0);
    link.SetFaceName(kDialogFace);
    link.SetFontHeight(12);
    link.SetLabelColor(kLinkColour);
    link.SetUnderline();
}

// Whether the driver of the printer has a mobile-phone purchase address registered.
bool HasMobilePurchaseAddress(const std::u16string& printerName) {
    const std::u16string driver = printer::DriverNameOfPrinter(printerName);
    if (driver.empty()) return false;
    namespace reg = platform::registry;
    reg::Key key;
    const std::u16string path = u"software\\VORNAK\\" + driver + u" IO_URL";
    if (reg::Key::Open(reg::HKEY_LOCAL_MACHINE, path, reg::KEY_READ, key) != reg::ERROR_SUCCESS) return false;
    reg::DWORD size = 0;
    // Only the value's presence counts: the query passes no data buffer, and the size it gets back
    // is not looked at.
    return key.QueryValue(u"INK_MailURL", nullptr, nullptr, &size) == reg::ERROR_SUCCESS;
}

}  // namespace

// The dialog's icon is the main icon of the product's resource module (the module every
// dialog resource of the call comes from).
constexpr uint16_t kMainIcon = 128;  // IDR_MAINFRAME

CHTMLBrowseDialogDlg::CHTMLBrowseDialogDlg(HWND parent)
    : CProductDialog(kInkReminderTemplate, parent),
      m_hIcon(LoadIconW(entry::CDialogFramework::ResourceHandle(), MAKEINTRESOURCEW(kMainIcon))) {}

CHTMLBrowseDialogDlg::~CHTMLBrowseDialogDlg() {
    // The workers read the dialog's members and send to its window: none may outlive it.
    m_bKeepHidden = 1;
    m_Browser.AbandonSaving();
    // The navigate worker may be sleeping in CBrowserReadiness::Wait. Waking it before the
    // unlimited waits below lets it look at its stop condition at once instead of sleeping out its
    // time. Those waits serve messages meanwhile, so a worker that is sending to the dialog's
    // window can finish its call.
    m_BrowserReadiness.Wake();
    m_NavigateWorker.Wait(platform::kernel::INFINITE);
    m_CashWorker.Wait(platform::kernel::INFINITE);
    m_PrintWorker.Wait(platform::kernel::INFINITE);
    m_ERegistWorker.Wait(platform::kernel::INFINITE);
    if (m_hDialogFont) DeleteObject(m_hDialogFont);
    // The window that showed the icon is gone by now.
    if (m_hIcon) DestroyIcon(m_hIcon);
}

// Turns the host's request into the mode, the message and the ink meter's cartridges, all of which
// OnInitDialog reads later. Answers 1 when the request is usable and 0 when it is refused. The old
// state is cleared before the checks, so a null request leaves no message, mode or cartridge of an
// earlier one behind.
int CHTMLBrowseDialogDlg::SetupView(const PopupRequest* request, int32_t readInkCodes, int32_t reserved) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::SetupView.\n");
    m_csMessage.clear();
    m_csMode.clear();
    m_InkMeter.ClearCartridges();
    m_bReadInkCodes = readInkCodes;
    m_nReserved = reserved;

    if (!request) {
        DbgLog().Write(u"exit CHTMLBrowseDialogDlg::SetupView. [invalid parameter]\n");
        return 0;
    }
    if (request->nColorMax <= 0 || !request->pCartridges) {
        DbgLog().Write(u"exit CHTMLBrowseDialogDlg::SetupView. [invalid ic parameter]\n");
        return 0;
    }
    m_InkMeter.gaugeCount = request->nColorMax;
    DbgLog().Write(u"nViewMode = %ld.\n", request->nViewMode);
    DbgLog().Write(u"nColorMax = %ld.\n", request->nColorMax);
    DbgLog().Write(u"ViewType = \"%s\".\n", request->ViewType ? request->ViewType : u"NUL");

    // Mode 0 keeps the display type the meter already has, and an unlisted mode refuses the whole
    // request. Mode 12 may read the first cartridge because the check above ensures there is one.
    // Mode 20 replaces the gauge count taken from nColorMax with 4.
    switch (request->nViewMode) {
        case 0: break;
        case 10:
        case 11:
        case 30:
        case 40: m_InkMeter.displayType = request->nViewMode; break;
        case 12:
            m_InkMeter.displayType = 12;
            m_InkMeter.highlightIndex = static_cast<int32_t>(request->pCartridges[0].dwViewParam);
            break;
        case 20:
            m_InkMeter.displayType = 20;
            m_InkMeter.gaugeCount = 4;
            break;
        default: return 0;
    }

    int lowCount = 0, emptyCount = 0;
    // Derives a level and a state for each cartridge: 0 by default, 1 for low, 2 for empty. The
    // counters follow byCondition alone and choose the message further down. A cartridge with
    // condition 1 and level 0 thus gets state 2 but still counts as low, and one with condition 0
    // and level 0 gets state 2 without counting at all. Conditions from 3 up put a fixed code in
    // place of the level and leave the state at 0.
    for (int32_t i = 0; i < request->nColorMax; ++i) {
        const CartridgeInfo& c = request->pCartridges[i];
        int32_t level = c.m3;
        int32_t state = 0;
        switch (c.byCondition) {
            case 0:
                if (level == 0) state = 2;
                break;
            case 1:
                ++lowCount;
                state = level == 0 ? 2 : 1;
                break;
            case 2:
                ++emptyCount;
                state = 2;
                break;
            case 3: level = 255; break;
            case 4: level = 254; break;
            case 5: level = 253; break;
            case 6: level = 251; break;
            default: level = 128; break;
        }
        DbgLog().Write(u"[%ld] nNotifyCode = %ld.\n", i, static_cast<int32_t>(c.nNotyfyColor));
        DbgLog().Write(u"[%ld] m1 = %ld.\n", i, static_cast<int32_t>(c.m1));
        DbgLog().Write(u"[%ld] m2 = %ld.\n", i, static_cast<int32_t>(c.m2));
        // Traces the level after the switch, so a cartridge with condition 3 logs 255 whatever its
        // m3 held.
        DbgLog().Write(u"[%ld] m3 = %ld.\n", i, level);
        DbgLog().Write(u"[%ld] nNotyfyColor = %ld.\n", i, static_cast<int32_t>(c.nNotyfyColor));
        DbgLog().Write(u"[%ld] byCondition = %ld.\n", i, static_cast<int32_t>(c.byCondition));
        const std::u16string name = c.pszName ? std::u16string(c.pszName) : std::u16string();
        // One cartridge that can't be added fails the whole setup; those added before it stay in
        // the meter until the next SetupView clears them.
        if (!m_InkMeter.AddCartridge(name, c.nNotyfyColor, c.m1, c.m2, level, state,
                                     static_cast<int32_t>(c.dwExtra))) {
            DbgLog().Write(u"PushInformation is fail.\n");
            return 0;
        }
    }

    // A request without a view type is still valid: mode and message stay empty, and OnInitDialog
    // then treats it like any mode other than MENU.
    if (!request->ViewType) return 1;
    // Upper case here lets the later comparisons with INVITE, MENU and AUTO00 be exact whatever
    // case the host used. INVITE is searched for anywhere in the text, since digits may follow it.
    m_csMode = text::ToUpper(request->ViewType);
    if (m_csMode.find(u"INVITE") != std::u16string::npos) return 1;

    const bool single = m_InkMeter.IsViewWindowMode() == 1;
    // The most urgent condition wins: one empty and two low cartridges give the replace message.
    // If none of the branches applies, the message stays empty and OnInitDialog leaves the message
    // line's text alone.
    if (emptyCount > 0)
        m_csMessage = Named(single ? u"IDS_STRING_INKREPLACE2" : u"IDS_STRING_INKREPLACE");
    else if (lowCount > 0)
        m_csMessage = Named(single ? u"IDS_STRING_INKLOW2" : u"IDS_STRING_INKLOW");
    else if (m_csMode == u"MENU")
        m_csMessage = Named(single ? u"IDS_STRING_INKCHANGE_NEAR2" : u"IDS_STRING_INKCHANGE_NEAR");
    return 1;
}

// Attaches the control members to the template's controls and counts the cartridge slots. A
// control that is already attached, or whose id the template lacks, is skipped, so a repeated call
// attaches nothing twice. SetupView has to come first, because the slot count depends on the
// display type.
void CHTMLBrowseDialogDlg::DoDataExchange() {
    HWND dialog = GetSafeHwnd();
    if (!dialog) return;
    auto bind = [dialog](display::CControlWnd& control, int id) {
        if (!control.GetSafeHwnd() && GetDlgItem(dialog, id)) control.SubclassDlgItem(id, dialog);
    };
    bind(m_BuyInkButton, IDC_BUYINK);
    bind(m_CloseButton, IDC_CLOSE);
    bind(m_PurchasedButton, IDC_PURCHASED);
    for (int i = 0; i < kMaxCartridgeSlots; ++i) {
        bind(m_NameLabels[i], IDC_FIRST_NAME + i);
        bind(m_SubNameLabels[i], IDC_FIRST_SUBNAME + i);
    }
    bind(m_RemainLabel1, IDC_REMAIN_LABEL1);
    bind(m_RemainLabel2, IDC_REMAIN_LABEL2);
    bind(m_MessageLine, IDC_MESSAGE);
    bind(m_GroupCaption, IDC_GROUP);
    bind(m_PrintLink, IDC_PRINTLINK);
    bind(m_InkCodesCaption, IDC_INKCODES);
    bind(m_MobileLink, IDC_MOBILELINK);

    // Slot 0 of the single-row layout (display type 20) has no second label.
    m_nCartridgeSlots = 0;
    if (GetDlgItem(dialog, IDC_FIRST_NAME) &&
        (GetDlgItem(dialog, IDC_FIRST_SUBNAME) || m_InkMeter.displayType == 20))
        ++m_nCartridgeSlots;
    // This counts label pairs and does not record which ones exist. The count later serves as the
    // upper bound of loops that start at slot 0, so a template must number its slots without gaps:
    // with pairs 0 and 2 only, the count is 2 and slots 0 and 1 would be filled.
    for (int i = 1; i < kMaxCartridgeSlots; ++i)
        if (GetDlgItem(dialog, IDC_FIRST_NAME + i) && GetDlgItem(dialog, IDC_FIRST_SUBNAME + i)) ++m_nCartridgeSlots;
}

// Builds the hidden view in a fixed order and answers 1 when the dialog is to go on. Each path
// that gives up first detaches the window from the ink guard, then ends the dialog with -1 for a
// slot mismatch or -10 for a browser that can't be created, and answers 0.
BOOL CHTMLBrowseDialogDlg::OnInitDialog() {
    HWND dialog = GetSafeHwnd();
    entry::CK_R72MUVApp& app = TheApp();

    // 1-2. The module's instance handle back, the marker for other callers, the controls.
    RestoreInstanceHandle();
    app.InkGuard().AttachWindow(dialog);
    CProductDialog::OnInitDialog();
    DoDataExchange();
    // The icon of the window's frame and task switcher, large and small.
    if (m_hIcon) {
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    // The run's flags are reset before the steps that set them: step 6 may raise m_bNoPromotion
    // again when offline, and a reset after it would lose that.
    m_bKeepHidden = 1;
    m_bSyncStartupFlag = 0;
    m_nStartupWaits = 0;
    m_bDefaultBannerPending = 0;
    m_nRetry = 0;
    m_bNoPromotion = 0;
    m_bPromotionRetry = 0;
    m_bGetBanner = 0;
    m_bOnlineBanner = 0;
    m_bShownOnce = 0;
    m_nAlirState = 0;
    m_bAlirMaximize = 0;
    m_nAlirWidth = 0;
    m_nAlirHeight = 0;
    m_bClosedByRequest = 0;

    // 3. Reading direction, from the dialog's style or the caption's characters.
    const std::u16string caption = app.LoadStringByName(u"IDS_STRING_CAPTION");
    const bool rightToLeft = printer::IsRightToLeft(dialog, caption.c_str());
    DbgLog().Write(u"/***** WindowStyle is \"%s\" *****/\n", rightToLeft ? u"RTLReading" : u"Normal");

    // 4. The message line draws itself.
    if (HWND line = GetDlgItem(dialog, IDC_MESSAGE)) {
        // SS_RIGHT has to go because a static control's type is a number in the low style bits,
        // not a set of flags: 2 (SS_RIGHT) combined with 13 (SS_OWNERDRAW) would give 15, a
        // different type.
        AddStyle(line, GWL_STYLE, SS_OWNERDRAW, SS_RIGHT);
        AddStyle(line, GWL_EXSTYLE, 0, WS_EX_RIGHT);
    }

    // 5. Fonts.
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    // A negative height asks for a character height of 12 units, without the internal leading a
    // positive value would include. The face name is copied with its terminator, 15 characters in
    // all, which fits the 32 of lfFaceName.
    lf.lfHeight = -12;
    std::char_traits<char16_t>::copy(lf.lfFaceName, kDialogFace, std::char_traits<char16_t>::length(kDialogFace) + 1);
    if (m_hDialogFont) DeleteObject(m_hDialogFont);
    m_hDialogFont = CreateFontIndirectW(&lf);
    // WM_SETFONT hands over the handle without giving up ownership, so the font must live as long
    // as the controls use it; the destructor deletes it.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_hDialogFont), FALSE);
    for (int i = 0; i < kMaxCartridgeSlots; ++i) {
        m_NameLabels[i].SetFaceName(kDialogFace);
        m_SubNameLabels[i].SetFaceName(kDialogFace);
    }
    m_RemainLabel1.SetFaceName(kDialogFace);
    m_RemainLabel2.SetFaceName(kDialogFace);

    // 6. Offline: no promotion banner can be asked for.
    if (!printer::IsInternetConnected()) m_bNoPromotion = 1;

    // 7. Invitation: the e-registration program runs instead; nothing is shown.
    if (m_csMode.find(u"INVITE") != std::u16string::npos) {
        PostMessageW(dialog, WM_OWN_EREGIST, 0, 0);
        return 1;
    }

    // 8. The request's cartridges must fit the template's slots.
    int cartridges = m_InkMeter.GetCartridgeCount();
    // With no cartridges in the meter the template's own slot count stands in, and only a template
    // without slots ends the dialog.
    if (cartridges == 0) {
        if (m_nCartridgeSlots == 0) {
            // The window goes away with the dialog: its marker must not outlive it.
            app.InkGuard().DetachWindow();
            EndDialog(-1);
            return 0;
        }
        cartridges = m_nCartridgeSlots;
    } else if (m_InkMeter.displayType == 20 ? m_nCartridgeSlots != 1 : cartridges != m_nCartridgeSlots) {
        app.InkGuard().DetachWindow();
        DbgLog().Write(u"Imprement mismatch. (%ld : %ld)\n", cartridges, m_nCartridgeSlots);
        EndDialog(-1);
        return 0;
    }

    // 9. A fixed-size window.
    if (HMENU menu = GetSystemMenu(dialog, FALSE)) {
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        DrawMenuBar(dialog);
    }

    // 10. "printer : title".
    const std::u16string title = caption.empty() ? std::u16string(u"Low Ink Reminder") : caption;
    std::u16string printerName = app.FriendlyName();
    // In a right-to-left caption the mark keeps closing punctuation, such as the bracket in
    // "Printer (Copy 1)", with the name. The limit below covers the name and its mark; the
    // separator and title come on top.
    if (printer::IsRightToLeft(dialog, title.c_str())) printerName += kLeftToRightMark;
    if (printerName.size() > kCaptionNameLimit) printerName.resize(kCaptionNameLimit);
    const std::u16string windowText = printerName + u" : " + title;
    SetWindowTextW(dialog, windowText.c_str());

    // 11. The banner browser in place of its placeholder.
    m_Browser.SetAlirStateReader([this] { return m_nAlirState; });
    if (!m_Browser.CreateFromPlaceholder(dialog)) {
        app.InkGuard().DetachWindow();
        EndDialog(-10);
        return 0;
    }

    // 12. The printer's banner size, from the placeholder's corner.
    int bannerWidth = 0, bannerHeight = 0;
    printer::GetBannerSize(app.FriendlyName(), bannerWidth, bannerHeight);
    browser::FitToBannerSize(m_Browser.GetSafeHwnd(), bannerWidth, bannerHeight);

    // 13-15. Buttons.
    if (m_BuyInkButton.GetSafeHwnd()) {
        const std::u16string buyInk = Named(u"IDS_STRING_BUYINK", u"Buy Vornak Ink");
        SetWindowTextW(m_BuyInkButton.GetSafeHwnd(), buyInk.c_str());
        m_BuyInkButton.SetCaption(buyInk.c_str());
        m_BuyInkButton.SetFaceName(kDialogFace);
        m_BuyInkButton.m_nFontHeight = 12;
        m_BuyInkButton.m_nFontWeight = 700;
        m_BuyInkButton.SetFaceColor(kBuyInkFaceColour);
        // Height and weight are set as plain fields, so the font is rebuilt after them to take
        // them up.
        m_BuyInkButton.RebuildFont();
    }
    if (HWND purchased = m_PurchasedButton.GetSafeHwnd())
        SetWindowTextW(purchased, Named(u"IDS_STRING_PURCHASED", u"Already Purchased").c_str());
    if (HWND close = m_CloseButton.GetSafeHwnd()) {
        // Only MENU, the exact text, gets a plain Close button. Other modes offer to be reminded
        // later, and AUTO00 also starts with that button disabled, while a mode such as AUTO01
        // leaves it enabled.
        if (m_csMode == u"MENU") {
            SetWindowTextW(close, Named(u"IDS_STRING_CLOSE", u"Close").c_str());
        } else {
            SetWindowTextW(close, Named(u"IDS_STRING_REMINDMELATER", u"Remind Me Later").c_str());
            if (m_csMode == u"AUTO00") EnableWindow(close, FALSE);
        }
    }

    // 16. The message line.
    if (m_MessageLine.GetSafeHwnd()) {
        m_MessageLine.SetFaceName(kDialogFace);
        m_MessageLine.SetFontHeight(18);
        m_MessageLine.SetBold();
        m_MessageLine.SetLabelColor(kMessageColour);
        if (!m_csMessage.empty()) m_MessageLine.SetText(m_csMessage);
    }

    // 17-18. The links.
    if (m_PrintLink.GetSafeHwnd()) {
        MakeLink(m_PrintLink, WM_OWN_PRINTWINDOW);
        m_PrintLink.SetText(Named(u"IDS_STRING_PRINTTHISWINDOW", u"Print this window"));
    }
    // Without a registered address the control gets neither link style nor click message. If the
    // string is missing, the link keeps the template's text.
    if (m_MobileLink.GetSafeHwnd() && HasMobilePurchaseAddress(app.FriendlyName())) {
        MakeLink(m_MobileLink, WM_OWN_LOOKMOBILE);
        const std::u16string mobile = app.LoadStringByName(u"IDS_STRING_LOOKMOBILEPHONE");
        if (!mobile.empty()) m_MobileLink.SetText(mobile);
    }

    // 19. Captions.
    const std::u16string group = app.LoadStringByName(u"IDS_STRING_GROUP");
    if (!group.empty() && m_GroupCaption.GetSafeHwnd()) SetWindowTextW(m_GroupCaption.GetSafeHwnd(), group.c_str());
    const std::u16string inkCodes = app.LoadStringByName(u"IDS_STRING_INKCODES");
    if (!inkCodes.empty() && m_InkCodesCaption.GetSafeHwnd()) {
        m_InkCodesCaption.SetText(inkCodes);
        m_InkCodesCaption.SetFaceName(kDialogFace);
        m_InkCodesCaption.SetFontHeight(12);
    }

    // 20. The maker's logo from the product data folder.
    m_Logo.SetPngFile(kLogoFileName);

    // 21. Gauges.
    m_InkMeter.resourceModule = app.BitmapModule();
    m_InkMeter.stringModule = app.StringModule();
    m_InkMeter.printerName = app.FriendlyName();
    // One unknown level is enough to make this 0 for the whole view. The remain view below then
    // also disables its labels.
    const int show = cartridges > 0 && m_InkMeter.HasUnknownLevel() == 0 ? 1 : 0;
    if (m_InkMeter.IsViewWindowMode()) {
        m_InkMeter.InitRemainView(dialog);
        if (m_InkMeter.displayType == 30) {
            const uint32_t ids[] = {kRemainLabel1String, kRemainLabel2String};
            display::CStaticEx* labels[] = {&m_RemainLabel1, &m_RemainLabel2};
            for (int k = 0; k < 2; ++k) {
                if (!labels[k]->GetSafeHwnd()) continue;
                labels[k]->SetFontHeight(12);
                labels[k]->SetBold();
                labels[k]->SetWhiteBackground();
                labels[k]->SetText(platform::resources::LoadString(app.StringModule(), ids[k]));
            }
        }
        m_InkMeter.UpdateRemainView(show);
        if (show == 0 || m_InkMeter.IsLevelUnavailable() == 1)
            for (int id : {IDC_REMAIN_LABEL1, IDC_REMAIN_LABEL2, IDC_FIRST_NAME, IDC_FIRST_SUBNAME})
                if (HWND h = GetDlgItem(dialog, id)) EnableWindow(h, FALSE);
    } else {
        m_InkMeter.InitGauges(dialog);
        m_InkMeter.UpdateGauges(dialog, show);
    }
    // Has to run before step 22, which overwrites the second labels with ink codes; the other way
    // round the sub-names would replace the codes.
    SetCartridgeMessage();

    // 22. The ink codes, when the driver has the printer report them.
    if (printer::GetCsicKind(app.FriendlyName()) == 1) {
        // When codes are to be read but the link to the printer can't be loaded, the second labels
        // keep their sub-names. When they aren't to be read, the empty reply blanks those labels.
        if (m_bReadInkCodes != 0) {
            printer::CBidirection bid;
            if (bid.BIDLoading(app.FriendlyName())) {
                ChangeDispTcode(printer::GetCartridgeCodes(bid, app.FriendlyName()));
                bid.BIDUnLoading();
            }
        } else {
            ChangeDispTcode(u"");
        }
    }

    // 23. The banner flow takes over.
    PostMessageW(dialog, WM_OWN_PROMOTIONWINDOW, 0, 0);
    return 1;
}

void CHTMLBrowseDialogDlg::SetCartridgeMessage() {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::SetCartridgeMessage.\n");
    // The slot count is capped at the size of the label arrays, which the loop indexes directly.
    const int slots = std::min(kMaxCartridgeSlots, m_nCartridgeSlots);
    for (int i = 0; i < slots; ++i) {
        const std::u16string name = m_InkMeter.GetCartridgeName(i);
        const std::u16string subName = m_InkMeter.GetCartridgeSubName(i);
        m_NameLabels[i].SetText(name);
        m_SubNameLabels[i].SetText(subName);
        DbgLog().Write(u"csName11 = %s.\n", name);
        DbgLog().Write(u"csName21 = %s.\n", subName);
    }
}

// Splits the printer's reply into one code per slot and shows them in the second labels.
// Everything up to the first semicolon is dropped as a header, commas separate the codes, and a
// semicolon ends the last one. With three slots, "X;A1 ,B2,C3;" gives "A1", "B2" and "C3", the
// blank after A1 being trimmed.
void CHTMLBrowseDialogDlg::ChangeDispTcode(const std::u16string& reply) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::ChangeDispTcode.\n");
    std::u16string rest = reply;
    if (size_t header = rest.find(u';'); header != std::u16string::npos) rest.erase(0, header + 1);
    const int slots = std::min(kMaxCartridgeSlots, m_nCartridgeSlots);
    for (int i = 0; i < slots; ++i) {
        const char16_t separator = i == m_nCartridgeSlots - 1 ? u';' : u',';
        std::u16string code;
        // If the separator is not found, the code stays empty and the rest is kept as it is, so a
        // reply cut short blanks the label and a last code without its semicolon is not shown.
        if (size_t end = rest.find(separator); end != std::u16string::npos) {
            code = TrimRight(rest.substr(0, end));
            rest.erase(0, end + 1);
        }
        // Clearing first means a slot whose code contains NAVL ends up blank instead of keeping
        // its earlier text.
        m_SubNameLabels[i].SetText(u"");
        if (code.find(u"NAVL") == std::u16string::npos) m_SubNameLabels[i].SetText(code);
    }
}

}  // namespace inkpopup::inkdialog
