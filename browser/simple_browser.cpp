/*
 * Two nested windows carry the page: the outer one finds its object through its user data, the
 * inner site holds the control's native view. Control events pass through the event sink to the
 * underscore entries, which filter out frames where that matters, and then to the virtual
 * operations that send WM_NOTIFY to the parent. m_bNavigating links the two directions: Navigate
 * sets it and refuses further requests until a top-level completion or error clears it. A click
 * sink is tied to one document, connected when that document completes and dropped before the next
 * navigation. Teardown runs through PostNcDestroy, which must let go of the sink and the events
 * before it releases the control.
 */
#include "browser/simple_browser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "entry/dbglog.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"

namespace inkpopup::browser {

namespace pb = platform::browser;
using namespace win;

namespace {

constexpr const char16_t* kBrowserClass = u"InkpopupSimpleBrowser";
constexpr const char16_t* kSiteClass = u"InkpopupBrowserSite";

// Asked to draw itself into a device context (WM_PRINTCLIENT, as the window printing asks
// the windows whose pixels the window system does not have), the site draws the control's
// own picture of its page. False when there is none.
bool PaintControlPicture(HWND site, HDC dc) {
    // The site keeps no pointer of its own; its parent is the browser window, whose user data
    // holds the object. That slot is zeroed in WM_NCDESTROY, so a late paint request finds no
    // owner and draws nothing.
    auto* owner = reinterpret_cast<CSimpleBrowser*>(GetWindowLongPtrW(GetParent(site), GWLP_USERDATA));
    pb::BrowserControl* control = owner ? owner->GetControl() : nullptr;
    if (!control || !dc) return false;
    const std::optional<pb::ViewPicture> picture = control->SnapshotView();
    if (!picture || picture->width <= 0 || picture->height <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture->width;
    info.bmiHeader.biHeight = picture->height;  // bottom-up rows, as the picture's are turned
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The picture's rows run top-down while a positive biHeight declares bottom-up, so row y is
    // copied to row height - 1 - y: with height 3, row 0 lands in row 2 and row 1 stays. At 32
    // bits per pixel a row needs no padding, so width alone is the stride. The copy relies on
    // pixels holding at least width * height values.
    std::vector<uint32_t> rows(picture->pixels.size());
    const size_t width = static_cast<size_t>(picture->width);
    for (size_t y = 0; y < static_cast<size_t>(picture->height); ++y)
        std::copy_n(picture->pixels.begin() + static_cast<std::ptrdiff_t>(y * width), width,
                    rows.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(picture->height) - 1 - y) * width));
    // The call returns the number of scan lines set, so 0 means that nothing was drawn.
    return SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture->width), static_cast<DWORD>(picture->height), 0, 0,
                             0, static_cast<UINT>(picture->height), rows.data(), &info, DIB_RGB_COLORS) > 0;
}

LRESULT SiteProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PRINTCLIENT) return PaintControlPicture(hwnd, reinterpret_cast<HDC>(wp)) ? 1 : 0;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterClasses(WNDPROC browserProc) {
    // The static initializer runs once per process, so a second browser does not register the
    // classes again. The window procedure given by the first caller is the one that stays in use.
    static const bool registered = [browserProc] {
        WNDCLASSW browser{};
        browser.style = CS_HREDRAW | CS_VREDRAW;
        browser.lpfnWndProc = browserProc;
        browser.lpszClassName = kBrowserClass;
        RegisterClassW(&browser);
        WNDCLASSW site{};
        site.lpfnWndProc = SiteProc;
        site.lpszClassName = kSiteClass;
        RegisterClassW(&site);
        return true;
    }();
    (void)registered;
}

// The exclamation mark is trimmed on the left only, as it belongs to the opening of a comment and
// not to its end.
bool IsTrimmedLeft(char16_t c) { return c == u'<' || c == u'!' || c == u'-' || c == u' ' || c == u'\n' || c == u'\r'; }
bool IsTrimmedRight(char16_t c) { return c == u'>' || c == u'-' || c == u' ' || c == u'\n' || c == u'\r'; }

}  // namespace

// The control's events, handed to the entries of the browser.
class CSimpleBrowser::EventSink : public pb::BrowserEvents {
public:
    // The browser owns this sink through m_events, so the reference stays valid for the sink's
    // whole life.
    explicit EventSink(CSimpleBrowser& owner) : m_owner(owner) {}
    void OnBeforeNavigate(const pb::BeforeNavigateEvent& e, bool& cancel) override { m_owner._OnBeforeNavigate2(e, &cancel); }
    // The address is dropped here: the decision depends only on the click kind of the connected
    // document. A request that is not cancelled goes on to the handler set in CreateBrowser, which
    // does see the address.
    void OnNewWindow(const std::u16string&, bool& cancel) override { m_owner._OnNewWindow2(&cancel); }
    void OnNavigateComplete(bool topLevel, const std::u16string& url) override {
        m_owner._OnNavigateComplete2(topLevel, url);
    }
    void OnDocumentComplete(bool topLevel, const std::u16string& url) override {
        m_owner._OnDocumentComplete(topLevel, url);
    }
    void OnDownloadBegin() override { m_owner._OnDownloadBegin(); }
    void OnDownloadComplete() override { m_owner._OnDownloadComplete(); }
    void OnProgressChange(long progress, long progressMax) override { m_owner._OnProgressChange(progress, progressMax); }
    void OnStatusTextChange(const std::u16string& text) override { m_owner._OnStatusTextChange(text); }
    void OnTitleChange(const std::u16string& text) override { m_owner._OnTitleChange(text); }
    void OnNavigateError(bool topLevel, const std::u16string& url, const std::u16string& frame, uint32_t status,
                         bool& cancel) override {
        m_owner._OnNavigateError(topLevel, url, frame, status, &cancel);
    }
    bool OnKeyMessage(const pb::KeyMessage& key) override {
        // The control reports keys in a form of its own, so a window message is rebuilt for the
        // dialog key handling. It is addressed to the site, or to the outer window when there is
        // no site.
        MSG msg;
        msg.hwnd = m_owner.m_wndBrowserSite ? m_owner.m_wndBrowserSite : m_owner.m_hWnd;
        msg.message = key.message;
        msg.wParam = key.virtualKey;
        msg.lParam = key.lParam;
        return m_owner.PreTranslateMessage(&msg) != FALSE;
    }

private:
    CSimpleBrowser& m_owner;
};

CSimpleBrowser::CSimpleBrowser() : m_events(std::make_unique<EventSink>(*this)) {}

// Destroying the window already leads to PostNcDestroy through WM_NCDESTROY. The direct call
// covers a browser whose window was never made or is already gone, and repeating it does no harm.
// Inside a destructor virtual calls stop at this class, so overrides in a subclass no longer run
// here.
CSimpleBrowser::~CSimpleBrowser() {
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    PostNcDestroy();
}

// ---------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------
BOOL CSimpleBrowser::CreateBrowser(HWND parent, const RECT& rect) {
    m_pWebBrowser.reset();
    m_nViewResourceID = 0;
    RegisterClasses(&CSimpleBrowser::WindowProc);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Passing this as the creation parameter lets WindowProc bind the object during WM_NCCREATE,
    // so m_hWnd is set before this call returns.
    HWND hwnd = CreateWindowExW(0, kBrowserClass, u"", WS_CHILD | WS_VISIBLE, rect.left, rect.top, width, height, parent,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(IDC_BROWSER)), nullptr, this);
    if (!hwnd) return FALSE;
    auto control = pb::CreateBrowserControl();
    m_wndBrowserSite = CreateWindowExW(0, kSiteClass, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, width, height, hwnd,
                                       reinterpret_cast<HMENU>(static_cast<uintptr_t>(IDC_BROWSER_SITE)), nullptr,
                                       nullptr);
    // The control stays in a local until both parts exist. Messages that arrive during creation
    // therefore find m_pWebBrowser null, and a failure leaves no half-built browser behind.
    if (!control || !m_wndBrowserSite) {
        control.reset();
        DestroyWindows();
        return FALSE;
    }
    m_pWebBrowser = std::move(control);
    // Events must be connected before the first navigation below, because its completion event is
    // what clears m_bNavigating.
    m_pWebBrowser->SetEvents(m_events.get());
    // A page's new window that no click kind took over (purchase pages, links that open
    // a window of their own): the control makes no second view, and web addresses open in
    // the user's browser instead.
    m_pWebBrowser->SetNewWindowHandler([](const std::u16string& url) {
        if (IsOpenableAddress(url)) platform::shell::ShellExecute(u"open", url);
    });
    if (void* native = m_pWebBrowser->NativeWidget()) AttachNativeChild(m_wndBrowserSite, native);
    // This first page also sets m_bNavigating, so a Navigate call made right after creation is
    // dropped until the blank page has completed or failed.
    Navigate(u"about:blank");
    return TRUE;
}

bool FitToBannerSize(HWND browserWindow, int width, int height) {
    if (width <= 0 || height <= 0 || !win::IsWindow(browserWindow)) return false;
    RECT r{};
    win::GetWindowRect(browserWindow, &r);
    // GetWindowRect gives screen coordinates, while MoveWindow expects a child's position in its
    // parent's client area. The rectangle is mapped as two points, and only its top-left corner is
    // used afterwards.
    win::MapWindowPoints(nullptr, win::GetParent(browserWindow), reinterpret_cast<win::POINT*>(&r), 2);
    // With margins of 25 and 5, a banner of 400 x 200 gives a window of 425 x 205.
    return win::MoveWindow(browserWindow, r.left, r.top, width + kBannerMarginWidth, height + kBannerMarginHeight,
                           TRUE) != 0;
}

BOOL CSimpleBrowser::CreateFromPlaceholder(HWND dialog) {
    if (!dialog) return FALSE;
    HWND placeholder = GetDlgItem(dialog, IDC_BROWSER);
    if (!placeholder) return FALSE;
    RECT rect;
    // The rectangle has to be read before the placeholder is destroyed. The placeholder must go
    // first because the browser window takes over its control id, and a lookup by that id should
    // then find the browser. If creation fails, the dialog has neither of them.
    GetWindowRect(placeholder, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    DestroyWindow(placeholder);
    return CreateBrowser(dialog, rect);
}

void CSimpleBrowser::DestroyWindows() {
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    m_wndBrowserSite = nullptr;
}

// The order matters: the click sink is disconnected while the control still exists, then the
// events are detached so that releasing the control cannot call back into this object. A second
// run finds no connected document and no control, and changes nothing.
void CSimpleBrowser::PostNcDestroy() {
    DisconnectDocumentSink();
    if (m_pWebBrowser) m_pWebBrowser->SetEvents(nullptr);
    m_pWebBrowser.reset();
    m_hWnd = nullptr;
    m_wndBrowserSite = nullptr;
}

LRESULT CSimpleBrowser::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE is the first message to carry the creation parameter. Anything sent before it
    // finds no object and gets the default handling below.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* self = static_cast<CSimpleBrowser*>(cs->lpCreateParams);
        self->m_hWnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CSimpleBrowser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // The link is cut first, so that no later message reaches the object. PostNcDestroy comes
        // last, after the default handling has finished with the window.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        const LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
        self->PostNcDestroy();
        return r;
    }
    return self->HandleMessage(msg, wp, lp);
}

LRESULT CSimpleBrowser::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            // During creation one of the two is still missing and the message is ignored; the site
            // is created at the full size anyway. Afterwards it is kept filling the client area,
            // whose width is in the low word and height in the high word.
            if (m_pWebBrowser && m_wndBrowserSite) {
                MoveWindow(m_wndBrowserSite, 0, 0, LOWORD(static_cast<uintptr_t>(lp)), HIWORD(static_cast<uintptr_t>(lp)),
                           TRUE);
                InvalidateRect(m_wndBrowserSite, nullptr, TRUE);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        // A parent gets WM_DESTROY before its children are destroyed, so the site is still a valid
        // window at this point.
        case WM_DESTROY:
            // The native view leaves the screen before its window goes.
            if (m_wndBrowserSite) AttachNativeChild(m_wndBrowserSite, nullptr);
            break;
        default:
            break;
    }
    return DefWindowProcW(m_hWnd, msg, wp, lp);
}

HWND CSimpleBrowser::GetParentWindow() const { return m_hWnd ? GetParent(m_hWnd) : nullptr; }

// The send is synchronous, so pointers placed in n, such as the post data, need to stay valid only
// for the length of this call. Without a parent the answer is 0, which OnBeforeNavigate2 reads as
// no objection.
LRESULT CSimpleBrowser::SendNotification(BrowserNotifyCode code, BrowserNotification& n) {
    HWND parent = GetParentWindow();
    if (!parent) return 0;
    n.hdr.hwndFrom = m_hWnd;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(m_hWnd));
    n.hdr.code = code;
    return SendMessageW(parent, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// ---------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------
void CSimpleBrowser::Navigate(const char16_t* url) {
    DbgLog().Write(u"enter CSimpleBrowser::Navigate.\n");
    DbgLog().Write(u"URL = \"%s\".\n", url ? url : u"NUL");
    // A request that arrives during a navigation is dropped, not queued; the caller has to ask
    // again later.
    if (m_bNavigating == 1) {
        DbgLog().Write(u"exit CSimpleBrowser::Navigate - Processing Navigate.\n");
        return;
    }
    m_bNavigating = 1;
    // Any address replaces a resource page on display, so its id is forgotten and the same
    // resource can be shown again later.
    m_nViewResourceID = 0;
    if (m_pWebBrowser) {
        // The connected document is about to be replaced, so its click sink goes before the
        // control starts loading.
        DisconnectDocumentSink();
        m_pWebBrowser->Navigate(pb::NavigateTo(url ? url : u""));
    }
    DbgLog().Write(u"exit CSimpleBrowser::Navigate.\n");
}

void CSimpleBrowser::Stop() {
    if (m_pWebBrowser) m_pWebBrowser->Stop();
}

pb::DocumentId CSimpleBrowser::GetDocument() { return m_pWebBrowser ? m_pWebBrowser->CurrentDocument() : 0; }

std::u16string CSimpleBrowser::GetDocumentTitle() {
    if (!m_pWebBrowser || !GetDocument()) return {};
    return m_pWebBrowser->DocumentTitle().value_or(u"");
}

// For example, "<!-- BuyVornakInk2 -->" loses its first five characters and its last four, leaving
// "BuyVornakInk2". Blanks inside the text stay, which is what lets "Not BuyVornakInk" match as a
// whole. The right-hand scan stops at begin, so text made only of marks gives an empty string.
std::u16string CSimpleBrowser::TrimCommentMarks(std::u16string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsTrimmedLeft(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && IsTrimmedRight(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

// Once an ALIR handler is in place, clicks belong to the page and no kind is reported. Otherwise
// the comments are read in order and the last recognised word wins: promotion followed by
// "BuyVornakInk2" gives ClickBuyInk. Unknown words change nothing, matching is case-sensitive, and
// a page without a known word keeps ClickDefault.
ClickKind CSimpleBrowser::GetClickKind() {
    if (m_bAlirHandler == 1) return ClickNone;
    ClickKind kind = ClickDefault;
    if (!m_pWebBrowser || !GetDocument()) return kind;
    const auto comments = m_pWebBrowser->DocumentComments();
    if (!comments) return kind;
    for (const std::u16string& comment : *comments) {
        const std::u16string word = TrimCommentMarks(comment);
        if (word.empty()) continue;
        if (word == u"VornakPromotion") kind = ClickPromotion;
        else if (word == u"Not BuyVornakInk") kind = ClickNone;
        else if (word == u"BuyVornakInk2") kind = ClickBuyInk;
    }
    return kind;
}

BOOL CSimpleBrowser::ConnectDocumentSink(ClickKind kind) {
    const pb::DocumentId document = GetDocument();
    if (!document) return FALSE;
    auto sink = std::make_unique<CDocumentSink>(kind, this);
    CDocumentSink* raw = sink.get();
    // The callback holds a bare pointer to the sink, so the sink must outlive the connection. It
    // reports the click as handled only when Invoke both succeeds and sets the flag.
    const bool connected = m_pWebBrowser->ConnectClickSink(document, [raw] {
        bool handled = false;
        return raw->Invoke(DISPID_CLICK, true, &handled) == S_OK && handled;
    });
    // On failure the local unique_ptr destroys the sink and the members stay as they were. They
    // are set together below, so m_pConnectedDocument is non-zero only while a sink is connected.
    if (!connected) return FALSE;
    sink->m_dwCookie = document;
    m_sinkConnection = std::move(sink);
    m_pDocumentSink = raw;
    m_pConnectedDocument = document;
    return TRUE;
}

void CSimpleBrowser::DisconnectDocumentSink() {
    if (!m_pConnectedDocument) return;
    // The control has to drop its callback before the sink is freed, since that callback points
    // into it.
    if (m_pDocumentSink && m_pWebBrowser) m_pWebBrowser->DisconnectClickSink();
    m_sinkConnection.reset();
    m_pDocumentSink = nullptr;
    m_pConnectedDocument = 0;
}

BOOL CSimpleBrowser::IsDocumentSinkCurrent() {
    const pb::DocumentId document = GetDocument();
    // Zero stands both for no document and for no connection, so it is ruled out explicitly; two
    // zeros would otherwise count as a match.
    return document != 0 && document == m_pConnectedDocument ? TRUE : FALSE;
}

BOOL CSimpleBrowser::OnClick(ClickKind kind) {
    DbgLog().Write(u"CSimpleBrowser:OnClick - Obtained a click on the document\n");
    if (kind == ClickNone) return FALSE;
    HWND parent = GetParentWindow();
    if (!parent || !IsWindow(parent)) return FALSE;
    // The messages are posted, so the click handler returns to the control before the parent acts
    // on them. WM_OWN_BUYINK serves two kinds, told apart by lParam: 0 for ClickDefault and 1 for
    // ClickBuyInk. TRUE tells the caller that the click was taken over, which for a new-window
    // request means that it is cancelled.
    switch (kind) {
        case ClickPromotion:
            PostMessageW(parent, WM_OWN_PROMOTIONWINDOW, 0, 1);
            return TRUE;
        case ClickDefault:
            PostMessageW(parent, WM_OWN_BUYINK, 0, 0);
            return TRUE;
        case ClickBuyInk:
            PostMessageW(parent, WM_OWN_BUYINK, 0, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CSimpleBrowser::PreTranslateMessage(MSG* msg) {
    // Keys get dialog handling only while an ALIR page handler is in use; on other pages they all
    // go straight to the page.
    if (m_bAlirHandler != 1 || !msg || !m_hWnd) return FALSE;
    // The page's own navigation keys (back, new window, back and forward) go their way.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_BACK || msg->wParam == 0x4E)) return FALSE;
    if (msg->message == WM_SYSKEYDOWN && (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT)) return FALSE;
    // This gives the outer window dialog-style keyboard navigation, such as moving with Tab, and
    // reports whether the key was used up.
    return IsDialogMessageW(m_hWnd, msg);
}

// ---------------------------------------------------------------------------------------
// Event sink entries
// ---------------------------------------------------------------------------------------
void CSimpleBrowser::_OnBeforeNavigate2(const pb::BeforeNavigateEvent& e, bool* cancel) {
    DbgLog().Write(u"enter CSimpleBrowser::_OnBeforeNavigate2.\n");
    // Frames inside a page leave the handler, the click sink and the cancel flag untouched.
    if (!e.topLevel) {
        DbgLog().Write(u"exit CSimpleBrowser::_OnBeforeNavigate2.\n");
        return;
    }
    const std::u16string& url = e.url;
    DbgLog().Write(u"URL_string = %s\n", url);
    if (m_pWebBrowser && GetDocument() && GetParentWindow()) {
        // The handler is chosen before the new page loads, from the display state the parent
        // reports at that moment. Setting m_bAlirHandler also turns off click kinds in
        // GetClickKind and turns on the key handling in PreTranslateMessage.
        switch (ReadAlirState()) {
            case AlirResized:
                m_bAlirHandler = 1;
                m_DocHostUIHandlerIsALIR.InstallOn(*m_pWebBrowser);
                break;
            case AlirMaximized:
                m_bAlirHandler = 1;
                m_DocHostUIHandlerIsALIRMAX.InstallOn(*m_pWebBrowser);
                break;
            default:
                m_DocHostUIHandler.InstallOn(*m_pWebBrowser);
                break;
        }
    }
    // Navigations started by the page itself do not pass through Navigate, so the old document's
    // sink is dropped here as well.
    DisconnectDocumentSink();
    const std::u16string frame = e.targetFrame;
    const std::u16string headers;  // not passed on
    // The parent is asked only about navigations that carry post data, and an answer of 1 cancels
    // them. All others proceed without a BeforeNavigate2 notification. The buffer lives until the
    // synchronous notification has returned.
    if (!e.postData.empty()) {
        const std::vector<uint8_t> buffer = e.postData;
        const int result = OnBeforeNavigate2(url, frame, buffer.data(), static_cast<int>(buffer.size()), headers);
        if (cancel) *cancel = result == 1;
    } else if (cancel) {
        *cancel = false;
    }
    DbgLog().Write(u"exit CSimpleBrowser::_OnBeforeNavigate2.\n");
}

void CSimpleBrowser::_OnDocumentComplete(bool topLevel, const std::u16string& url) {
    DbgLog().Write(u"enter CSimpleBrowser::_OnDocumentComplete.\n");
    if (topLevel) {
        // The blank page has nothing to click, so it gets no sink. For other pages the sink is
        // connected before the parent is told, so a parent that checks IsDocumentSinkCurrent in
        // its handler sees the new state.
        if (!text::EqualsNoCase(url, u"ABOUT:BLANK")) {
            const ClickKind kind = GetClickKind();
            if (kind != ClickNone) ConnectDocumentSink(kind);
        }
        OnDocumentComplete(url);
    }
    DbgLog().Write(u"exit CSimpleBrowser::_OnDocumentComplete.\n");
}

void CSimpleBrowser::_OnDownloadBegin() { OnDownloadBegin(); }
void CSimpleBrowser::_OnProgressChange(long progress, long progressMax) { OnProgressChange(progress, progressMax); }
void CSimpleBrowser::_OnDownloadComplete() { OnDownloadComplete(); }
void CSimpleBrowser::_OnStatusTextChange(const std::u16string& text) { OnStatusTextChange(text); }
void CSimpleBrowser::_OnTitleChange(const std::u16string& text) { OnTitleChange(text); }

void CSimpleBrowser::_OnNavigateComplete2(bool topLevel, const std::u16string& url) {
    DbgLog().Write(u"enter CSimpleBrowser::_OnNavigateComplete2.\n");
    if (topLevel) {
        if (m_pWebBrowser && GetDocument() && GetParentWindow()) {
            const int state = ReadAlirState();
            // The default handler is installed again for the document that has now arrived. In the
            // two ALIR states, the handler chosen before the navigation is left in place.
            if (state != AlirResized && state != AlirMaximized) m_DocHostUIHandler.InstallOn(*m_pWebBrowser);
        }
        // Only a top-level completion gets this far, so a finished frame does not clear
        // m_bNavigating while the main page is still loading.
        OnNavigateComplete2(url);
    }
    DbgLog().Write(u"exit CSimpleBrowser::_OnNavigateComplete2.\n");
}

void CSimpleBrowser::_OnNavigateError(bool topLevel, const std::u16string& url, const std::u16string& frame,
                                      uint32_t status, bool* cancel) {
    DbgLog().Write(u"enter _CSimpleBrowser::OnNavigateError.\n");
    // The virtual operation works with an int, and exactly 1 means cancel. For an error inside a
    // frame it is not called, and the control's own flag keeps its value.
    int localCancel = 0;
    if (topLevel) {
        OnNavigateError(url, frame, status, &localCancel);
        if (cancel) *cancel = localCancel == 1;
    }
    DbgLog().Write(u"pvCancel = %ld.\n", localCancel);
    DbgLog().Write(u"return CSimpleBrowser::_OnNavigateError.\n");
}

bool CSimpleBrowser::IsOpenableAddress(const std::u16string& url) {
    const std::u16string lower = text::ToLower(url);
    return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

void CSimpleBrowser::_OnNewWindow2(bool* cancel) {
    // A connected sink means that the page has a click kind, so the new window counts as a click
    // on the page and is cancelled once OnClick has posted its message. Without a sink the request
    // is not cancelled, and the handler set in CreateBrowser decides about the address.
    const BOOL result = m_pDocumentSink ? OnClick(m_pDocumentSink->m_nClickKind) : FALSE;
    if (cancel) *cancel = result == 1;
}

// ---------------------------------------------------------------------------------------
// Default notifications
// ---------------------------------------------------------------------------------------
int CSimpleBrowser::OnBeforeNavigate2(const std::u16string& url, const std::u16string& frame, const BYTE* postData,
                                      int postDataSize, const std::u16string& headers) {
    DbgLog().Write(u"enter CSimpleBrowser::OnBeforeNavigate2.\n");
    DbgLog().Write(u"URL = %s\n", url);
    DbgLog().Write(u"frame = %s\n", frame);
    if (!GetParentWindow()) return 0;
    BrowserNotification n;
    n.URL = url;
    n.frame = frame;
    // The notification only borrows the post data. A parent that needs it after its handler
    // returns has to copy it.
    n.post_data = postData;
    n.post_data_size = postDataSize;
    n.headers = headers;
    // Any non-zero answer becomes 1, the one value that _OnBeforeNavigate2 treats as a cancel.
    return SendNotification(BeforeNavigate2, n) != 0 ? 1 : 0;
}

void CSimpleBrowser::OnDocumentComplete(const std::u16string& url) {
    DbgLog().Write(u"URL = %s\n", url);
    BrowserNotification n;
    n.URL = url;
    SendNotification(DocumentComplete, n);
}

void CSimpleBrowser::OnDownloadBegin() {
    DbgLog().Write(u"enter CSimpleBrowser::OnDownloadBegin.\n");
    BrowserNotification n;
    // The answer is ignored, as in the other purely informative notifications; only
    // BeforeNavigate2 uses what the parent returns.
    SendNotification(DownloadBegin, n);
    DbgLog().Write(u"exit CSimpleBrowser::OnDownloadBegin.\n");
}

void CSimpleBrowser::OnProgressChange(long progress, long progressMax) {
    DbgLog().Write(u"enter CSimpleBrowser::OnProgressChange(%ld/%ld).\n", progress, progressMax);
    BrowserNotification n;
    // The notification carries 32-bit values, while long is wider on some platforms.
    n.progress = static_cast<int32_t>(progress);
    n.progress_max = static_cast<int32_t>(progressMax);
    SendNotification(ProgressChange, n);
    DbgLog().Write(u"exit CSimpleBrowser::OnProgressChange.\n");
}

void CSimpleBrowser::OnDownloadComplete() {
    DbgLog().Write(u"enter CSimpleBrowser::OnDownloadComplete.\n");
    BrowserNotification n;
    SendNotification(DownloadComplete, n);
    DbgLog().Write(u"exit CSimpleBrowser::OnDownloadComplete.\n");
}

void CSimpleBrowser::OnNavigateComplete2(const std::u16string& url) {
    DbgLog().Write(u"URL = %s\n", url);
    BrowserNotification n;
    n.URL = url;
    // The flag is cleared only after this synchronous send, so a Navigate call made inside the
    // parent's handler is still dropped. An override that does not call this version must clear
    // m_bNavigating itself, or later navigations are refused.
    SendNotification(NavigateComplete2, n);
    // The navigation is over whether or not anyone was told.
    m_bNavigating = 0;
}

void CSimpleBrowser::OnStatusTextChange(const std::u16string& text) {
    DbgLog().Write(u"enter CSimpleBrowser::OnStatusTextChange.\n");
    DbgLog().Write(u"text = %s\n", text);
    BrowserNotification n;
    // Status and title changes share the text field; the parent tells them apart by the
    // notification code.
    n.text = text;
    SendNotification(StatusTextChange, n);
    DbgLog().Write(u"exit CSimpleBrowser::OnStatusTextChange.\n");
}

void CSimpleBrowser::OnTitleChange(const std::u16string& text) {
    DbgLog().Write(u"enter CSimpleBrowser::OnTitleChange.\n");
    DbgLog().Write(u"text = %s\n", text);
    BrowserNotification n;
    n.text = text;
    SendNotification(TitleChange, n);
    DbgLog().Write(u"exit CSimpleBrowser::OnTitleChange.\n");
}

void CSimpleBrowser::OnNavigateError(const std::u16string& url, const std::u16string& frame, uint32_t status,
                                     int* cancel) {
    DbgLog().Write(u"URL = %s\n", url);
    DbgLog().Write(u"Frame = %s.\n", frame);
    DbgLog().Write(u"dwError = 0x%08X.\n", status);
    // With this control a top-level navigation error always ends the navigation (no error
    // page, no later navigate-complete), so the flag is cleared for every status, not only
    // for a missing resource; otherwise every later page, the default banner included,
    // would be refused.
    m_bNavigating = 0;
    // Here the flag is already clear when the parent is told, so its handler may start another
    // page at once, unlike in OnNavigateComplete2. The parent receives only the status; the
    // address and frame go to the log.
    BrowserNotification n;
    n.error = status;
    SendNotification(NavigateError, n);
    // The error is cancelled whatever the parent answers; a subclass that wants otherwise has to
    // override this operation.
    if (cancel) *cancel = 1;
}

}  // namespace inkpopup::browser
