/*
 * Passes each browser event on to CSimpleBrowser with its arguments unchanged, so the base class
 * does the work. Only before-navigate differs, in its return value.
 */
#include "browser/browser_wnd.h"

namespace inkpopup::browser {

int CBrowserWnd::OnBeforeNavigate2(const std::u16string& url, const std::u16string& frame, const BYTE* postData,
                                   int postDataSize, const std::u16string& headers) {
    // The base's result is dropped, so the caller gets 0 whatever it was; the call must stay, or
    // the base never sees the event.
    CSimpleBrowser::OnBeforeNavigate2(url, frame, postData, postDataSize, headers);
    return 0;
}

void CBrowserWnd::OnDocumentComplete(const std::u16string& url) { CSimpleBrowser::OnDocumentComplete(url); }
void CBrowserWnd::OnDownloadBegin() { CSimpleBrowser::OnDownloadBegin(); }
void CBrowserWnd::OnProgressChange(long progress, long progressMax) {
    CSimpleBrowser::OnProgressChange(progress, progressMax);
}
void CBrowserWnd::OnDownloadComplete() { CSimpleBrowser::OnDownloadComplete(); }
void CBrowserWnd::OnNavigateComplete2(const std::u16string& url) { CSimpleBrowser::OnNavigateComplete2(url); }
void CBrowserWnd::OnStatusTextChange(const std::u16string& text) { CSimpleBrowser::OnStatusTextChange(text); }
void CBrowserWnd::OnTitleChange(const std::u16string& text) { CSimpleBrowser::OnTitleChange(text); }
// The caller's own cancel pointer goes to the base, so this override, unlike before-navigate,
// leaves the outcome to it.
void CBrowserWnd::OnNavigateError(const std::u16string& url, const std::u16string& frame, uint32_t status, int* cancel) {
    CSimpleBrowser::OnNavigateError(url, frame, status, cancel);
}

}  // namespace inkpopup::browser
