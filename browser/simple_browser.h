// The browser host: a child window of a dialog that holds a browser control, forwards
// the control's top-level events to the dialog as WM_NOTIFY notifications (see
// browser_notification.h), chooses how the page behaves towards the user, and turns
// clicks on marked banner pages into posted messages.
//
// All of it runs on the dialog's UI thread. The browser control comes from
// platform::browser::CreateBrowserControl; without one (no display) creation fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "browser/browser_notification.h"
#include "browser/doc_host_ui_handler.h"
#include "browser/document_sink.h"
#include "platform/browser/browser_control.h"
#include "platform/ui/ui.h"

namespace inkpopup::browser {

using win::BOOL;
using win::BYTE;
using win::RECT;

// The browser window's margins around a banner page of the driver's banner size.
inline constexpr int kBannerMarginWidth = 25;
inline constexpr int kBannerMarginHeight = 5;
// Sizes a browser window for a banner of width x height (plus the margins), keeping its
// top-left corner in its parent. Nothing happens unless both are positive; true when sized.
bool FitToBannerSize(HWND browserWindow, int width, int height);

class CSimpleBrowser {
public:
    CSimpleBrowser();
    virtual ~CSimpleBrowser();
    CSimpleBrowser(const CSimpleBrowser&) = delete;
    CSimpleBrowser& operator=(const CSimpleBrowser&) = delete;

    // Creates the browser window (control 17550, visible child of parent at rect in the
    // parent's client coordinates) with the control inside, and shows "about:blank".
    // New windows of its pages that are not cancelled open in the user's browser (see
    // IsOpenableAddress).
    BOOL CreateBrowser(HWND parent, const RECT& rect);
    // Takes the place (and rectangle) of the dialog's placeholder control 17550.
    BOOL CreateFromPlaceholder(HWND dialog);

    // Dropped while a navigation is in progress. Virtual so that a host with rules of its
    // own for navigating (the maintenance dialogs' twin) uses them from creation on.
    virtual void Navigate(const char16_t* url);
    void Stop();
    // The current document, 0 when there is none.
    platform::browser::DocumentId GetDocument();
    std::u16string GetDocumentTitle();

    // Whether a page's new-window request opens its address in the user's browser: only
    // http and https addresses are handed on (never files or other handlers).
    static bool IsOpenableAddress(const std::u16string& url);

    BOOL ConnectDocumentSink(ClickKind kind);
    void DisconnectDocumentSink();
    BOOL IsDocumentSinkCurrent();
    ClickKind GetClickKind();
    BOOL OnClick(ClickKind kind);
    // The comment text without its delimiters: "<!- \n\r" off the left, then ">- \n\r" off
    // the right.
    static std::u16string TrimCommentMarks(std::u16string_view text);

    // ---- Resource pages and page templating (resource_pages.cpp) ----------------------
    // Banner pages built from the HTML resources of the call's product resource modules
    // (the application object's string module first, then its bitmap module): the title,
    // the texts of the call's string file and the modules' file paths in res addresses
    // are filled in line by line, and the result is written into the current document.
    // Texts and paths are inserted HTML-escaped, so a text can never add markup to a page.
    // Also here: the ALIR size hints of a loaded page and the download of a page's source.
    //
    // Shows resource page id; nothing happens while a navigation is in progress or when
    // the page is already on display (m_nViewResourceID).
    void NavigateResource(int resourceId);
    // 1 when module holds an HTML resource with that id (whatever happened after), else 0.
    BOOL NavigateResourceSub(int resourceId, win::HINSTANCE module);
    // Empties the current document (closes it, opens it anew) and drops the click sink.
    void ClearDocument();
    // Writes html into the current document, which stays open.
    void WriteDocument(const std::u16string& html);
    // First template pass: the title element and "<res:/#6/#NAME>" text references.
    std::u16string ExpandResourceLines(const std::u16string& html);
    // Second template pass: "res://SBRISVOS/", "res://SBRISVOB/" and "res://SBRISVO/"
    // become the file path of the string module, the bitmap module, or the module that
    // holds the RT_RCDATA resource the line names.
    std::u16string MergeResourcePaths(const std::u16string& html);
    // The path of the module holding RT_RCDATA id (string module first); empty for none.
    std::u16string FindRcDataModulePath(int resourceId);
    // String 17535 of the bitmap module, else "Low Ink Reminder banner".
    std::u16string GetDefaultBannerTitle();
    // Reads the ALIR comments of the shown document: 1 when it is an ALIR page. maximize,
    // width and height are changed only by the comments that ask for it; every non-empty
    // comment raises width and height to at least 575 x 360.
    BOOL GetAlirHints(BOOL& maximize, int& width, int& height);
    // The page at url as text (UTF-16LE with byte-order mark, else the ANSI code page);
    // empty or partial when the download fails.
    static std::u16string GetHtmlSource(const std::u16string& url);
    // ---- end of resource pages ---------------------------------------------------------

    // How the browser reads its parent's ALIR display state (an AlirState); without a
    // reader the state is AlirNone.
    void SetAlirStateReader(std::function<int()> reader) { m_readAlirState = std::move(reader); }

    HWND GetSafeHwnd() const { return m_hWnd; }
    platform::browser::BrowserControl* GetControl() const { return m_pWebBrowser.get(); }

    // The notifications of the events; each sends its WM_NOTIFY to the parent. A subclass
    // may override any of them.
    virtual int OnBeforeNavigate2(const std::u16string& url, const std::u16string& frame, const BYTE* postData,
                                  int postDataSize, const std::u16string& headers);
    virtual void OnDocumentComplete(const std::u16string& url);
    virtual void OnDownloadBegin();
    virtual void OnProgressChange(long progress, long progressMax);
    virtual void OnDownloadComplete();
    virtual void OnNavigateComplete2(const std::u16string& url);
    virtual void OnStatusTextChange(const std::u16string& text);
    virtual void OnTitleChange(const std::u16string& text);
    virtual void OnNavigateError(const std::u16string& url, const std::u16string& frame, uint32_t status, int* cancel);

    BOOL m_bNavigating = 0;
    HWND m_wndBrowserSite = nullptr;
    std::unique_ptr<platform::browser::BrowserControl> m_pWebBrowser;
    IMyDocHostUIHandler m_DocHostUIHandler;
    IMyDocHostUIHandlerIsALIR m_DocHostUIHandlerIsALIR;
    IMyDocHostUIHandlerIsALIRMAX m_DocHostUIHandlerIsALIRMAX;
    platform::browser::DocumentId m_pConnectedDocument = 0;
    CDocumentSink* m_pDocumentSink = nullptr;  // owned by the connection below
    BOOL m_bAlirHandler = 0;
    int m_nViewResourceID = 0;

protected:
    // The event sink entries: top-level rules, then the virtual operations. The four
    // entries with rules of their own are virtual, so that a twin host with other rules
    // (the maintenance dialogs') reuses the rest of the machinery.
    virtual void _OnBeforeNavigate2(const platform::browser::BeforeNavigateEvent& e, bool* cancel);
    virtual void _OnDocumentComplete(bool topLevel, const std::u16string& url);
    void _OnDownloadBegin();
    void _OnProgressChange(long progress, long progressMax);
    void _OnDownloadComplete();
    virtual void _OnNavigateComplete2(bool topLevel, const std::u16string& url);
    void _OnStatusTextChange(const std::u16string& text);
    void _OnTitleChange(const std::u16string& text);
    virtual void _OnNavigateError(bool topLevel, const std::u16string& url, const std::u16string& frame,
                                  uint32_t status, bool* cancel);
    void _OnNewWindow2(bool* cancel);
    // Keyboard messages on their way to the page; true when consumed.
    BOOL PreTranslateMessage(win::MSG* msg);
    // After the window is gone: the control is released.
    virtual void PostNcDestroy();

    HWND GetParentWindow() const;
    int ReadAlirState() const { return m_readAlirState ? m_readAlirState() : AlirNone; }
    // Sends a notification (filled but for its header) to the parent; its answer.
    win::LRESULT SendNotification(BrowserNotifyCode code, BrowserNotification& n);

    HWND m_hWnd = nullptr;

private:
    class EventSink;
    static win::LRESULT WindowProc(HWND hwnd, UINT msg, win::WPARAM wp, win::LPARAM lp);
    win::LRESULT HandleMessage(UINT msg, win::WPARAM wp, win::LPARAM lp);
    void DestroyWindows();

    std::unique_ptr<EventSink> m_events;
    std::unique_ptr<CDocumentSink> m_sinkConnection;
    std::function<int()> m_readAlirState;

    // ---- Page cache (page_cache.cpp) ------------------------------------------------
    // A printer's copy of the last online banner: "default.htm" and its images in
    // base/VORNAK/QVM3/<driver name> (base: CacheBaseFolder). Nothing is kept in memory;
    // every call recomputes the paths from the current printer and reads the disk. The
    // saving operations run on the dialog's caching worker. File names taken from a page
    // never leave the printer's folder: an image whose name or folder could step out of it
    // is not saved, and then neither is the page.
public:
    // How the browser learns the friendly name of the printer the popup is for; without a
    // reader it is the printer of the application object's current call.
    void SetPrinterNameReader(std::function<std::u16string()> reader) { m_readPrinterName = std::move(reader); }

    // The printer's cache folder; create = 1 makes missing levels, any other value gives
    // empty for a missing one. Empty without a printer, driver name or base folder.
    std::u16string GetSaveDocumentPath(int create);
    // The cache folder and "default.htm"; empty when the folder is.
    std::u16string GetShortcutFile(int create);
    // base/VORNAK/QVM3/name (without the name when it is empty); nothing is checked,
    // created or asked of a printer.
    static std::u16string GetNavigateHistoryPath(const std::u16string& name);
    // Saves the shown page into the cache: 1 when the caller may stop trying, 0 to try
    // again later (busy, no document yet). A failed save removes the printer's folder.
    // The page and each picture have a size limit, the pictures together another, and a
    // picture whose header declares more pixels than a banner could use is refused: any
    // of these fails the save.
    BOOL SaveDocument();
    // Ends a save under way and every later one (from any thread; the dialog is closing):
    // a download stops within about a second, a question to the control still running is
    // answered first. The abandoned save counts as failed.
    void AbandonSaving();
    // The page at url into file, after every image of the shown document; 1 when all of
    // it was saved.
    BOOL CashingOnHtml(const std::u16string& url, const std::u16string& file);
    // One image into the cache folder, at its place relative to the page's folder.
    BOOL SaveImage(const std::u16string& pageUrl, const std::u16string& imageUrl);
    // The image's folder relative to the page's ("host/dir", "host/dir/img" -> "img");
    // empty when it does not lie below it.
    static std::u16string GetImageSubPath(const std::u16string& pageDir, const std::u16string& imageDir);
    // Where SaveImage puts an image of a page, below the cache folder: the folder levels
    // (each a plain folder name) and the file name. False when the image's address could
    // name a place outside the cache folder (the image is then not saved).
    static bool MapImagePath(const std::u16string& pageUrl, const std::u16string& imageUrl,
                             std::vector<std::u16string>& levels, std::u16string& name);
    // Makes every level of sub below base; 1 when all exist afterwards. A level that is
    // "." or ".." (or holds a backslash) is refused.
    static BOOL CreateSubFolders(const std::u16string& base, const std::u16string& sub);
    // The expiry date of a saved page (its META line before the body): 1 expired or no
    // readable date, 0 still valid; *hasDate (when given) says whether a complete date
    // was found.
    static BOOL IsCachedPageExpired(const std::u16string& file, BOOL* hasDate);
    // 1 when the shown document carries a complete expiry date that has passed.
    BOOL IsDocumentExpired();
    // year/month/day, each part trimmed; 1 when all three are non-empty.
    static BOOL SplitExpiryDate(const std::u16string& text, std::u16string& year, std::u16string& month,
                                std::u16string& day);
    // 1 when the date lies before today's local date or is not a valid date (year of 2
    // or 4 digits, a 2-digit year in the current century, month 1..12, day 1..31).
    static BOOL IsDateExpired(const std::u16string& year, const std::u16string& month, const std::u16string& day);

private:
    std::u16string ReadPrinterName() const;
    bool SavingAbandoned() const;
    std::function<std::u16string()> m_readPrinterName;
    std::atomic<bool> m_bAbandonSaving{false};
    // What the pictures of the save under way may still take (outside a save: no total).
    uint64_t m_nSavingBytesLeft = UINT64_MAX;
    // ---- end of page cache ------------------------------------------------------------
};

}  // namespace inkpopup::browser
