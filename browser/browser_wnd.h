// The ink reminder dialog's browser: every notification as CSimpleBrowser sends it, and
// never a navigation cancelled by the before-navigate hook.
#pragma once

#include "browser/simple_browser.h"

namespace inkpopup::browser {

class CBrowserWnd : public CSimpleBrowser {
public:
    int OnBeforeNavigate2(const std::u16string& url, const std::u16string& frame, const BYTE* postData, int postDataSize,
                          const std::u16string& headers) override;
    void OnDocumentComplete(const std::u16string& url) override;
    void OnDownloadBegin() override;
    void OnProgressChange(long progress, long progressMax) override;
    void OnDownloadComplete() override;
    void OnNavigateComplete2(const std::u16string& url) override;
    void OnStatusTextChange(const std::u16string& text) override;
    void OnTitleChange(const std::u16string& text) override;
    void OnNavigateError(const std::u16string& url, const std::u16string& frame, uint32_t status, int* cancel) override;
};

}  // namespace inkpopup::browser
