// The purchase and action commands of the ink reminder dialog: the buy-ink button, clicks
// on the banner page, the enlarged purchase window of ALIR pages, the mobile-phone link and
// the promotion question that decides whether online banners may be shown.
//
// The purchase address is never kept here: the printer library builds it for the printer,
// after its own confirmation dialog, each time the user asks.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "inkdialog/html_browse_dialog.h"
#include "invitation/qvm3_notified.h"
#include "platform/core/root.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "printer/bidirection.h"
#include "printer/driver_data.h"
#include "printer/path_util.h"
#include "printer/sf.h"
#include "usagelog/qvm_log_kinds.h"
#include "util/center_on_monitor.h"
#include "util/delete_folder.h"

namespace inkpopup::inkdialog {

using namespace win;

namespace {

// The maker's home page when the machine setting does not name one.
constexpr char16_t kDefaultMakerHomePage[] = u"https://www.vornak.com/";
constexpr char kMakerHomePageSetting[] = "maker_home_page";

// Counts one user action in the usage log after the trace line that names it.
void CountUsage(usagelog::DetailCounter counter) {
    const std::u16string& name = entry::TheApp().FriendlyName();
    std::u16string line = u"m_CqvmLog Increment ";
    line += usagelog::DetailCounterName(counter);
    line += u" GetFriendlyName = \"%s\".\n";
    DbgLog().Write(line, name);
    entry::TheApp().UsageLog().Increment(static_cast<int32_t>(usagelog::LogKind::Detail), counter, name.c_str());
}

// Opens an address in the user's default browser.
void ShellOpen(const std::u16string& address) { platform::shell::ShellExecute(u"open", address); }

// Whether the address has a query part: a "?" that is not its last character.
bool HasQueryPart(const std::u16string& address) {
    const size_t mark = address.rfind(u'?');
    return mark != std::u16string::npos && mark + 1 < address.size();
}

// The consent trace of a purchase address: the address is shown as it will be sent when
// the user agreed to share usage information. The address itself is not changed.
void TraceConsentedAddress(const std::u16string& printerName, const std::u16string& address) {
    if (printer::GetUsageInformationAccept(printerName) && HasQueryPart(address))
        DbgLog().Write(u"csGoVornakBuyInk (PRNDATA) = \"%s\".\n", address);
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A control's rectangle in the dialog's client coordinates; false when it does not exist.
bool ClientRectOf(HWND dialog, HWND control, RECT& r) {
    if (!control || !GetWindowRect(control, &r)) return false;
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return true;
}
bool ClientRectOf(HWND dialog, int id, RECT& r) { return ClientRectOf(dialog, GetDlgItem(dialog, id), r); }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// One planned move of a control: where it goes (left, top, width, height).
struct Move {
    HWND window;
    int x, y, w, h;
};

}  // namespace

std::u16string CHTMLBrowseDialogDlg::MakerHomePage() {
    const auto setting = platform::MachineSetting(kMakerHomePageSetting);
    if (setting) {
        std::u16string address = text::FromUtf8(*setting);
        const size_t first = address.find_first_not_of(u" \t\r\n");
        const size_t last = address.find_last_not_of(u" \t\r\n");
        if (first != std::u16string::npos) return address.substr(first, last - first + 1);
    }
    return kDefaultMakerHomePage;
}

void CHTMLBrowseDialogDlg::OnBuyInkCommand() {
    CountUsage(usagelog::BuyVornakInkClickNum);
    const std::u16string name = entry::TheApp().FriendlyName();
    printer::CBidirection bid;
    if (bid.BIDLoading(name) != 1) return;
    if (!bid.PrBuyInkMsgDlg(GetSafeHwnd(), entry::TheApp().StringModule(), name)) {
        bid.BIDUnLoading();
        return;
    }
    const std::u16string address = bid.PrGetGoVornakUrl2(name, 2, u"CLK=2");
    if (!address.empty()) {
        DbgLog().Write(u"csGoVornakBuyInk (click button) = \"%s\".\n", address);
        TraceConsentedAddress(name, address);
        OpenPurchaseAddress(address);
    }
    bid.BIDUnLoading();
}

LRESULT CHTMLBrowseDialogDlg::OnBuyVornakInkOwn(WPARAM, LPARAM lp) {
    DbgLog().Write(u"CHTMLBrowseDialogDlg::OnBuyVornakInkOwn.\n");
    const int urlCode = lp == 0 ? 2 : 18;
    const std::u16string name = entry::TheApp().FriendlyName();
    printer::CBidirection bid;
    if (bid.BIDLoading(name) != 1) return 0;
    if (!bid.PrBuyInkMsgDlg(GetSafeHwnd(), entry::TheApp().StringModule(), name)) {
        bid.BIDUnLoading();
        return 0;
    }
    const std::u16string address = bid.PrGetGoVornakUrl2(name, urlCode, u"CLK=4");
    if (!address.empty()) {
        DbgLog().Write(u"csGoVornakBuyInk (click %s) = \"%s\".\n", urlCode == 2 ? u"banner" : u"banner2", address);
        TraceConsentedAddress(name, address);
        OpenPurchaseAddress(address);
        CountUsage(usagelog::GoVornakResolveNum);
    } else {
        ShellOpen(MakerHomePage());
        CountUsage(usagelog::GoVornakBadLinkNum);
    }
    bid.BIDUnLoading();
    return 0;
}

void CHTMLBrowseDialogDlg::OpenPurchaseAddress(std::u16string address) {
    if (m_nAlirState == browser::AlirDetected) {
        ReplaceAll(address, u"&CTI=2&", u"&CTI=35&");
        if (LayoutAlirWindow(m_bAlirMaximize, m_nAlirWidth, m_nAlirHeight) == 1) {
            DbgLog().Write(u"ALIR MoveWindow OK.\n");
            m_bOnlineBanner = 0;
            m_nAlirState = m_bAlirMaximize ? browser::AlirMaximized : browser::AlirResized;
            m_Browser.ClearDocument();
            m_Browser.Navigate(address.c_str());
            return;
        }
    }
    ShellOpen(address);
}

BOOL CHTMLBrowseDialogDlg::LayoutAlirWindow(BOOL maximize, int width, int height) {
    const HWND dialog = GetSafeHwnd();
    if (!dialog || !IsWindow(dialog)) return 0;

    // 1. Where things are now. Nothing moves before every control the layout needs is known.
    const HWND browserWnd = GetDlgItem(dialog, IDC_BROWSER);
    const HWND group = GetDlgItem(dialog, IDC_GROUP);
    for (int id : {IDC_BROWSER, IDC_GROUP, IDC_PURCHASED, IDC_CLOSE, IDC_BUYINK, IDC_PRINTLINK})
        if (!GetDlgItem(dialog, id)) return 0;
    RECT D{}, Bs{}, B{}, G{};
    if (!GetWindowRect(dialog, &D) || !GetWindowRect(browserWnd, &Bs)) return 0;
    if (!ClientRectOf(dialog, browserWnd, B) || !ClientRectOf(dialog, group, G)) return 0;

    // 2. The browser's new size and the centre line of the cartridge controls.
    const int W = width + browser::kBannerMarginWidth;
    const int H = height + browser::kBannerMarginHeight;
    const int cx = maximize ? W / 2 - B.left / 2 : B.left + W / 2;

    // 3. The cartridge controls on the centre line.
    std::vector<Move> moves;   // repainted at once
    std::vector<Move> quiet;   // not repainted
    std::vector<HWND> hidden;  // the second labels
    int dxView = 0;
    bool moveView = false;
    RECT L{};
    const int type = m_InkMeter.displayType;
    if (type == 20 || type == 30 || type == 40) {
        const HWND name = GetDlgItem(dialog, IDC_FIRST_NAME);
        const HWND subName = GetDlgItem(dialog, IDC_FIRST_SUBNAME);
        if (!name || !subName || !ClientRectOf(dialog, name, L)) return 0;
        if (type == 30) {
            RECT R7{}, R8{}, R9{};
            const HWND label1 = GetDlgItem(dialog, IDC_REMAIN_LABEL1);
            const HWND label2 = GetDlgItem(dialog, IDC_REMAIN_LABEL2);
            if (!ClientRectOf(dialog, IDC_REMAIN_DIAL, R7) || !ClientRectOf(dialog, label1, R8) ||
                !ClientRectOf(dialog, label2, R9))
                return 0;
            dxView = (cx - Width(R7) / 2) - R7.left;
            moveView = true;
            const int shift = cx + Width(R7) / 2 - R7.right;
            moves.push_back({label1, shift + R8.left, R8.top, Width(R8), Height(R8)});
            moves.push_back({label2, shift + R9.left, R9.top, Width(R9), Height(R9)});
        } else {
            const HWND single = GetDlgItem(dialog, type == 40 ? IDC_REMAIN_BAR : IDC_FIRST_GAUGE);
            RECT R{};
            if (!ClientRectOf(dialog, single, R)) return 0;
            moves.push_back({single, cx - Width(R) / 2, R.top, Width(R), Height(R)});
        }
        moves.push_back({name, cx - Width(L) / 2, L.top, Width(L), Height(L)});
        hidden.push_back(subName);
    } else {
        const int slots = std::min(m_nCartridgeSlots, kMaxCartridgeSlots);
        if (slots < 2) return 0;
        std::vector<RECT> gauges(slots), names(slots);
        for (int i = 0; i < slots; ++i) {
            const HWND subName = GetDlgItem(dialog, IDC_FIRST_SUBNAME + i);
            if (!ClientRectOf(dialog, IDC_FIRST_GAUGE + i, gauges[i]) ||
                !ClientRectOf(dialog, IDC_FIRST_NAME + i, names[i]) || !subName)
                return 0;
            hidden.push_back(subName);
        }
        // A row keeps its spacing and is centred as a whole on the centre line.
        auto layRow = [&](const std::vector<RECT>& row, int firstId) {
            const int gap = row[1].left - row[0].right;
            const int span = row[slots - 1].right - row[0].left;
            for (int i = 0; i < slots; ++i)
                quiet.push_back({GetDlgItem(dialog, firstId + i), cx - span / 2 + i * (Width(row[0]) + gap), row[0].top,
                                 Width(row[0]), Height(row[0])});
        };
        layRow(gauges, IDC_FIRST_GAUGE);
        layRow(names, IDC_FIRST_NAME);
        L = names[0];
    }

    for (const Move& m : moves) MoveWindow(m.window, m.x, m.y, m.w, m.h, TRUE);
    for (const Move& m : quiet) MoveWindow(m.window, m.x, m.y, m.w, m.h, FALSE);
    if (moveView) m_InkMeter.View().MoveBy(dialog, dxView);
    for (HWND h : hidden) ShowWindow(h, SW_HIDE);

    // 4. The caption of the purchase window.
    std::u16string friendlyName = entry::TheApp().FriendlyName();
    friendlyName.push_back(kLeftToRightMark);
    if (friendlyName.size() > 259) friendlyName.resize(259);
    std::u16string caption = entry::TheApp().LoadStringByName(u"IDS_STRING_CAPTION2");
    if (caption.empty()) caption = u"Buy Ink";
    SetWindowTextW(dialog, text::Format(u"%s : %s", friendlyName, caption).c_str());

    // 5. What the purchase window does not show.
    for (int id : {IDC_MESSAGE, IDC_INKCODES, IDC_MOBILELINK, IDC_PURCHASED, IDC_BUYINK, IDC_CLOSE, IDC_PRINTLINK})
        if (HWND h = GetDlgItem(dialog, id)) ShowWindow(h, SW_HIDE);

    // 6. The group caption ends 10 pixels below the first name label; the browser moves up
    // by as much and takes its new size.
    const int dy = G.bottom - L.bottom - 10;
    if (!maximize) {
        MoveWindow(group, G.left, G.top, W, Height(G) - dy, TRUE);
        MoveWindow(browserWnd, B.left, B.top - dy, W, H, TRUE);
        MoveWindow(dialog, D.left, D.top, W + 2 * (Bs.left - D.left), (Bs.top - D.top) + B.top - G.bottom - dy + H,
                   TRUE);
    } else {
        MoveWindow(group, G.left, G.top, W + 2 * (D.right - Bs.right), Height(G) - dy, TRUE);
        MoveWindow(browserWnd, 0, B.top - dy, W, H, TRUE);
        // Shown again once the purchase page has loaded or failed.
        ShowWindow(browserWnd, SW_HIDE);
        MoveWindow(dialog, D.left, D.top, W, (Bs.top - D.top) - dy + H, TRUE);
    }

    // 7. The larger window is centred again.
    CenterOnMonitor(dialog);
    return 1;
}

LRESULT CHTMLBrowseDialogDlg::OnLookMobileOwn(WPARAM, LPARAM) {
    CountUsage(usagelog::CellPhoneDeInkClickNum);
    const std::u16string name = entry::TheApp().FriendlyName();
    printer::CBidirection bid;
    if (bid.BIDLoading(name) != 1) return 0;
    if (bid.PrBuyInkMsgDlgEx(GetSafeHwnd(), entry::TheApp().StringModule(), name, 1)) {
        const std::u16string address = bid.PrGetGoVornakUrl(name, 38, nullptr);
        if (!address.empty()) {
            DbgLog().Write(u"csGoVornakLookMobilePhone  = \"%s\".\n", address);
            ShellOpen(address);
        }
    }
    bid.BIDUnLoading();
    return 0;
}

LRESULT CHTMLBrowseDialogDlg::OnPromotionWindowOwn(WPARAM, LPARAM lp) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnPromotionWindowOwn.\n");
    const HWND dialog = GetSafeHwnd();
    const bool startup = lp == 0;
    const std::u16string name = entry::TheApp().FriendlyName();
    if (startup) {
        m_bKeepHidden = 1;
        ShowWindow(dialog, SW_HIDE);
    }

    // 2. Whether the printer library wants the promotion offered again.
    int retry = 0;
    {
        printer::CBidirection bid;
        bid.BIDLoading(name);
        if (printer::IsInternetConnected()) retry = bid.PrIsRetryPromotion(name);
        bid.BIDUnLoading();
    }

    // 3. A cached banner that has expired, or one the promotion is to replace, goes with
    // its folder.
    const std::u16string cached = m_Browser.GetShortcutFile(0);
    if (!cached.empty() && printer::FileExists(cached) &&
        (browser::CSimpleBrowser::IsCachedPageExpired(cached, nullptr) == 1 || retry == 1)) {
        CDeleteFolder().RemoveFolder(printer::FolderOf(cached), 0);
    }

    // 4. At start-up the window appears with the default banner first.
    bool retryPending = false;
    if (startup) {
        SendMessageW(dialog, WM_OWN_VIEWWINDOW, 0, 0);
        retryPending = retry == 1 && m_bNoPromotion == 0;
    }

    // 5. and 6. The promotion question.
    m_bPromotionRetry = 0;
    BOOL accepted = 0;
    if (!retryPending) {
        m_bNoPromotion = 1;
        printer::CBidirection bid;
        if (printer::IsInternetConnected() && bid.BIDLoading(name) == 1) {
            if (bid.PrIsAcceptPromotion(name, 1) == 1) {
                accepted = 1;
            } else {
                invitation::CQvm3Notified().SetNotifiedAccept(name.c_str(), 0);
                accepted = bid.PrVkPromoMsgDlg(dialog, entry::TheApp().StringModule(), name) ? 1 : 0;
                if (!accepted) {
                    m_bNoPromotion = 0;
                    m_bPromotionRetry = 1;
                }
            }
            if (GetActiveWindow() != dialog) {
                if (!SetForegroundWindow(dialog)) {
                    constexpr UINT kInPlace = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
                    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, kInPlace);
                    SetWindowPos(dialog, HWND_NOTOPMOST, 0, 0, 0, 0, kInPlace);
                }
                SetActiveWindow(dialog);
            }
            bid.BIDUnLoading();
        }
    }

    // 7. The banner that follows.
    if (m_bPromotionRetry == 0) {
        PostMessageW(dialog, WM_OWN_VIEWWINDOW, 0, accepted);
        DbgLog().Write(u"selected event = WM_OWN_VIEWWINDOW.\n");
    } else {
        PostMessageW(dialog, WM_OWN_DEFAULTBANNER, 0, 0);
        DbgLog().Write(u"selected event = WM_OWN_DEFAULTBANNER.\n");
    }
    DbgLog().Write(u"exit CHTMLBrowseDialogDlg::OnPromotionWindowOwn.\n");
    return 0;
}

}  // namespace inkpopup::inkdialog
