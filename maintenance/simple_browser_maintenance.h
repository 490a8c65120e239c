// The browser host of the waste-pad maintenance dialogs: the ink reminder's browser host
// (its window, control site, creation in place of the placeholder 17550, resizing and
// WM_NOTIFY notifications with the same codes and record) with simpler event rules.
//
//   - every Navigate goes to the control: there is no busy rule and no click sink;
//   - a top-level NavigateComplete2 installs the plain UI handler whenever there is a
//     document, whatever the dialog's state;
//   - a page may open a new window: the request is never cancelled, and a web address
//     it asks for opens in the user's browser;
//   - no resource pages, no page cache, no click handling, no keyboard filtering.
//
// Runs on the dialog's UI thread, like the host it is made from.
#pragma once

#include <cstdint>
#include <string>

#include "browser/simple_browser.h"

namespace inkpopup::maintenance {

using win::BOOL;
using win::BYTE;
using win::HWND;

class CSimpleBrowserMaintenance : protected browser::CSimpleBrowser {
public:
    CSimpleBrowserMaintenance() = default;

    // Created as the ink reminder's host is, new windows of the pages included.
    using CSimpleBrowser::CreateBrowser;
    using CSimpleBrowser::CreateFromPlaceholder;
    using CSimpleBrowser::GetControl;
    using CSimpleBrowser::GetDocument;
    using CSimpleBrowser::GetDocumentTitle;
    using CSimpleBrowser::GetSafeHwnd;
    using CSimpleBrowser::Stop;

    // Hands the address to the control (a null one as an empty address).
    void Navigate(const char16_t* url) override;

    // The notifications of the events, as the ink reminder's host sends them.
    int OnBeforeNavigate2(const std::u16string& url, const std::u16string& frame, const BYTE* postData,
                          int postDataSize, const std::u16string& headers) override;
    void OnDocumentComplete(const std::u16string& url) override;
    void OnDownloadBegin() override;
    void OnProgressChange(long progress, long progressMax) override;
    void OnDownloadComplete() override;
    void OnNavigateComplete2(const std::u16string& url) override;
    void OnStatusTextChange(const std::u16string& text) override;
    void OnTitleChange(const std::u16string& text) override;
    void OnNavigateError(const std::u16string& url, const std::u16string& frame, uint32_t status,
                         int* cancel) override;

protected:
    // The event sink entries with this host's rules (the others are the base's).
    void _OnBeforeNavigate2(const platform::browser::BeforeNavigateEvent& e, bool* cancel) override;
    void _OnDocumentComplete(bool topLevel, const std::u16string& url) override;
    void _OnNavigateComplete2(bool topLevel, const std::u16string& url) override;
    void _OnNavigateError(bool topLevel, const std::u16string& url, const std::u16string& frame, uint32_t status,
                          bool* cancel) override;
};

// The FY09 dialog's browser and the FY11 dialog's: the maintenance host unchanged (their
// document-complete notification is the host's own).
class CBrowserWndMainte : public CSimpleBrowserMaintenance {};
class CBrowserWndMainteFY11 : public CSimpleBrowserMaintenance {};

}  // namespace inkpopup::maintenance
