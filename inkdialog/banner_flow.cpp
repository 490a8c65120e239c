// The ink reminder dialog's banner flow: its message table, the choice of the page the
// browser shows (cached page, resource page or online banner), the show-and-centre step,
// the navigate and cache workers, and the close path with the dialog's results.
//
// Everything here runs on the dialog's thread except the two worker bodies. The navigate
// worker reaches the dialog only through synchronous sends, which every wait of the close
// path serves; the cache worker calls the browser from its own thread (the control carries
// such calls to the dialog's thread, which those waits serve as well).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "entry/context/app.h"
#include "entry/context/multi_exec.h"
#include "entry/dbglog.h"
#include "inkdialog/html_browse_dialog.h"
#include "invitation/qvm3_notified.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/wait.h"
#include "platform/text/text.h"
#include "printer/bidirection.h"
#include "printer/path_util.h"
#include "printer/sf.h"
#include "util/center_on_monitor.h"
#include "util/delete_folder.h"

namespace inkpopup::inkdialog {

using namespace win;

namespace {

constexpr int kRetryLimit = 3;
constexpr UINT kRetryDelayMs = 100;
constexpr UINT kStartupWaitDelayMs = 50;
constexpr int kStartupWaitLimit = 200;
constexpr int kNavigatePasses = 20;
constexpr DWORD kNavigatePassDelayMs = 500;
constexpr int kCachePasses = 30;
constexpr DWORD kCachePassDelayMs = 1000;
constexpr DWORD kWorkerWaitMs = 30000;
constexpr int kOnlineBannerUrlCode = 7;
// The system command the dialog ignores (masked with 0xFFF0).
constexpr WPARAM kIgnoredSysCommand = 0x390;

// Timers of the dialog: the deferred close, then the delayed posts (ids cycle in a range
// of their own).
constexpr UINT_PTR kDeferredCloseTimer = 0x4B00;
constexpr UINT_PTR kFirstDelayedPostTimer = 0x4B01;
constexpr UINT_PTR kDelayedPostTimerCount = 0xFF;
constexpr UINT kDeferredCloseCheckMs = 250;

// A file of the page cache as an address the browser control navigates to: "file://"
// and the path, every byte outside the unreserved characters and "/" percent-escaped
// (driver names carry blanks).
std::u16string FileAddress(const std::u16string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string out = u"file://";
    for (unsigned char c : text::ToUtf8(path)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(kHex[c >> 4]));
            out.push_back(static_cast<char16_t>(kHex[c & 0xF]));
        }
    }
    return out;
}

// The result of the close command, decided once PrepareClose's waits are over: a close
// ordered from outside that arrived during them ends the dialog as closed on request.
INT_PTR CloseCommandResult(const CHTMLBrowseDialogDlg& dialog) {
    const std::u16string& mode = dialog.m_csMode;
    const bool plainClose =
        mode == u"MENU" || mode == u"CLOSE" || mode.starts_with(u"INVITE") || dialog.m_bClosedByRequest == 1;
    return plainClose ? 2 : IDC_CLOSE;
}

// Ends the dialog once PrepareClose agrees, with `result` (IDC_CLOSE: the close command's
// result). A close refused for the print worker is finished when printing has ended, so
// the hidden dialog never stays behind with no way left to close it; a close request
// that led to it still counts then.
void CloseWith(CHTMLBrowseDialogDlg& dialog, INT_PTR result) {
    if (dialog.PrepareClose()) {
        dialog.EndDialog(result == IDC_CLOSE ? CloseCommandResult(dialog) : result);
        return;
    }
    if (dialog.m_PrintWorker.IsRunning()) {
        dialog.m_nDeferredCloseResult = result;
        SetTimer(dialog.GetSafeHwnd(), kDeferredCloseTimer, kDeferredCloseCheckMs, nullptr);
        return;
    }
    dialog.m_bClosedByRequest = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The message table
// ---------------------------------------------------------------------------------------
bool CHTMLBrowseDialogDlg::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    HWND dialog = GetSafeHwnd();
    result = 0;
    switch (msg) {
        case WM_OWN_PRINTWINDOW:
            result = m_PrintWorker.OnPrintWindow(dialog, m_InkMeter.displayType);
            return true;
        case WM_OWN_DEFAULTBANNER:
            result = OnDefaultBannerOwn(wp, lp);
            return true;
        case WM_OWN_PROMOTIONWINDOW:
            result = OnPromotionWindowOwn(wp, lp);
            return true;
        case WM_OWN_VIEWWINDOW:
            result = OnViewWindowOwn(wp, lp);
            return true;
        case WM_OWN_CLOSEWINDOW:
            result = entry::OnCloseWindowOwn(dialog, wp, lp, m_bClosedByRequest);
            return true;
        case WM_OWN_FOREGROUNDWINDOW:
            result = entry::OnForegroundWindowOwn(dialog, wp, lp);
            return true;
        case WM_OWN_BUYINK:
            result = OnBuyVornakInkOwn(wp, lp);
            return true;
        case WM_OWN_EREGIST:
            result = OnERegistOwn(wp, lp);
            return true;
        case WM_OWN_LOOKMOBILE:
            result = OnLookMobileOwn(wp, lp);
            return true;
        case WM_OWN_NAVIGATIONRESOURCE:
            result = OnActNavigationResource(wp, lp);
            return true;

        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lp);
            if (!header || header->idFrom != static_cast<UINT_PTR>(IDC_BROWSER)) return false;
            // Every notification from the browser window is a BrowserNotification.
            result = OnBrowserNotify(*reinterpret_cast<const browser::BrowserNotification*>(lp));
            return true;
        }

        case WM_COMMAND: {
            if (HIWORD(wp) != BN_CLICKED) return false;
            switch (LOWORD(wp)) {
                case IDC_BUYINK: OnBuyInkCommand(); return true;
                case IDC_CLOSE: OnCloseCommand(); return true;
                case IDC_PURCHASED: OnPurchasedCommand(); return true;
                case IDCANCEL: EndDialog(2); return true;
                default: return false;
            }
        }

        case WM_CLOSE:
            OnClose();
            return true;

        case WM_TIMER:
            if (wp == kDeferredCloseTimer) {
                if (m_PrintWorker.IsRunning()) return true;
                KillTimer(dialog, kDeferredCloseTimer);
                const INT_PTR deferred = m_nDeferredCloseResult;
                m_nDeferredCloseResult = 0;
                if (deferred != 0) CloseWith(*this, deferred);
                return true;
            }
            if (auto it = m_DelayedPosts.find(wp); it != m_DelayedPosts.end()) {
                KillTimer(dialog, wp);
                const DelayedPost post = it->second;
                m_DelayedPosts.erase(it);
                if (post.msg == WM_OWN_DEFAULTBANNER && post.wp == 0) {
                    // The repeat of a refused banner request is handled at once rather
                    // than posted: a request that got through in between would not know
                    // of a repeat already queued (DropHeldDefaultBannerRepeats).
                    SendMessageW(dialog, post.msg, post.wp, post.lp);
                    return true;
                }
                PostMessageW(dialog, post.msg, post.wp, post.lp);
                return true;
            }
            return false;

        case WM_DESTROY:
            // The workers use the browser, whose control goes with the child windows right
            // after this: they are told to stop and awaited first.
            m_bKeepHidden = 1;
            m_Browser.AbandonSaving();
            m_BrowserReadiness.Wake();
            m_NavigateWorker.Wait(kWorkerWaitMs);
            m_CashWorker.Wait(kWorkerWaitMs);
            for (const auto& [timer, post] : m_DelayedPosts) KillTimer(dialog, timer);
            m_DelayedPosts.clear();
            KillTimer(dialog, kDeferredCloseTimer);
            return false;

        case WM_WINDOWPOSCHANGING: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
            if (pos && pos->hwnd == dialog) {
                if (m_bKeepHidden == 1) {
                    pos->flags = (pos->flags & ~SWP_SHOWWINDOW) | SWP_HIDEWINDOW;
                } else {
                    pos->flags = (pos->flags & ~SWP_HIDEWINDOW) | SWP_SHOWWINDOW;
                }
            }
            return false;
        }

        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            if (display::CControlWnd::ReflectChildMessage(msg, wp, lp, result)) return true;
            if (msg != WM_CTLCOLORDLG) return false;
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 255, 255));
            result = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
            return true;
        }

        case WM_DRAWITEM:
            if (wp == static_cast<WPARAM>(IDC_LOGO)) {
                m_Logo.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lp), dialog);
                result = TRUE;
                return true;
            }
            if (display::CControlWnd::ReflectChildMessage(msg, wp, lp, result)) {
                result = TRUE;
                return true;
            }
            return false;

        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(dialog, &ps);
            if (IsIconic(dialog) && m_hIcon) {
                RECT client{};
                GetClientRect(dialog, &client);
                const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
                const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
                DrawIcon(dc, x, y, m_hIcon);
            }
            EndPaint(dialog, &ps);
            m_Logo.PaintLogo(dialog);
            return true;
        }

        case WM_QUERYDRAGICON:
            result = reinterpret_cast<LRESULT>(m_hIcon);
            return true;

        case WM_SYSCOMMAND:
            return (wp & 0xFFF0) == kIgnoredSysCommand;

        default:
            return false;
    }
}

void CHTMLBrowseDialogDlg::PostDelayed(UINT msg, WPARAM wp, LPARAM lp, UINT delayMs) {
    HWND dialog = GetSafeHwnd();
    if (!dialog) return;
    m_nLastDelayedPost = (m_nLastDelayedPost + 1) % kDelayedPostTimerCount;
    const UINT_PTR timer = kFirstDelayedPostTimer + m_nLastDelayedPost;
    m_DelayedPosts[timer] = DelayedPost{msg, wp, lp};
    if (!SetTimer(dialog, timer, delayMs, nullptr)) {
        // Without a timer the message is posted at once rather than lost.
        m_DelayedPosts.erase(timer);
        PostMessageW(dialog, msg, wp, lp);
    }
}

// ---------------------------------------------------------------------------------------
// Showing the window and asking for banners
// ---------------------------------------------------------------------------------------
void CHTMLBrowseDialogDlg::ShowAndCentre() {
    HWND dialog = GetSafeHwnd();
    if (!m_bShownOnce) {
        m_bShownOnce = 1;
        m_bKeepHidden = 0;
        CenterOnMonitor(dialog);
    } else {
        SetForegroundWindow(dialog);
        SetForegroundWindow(GetLastActivePopup(dialog));
    }
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetForegroundWindow(dialog);
}

LRESULT CHTMLBrowseDialogDlg::OnViewWindowOwn(WPARAM, LPARAM lp) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnViewWindowOwn.\n");
    ShowAndCentre();
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_NavigateLock);
        m_bGetBanner = static_cast<BOOL>(lp);
        start = !m_bNavigateWorkerActive;
        if (start) m_bNavigateWorkerActive = true;
    }
    if (start) {
        // A worker that has just decided to stop is let finish first.
        m_NavigateWorker.Wait(kWorkerWaitMs);
        if (!m_NavigateWorker.Start([this] { ThreadNavigateProcessMain(); })) {
            {
                std::lock_guard<std::mutex> lock(m_NavigateLock);
                m_bNavigateWorkerActive = false;
            }
            PostMessageW(GetSafeHwnd(), WM_OWN_DEFAULTBANNER, 1, 0);
        }
    }
    DbgLog().Write(u"exit CHTMLBrowseDialogDlg::OnViewWindowOwn.\n");
    return 0;
}

void CHTMLBrowseDialogDlg::ThreadNavigateProcessMain() {
    DbgLog().Write(u"enter ThreadNavigateProcessMain.\n");
    HWND dialog = GetSafeHwnd();
    for (int pass = 1;; ++pass) {
        if (m_bKeepHidden == 1 || pass > kNavigatePasses) {
            std::lock_guard<std::mutex> lock(m_NavigateLock);
            m_bNavigateWorkerActive = false;
            break;
        }
        const BOOL asked = m_bGetBanner.load();
        const uint64_t throughBefore = m_nRequestsThrough[asked ? 1 : 0].load();
        bool answered = SendMessageW(dialog, WM_OWN_DEFAULTBANNER, 0, static_cast<LPARAM>(asked)) == 0;
        if (!answered && pass < kNavigatePasses) {
            // The next pass comes once the browser could take it, and at the latest after
            // the pass delay (which is all a browser that never reports it is ready costs).
            m_BrowserReadiness.Wait(std::chrono::milliseconds(kNavigatePassDelayMs));
            // A refused request is repeated by the dialog itself; when that repeat got
            // through meanwhile, the request is answered and asking again would load the
            // same page a second time.
            answered = m_nRequestsThrough[asked ? 1 : 0].load() != throughBefore;
        }
        if (answered) {
            // The request got through. The online banner asked for while it was being
            // answered is this worker's to ask for: the dialog starts no other meanwhile.
            std::lock_guard<std::mutex> lock(m_NavigateLock);
            if (asked || !m_bGetBanner.load()) {
                m_bNavigateWorkerActive = false;
                break;
            }
        }
    }
    DbgLog().Write(u"exit ThreadNavigateProcessMain.\n");
}

void CHTMLBrowseDialogDlg::UpdateBrowserReadiness() {
    platform::browser::BrowserControl* control = m_Browser.GetControl();
    // Ready: the browser shows a finished page, starts none, and no banner request of the
    // dialog's own waits (posted, or held for a delayed repeat), so the worker's request
    // comes after all of them rather than in between.
    bool ready = control != nullptr && !m_bDefaultBannerPending && !m_Browser.m_bNavigating &&
                 !EarlierPageRequestsWait();
    for (const auto& [timer, post] : m_DelayedPosts) {
        (void)timer;
        if (post.msg == WM_OWN_DEFAULTBANNER) ready = false;
    }
    if (ready) {
        const platform::browser::ReadyState state = control->GetReadyState();
        ready = state != platform::browser::ReadyState::Uninitialized &&
                state != platform::browser::ReadyState::Loading && !control->IsBusy();
    }
    m_BrowserReadiness.Set(ready);
}

// A banner request got through: the repeats of earlier refused requests for the default
// banner are no longer wanted. Run late, one would replace the page this request asks for
// (the online banner among them); held, it would keep the navigate worker waiting for the
// browser until its timer ran out.
void CHTMLBrowseDialogDlg::DropHeldDefaultBannerRepeats() {
    HWND dialog = GetSafeHwnd();
    for (auto it = m_DelayedPosts.begin(); it != m_DelayedPosts.end();) {
        if (it->second.msg == WM_OWN_DEFAULTBANNER && it->second.wp == 0) {
            KillTimer(dialog, it->first);
            it = m_DelayedPosts.erase(it);
            DbgLog().Write(u"Default banner retry dropped: a later request got through.\n");
        } else {
            ++it;
        }
    }
}

LRESULT CHTMLBrowseDialogDlg::OnDefaultBannerOwn(WPARAM wp, LPARAM lp) {
    const LRESULT answer = DefaultBannerRequest(wp, lp);
    // Refused, the browser was not ready; answered, the request has started a page (or
    // posted one). Either way the next pass waits for the browser to finish a page.
    m_BrowserReadiness.Set(false);
    return answer;
}

bool CHTMLBrowseDialogDlg::EarlierPageRequestsWait() const {
    HWND dialog = GetSafeHwnd();
    if (IsMessagePosted(dialog, WM_OWN_DEFAULTBANNER) || IsMessagePosted(dialog, WM_OWN_NAVIGATIONRESOURCE)) return true;
    for (const auto& [timer, post] : m_DelayedPosts) {
        (void)timer;
        if (post.msg == WM_OWN_NAVIGATIONRESOURCE || (post.msg == WM_OWN_DEFAULTBANNER && post.wp != 0)) return true;
    }
    return false;
}

LRESULT CHTMLBrowseDialogDlg::DefaultBannerRequest(WPARAM wp, LPARAM lp) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnDefaultBannerOwn.\n");
    if (wp == 0 && lp != 0 && EarlierPageRequestsWait()) {
        // The online banner comes by a sent message (the navigate worker's, decided on its
        // own thread, or the dialog's own repeat of it), handled ahead of everything
        // posted. Let through now, it would start loading before requests made earlier: the
        // default banner requests the blank page's completion posted, a resource page still
        // to be written. Those would then be refused while it loads and repeated, and the
        // first to get through after it had finished would put a default banner over it.
        // It is refused instead; the worker asks again once the browser is ready, which
        // needs all of them handled.
        DbgLog().Write(u"Earlier page requests wait: the online banner is asked for after them.\n");
        return 1;
    }
    platform::browser::BrowserControl* control = m_Browser.GetControl();
    const platform::browser::ReadyState state =
        control ? control->GetReadyState() : platform::browser::ReadyState::Uninitialized;
    if (!control || state == platform::browser::ReadyState::Uninitialized ||
        state == platform::browser::ReadyState::Loading) {
        DbgLog().Write(u"OnDefaultBaner nstate dwError = 0x%08X.\n", static_cast<uint32_t>(lp));
        if (static_cast<uint32_t>(lp) != kResourceNotFound) {
            if (m_nRetry >= kRetryLimit) {
                DbgLog().Write(u"nState retry over.\n");
                return 1;
            }
            DbgLog().Write(u"nState retry.\n");
            ++m_nRetry;
            PostDelayed(WM_OWN_DEFAULTBANNER, wp, lp, kRetryDelayMs);
            return 1;
        }
    }
    const bool busy = control && control->IsBusy();
    DbgLog().Write(u"bBusy = %ld.\n", static_cast<long>(busy));
    if (busy) {
        if (m_nRetry >= kRetryLimit) {
            DbgLog().Write(u"Busy retry over.\n");
            return 1;
        }
        DbgLog().Write(u"Busy retry.\n");
        ++m_nRetry;
        PostDelayed(WM_OWN_DEFAULTBANNER, wp, lp, kRetryDelayMs);
        return 1;
    }

    m_nRetry = 0;
    m_bDefaultBannerPending = 0;
    if (wp == 0) {
        ++m_nRequestsThrough[lp != 0 ? 1 : 0];
        DropHeldDefaultBannerRepeats();
    }
    if (!printer::IsInternetConnected()) {
        m_bNoPromotion = 1;
        m_bPromotionRetry = 0;
    }

    const std::u16string& printerName = entry::TheApp().FriendlyName();
    int page = kDefaultBannerPage;
    int retryAnswer = 0;
    if (!m_bNoPromotion) {
        printer::CBidirection library;
        if (library.BIDLoading(printerName)) retryAnswer = library.PrIsRetryPromotion(printerName);
        library.BIDUnLoading();
    }
    if (m_bPromotionRetry == 1) {
        m_bPromotionRetry = 0;
        page = kRetryBannerPage;
    } else if (retryAnswer == 1) {
        page = kRetryBannerPage;
    } else {
        m_bNoPromotion = 1;
    }

    const bool navigateError = wp != 0;
    const bool getBanner = lp != 0;
    DbgLog().Write(u"bNavigateError = %ld.\n", static_cast<long>(navigateError));
    DbgLog().Write(u"bGetBanner = %ld.\n", static_cast<long>(getBanner));
    HWND dialog = GetSafeHwnd();
    if (navigateError) {
        PostMessageW(dialog, WM_OWN_NAVIGATIONRESOURCE, static_cast<WPARAM>(page), 0);
    } else if (!getBanner) {
        const std::u16string cached = m_Browser.GetShortcutFile(0);
        if (!cached.empty() && printer::FileExists(cached)) {
            m_bCachedPageShown = 1;
            m_Browser.Navigate(FileAddress(cached).c_str());
        } else {
            PostMessageW(dialog, WM_OWN_NAVIGATIONRESOURCE, static_cast<WPARAM>(page), 0);
        }
    } else {
        printer::CBidirection library;
        if (!library.BIDLoading(printerName)) {
            PostMessageW(dialog, WM_OWN_NAVIGATIONRESOURCE, static_cast<WPARAM>(page), 0);
        } else {
            invitation::CQvm3Notified notified;
            const char16_t* option = nullptr;
            if (notified.IsNotifiedAccept(printerName.c_str()) == 0) {
                notified.SetNotifiedAccept(printerName.c_str(), 1);
                option = u"ACCEPT";
            }
            if (library.PrSetSerialData(printerName) == 0) DbgLog().Write(u"SetSerialData FALSE.\n");
            const std::u16string address = library.PrGetGoVornakUrl(printerName, kOnlineBannerUrlCode, option);
            if (!address.empty()) {
                DbgLog().Write(u"csGoVornakBannerUrl = %s\n", address);
                m_bOnlineBanner = 1;
                m_bCachedPageShown = 0;
                if (control) {
                    // A resource page shown while the machine was offline left the control
                    // offline; the online banner needs it back online.
                    control->SetOffline(false);
                    control->SetSilent(true);
                }
                m_Browser.Navigate(address.c_str());
            } else {
                PostMessageW(dialog, WM_OWN_NAVIGATIONRESOURCE, static_cast<WPARAM>(page), 0);
            }
            library.BIDUnLoading();
        }
    }
    DbgLog().Write(u"exit CHTMLBrowseDialogDlg::OnDefaultBannerOwn.\n");
    return 0;
}

LRESULT CHTMLBrowseDialogDlg::OnActNavigationResource(WPARAM wp, LPARAM lp) {
    DbgLog().Write(u"enter Act Navigation Resource\n");
    ++m_nStartupWaits;
    if (m_nStartupWaits > kStartupWaitLimit) {
        DbgLog().Write(u"Forced set m_bSyncStartupFlag. (timeout)\n");
        if (!m_bSyncStartupFlag) {
            // The first navigation never completed and never will report it: it is given up,
            // or it would keep refusing the very resource page the wait gives way to.
            m_Browser.Stop();
            m_Browser.m_bNavigating = 0;
        }
        m_bSyncStartupFlag = 1;
    }
    DbgLog().Write(u"m_bSyncStartupFlag = %ld.\n", static_cast<long>(m_bSyncStartupFlag));
    if (!m_bSyncStartupFlag) {
        PostDelayed(WM_OWN_NAVIGATIONRESOURCE, wp, lp, kStartupWaitDelayMs);
    } else {
        const int page = LOWORD(wp);
        if (page == m_Browser.m_nViewResourceID) {
            DbgLog().Write(u"Refresh navigation resource\n");
            m_Browser.Stop();
            if (platform::browser::BrowserControl* control = m_Browser.GetControl()) control->Refresh();
        } else {
            DbgLog().Write(u"Renewal navigation resource\n");
            m_bCachedPageShown = 0;
            m_Browser.NavigateResource(page);
        }
    }
    DbgLog().Write(u"exit Act Navigation Resource\n");
    // A resource page is written at once: shown now, unless more requests wait.
    UpdateBrowserReadiness();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Browser notifications
// ---------------------------------------------------------------------------------------
LRESULT CHTMLBrowseDialogDlg::OnBrowserNotify(const browser::BrowserNotification& n) {
    HWND dialog = GetSafeHwnd();
    switch (n.hdr.code) {
        case browser::DocumentComplete:
            if (m_bSyncStartupFlag && m_bDefaultBannerPending) {
                PostMessageW(dialog, WM_OWN_DEFAULTBANNER, 0, 0);
                DbgLog().Write(u"Delay view default banner. (DISPID_DOCUMENTCOMPLETE)\n");
            }
            break;
        case browser::ProgressChange:
            if (m_bSyncStartupFlag && m_bDefaultBannerPending && n.progress_max != 0 && n.progress_max == n.progress) {
                PostMessageW(dialog, WM_OWN_DEFAULTBANNER, 0, 0);
                DbgLog().Write(u"Delay view default banner. (DISPID_PROGRESSCHANGE)\n");
            }
            break;
        case browser::NavigateComplete2:
            DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnNavigateComplete2.\n");
            if (!m_bSyncStartupFlag) {
                m_bSyncStartupFlag = 1;
                DbgLog().Write(u"notification->URL = \"%s\". (DISPID_NAVIGATECOMPLETE2)\n", n.URL);
                if (text::EqualsNoCase(n.URL, u"ABOUT:BLANK")) m_bDefaultBannerPending = 1;
                PostMessageW(dialog, WM_OWN_DEFAULTBANNER, 0, 0);
                DbgLog().Write(u"Delay view default banner. (DISPID_NAVIGATECOMPLETE2)\n");
            } else {
                if (m_bAlirMaximize == 1) ShowWindow(m_Browser.GetSafeHwnd(), SW_SHOW);
                if (m_bOnlineBanner == 1 && !m_CashWorker.IsRunning()) {
                    m_CashWorker.Start([this] { ThreadCashProcessMain(); });
                }
                m_bOnlineBanner = 0;
            }
            break;
        case browser::TitleChange:
            OnTitleChange();
            break;
        case browser::NavigateError:
            DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnNavigateError.\n");
            m_bOnlineBanner = 0;
            if (m_bAlirMaximize == 1) ShowWindow(m_Browser.GetSafeHwnd(), SW_SHOW);
            PostMessageW(dialog, WM_OWN_DEFAULTBANNER, 1, static_cast<LPARAM>(n.error));
            break;
        default:
            break;
    }
    // Events arrive after the fact: the control may already be idle while the dialog still
    // hears of the start of a page. Only a finished page (its document, or its title, which
    // comes last), as the dialog hears of it, tells the navigate worker the browser would
    // take its request; the start of one, or an error (which asks for a default banner of
    // its own), tells it to keep waiting.
    switch (n.hdr.code) {
        case browser::DocumentComplete:
        case browser::TitleChange: UpdateBrowserReadiness(); break;
        case browser::BeforeNavigate2:
        case browser::DownloadBegin:
        case browser::NavigateComplete2:
        case browser::NavigateError: m_BrowserReadiness.Set(false); break;
        default: break;
    }
    return 0;
}

void CHTMLBrowseDialogDlg::OnTitleChange() {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnTitleChange.\n");
    const std::u16string title = m_Browser.GetDocumentTitle();
    DbgLog().Write(u"strTitle = %s\n", title);
    if (title.empty()) {
        // Nothing to judge yet.
    } else if (m_nAlirState != 0) {
        DbgLog().Write(u"ALIR TRUE.\n");
    } else if (text::EqualsNoCase(title, u"about:blank") || m_bDefaultBannerPending) {
        DbgLog().Write(u"It is skiped \"about:blank\", or, already requested view resource.\n");
    } else {
        HWND dialog = GetSafeHwnd();
        const std::u16string expected = m_Browser.GetDefaultBannerTitle();
        if (!text::EqualsNoCase(title, expected)) {
            m_Browser.Stop();
            m_bOnlineBanner = 0;
            m_bGetBanner = 0;
            DropRejectedCachedPage();
            if (SendMessageW(dialog, WM_OWN_DEFAULTBANNER, 0, 0) != 0) m_bDefaultBannerPending = 1;
        } else if (m_Browser.IsDocumentExpired()) {
            DbgLog().Write(u"Stop and View Resource By expire check.\n");
            m_Browser.Stop();
            m_bGetBanner = 0;
            DropRejectedCachedPage();
            if (SendMessageW(dialog, WM_OWN_DEFAULTBANNER, 0, 0) != 0) m_bDefaultBannerPending = 1;
        }
        if (!m_bDefaultBannerPending && m_Browser.GetAlirHints(m_bAlirMaximize, m_nAlirWidth, m_nAlirHeight)) {
            m_nAlirState = 1;
        }
        DbgLog().Write(u"strDefaultTitle = %s\n", expected);
    }
    DbgLog().Write(u"exit CHTMLBrowseDialogDlg::OnTitleChange.\n");
}

void CHTMLBrowseDialogDlg::DropRejectedCachedPage() {
    // The default banner would show the same copy again, and be refused again, without end.
    if (!m_bCachedPageShown) return;
    m_bCachedPageShown = 0;
    const std::u16string folder = m_Browser.GetSaveDocumentPath(0);
    if (!folder.empty()) CDeleteFolder().RemoveFolder(folder, 0);
}

void CHTMLBrowseDialogDlg::ThreadCashProcessMain() {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::ThreadCashProcessMain.\n");
    for (int pass = 1; pass <= kCachePasses; ++pass) {
        if (m_bKeepHidden == 1) break;
        // The title or expiry check refused the online banner (and no longer wants it): it
        // is not kept as the printer's copy.
        if (m_bGetBanner == 0) break;
        if (m_Browser.SaveDocument() == 1) break;
        if (pass < kCachePasses) platform::kernel::Sleep(kCachePassDelayMs);
    }
    DbgLog().Write(u"exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain.\n");
}

// ---------------------------------------------------------------------------------------
// The close path
// ---------------------------------------------------------------------------------------
BOOL CHTMLBrowseDialogDlg::PrepareClose() {
    HWND dialog = GetSafeHwnd();
    m_bKeepHidden = 1;
    // A save of the online banner under way is given up rather than waited for: a server
    // that sends slowly (or a page of enormous pictures) must not hold the close.
    m_Browser.AbandonSaving();
    ShowWindow(dialog, SW_HIDE);
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (m_NavigateWorker.IsRunning()) {
        m_Browser.Stop();
        m_BrowserReadiness.Wake();  // a worker between its passes sees the close at once
        m_NavigateWorker.Wait(kWorkerWaitMs);
    }
    if (m_PrintWorker.IsRunning()) return 0;
    if (m_CashWorker.IsRunning()) m_CashWorker.Wait(kWorkerWaitMs);
    return m_ERegistWorker.IsRunning() ? 0 : 1;
}

void CHTMLBrowseDialogDlg::OnCloseCommand() {
    entry::InkPopupGuard().DetachWindow();
    CloseWith(*this, IDC_CLOSE);
}

void CHTMLBrowseDialogDlg::OnPurchasedCommand() {
    entry::InkPopupGuard().DetachWindow();
    CloseWith(*this, IDC_PURCHASED);
}

void CHTMLBrowseDialogDlg::OnClose() {
    m_Browser.ClearDocument();
    OnCloseCommand();
}

}  // namespace inkpopup::inkdialog
