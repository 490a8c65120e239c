// The ink reminder dialog: cartridge gauges with their names and ink codes, a banner page
// in an embedded browser, the maker's logo, the print and mobile-phone links and the
// three buttons. It is built hidden from template 17500 of the call's string module; its
// banner flow decides which page the browser shows and when the window appears.
//
// The dialog's code is split by concern:
//   dialog_setup.cpp       the request, the control binding and the initialisation
//   banner_flow.cpp        the message table, the banner state machine, the workers that
//                          ask for banners and cache them, the close path
//   purchase_commands.cpp  buy ink, banner clicks, the enlarged purchase layout, the
//                          mobile-phone link and the promotion question
//   eregistration.cpp      the invitation mode's e-registration worker
//
// Every handler runs on the popup call's thread. The workers talk to the dialog only
// through sent and posted messages and their own running state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>

#include "browser/browser_notification.h"
#include "browser/browser_wnd.h"
#include "display/ink_meter.h"
#include "display/owner_drawn.h"
#include "entry/context/product_dialog.h"
#include "inkdialog/browser_readiness.h"
#include "inkpopup/inkpopup.h"
#include "platform/kernel/thread.h"
#include "platform/ui/ui.h"
#include "util/draw_bitmap.h"
#include "util/print_window.h"

namespace inkpopup::inkdialog {

using win::BOOL;
using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::UINT;
using win::WPARAM;

// Template and controls.
inline constexpr uint16_t kInkReminderTemplate = 17500;
inline constexpr int IDC_BROWSER = 17550;
inline constexpr int IDC_BUYINK = 17552;
inline constexpr int IDC_CLOSE = 17553;
inline constexpr int IDC_PURCHASED = 17554;
inline constexpr int IDC_REMAIN_BAR = 17556;      // display type 40
inline constexpr int IDC_REMAIN_DIAL = 17557;     // display type 30
inline constexpr int IDC_REMAIN_LABEL1 = 17558;
inline constexpr int IDC_REMAIN_LABEL2 = 17559;
inline constexpr int IDC_FIRST_GAUGE = 17560;
inline constexpr int IDC_FIRST_NAME = 17570;      // 17570..17578
inline constexpr int IDC_FIRST_SUBNAME = 17580;   // 17580..17588
inline constexpr int IDC_MESSAGE = 17591;
inline constexpr int IDC_LOGO = 17592;
inline constexpr int IDC_GROUP = 17593;
inline constexpr int IDC_PRINTLINK = 17594;
inline constexpr int IDC_INKCODES = 17595;
inline constexpr int IDC_MOBILELINK = 17596;
inline constexpr int kMaxCartridgeSlots = 9;

// Resource pages shown as default banners.
inline constexpr int kDefaultBannerPage = 17555;
inline constexpr int kRetryBannerPage = 17660;
// Strings of the string module for the single-cartridge labels of display type 30.
inline constexpr uint32_t kRemainLabel1String = 17509;
inline constexpr uint32_t kRemainLabel2String = 17510;

// The dialog's own messages.
inline constexpr UINT WM_OWN_PRINTWINDOW = win::WM_USER + 1;
inline constexpr UINT WM_OWN_DEFAULTBANNER = win::WM_USER + 2;
inline constexpr UINT WM_OWN_PROMOTIONWINDOW = win::WM_USER + 3;
inline constexpr UINT WM_OWN_VIEWWINDOW = win::WM_USER + 4;
inline constexpr UINT WM_OWN_CLOSEWINDOW = win::WM_USER + 5;
inline constexpr UINT WM_OWN_FOREGROUNDWINDOW = win::WM_USER + 6;
inline constexpr UINT WM_OWN_BUYINK = win::WM_USER + 8;
inline constexpr UINT WM_OWN_EREGIST = win::WM_USER + 9;
inline constexpr UINT WM_OWN_LOOKMOBILE = win::WM_USER + 11;
inline constexpr UINT WM_OWN_NAVIGATIONRESOURCE = win::WM_APP + 10;

// Whether msg is one of the dialog's own messages above.
constexpr bool IsOwnDialogMessage(UINT msg) {
    if (msg == WM_OWN_NAVIGATIONRESOURCE) return true;
    return msg >= WM_OWN_PRINTWINDOW && msg <= WM_OWN_LOOKMOBILE && msg != win::WM_USER + 7 && msg != win::WM_USER + 10;
}

// INET_E_RESOURCE_NOT_FOUND: a navigation error that skips the ready-state retry.
inline constexpr uint32_t kResourceNotFound = 0x800C0005u;

// The left-to-right mark appended to a printer name shown in a right-to-left caption.
inline constexpr char16_t kLeftToRightMark = u'\u200E';

// A worker thread of the dialog (its "thread handle" member): running until its body
// returns; waiting for it serves the messages it sends to the dialog's thread.
class CDialogWorker {
public:
    CDialogWorker() = default;
    ~CDialogWorker();
    CDialogWorker(const CDialogWorker&) = delete;
    CDialogWorker& operator=(const CDialogWorker&) = delete;

    // Starts body unless a body still runs; false when it runs or cannot be started.
    bool Start(std::function<void()> body);
    bool IsRunning() const;
    // WAIT_OBJECT_0 once it is not running (any more), else WAIT_TIMEOUT after timeoutMs.
    win::DWORD Wait(win::DWORD timeoutMs);

private:
    std::unique_ptr<platform::kernel::Thread> m_thread;
};

class CHTMLBrowseDialogDlg : public entry::CProductDialog {
public:
    explicit CHTMLBrowseDialogDlg(HWND parent = nullptr);
    // Waits for every worker still running (they use the dialog's members).
    ~CHTMLBrowseDialogDlg() override;

    // ---- set-up and view (dialog_setup.cpp) -------------------------------------------
    // Loads the host's request: 1 accepted, 0 rejected (nothing is shown then).
    int SetupView(const PopupRequest* request, int32_t readInkCodes, int32_t reserved);
    // The cartridge names into the name labels.
    void SetCartridgeMessage();
    // The ink codes of the printer's cartridge identification reply into the second
    // labels ("prefix;code,code,...,code;").
    void ChangeDispTcode(const std::u16string& reply);
    // Binds the template's controls and counts the cartridge slots.
    void DoDataExchange();

    // ---- banner flow (banner_flow.cpp) ------------------------------------------------
    LRESULT OnViewWindowOwn(WPARAM wp, LPARAM lp);
    LRESULT OnDefaultBannerOwn(WPARAM wp, LPARAM lp);
    LRESULT DefaultBannerRequest(WPARAM wp, LPARAM lp);  // OnDefaultBannerOwn's steps
    LRESULT OnActNavigationResource(WPARAM wp, LPARAM lp);
    // WM_NOTIFY from the browser: the notification's result.
    LRESULT OnBrowserNotify(const browser::BrowserNotification& n);
    void OnTitleChange();
    // Shows the window the first time centred, later only brings it to the front.
    void ShowAndCentre();
    // Hides the window and lets the workers end: 1 when the dialog may close.
    BOOL PrepareClose();
    void OnCloseCommand();      // 17553
    void OnPurchasedCommand();  // 17554
    void OnClose();             // WM_CLOSE
    void ThreadNavigateProcessMain();
    void ThreadCashProcessMain();
    // Tells the navigate worker whether the browser would take a banner request now.
    void UpdateBrowserReadiness();
    // A page the title or expiry check refused that is the printer's cached copy: the copy
    // is removed.
    void DropRejectedCachedPage();

    // ---- purchase and action commands (purchase_commands.cpp) -------------------------
    void OnBuyInkCommand();  // 17552
    LRESULT OnBuyVornakInkOwn(WPARAM wp, LPARAM lp);
    // Opens a purchase address: inside the enlarged window on an ALIR page, else in the
    // user's browser.
    void OpenPurchaseAddress(std::u16string address);
    BOOL LayoutAlirWindow(BOOL maximize, int width, int height);
    LRESULT OnLookMobileOwn(WPARAM wp, LPARAM lp);
    LRESULT OnPromotionWindowOwn(WPARAM wp, LPARAM lp);
    // The maker's home page, opened when a banner click yields no purchase address.
    static std::u16string MakerHomePage();

    // ---- e-registration (eregistration.cpp) -------------------------------------------
    LRESULT OnERegistOwn(WPARAM wp, LPARAM lp);
    BOOL CheckComminication();
    void ThreadERegistProcessMain();

    // ---- view and banner state -----------------------------------------------------------
    std::atomic<BOOL> m_bKeepHidden{1};
    int m_nCartridgeSlots = 0;
    std::u16string m_csMessage;
    std::u16string m_csMode;
    int32_t m_bReadInkCodes = 0;
    int32_t m_nReserved = 0;

    BOOL m_bSyncStartupFlag = 0;
    int m_nStartupWaits = 0;
    BOOL m_bDefaultBannerPending = 0;
    int m_nRetry = 0;
    BOOL m_bNoPromotion = 0;
    BOOL m_bPromotionRetry = 0;
    std::atomic<BOOL> m_bGetBanner{0};
    BOOL m_bOnlineBanner = 0;
    BOOL m_bShownOnce = 0;
    int m_nAlirState = 0;
    BOOL m_bAlirMaximize = 0;
    int m_nAlirWidth = 0;
    int m_nAlirHeight = 0;
    int m_bClosedByRequest = 0;

    // Repeats of the banner flow's own messages that wait a moment first: each is a timer
    // of the dialog whose expiry posts the message, so the dialog's thread goes on serving
    // its messages and the browser's events meanwhile (banner_flow.cpp).
    struct DelayedPost {
        UINT msg = 0;
        WPARAM wp = 0;
        LPARAM lp = 0;
    };
    std::map<win::UINT_PTR, DelayedPost> m_DelayedPosts;
    win::UINT_PTR m_nLastDelayedPost = 0;
    void PostDelayed(UINT msg, WPARAM wp, LPARAM lp, UINT delayMs);
    void DropHeldDefaultBannerRepeats();
    // Whether a page request of the banner flow made before now is still to be handled: a
    // banner request or a resource page posted and queued, a resource page held for its
    // delayed repeat, or a held repeat of a navigation error's request (a held repeat of a
    // plain banner request is dropped instead, once a later request gets through).
    bool EarlierPageRequestsWait() const;
    // A close refused while the print worker ran: the result it ends with once the
    // worker has ended (0: none pending).
    win::INT_PTR m_nDeferredCloseResult = 0;
    // The page on display is the printer's cached copy of the online banner.
    BOOL m_bCachedPageShown = 0;

    CDialogWorker m_NavigateWorker;
    // Whether the navigate worker still takes requests. The worker decides to stop, and the
    // dialog decides to start a new one, under the lock, so an online banner asked for
    // while the worker is ending is never lost.
    std::mutex m_NavigateLock;
    bool m_bNavigateWorkerActive = false;
    // What the navigate worker waits on between its passes (at most the pass delay).
    CBrowserReadiness m_BrowserReadiness;
    // Default banner requests that got through, for the default banner ([0]) and for the
    // online banner ([1]): a worker whose refused request the dialog's own repeat got
    // through meanwhile takes it as answered.
    std::atomic<uint64_t> m_nRequestsThrough[2] = {0, 0};
    CDialogWorker m_CashWorker;
    CDialogWorker m_ERegistWorker;
    CPrintWindowWorker m_PrintWorker;

    // ---- owned parts -----------------------------------------------------------------
    browser::CBrowserWnd m_Browser;
    display::CButtonEx m_BuyInkButton;
    display::CButton2 m_CloseButton;
    display::CButton2 m_PurchasedButton;
    display::CStaticEx m_NameLabels[kMaxCartridgeSlots];
    display::CStaticEx m_SubNameLabels[kMaxCartridgeSlots];
    display::CStaticEx m_RemainLabel1;
    display::CStaticEx m_RemainLabel2;
    display::CStaticEx2 m_MessageLine;
    display::CStatic2 m_GroupCaption;
    display::CStaticEx m_PrintLink;
    display::CStaticEx m_InkCodesCaption;
    display::CStaticEx m_MobileLink;
    CDrawBitmap m_Logo;
    display::CInkMeter m_InkMeter;
    win::HFONT m_hDialogFont = nullptr;
    win::HICON m_hIcon = nullptr;

    // The browser made by initialisation (tests reach its control through it).
    browser::CBrowserWnd& Browser() { return m_Browser; }

protected:
    BOOL OnInitDialog() override;                                         // dialog_setup.cpp
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;  // banner_flow.cpp
};

}  // namespace inkpopup::inkdialog
