/*
 * Passes addresses to the browser control and turns the control's events into notifications. An
 * event with a leading-underscore entry is filtered there first, mainly to drop sub-frames, and
 * then handed to the On... method of the same name; that method fills a record and sends it with
 * the event's code. For the two events that can be cancelled, the decision travels back the same
 * way through the entry's `cancel` pointer.
 */
#include "maintenance/simple_browser_maintenance.h"

#include "entry/dbglog.h"
#include "platform/text/text.h"

namespace inkpopup::maintenance {

namespace pb = platform::browser;
using browser::BrowserNotification;

namespace {

// The enter and exit lines of one operation of the host.
class OperationTrace {
public:
    // The enter line is written here and the exit line by the destructor, so an early return in
    // the traced method still gets both.
    explicit OperationTrace(const char16_t* operation) : m_operation(operation) {
        DbgLog().Write(u"enter CSimpleBrowserMaintenance::%s.\n", m_operation);
    }
    ~OperationTrace() { DbgLog().Write(u"exit CSimpleBrowserMaintenance::%s.\n", m_operation); }
    // A copy would write a second exit line when it was destroyed.
    OperationTrace(const OperationTrace&) = delete;
    OperationTrace& operator=(const OperationTrace&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the trace object; the callers pass string
    // literals.
    const char16_t* m_operation;
};

// Fills the address and leaves the other fields of the record at their defaults.
BrowserNotification WithUrl(const std::u16string& url) {
    BrowserNotification n;
    n.URL = url;
    return n;
}

BrowserNotification WithText(const std::u16string& text) {
    BrowserNotification n;
    n.text = text;
    return n;
}

}  // namespace

void CSimpleBrowserMaintenance::Navigate(const char16_t* url) {
    DbgLog().Write(u"enter CSimpleBrowserMaintenance::Navigate.\n");
    DbgLog().Write(u"URL = \"%s\".\n", url ? url : u"NUL");
    // Without a control the address is dropped, not kept for later, so the browser must have been
    // created first. A null address is traced as "NUL" but navigates to an empty one.
    if (GetControl()) GetControl()->Navigate(pb::NavigateTo(url ? url : u""));
    DbgLog().Write(u"exit CSimpleBrowserMaintenance::Navigate.\n");
}

// ---------------------------------------------------------------------------------------
// Event sink entries
// ---------------------------------------------------------------------------------------
void CSimpleBrowserMaintenance::_OnBeforeNavigate2(const pb::BeforeNavigateEvent& e, bool* cancel) {
    OperationTrace trace(u"_OnBeforeNavigate2");
    // A sub-frame's navigation leaves `*cancel` as the caller set it.
    if (!e.topLevel) return;
    DbgLog().Write(u"URL_string = %s\n", e.url);
    // Only a navigation that posts data is offered to the notification; the headers are
    // not passed on.
    int result = 0;
    if (!e.postData.empty()) {
        // The notification carries a bare pointer into this buffer, which lasts until the end of
        // this block. A receiver that needs the data for longer has to copy it.
        const std::vector<uint8_t> buffer = e.postData;
        result = OnBeforeNavigate2(e.url, e.targetFrame, buffer.data(), static_cast<int>(buffer.size()), u"");
    }
    // Without posted data `result` is still 0, so a plain top-level navigation gets an explicit
    // false here.
    if (cancel) *cancel = result == 1;
}

void CSimpleBrowserMaintenance::_OnDocumentComplete(bool topLevel, const std::u16string& url) {
    OperationTrace trace(u"_OnDocumentComplete");
    if (topLevel) OnDocumentComplete(url);
}

void CSimpleBrowserMaintenance::_OnNavigateComplete2(bool topLevel, const std::u16string& url) {
    OperationTrace trace(u"_OnNavigateComplete2");
    if (!topLevel) return;
    // Repeated for each top-level page that has a document, and done before the notification goes
    // out, so a receiver finds the handler already in place.
    if (GetControl() && GetDocument()) m_DocHostUIHandler.InstallOn(*GetControl());
    OnNavigateComplete2(url);
}

void CSimpleBrowserMaintenance::_OnNavigateError(bool topLevel, const std::u16string& url,
                                                 const std::u16string& frame, uint32_t status, bool* cancel) {
    DbgLog().Write(u"enter _CSimpleBrowserMaintenance::OnNavigateError.\n");
    int localCancel = 0;
    // An error in a sub-frame is neither notified nor cancelled: `*cancel` stays untouched and the
    // trace shows 0.
    if (topLevel) {
        OnNavigateError(url, frame, status, &localCancel);
        if (cancel) *cancel = localCancel == 1;
    }
    DbgLog().Write(u"pvCancel = %ld.\n", localCancel);
    DbgLog().Write(u"return CSimpleBrowserMaintenance::_OnNavigateError.\n");
}

// ---------------------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------------------
int CSimpleBrowserMaintenance::OnBeforeNavigate2(const std::u16string& url, const std::u16string& frame,
                                                 const BYTE* postData, int postDataSize,
                                                 const std::u16string& headers) {
    DbgLog().Write(u"enter CSimpleBrowserMaintenance::OnBeforeNavigate2.\n");
    DbgLog().Write(u"URL = %s\n", url);
    DbgLog().Write(u"frame = %s\n", frame);
    BrowserNotification n = WithUrl(url);
    n.frame = frame;
    n.post_data = postData;
    n.post_data_size = postDataSize;
    n.headers = headers;
    // Any non-zero answer is brought to exactly 1, because _OnBeforeNavigate2 compares with 1: an
    // answer of 5 would otherwise not cancel.
    return SendNotification(browser::BeforeNavigate2, n) != 0 ? 1 : 0;
}

// This is the notification the dialogs wait for: the first one makes them load the banner, later
// ones change nothing there.
void CSimpleBrowserMaintenance::OnDocumentComplete(const std::u16string& url) {
    DbgLog().Write(u"URL = %s\n", url);
    BrowserNotification n = WithUrl(url);
    SendNotification(browser::DocumentComplete, n);
}

void CSimpleBrowserMaintenance::OnNavigateComplete2(const std::u16string& url) {
    DbgLog().Write(u"URL = %s\n", url);
    BrowserNotification n = WithUrl(url);
    SendNotification(browser::NavigateComplete2, n);
}

// The record goes out empty; the code alone tells the receiver what happened.
void CSimpleBrowserMaintenance::OnDownloadBegin() {
    OperationTrace trace(u"OnDownloadBegin");
    BrowserNotification n;
    SendNotification(browser::DownloadBegin, n);
}

void CSimpleBrowserMaintenance::OnDownloadComplete() {
    OperationTrace trace(u"OnDownloadComplete");
    BrowserNotification n;
    SendNotification(browser::DownloadComplete, n);
}

void CSimpleBrowserMaintenance::OnProgressChange(long progress, long progressMax) {
    DbgLog().Write(u"enter CSimpleBrowserMaintenance::OnProgressChange(%ld/%ld).\n", progress, progressMax);
    BrowserNotification n;
    // Both numbers are narrowed to 32 bits, which loses nothing on Windows, where long has that
    // size.
    n.progress = static_cast<int32_t>(progress);
    n.progress_max = static_cast<int32_t>(progressMax);
    SendNotification(browser::ProgressChange, n);
    DbgLog().Write(u"exit CSimpleBrowserMaintenance::OnProgressChange.\n");
}

void CSimpleBrowserMaintenance::OnStatusTextChange(const std::u16string& text) {
    OperationTrace trace(u"OnStatusTextChange");
    DbgLog().Write(u"text = %s\n", text);
    BrowserNotification n = WithText(text);
    SendNotification(browser::StatusTextChange, n);
}

// Sent in the same text field as a status text; the receiver tells the two apart by the code.
void CSimpleBrowserMaintenance::OnTitleChange(const std::u16string& text) {
    OperationTrace trace(u"OnTitleChange");
    DbgLog().Write(u"text = %s\n", text);
    BrowserNotification n = WithText(text);
    SendNotification(browser::TitleChange, n);
}

// The record carries the status only; address and frame go no further than the trace. The
// receiver's answer is ignored, so it cannot keep the navigation from being cancelled.
void CSimpleBrowserMaintenance::OnNavigateError(const std::u16string& url, const std::u16string& frame,
                                                uint32_t status, int* cancel) {
    DbgLog().Write(u"URL = %s\n", url);
    DbgLog().Write(u"Frame = %s.\n", frame);
    DbgLog().Write(u"dwError = 0x%08X.\n", status);
    BrowserNotification n;
    n.error = status;
    SendNotification(browser::NavigateError, n);
    // Every top-level navigation error is cancelled.
    if (cancel) *cancel = 1;
}

}  // namespace inkpopup::maintenance
