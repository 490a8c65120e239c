/*
 * Stands in for a real browser control by keeping one document in memory and letting the test
 * raise events by hand. The Fire methods pass an event to the registered listener, and LoadPage
 * strings them into a whole load, moving the ready state along between them. The calls made by the
 * code under test act on the same document, which a click sink is tied to by number. The factory
 * at the end puts such controls in place of the real ones and shares its state with the installed
 * function through shared pointers.
 */
#include "scripted_browser.h"

#include "platform/text/text.h"

namespace inkpopup::testing {

using platform::browser::BeforeNavigateEvent;
using platform::browser::BrowserEvents;

namespace {
// With no listener set, events go to a plain BrowserEvents with its default handlers, so a test
// may fire before SetEvents or after it was given null.
BrowserEvents& Or(BrowserEvents* events) {
    static BrowserEvents none;
    return events ? *events : none;
}
}  // namespace

// Overwrites any id the caller left in the document. Numbers start at 1 and are not reused, so 0
// stays free to mean no document.
ScriptedBrowser::DocumentId ScriptedBrowser::SetDocument(Document document) {
    document.id = nextId_++;
    document_ = std::move(document);
    return document_->id;
}

bool ScriptedBrowser::FireBeforeNavigate(const std::u16string& url, bool topLevel, std::vector<uint8_t> postData,
                                         const std::u16string& frame) {
    BeforeNavigateEvent e;
    e.topLevel = topLevel;
    e.url = url;
    e.targetFrame = frame;
    e.postData = std::move(postData);
    bool cancel = false;
    Or(events_).OnBeforeNavigate(e, cancel);
    return cancel;
}

bool ScriptedBrowser::FireNewWindow(const std::u16string& url) {
    bool cancel = false;
    Or(events_).OnNewWindow(url, cancel);
    // The handler runs only when the listener did not cancel, and its running does not change the
    // returned flag.
    if (!cancel && newWindowHandler_) newWindowHandler_(url);
    return cancel;
}

void ScriptedBrowser::FireNavigateComplete(const std::u16string& url, bool topLevel) {
    Or(events_).OnNavigateComplete(topLevel, url);
}
void ScriptedBrowser::FireDocumentComplete(const std::u16string& url, bool topLevel) {
    Or(events_).OnDocumentComplete(topLevel, url);
}
void ScriptedBrowser::FireDownloadBegin() { Or(events_).OnDownloadBegin(); }
void ScriptedBrowser::FireDownloadComplete() { Or(events_).OnDownloadComplete(); }
void ScriptedBrowser::FireProgress(long progress, long progressMax) { Or(events_).OnProgressChange(progress, progressMax); }
void ScriptedBrowser::FireStatusText(const std::u16string& text) { Or(events_).OnStatusTextChange(text); }
void ScriptedBrowser::FireTitle(const std::u16string& text) { Or(events_).OnTitleChange(text); }

bool ScriptedBrowser::FireNavigateError(const std::u16string& url, uint32_t status, bool topLevel,
                                        const std::u16string& frame) {
    bool cancel = false;
    Or(events_).OnNavigateError(topLevel, url, frame, status, cancel);
    return cancel;
}

ScriptedBrowser::DocumentId ScriptedBrowser::LoadPage(Document document) {
    // Copied first, because the document is moved away before the later events need both texts.
    const std::u16string url = document.url, title = document.title;
    readyState = platform::browser::ReadyState::Loading;
    busy = true;
    if (FireBeforeNavigate(url)) {
        busy = false;
        // A cancelled load leaves the earlier document in place, so the ready state goes back to
        // what fits it, and no further event follows.
        readyState = document_ ? platform::browser::ReadyState::Complete : platform::browser::ReadyState::Uninitialized;
        return 0;
    }
    FireDownloadBegin();
    // The document is exchanged before navigate complete, so a listener that queries the control
    // there already sees the new page, in state Interactive.
    const DocumentId id = SetDocument(std::move(document));
    readyState = platform::browser::ReadyState::Interactive;
    FireNavigateComplete(url);
    readyState = platform::browser::ReadyState::Complete;
    busy = false;
    FireDownloadComplete();
    FireDocumentComplete(url);
    FireTitle(title);
    return id;
}

std::optional<bool> ScriptedBrowser::Click() {
    // A sink connected to document 3 stays stored but silent once document 4 is shown.
    if (!sink_ || !document_ || document_->id != sinkDocument_) return std::nullopt;
    // Runs a copy, since the handler may disconnect or replace sink_ during its own call.
    auto sink = sink_;
    return sink();
}

bool ScriptedBrowser::OfferKey(const platform::browser::KeyMessage& key) { return Or(events_).OnKeyMessage(key); }

// Only records the request: no event fires and the document stays, so the navigation remains
// pending until the test fires its events.
bool ScriptedBrowser::Navigate(const platform::browser::NavigateRequest& request) {
    calls.push_back("Navigate " + text::ToUtf8(request.url));
    return true;
}

void ScriptedBrowser::SetOffline(bool offline) {
    offline_ = offline;
    calls.push_back(std::string("SetOffline ") + (offline ? "1" : "0"));
}

void ScriptedBrowser::SetSilent(bool silent) {
    silent_ = silent;
    calls.push_back(std::string("SetSilent ") + (silent ? "1" : "0"));
}

std::optional<std::u16string> ScriptedBrowser::DocumentTitle() {
    if (!document_) return std::nullopt;
    return document_->title;
}
std::optional<std::u16string> ScriptedBrowser::DocumentUrl() {
    if (!document_) return std::nullopt;
    return document_->url;
}
std::optional<std::vector<platform::browser::DocumentImage>> ScriptedBrowser::DocumentImages() {
    // Runs before the check, so a hook that clears the document makes this very call answer
    // nullopt.
    if (onImagesQuestion) onImagesQuestion();
    if (!document_) return std::nullopt;
    return document_->images;
}
std::optional<std::vector<std::u16string>> ScriptedBrowser::DocumentComments() {
    if (!document_) return std::nullopt;
    return document_->comments;
}
std::optional<std::vector<platform::browser::MetaElement>> ScriptedBrowser::DocumentMetaElements() {
    if (!document_) return std::nullopt;
    return document_->metas;
}

bool ScriptedBrowser::OpenDocument() {
    calls.push_back("Open");
    if (!document_) return false;
    // The id, address, title, images and metas stay, so a sink connected to this document remains
    // valid.
    document_->written.clear();
    document_->comments.clear();
    return true;
}

bool ScriptedBrowser::WriteDocument(std::u16string_view html) {
    calls.push_back("Write " + text::ToUtf8(html));
    if (!document_) return false;
    document_->written += html;
    return true;
}

bool ScriptedBrowser::CloseDocument() {
    calls.push_back("Close");
    return document_.has_value();
}

bool ScriptedBrowser::ConnectClickSink(DocumentId document, platform::browser::ClickSink sink) {
    calls.push_back("Connect " + std::to_string(document));
    // CurrentDocument answers 0 when there is no document, so 0 has to be refused by itself. A
    // refused call leaves the earlier sink connected.
    if (document == 0 || CurrentDocument() != document) return false;
    sink_ = std::move(sink);
    sinkDocument_ = document;
    return true;
}

void ScriptedBrowser::DisconnectClickSink() {
    calls.push_back("Disconnect");
    sink_ = nullptr;
    sinkDocument_ = 0;
}

void ScriptedBrowser::SetHostUiFlags(platform::browser::DWORD flags) {
    hostUiFlags_ = flags;
    calls.push_back("SetHostUiFlags " + std::to_string(flags));
}

// ---------------------------------------------------------------------------------------
struct ScopedScriptedFactory::Tracker {
    // Weak, so that it expires with the control that owns the cell.
    std::weak_ptr<ScriptedBrowser*> last;
};

namespace {
// Lets the factory know when a control it made goes away.
class TrackedBrowser : public ScriptedBrowser {
public:
    TrackedBrowser() : self_(std::make_shared<ScriptedBrowser*>(this)) {}
    std::shared_ptr<ScriptedBrowser*> self_;
};
}  // namespace

ScopedScriptedFactory::ScopedScriptedFactory() : tracker_(std::make_shared<Tracker>()) {
    // The function holds copies of the shared pointers, not this, so FailCreation and created()
    // work on the same values it uses.
    previous_ = platform::browser::SetBrowserFactory(
        [tracker = tracker_, created = created_, fail = fail_]() -> std::unique_ptr<platform::browser::BrowserControl> {
            // A failed creation is not counted and leaves last() as it was.
            if (*fail) return nullptr;
            auto control = std::make_unique<TrackedBrowser>();
            tracker->last = control->self_;
            ++*created;
            return control;
        });
}

ScopedScriptedFactory::~ScopedScriptedFactory() { platform::browser::SetBrowserFactory(std::move(previous_)); }

ScriptedBrowser* ScopedScriptedFactory::last() const {
    auto p = tracker_->last.lock();
    return p ? *p : nullptr;
}

}  // namespace inkpopup::testing
