#include "host/banner_marks.h"

namespace inkpopup::host {

namespace {

// The title the module's title check reports for every banner page it accepts.
constexpr char kBannerTitleLine[] = "strTitle = Low Ink Reminder banner\r\n";
// The online banner is asked for, then its document has loaded.
constexpr char kOnlineBannerLine[] = "csGoVornakBannerUrl = ";
constexpr char kDocumentCompleteLine[] = "enter CSimpleBrowser::_OnDocumentComplete.";
// A resource page is written into the browser.
constexpr char kResourcePageLine[] = "Renewal navigation resource";
// The title check ends; when it turned the page away (expired, another title) it asked
// for the default banner on the way.
constexpr char kTitleCheckEnd[] = "exit CHTMLBrowseDialogDlg::OnTitleChange.";
constexpr char kDefaultBannerAsked[] = "enter CHTMLBrowseDialogDlg::OnDefaultBannerOwn.";
constexpr char kExpiredPage[] = "Stop and View Resource By expire check.";

// Whether a title check after `from` accepted a banner title and kept the page.
bool BannerKept(const std::string& text, size_t from) {
    while ((from = text.find(kBannerTitleLine, from)) != std::string::npos) {
        const size_t end = text.find(kTitleCheckEnd, from);
        if (end == std::string::npos) return false;  // the check is still being written
        const std::string check = text.substr(from, end - from);
        if (check.find(kDefaultBannerAsked) == std::string::npos && check.find(kExpiredPage) == std::string::npos)
            return true;
        from = end;
    }
    return false;
}
constexpr char kCacheWorkerStart[] = "enter CHTMLBrowseDialogDlg::ThreadCashProcessMain.";
constexpr char kCacheWorkerEnd[] = "exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain.";

}  // namespace

bool CacheWorkerStarted(const std::string& text) { return text.find(kCacheWorkerStart) != std::string::npos; }

bool CacheWorkerEnded(const std::string& text) { return text.find(kCacheWorkerEnd) != std::string::npos; }

bool BannerOnDisplay(const std::string& text, bool online) {
    size_t from = text.find(online ? kOnlineBannerLine : kResourcePageLine);
    if (online && from != std::string::npos) from = text.find(kDocumentCompleteLine, from);
    return from != std::string::npos && BannerKept(text, from);
}

}  // namespace inkpopup::host
