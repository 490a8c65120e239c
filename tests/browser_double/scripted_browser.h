// A scripted browser control for state-machine tests: nothing is loaded or drawn; the
// test sets the document the control answers with and fires the events it wants, in the
// exact order it wants, at whoever listens. Every call made on the control is recorded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/browser_control.h"

namespace inkpopup::testing {

class ScriptedBrowser : public platform::browser::BrowserControl {
public:
    using DocumentId = platform::browser::DocumentId;

    struct Document {
        std::u16string url;
        std::u16string title;
        std::vector<std::u16string> comments;
        std::vector<platform::browser::DocumentImage> images;
        std::vector<platform::browser::MetaElement> metas;
        std::u16string written;  // what WriteDocument added
        DocumentId id = 0;       // given by SetDocument
    };

    // The document now shown (a new one gets a new number); ClearDocument: none at all.
    DocumentId SetDocument(Document document);
    void ClearDocument() { document_.reset(); }
    Document* document() { return document_ ? &*document_ : nullptr; }

    // Firing events. The answers are the listener's cancel flags.
    platform::browser::BrowserEvents* listener() const { return events_; }
    bool FireBeforeNavigate(const std::u16string& url, bool topLevel = true, std::vector<uint8_t> postData = {},
                            const std::u16string& frame = u"");
    bool FireNewWindow(const std::u16string& url);
    void FireNavigateComplete(const std::u16string& url, bool topLevel = true);
    void FireDocumentComplete(const std::u16string& url, bool topLevel = true);
    void FireDownloadBegin();
    void FireDownloadComplete();
    void FireProgress(long progress, long progressMax);
    void FireStatusText(const std::u16string& text);
    void FireTitle(const std::u16string& text);
    bool FireNavigateError(const std::u16string& url, uint32_t status, bool topLevel = true,
                           const std::u16string& frame = u"");
    // The events of a whole successful top-level load of `document`, in the engine's order:
    // before, begin, navigate complete (the document is shown from here on), download
    // complete, document complete, title.
    DocumentId LoadPage(Document document);
    // A click on the shown document: the sink's answer, or nullopt when no sink listens to
    // that document.
    std::optional<bool> Click();
    bool OfferKey(const platform::browser::KeyMessage& key);

    // Every call, e.g. "Navigate about:blank", "Stop", "SetHostUiFlags 4", "Write <text>",
    // "Connect 3", "Disconnect".
    std::vector<std::string> calls;
    platform::browser::ReadyState readyState = platform::browser::ReadyState::Uninitialized;
    bool busy = false;
    // Runs inside Stop (on the thread that stopped the control).
    std::function<void()> onStop;
    // Called as the page is asked for its pictures (a page whose process ends just then).
    std::function<void()> onImagesQuestion;
    DocumentId sinkDocument() const { return sinkDocument_; }

    // BrowserControl
    void* NativeWidget() override { return nullptr; }
    void SetEvents(platform::browser::BrowserEvents* events) override { events_ = events; }
    bool Navigate(const platform::browser::NavigateRequest& request) override;
    void Stop() override {
        calls.push_back("Stop");
        if (onStop) onStop();
    }
    void Refresh() override { calls.push_back("Refresh"); }
    void SetOffline(bool offline) override;
    bool Offline() override { return offline_; }
    void SetSilent(bool silent) override;
    bool Silent() override { return silent_; }
    platform::browser::ReadyState GetReadyState() override { return readyState; }
    bool IsBusy() override { return busy; }
    DocumentId CurrentDocument() override { return document_ ? document_->id : 0; }
    std::optional<std::u16string> DocumentTitle() override;
    std::optional<std::u16string> DocumentUrl() override;
    std::optional<std::vector<platform::browser::DocumentImage>> DocumentImages() override;
    std::optional<std::vector<std::u16string>> DocumentComments() override;
    std::optional<std::vector<platform::browser::MetaElement>> DocumentMetaElements() override;
    bool OpenDocument() override;
    bool WriteDocument(std::u16string_view html) override;
    bool CloseDocument() override;
    bool ConnectClickSink(DocumentId document, platform::browser::ClickSink sink) override;
    void DisconnectClickSink() override;
    void SetHostUiFlags(platform::browser::DWORD flags) override;
    platform::browser::DWORD HostUiFlags() override { return hostUiFlags_; }
    void SetNewWindowHandler(std::function<void(const std::u16string&)> handler) override {
        newWindowHandler_ = std::move(handler);
    }

private:
    platform::browser::BrowserEvents* events_ = nullptr;
    std::optional<Document> document_;
    DocumentId nextId_ = 1;
    DocumentId sinkDocument_ = 0;
    platform::browser::ClickSink sink_;
    bool offline_ = false;
    bool silent_ = false;
    platform::browser::DWORD hostUiFlags_ = 0;
    std::function<void(const std::u16string&)> newWindowHandler_;
};

// Installs a factory of scripted controls for the lifetime of the object; the controls it
// made stay reachable through last() while they live.
class ScopedScriptedFactory {
public:
    ScopedScriptedFactory();
    ~ScopedScriptedFactory();
    ScopedScriptedFactory(const ScopedScriptedFactory&) = delete;
    ScopedScriptedFactory& operator=(const ScopedScriptedFactory&) = delete;
    // The control made last; null when none was made or it has been destroyed.
    ScriptedBrowser* last() const;
    int created() const { return *created_; }
    // Makes the next creations fail (as a machine without a browser would).
    void FailCreation(bool fail) { *fail_ = fail; }

private:
    struct Tracker;
    std::shared_ptr<Tracker> tracker_;
    std::shared_ptr<int> created_ = std::make_shared<int>(0);
    std::shared_ptr<bool> fail_ = std::make_shared<bool>(false);
    platform::browser::BrowserFactory previous_;
};

}  // namespace inkpopup::testing
