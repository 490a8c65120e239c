// The embeddable web browser control, in this system's own terms.
//
// A BrowserControl is one web view: it navigates, reports its navigation and document
// events to one BrowserEvents listener, answers questions about the document it shows,
// writes HTML into that document and reports clicks on it to a click sink. Numbers that
// other code compares keep their established values: ready states 0/1/3/4, the INET_E_
// status codes of navigation errors (inet_errors.h) and HTTP status codes.
//
// Backends: WebKitGTK (webkit_browser.h), and a scripted double in the tests. Which one
// CreateBrowserControl makes is decided by whoever puts windows on a screen (the GTK
// presenter installs the WebKit factory); without a factory no control can be created,
// which the callers treat as "no browser control".
//
// Threads: a control belongs to the thread that created it (the UI thread). Calls from
// other threads are carried to that thread and wait for the answer; events are always
// delivered on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes/wintypes.h"

namespace inkpopup::platform::browser {

using win::DWORD;
using win::LPARAM;
using win::UINT;
using win::WPARAM;

enum class ReadyState : int {
    Uninitialized = 0,
    Loading = 1,
    Loaded = 2,
    Interactive = 3,
    Complete = 4,
};

// Host UI flags (DOCHOSTUIINFO dwFlags values).
constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;

// What a navigation asks for. Flags and headers are accepted for completeness; the
// backends send the post data (when not empty) as an
// application/x-www-form-urlencoded POST.
struct NavigateRequest {
    std::u16string url;
    DWORD flags = 0;
    std::u16string targetFrame;
    std::vector<uint8_t> postData;
    std::u16string headers;
};
inline NavigateRequest NavigateTo(std::u16string url) {
    NavigateRequest r;
    r.url = std::move(url);
    return r;
}

// A navigation about to happen. topLevel is false for a frame inside the page.
struct BeforeNavigateEvent {
    bool topLevel = true;
    std::u16string url;
    std::u16string targetFrame;
    std::vector<uint8_t> postData;  // the bytes a form posts; empty for other navigations
    std::u16string headers;
};

struct DocumentImage {
    std::optional<std::u16string> src;  // the attribute as written; nullopt when absent
    std::optional<std::u16string> href;  // the absolute address
};

struct MetaElement {
    std::optional<std::u16string> httpEquiv;
    std::optional<std::u16string> content;
};

// A keyboard message about to reach the page (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN,
// WM_SYSKEYUP with a virtual-key code).
struct KeyMessage {
    UINT message = 0;
    WPARAM virtualKey = 0;
    LPARAM lParam = 0;
};

// Identifies one document: a new navigation makes a new document; writing into a
// document keeps it. 0 means "no document".
using DocumentId = uint64_t;

// The listener of one control. Every method has a do-nothing default. A cancel flag
// starts false; setting it true cancels what the event announces.
class BrowserEvents {
public:
    virtual ~BrowserEvents() = default;
    virtual void OnBeforeNavigate(const BeforeNavigateEvent&, bool& /*cancel*/) {}
    // The page asks for a new window (target=_blank, window.open). Whether cancelled or
    // not, no second web view is made here; an uncancelled request goes to the control's
    // new-window handler (SetNewWindowHandler).
    virtual void OnNewWindow(const std::u16string& /*url*/, bool& /*cancel*/) {}
    virtual void OnNavigateComplete(bool /*topLevel*/, const std::u16string& /*url*/) {}
    virtual void OnDocumentComplete(bool /*topLevel*/, const std::u16string& /*url*/) {}
    virtual void OnDownloadBegin() {}
    virtual void OnDownloadComplete() {}
    virtual void OnProgressChange(long /*progress*/, long /*progressMax*/) {}
    virtual void OnStatusTextChange(const std::u16string& /*text*/) {}
    virtual void OnTitleChange(const std::u16string& /*text*/) {}
    // status: an INET_E_ code (inet_errors.h) or the HTTP status of an error response.
    // Cancelling an HTTP error keeps the error response off the screen; the engine's own
    // error page is never shown.
    virtual void OnNavigateError(bool /*topLevel*/, const std::u16string& /*url*/, const std::u16string& /*frame*/,
                                 uint32_t /*status*/, bool& /*cancel*/) {}
    // A key for the page; answer true to keep it from the page.
    virtual bool OnKeyMessage(const KeyMessage&) { return false; }
};

// Called for a click on the document the sink is connected to; answers whether the
// click was handled (the page's own handling goes on either way).
using ClickSink = std::function<bool()>;

// A picture of the control's visible page: rows from the top, 0x00RRGGBB pixels.
struct ViewPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

class BrowserControl {
public:
    virtual ~BrowserControl() = default;

    // The control's own picture of the page as it shows now (the window system cannot see
    // inside the native widget); none when the control has no picture to give.
    virtual std::optional<ViewPicture> SnapshotView() { return std::nullopt; }

    // The native widget to place on screen (a GtkWidget* for the WebKit backend, null
    // for a double). The control keeps it alive.
    virtual void* NativeWidget() = 0;

    // The listener (not owned; null for none). It must outlive the control or be reset.
    virtual void SetEvents(BrowserEvents* events) = 0;

    // Starts a navigation; false when the address cannot be navigated to at all.
    virtual bool Navigate(const NavigateRequest& request) = 0;
    virtual void Stop() = 0;
    // Loads the current address again. A document whose content was written through
    // WriteDocument is not reloaded (its content exists nowhere else).
    virtual void Refresh() = 0;
    // Offline: navigations to network addresses fail with INET_E_RESOURCE_NOT_FOUND and
    // fetch nothing; resource, file and blank pages still show. (Pictures that a shown
    // page names on the network are still asked for.)
    virtual void SetOffline(bool offline) = 0;
    virtual bool Offline() = 0;
    // Silent: the page's script dialogs (alert, confirm, prompt) are suppressed.
    virtual void SetSilent(bool silent) = 0;
    virtual bool Silent() = 0;
    virtual ReadyState GetReadyState() = 0;
    virtual bool IsBusy() = 0;

    // The current document; 0 when there is none.
    virtual DocumentId CurrentDocument() = 0;
    // Questions about the current document; nullopt when there is none.
    virtual std::optional<std::u16string> DocumentTitle() = 0;
    virtual std::optional<std::u16string> DocumentUrl() = 0;
    virtual std::optional<std::vector<DocumentImage>> DocumentImages() = 0;
    // The comment nodes in document order, each with its delimiters ("<!--" text "-->").
    virtual std::optional<std::vector<std::u16string>> DocumentComments() = 0;
    virtual std::optional<std::vector<MetaElement>> DocumentMetaElements() = 0;
    // document.open / write / close on the current document; false when there is none.
    virtual bool OpenDocument() = 0;
    virtual bool WriteDocument(std::u16string_view html) = 0;
    virtual bool CloseDocument() = 0;

    // Clicks on `document` go to `sink` until DisconnectClickSink or the next connect;
    // false (nothing changed) when `document` is not the current document.
    virtual bool ConnectClickSink(DocumentId document, ClickSink sink) = 0;
    virtual void DisconnectClickSink() = 0;

    // Host UI: the context menu never shows; flags is a DOCHOSTUIFLAG_ combination of
    // which DOCHOSTUIFLAG_NO3DBORDER is honoured (without it a sunken edge frames the
    // page).
    virtual void SetHostUiFlags(DWORD flags) = 0;
    virtual DWORD HostUiFlags() = 0;

    // Where an uncancelled new-window request goes (by default nowhere).
    virtual void SetNewWindowHandler(std::function<void(const std::u16string& url)> handler) = 0;
};

// ---------------------------------------------------------------------------------------
// Making controls
// ---------------------------------------------------------------------------------------
using BrowserFactory = std::function<std::unique_ptr<BrowserControl>()>;
// Installs the factory (process-wide); an empty function removes it. Answers the previous one.
BrowserFactory SetBrowserFactory(BrowserFactory factory);
// A new control from the installed factory; null without a factory or when it fails.
std::unique_ptr<BrowserControl> CreateBrowserControl();

// ---------------------------------------------------------------------------------------
// The res scheme: pages and images of the loaded resource modules
// ---------------------------------------------------------------------------------------
// A res address names a module file, an optional resource type and a resource:
// res://<module path>[/<type>]/<name>, the type defaulting to "#23" (HTML). Numbers are
// written "#17555"; anything else is a name.
struct ResourceAddress {
    std::u16string modulePath;
    std::u16string type;
    std::u16string name;
};
// The store behind the scheme: the bytes of one resource, or nullopt when the module is
// not one of the loaded resource modules or holds no such resource. Nothing else (no
// file of the disk) is ever served under res.
using ResourceLookup = std::function<std::optional<std::vector<uint8_t>>(const ResourceAddress&)>;
// Installs the lookup (process-wide; empty removes it). Answers the previous one.
ResourceLookup SetResourceLookup(ResourceLookup lookup);
// Reads a res address through the installed lookup: the candidate splits of the address
// are tried in turn (with and without a type part). nullopt when nothing is found.
struct ResourceContent {
    std::vector<uint8_t> bytes;
    std::string mimeType;  // from the type and the leading bytes
};
std::optional<ResourceContent> ReadResourceAddress(std::u16string_view url);
// The candidate splits of a res address, the most likely first (tests).
std::vector<ResourceAddress> SplitResourceAddress(std::u16string_view url);

}  // namespace inkpopup::platform::browser
