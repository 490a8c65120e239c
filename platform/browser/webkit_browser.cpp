#include "platform/browser/webkit_browser.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/browser/gdk_keys.h"
#include "platform/browser/inet_errors.h"
#include "platform/browser/ui_thread.h"
#include "platform/browser/web_process_memory_watch.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

#include <gtk/gtk.h>
#include <dlfcn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace inkpopup::platform::browser {

namespace {
std::mutex g_carrierMutex;
UiCallCarrier g_carrier;
}  // namespace

void SetUiCallCarrier(UiCallCarrier carrier) {
    std::lock_guard lock(g_carrierMutex);
    g_carrier = std::move(carrier);
}

void UiThreadCaller::Post(const std::function<void()>& task) {
    UiCallCarrier carrier;
    {
        std::lock_guard lock(g_carrierMutex);
        carrier = g_carrier;
    }
    if (carrier) {
        carrier(task);
        return;
    }
    // Always queued as a source of the default context, never run here: the invoke call
    // of GLib would run the task on this worker itself whenever the UI thread happens
    // not to be iterating the context at that moment, and GTK objects belong to the UI
    // thread alone.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<const std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        const_cast<std::function<void()>*>(&task), nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

namespace {

// Our scripts run in a world of their own: the page's scripts can neither see nor
// imitate them.
constexpr const char* kWorld = "inkpopup";
constexpr const char* kHandler = "inkpopup";
// How long a document question may wait for the page.
constexpr guint kScriptLimitSeconds = 10;

// How long a page's server may take to answer before its navigation fails as timed out:
// the user's "ReceiveTimeout" of the internet settings (milliseconds), as the system's
// own browser control honours it, else the 30 seconds every download of this system
// waits.
constexpr DWORD kDefaultResponseLimitMs = 30000;
guint ResponseLimitMs() {
    namespace reg = platform::registry;
    reg::Key key;
    if (reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                       reg::KEY_READ, key) == reg::ERROR_SUCCESS)
        if (auto ms = key.ReadDword(u"ReceiveTimeout"); ms && *ms > 0) return *ms;
    return kDefaultResponseLimitMs;
}

// Reports clicks on the top-level document, the bytes a form posts (before the
// navigation starts, so they can go with it) and the load milestones of frames, whose
// loads the engine reports nowhere else.
constexpr const char* kPageScript = R"JS(
(function () {
  const post = (m) => { try { window.webkit.messageHandlers.inkpopup.postMessage(m); } catch (e) {} };
  const top = window === window.top;
  const hook = function () {
    if (document.__inkpopupClick) document.removeEventListener('click', document.__inkpopupClick, false);
    document.__inkpopupClick = function () { if (top) post({t: 'click', doc: document.__inkpopupId || 0}); };
    document.addEventListener('click', document.__inkpopupClick, false);
  };
  document.__inkpopupHook = hook;
  hook();
  window.addEventListener('formdata', function (e) {
    const f = e.target;
    if (!f || String(f.method).toLowerCase() !== 'post') return;
    const enc = String(f.enctype || '').toLowerCase();
    const pairs = [];
    for (const [k, v] of e.formData) pairs.push([k, typeof v === 'string' ? v : (v.name || '')]);
    let body = null;
    if (enc === 'text/plain') body = pairs.map(([k, v]) => k + '=' + v + '\r\n').join('');
    else if (enc !== 'multipart/form-data') body = new URLSearchParams(pairs).toString();
    if (body === null) return;
    let action = location.href;
    try { action = new URL(f.getAttribute('action') || '', location.href).href; } catch (x) {}
    post({t: 'post', top: top, url: action, body: body});
  }, true);
  if (!top) {
    document.addEventListener('DOMContentLoaded', () => post({t: 'frame-ready', url: location.href}));
    window.addEventListener('load', () => post({t: 'frame-load', url: location.href}));
  }
})();
)JS";

std::u16string U16(const char* s) { return s ? text::FromUtf8(s) : std::u16string(); }
std::string U8(std::u16string_view s) { return text::ToUtf8(s); }

bool SchemeIs(const char* uri, const char* scheme);

// A "#" in a res address separates the type and the name, but the engine would take what
// follows it for a fragment (and navigating between two pages of one module for a jump
// inside one page). Our own navigations therefore carry it escaped; addresses are
// reported with it as written.
std::string EscapeResAddress(std::string uri) {
    if (!SchemeIs(uri.c_str(), "res")) return uri;
    std::string out;
    for (char c : uri) {
        if (c == '#') out += "%23";
        else out.push_back(c);
    }
    return out;
}

std::u16string UrlOf(const char* uri) {
    std::u16string url = U16(uri);
    if (!SchemeIs(uri, "res")) return url;
    std::u16string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        if (url.compare(i, 3, u"%23") == 0) {
            out += u'#';
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

bool SchemeIs(const char* uri, const char* scheme) {
    const size_t n = strlen(scheme);
    return uri && g_ascii_strncasecmp(uri, scheme, n) == 0 && uri[n] == ':';
}
bool IsNetworkUri(const char* uri) { return SchemeIs(uri, "http") || SchemeIs(uri, "https"); }
bool IsAllowedUri(const char* uri) {
    if (!uri) return false;
    if (SchemeIs(uri, "res") || SchemeIs(uri, "file") || IsNetworkUri(uri)) return true;
    return SchemeIs(uri, "about") && g_ascii_strcasecmp(uri, "about:blank") == 0;
}

uint32_t StatusOfError(const GError* error) {
    if (!error) return INET_E_DOWNLOAD_FAILURE;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_NOT_FOUND:
            case G_IO_ERROR_NOT_FOUND:
            case G_IO_ERROR_CONNECTION_CLOSED:
                return INET_E_RESOURCE_NOT_FOUND;
            case G_IO_ERROR_TIMED_OUT:
                return INET_E_CONNECTION_TIMEOUT;
            case G_IO_ERROR_INVALID_ARGUMENT:
                return INET_E_INVALID_URL;
            default:
                return INET_E_DOWNLOAD_FAILURE;
        }
    }
    if (error->domain == G_RESOLVER_ERROR) return INET_E_RESOURCE_NOT_FOUND;
    if (error->domain == G_TLS_ERROR) return INET_E_SECURITY_PROBLEM;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
                return INET_E_RESOURCE_NOT_FOUND;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
                return INET_E_UNKNOWN_PROTOCOL;
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                return INET_E_RESOURCE_NOT_FOUND;
            default:
                return INET_E_DOWNLOAD_FAILURE;
        }
    }
    if (error->domain == WEBKIT_POLICY_ERROR) {
        if (error->code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) return INET_E_INVALID_URL;
        return INET_E_DOWNLOAD_FAILURE;
    }
    return INET_E_DOWNLOAD_FAILURE;
}

// Errors of loads that were stopped on purpose.
bool IsDeliberateStop(const GError* error) {
    if (!error) return false;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return true;
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return true;
    return error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
}

// ---------------------------------------------------------------------------------------
// The shared web context and the res scheme
// ---------------------------------------------------------------------------------------
void ServeResource(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto content = ReadResourceAddress(U16(uri));
    if (!content) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = content->bytes.size();
    GBytes* bytes = g_bytes_new(content->bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content->mimeType.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The memory a web process may use. A banner page (a few pictures and lines of text)
// takes about 60 MB in all and 30 MB of its own; a page that makes the engine hold hundreds
// of megabytes (pictures of 200 MB, or a picture of 8000 x 8000 pixels that decodes to
// 256 MB) is no banner. A process above the limit is ended (the control then reports a
// failed navigation and the dialog shows its own page), so such a page can never take the
// host's machine down with it.
//
// Our own watch (web_process_memory_watch.h) looks at our web processes once a second,
// for a fraction of a millisecond each time. The engine's memory pressure settings stay:
// above 80 and 120 MB a process drops its caches, and it ends itself above the limit, at
// its own checks; these cost about 12 ms of processor time each (the engine reads the
// process's whole memory map), so they come rarely and are what is left should our watch
// not see a process.
constexpr guint kWebProcessMemoryLimitMb = 200;
constexpr gdouble kReleaseCachesThreshold = 0.4;    // of the limit: 80 MB, release what is cheap
constexpr gdouble kReleaseAllThreshold = 0.6;       // 120 MB: release everything it can
constexpr gdouble kEndProcessThreshold = 1.0;       // 200 MB: end the process
constexpr gdouble kMemoryPollIntervalSeconds = 30.0;
constexpr std::chrono::milliseconds kMemoryWatchInterval{1000};

// The folder of the program file that holds this code (the module, or a program built
// with it), which the engine mounts into the sandbox of our web processes: the mark by
// which the watch tells them from the web processes of pages the host shows itself.
// Empty where the engine would refuse the folder (the root, the home folder, or the
// kernel's own file systems); the watch then ends no process.
const std::string& OwnSandboxMark() {
    static const std::string mark = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&OwnSandboxMark), &info) == 0 || !info.dli_fname) return std::string();
        char* real = realpath(info.dli_fname, nullptr);
        if (!real) return std::string();
        std::string folder(real);
        free(real);
        folder = folder.substr(0, folder.rfind('/'));
        const char* home = g_get_home_dir();
        const auto under = [&](const char* top) {
            return folder == top || folder.starts_with(std::string(top) + "/");
        };
        if (folder.empty() || folder == "/home" || (home && folder == home) || under("/proc") || under("/sys") ||
            under("/dev"))
            return std::string();
        return folder;
    }();
    return mark;
}

// The watch runs while any control exists (a status monitor that shows no popup has no
// thread waking for it). Controls are made on the UI thread, which is where the engine
// starts its processes.
std::shared_ptr<MemoryWatchRunner> SharedMemoryWatch() {
    static std::mutex mutex;
    static std::weak_ptr<MemoryWatchRunner> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<MemoryWatchRunner> watch = current.lock();
    if (!watch) {
        watch = std::make_shared<MemoryWatchRunner>(
            WebProcessMemoryWatch(getpid(), gettid(), uint64_t{kWebProcessMemoryLimitMb} << 20,
                                  OwnSandboxMark()),
            kMemoryWatchInterval);
        current = watch;
    }
    return watch;
}

WebKitMemoryPressureSettings* NewMemoryPressureSettings() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kReleaseCachesThreshold);
    webkit_memory_pressure_settings_set_strict_threshold(settings, kReleaseAllThreshold);
    webkit_memory_pressure_settings_set_kill_threshold(settings, kEndProcessThreshold);
    webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollIntervalSeconds);
    return settings;
}

WebKitWebContext* SharedContext() {
    static WebKitWebContext* context = [] {
        WebKitMemoryPressureSettings* pressure = NewMemoryPressureSettings();
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
        g_object_unref(data);
        webkit_memory_pressure_settings_free(pressure);
        webkit_web_context_set_sandbox_enabled(c, TRUE);
        if (!OwnSandboxMark().empty()) webkit_web_context_add_path_to_sandbox(c, OwnSandboxMark().c_str(), TRUE);
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(c, "res", ServeResource, nullptr, nullptr);
        return c;
    }();
    return context;
}

// ---------------------------------------------------------------------------------------
// JavaScript values
// ---------------------------------------------------------------------------------------
std::optional<std::u16string> StringOf(JSCValue* v) {
    if (!v || jsc_value_is_null(v) || jsc_value_is_undefined(v)) return std::nullopt;
    char* s = jsc_value_to_string(v);
    std::u16string out = U16(s);
    g_free(s);
    return out;
}

std::optional<std::u16string> PropertyString(JSCValue* object, const char* name) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    auto out = StringOf(v);
    if (v) g_object_unref(v);
    return out;
}

// Calls f for every element of a JavaScript array.
template <class F>
void ForEachElement(JSCValue* array, F&& f) {
    if (!array || !jsc_value_is_array(array)) return;
    JSCValue* length = jsc_value_object_get_property(array, "length");
    const int n = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int i = 0; i < n; ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(array, static_cast<guint>(i));
        f(item);
        g_object_unref(item);
    }
}

std::optional<std::vector<std::u16string>> CommentsOf(JSCValue* v) {
    std::optional<std::vector<std::u16string>> out;
    if (v && jsc_value_is_array(v)) {
        out.emplace();
        ForEachElement(v, [&](JSCValue* item) { out->push_back(StringOf(item).value_or(u"")); });
    }
    return out;
}

std::optional<std::vector<MetaElement>> MetaElementsOf(JSCValue* v) {
    std::optional<std::vector<MetaElement>> out;
    if (v && jsc_value_is_array(v)) {
        out.emplace();
        ForEachElement(v, [&](JSCValue* item) {
            out->push_back({PropertyString(item, "httpEquiv"), PropertyString(item, "content")});
        });
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The control
// ---------------------------------------------------------------------------------------
class WebKitBrowser final : public BrowserControl {
public:
    WebKitBrowser();
    ~WebKitBrowser() override;

    void* NativeWidget() override { return frame_; }
    void SetEvents(BrowserEvents* events) override {
        ui_.Call([&] { events_ = events; });
    }
    bool Navigate(const NavigateRequest& request) override;
    // The spare's early blank page (WarmUpWebKitBrowser).
    void WarmUp();
    bool OnOwnerThread() const { return ui_.OnOwnerThread(); }
    // Starts loading an address (on the UI thread); false when it cannot be navigated to.
    bool StartLoad(const NavigateRequest& request);
    // Runs the queued events without a listener.
    void DropQueued();
    void Stop() override {
        ui_.Call([&] {
            ForgetFacts();
            deferred_.reset();
            webkit_web_view_stop_loading(view_);
        });
    }
    void Refresh() override;
    void SetOffline(bool offline) override {
        ui_.Call([&] { offline_ = offline; });
    }
    bool Offline() override {
        return ui_.Call([&] { return offline_; });
    }
    void SetSilent(bool silent) override {
        ui_.Call([&] { silent_ = silent; });
    }
    bool Silent() override {
        return ui_.Call([&] { return silent_; });
    }
    ReadyState GetReadyState() override {
        return ui_.Call([&] { return readyState_; });
    }
    bool IsBusy() override {
        // A load that failed is over for the listener, however long the engine takes to
        // wind it down (a stopped load ends asynchronously). A load the engine has ended is
        // not over for the listener until it has heard so: a navigation it starts in
        // between would come before the end of the last one, which it still waits for.
        return ui_.Call([&] {
            return (webkit_web_view_is_loading(view_) != FALSE && !loadFailed_) ||
                   std::any_of(queue_.begin(), queue_.end(), [](const QueuedEvent& q) { return q.endsLoad; });
        });
    }

    std::optional<ViewPicture> SnapshotView() override;
    DocumentId CurrentDocument() override;
    std::optional<std::u16string> DocumentTitle() override;
    std::optional<std::u16string> DocumentUrl() override;
    std::optional<std::vector<DocumentImage>> DocumentImages() override;
    std::optional<std::vector<std::u16string>> DocumentComments() override;
    std::optional<std::vector<MetaElement>> DocumentMetaElements() override;
    bool OpenDocument() override;
    bool WriteDocument(std::u16string_view html) override;
    bool CloseDocument() override;

    bool ConnectClickSink(DocumentId document, ClickSink sink) override;
    void DisconnectClickSink() override {
        ui_.Call([&] {
            sink_ = nullptr;
            sinkDocument_ = 0;
        });
    }
    void SetHostUiFlags(DWORD flags) override;
    DWORD HostUiFlags() override {
        return ui_.Call([&] { return hostUiFlags_; });
    }
    void SetNewWindowHandler(std::function<void(const std::u16string&)> handler) override {
        ui_.Call([&] { newWindowHandler_ = std::move(handler); });
    }

private:
    struct PendingNavigation {
        std::string uri;
        std::vector<uint8_t> postData;
        std::u16string targetFrame;
    };
    struct PendingPost {
        std::string url;
        std::string body;
    };

    // Runs a function body in our world and waits for its value (the UI thread keeps
    // serving its main context meanwhile; events that arise are held until the answer
    // is in). Null on failure; the caller owns the value.
    JSCValue* RunScript(const char* body, GVariant* arguments = nullptr);
    bool WaitForAnswer(const bool& done) {
        return WaitUntil([&] { return done; });
    }
    bool WaitUntil(const std::function<bool()>& done);

    // Events go out in the order they arose, from a main-loop callback of our own: never
    // from inside the engine's signal handlers and never from inside a synchronous query.
    // A listener may run nested main loops (document queries do); run from inside the
    // engine's handling of one of its messages, such a loop would let the engine handle
    // its next messages first, and its signals would reach us out of order.
    // `endsLoad`: an event after which the listener may take the top-level navigation as
    // over (its commit, its document complete, its error); the control is busy until it has
    // been taken from the queue.
    void Emit(std::function<void(BrowserEvents&)> event, bool endsLoad = false);
    void EmitLoadEnd(std::function<void(BrowserEvents&)> event) { Emit(std::move(event), true); }
    void Deliver();
    void ScheduleDelivery();

    // Signal handlers.
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static void OnTitle(GObject*, GParamSpec*, gpointer self);
    static void OnProgress(GObject*, GParamSpec*, gpointer self);
    static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult*, guint, gpointer self);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean OnKey(GtkWidget*, GdkEventKey*, gpointer self);
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    void DecideNavigation(WebKitNavigationPolicyDecision* decision);
    void DecideNewWindow(WebKitNavigationPolicyDecision* decision);
    void DecideResponse(WebKitResponsePolicyDecision* decision);
    void LoadStarted();
    void LoadCommitted();
    void ReportRefused(const std::string& uri, uint32_t status);
    // The time limit of the current top-level load's answer from the network.
    void StartResponseLimit();
    void StopResponseLimit();
    static gboolean OnResponseLimit(gpointer self);
    void ReportLostPage();
    std::optional<PendingNavigation> TakePending(const std::string& uri);

    UiThreadCaller ui_;
    GtkWidget* frame_ = nullptr;  // owned reference; holds the view
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    BrowserEvents* events_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Keeps the memory watch of the web processes running while this control exists.
    std::shared_ptr<MemoryWatchRunner> memoryWatch_ = SharedMemoryWatch();

    ReadyState readyState_ = ReadyState::Uninitialized;
    // A spare's early blank page (WarmUp): its events are held until the first navigation
    // adopts them; a first navigation elsewhere drops them and waits for the blank page to
    // end (deferred_), so no event of it reaches the listener.
    enum class Warm { None, Holding, Discarding };
    Warm warm_ = Warm::None;
    bool blankDone_ = false;
    std::optional<NavigateRequest> deferred_;
    bool offline_ = false;
    bool silent_ = false;
    DWORD hostUiFlags_ = 0;
    bool written_ = false;  // the document's content came from WriteDocument
    // The top-level loads, numbered at their start; events of a load whose
    // before-navigate was cancelled are not delivered.
    uint64_t load_ = 0;
    uint64_t cancelledLoad_ = 0;
    // The load whose web process ended (its failure is reported once, at the end).
    uint64_t terminatedLoad_ = 0;
    // A blank page that loads quietly (none of its events go out): in a new web process
    // after the page's own ended, then the lost page's address goes out as a failed
    // navigation (ReportLostPage); or in place of a document the listener's page cannot
    // be written into as it should (an XML one, one under a content security policy).
    enum class QuietBlank { None, AfterLoss, ForWriting };
    QuietBlank quiet_ = QuietBlank::None;
    bool quietBlankReady_ = false;
    bool Quiet() const { return quiet_ != QuietBlank::None; }
    // Whether the page's response, and then the document on display, came with a content
    // security policy of the server's (which a document keeps when it is opened again).
    bool responseHasPolicy_ = false;
    bool documentHasPolicy_ = false;
    enum class Opening { Opened, Refused, Unanswered };
    Opening OpenForWriting();
    bool LoadQuietBlankForWriting();
    std::u16string lostPage_;
    bool loadFailed_ = false;
    // The address the current top-level load was asked for (the view may show another:
    // the engine replaces a load it refuses with an empty page).
    std::string loadRequest_;
    guint responseLimitSource_ = 0;
    // Where the current top-level load is: started (not committed yet), committed, or
    // none under way.
    enum class LoadPhase { None, Started, Committed };
    LoadPhase phase_ = LoadPhase::None;
    // Titles the engine reported while the current load was under way; they go out after
    // its document complete.
    std::vector<std::u16string> heldTitles_;
    std::string lastStatusText_;
    DocumentId nextDocument_ = 1;
    DocumentId knownDocument_ = 0;  // the number of the document on display, once asked
    DocumentId sinkDocument_ = 0;
    ClickSink sink_;
    std::function<void(const std::u16string&)> newWindowHandler_;
    std::deque<PendingNavigation> pendingNavigations_;
    std::deque<PendingPost> pendingPosts_;
    struct QueuedEvent {
        std::function<void(BrowserEvents&)> event;
        bool endsLoad = false;
    };
    std::deque<QueuedEvent> queue_;
    // The title, comments and META elements of the document come from one question to the
    // page. While the listener handles one event (a banner's checks read all three, one
    // after the other) the answer is kept; it is forgotten when the event is handled or the
    // document may have changed: a load, a new title, a write, a message from the page.
    struct DocumentFacts {
        std::optional<std::u16string> title;
        std::optional<std::vector<std::u16string>> comments;
        std::optional<std::vector<MetaElement>> metaElements;
    };
    DocumentFacts Facts();
    void ForgetFacts() {
        facts_.reset();
        ++factsGeneration_;
    }
    bool factsScope_ = false;
    std::optional<DocumentFacts> facts_;
    uint64_t factsGeneration_ = 0;
    int scriptDepth_ = 0;
    bool delivering_ = false;
    guint deliverySource_ = 0;
    struct OfferedKey {
        guint32 time;
        guint keyval;
        GdkEventType type;
    };
    std::deque<OfferedKey> offeredKeys_;  // the latest, to know a key that comes back
};

WebKitBrowser::WebKitBrowser() {
    content_ = webkit_user_content_manager_new();
    g_signal_connect(content_, "script-message-received::inkpopup", G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kHandler, kWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(kPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                                nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(), "settings", settings,
                                         "user-content-manager", content_, nullptr));
    g_object_unref(settings);

    frame_ = gtk_frame_new(nullptr);
    g_object_ref_sink(frame_);
    gtk_frame_set_shadow_type(GTK_FRAME(frame_), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(frame_), GTK_WIDGET(view_));
    gtk_widget_show_all(frame_);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(view_, "key-release-event", G_CALLBACK(OnKey), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
}

WebKitBrowser::~WebKitBrowser() {
    alive_.reset();
    if (deliverySource_) g_source_remove(deliverySource_);
    StopResponseLimit();
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_web_view_stop_loading(view_);
    // Closing the page ends its web process rather than leaving it to the context.
    webkit_web_view_try_close(view_);
    gtk_widget_destroy(frame_);
    g_object_unref(frame_);
    g_object_unref(content_);
}

// ---------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------
void WebKitBrowser::Emit(std::function<void(BrowserEvents&)> event, bool endsLoad) {
    queue_.push_back({std::move(event), endsLoad});
    ScheduleDelivery();
}

void WebKitBrowser::DropQueued() {
    // Only what is queued now: what these emit in turn waits for its delivery.
    std::deque<QueuedEvent> held = std::move(queue_);
    queue_.clear();
    BrowserEvents none;
    for (auto& queued : held) queued.event(none);
}

void WebKitBrowser::Deliver() {
    if (warm_ == Warm::Holding) return;
    if (warm_ == Warm::Discarding) {
        if (scriptDepth_ > 0 || delivering_) return;
        DropQueued();
        if (!blankDone_) return;
        warm_ = Warm::None;
        if (deferred_) {
            const NavigateRequest request = std::move(*deferred_);
            deferred_.reset();
            StartLoad(request);
        }
        return;
    }
    if (scriptDepth_ > 0 || delivering_) return;
    std::weak_ptr<int> alive = alive_;
    delivering_ = true;
    while (!queue_.empty()) {
        // Taken from the queue before it runs: while the listener handles the end of a
        // load, that load is over for it.
        auto event = std::move(queue_.front().event);
        queue_.pop_front();
        ForgetFacts();
        factsScope_ = true;
        if (events_) {
            event(*events_);
        } else {
            BrowserEvents none;
            event(none);
        }
        // A listener may destroy the control from inside an event.
        if (alive.expired()) return;
        factsScope_ = false;
        ForgetFacts();
    }
    delivering_ = false;
}

void WebKitBrowser::ScheduleDelivery() {
    if (deliverySource_) return;
    // At the default priority rather than an idle one: the events go out in the next round
    // of the main loop, not after drawing and whatever else waits for a quiet moment.
    deliverySource_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WebKitBrowser*>(data);
            self->deliverySource_ = 0;
            self->Deliver();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

std::optional<WebKitBrowser::PendingNavigation> WebKitBrowser::TakePending(const std::string& uri) {
    for (auto it = pendingNavigations_.rbegin(); it != pendingNavigations_.rend(); ++it) {
        if (it->uri == uri) {
            PendingNavigation found = std::move(*it);
            pendingNavigations_.erase(std::next(it).base());
            return found;
        }
    }
    return std::nullopt;
}

void WebKitBrowser::ReportRefused(const std::string& uri, uint32_t status) {
    EmitLoadEnd([url = UrlOf(uri.c_str()), status](BrowserEvents& e) {
        bool cancel = false;
        e.OnNavigateError(true, url, u"", status, cancel);
    });
}

gboolean WebKitBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            self->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            self->DecideNewWindow(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            return TRUE;
    }
    return FALSE;
}

// Whether a navigation belongs to the page or to one of its frames is known only later:
// the page's own load starts (load-changed STARTED) or a frame's response arrives. The
// navigation is remembered until then, with the bytes its form posted.
void WebKitBrowser::DecideNavigation(WebKitNavigationPolicyDecision* decision) {
    if (Quiet()) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (!IsAllowedUri(uri.c_str())) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    if (offline_ && IsNetworkUri(uri.c_str())) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        ReportRefused(uri, INET_E_RESOURCE_NOT_FOUND);
        return;
    }
    if (!webkit_navigation_action_is_redirect(action)) {
        PendingNavigation pending{uri, {}, U16(webkit_navigation_action_get_frame_name(action))};
        const char* method = webkit_uri_request_get_http_method(request);
        if (method && g_ascii_strcasecmp(method, "POST") == 0) {
            for (auto it = pendingPosts_.rbegin(); it != pendingPosts_.rend(); ++it) {
                if (it->url == uri) {
                    pending.postData.assign(it->body.begin(), it->body.end());
                    pendingPosts_.erase(std::next(it).base());
                    break;
                }
            }
        }
        pendingNavigations_.push_back(std::move(pending));
        while (pendingNavigations_.size() > 32) pendingNavigations_.pop_front();
    }
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
}

void WebKitBrowser::DecideNewWindow(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // No second web view is ever made; the request goes to the listener and, when it is
    // not cancelled, to the new-window handler.
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    std::weak_ptr<int> alive = alive_;
    Emit([this, alive, url = UrlOf(uri)](BrowserEvents& e) {
        bool cancel = false;
        e.OnNewWindow(url, cancel);
        if (alive.expired()) return;  // the listener closed the control
        if (!cancel && newWindowHandler_) newWindowHandler_(url);
    });
}

void WebKitBrowser::DecideResponse(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    const bool topLevel = webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE;
    const guint status = webkit_uri_response_get_status_code(response);
    const bool httpError = IsNetworkUri(uri.c_str()) && status >= 400;
    const bool showable = webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE;
    if (topLevel) {
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        responseHasPolicy_ = headers && soup_message_headers_get_list(headers, "Content-Security-Policy");
    }
    if (!showable) {
        // A download, never wanted inside a banner.
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        if (topLevel) ReportRefused(uri, INET_E_DOWNLOAD_FAILURE);
        return;
    }
    std::shared_ptr<WebKitPolicyDecision> held(WEBKIT_POLICY_DECISION(g_object_ref(decision)), g_object_unref);
    auto cancelled = std::make_shared<bool>(false);
    if (!topLevel) {
        auto pending = TakePending(uri);
        BeforeNavigateEvent before;
        before.topLevel = false;
        before.url = UrlOf(uri.c_str());
        if (pending) {
            before.postData = std::move(pending->postData);
            before.targetFrame = pending->targetFrame;
        }
        Emit([before = std::move(before), cancelled](BrowserEvents& e) {
            bool cancel = false;
            e.OnBeforeNavigate(before, cancel);
            if (cancel) *cancelled = true;
        });
    }
    if (httpError) {
        auto error = [this, topLevel, url = UrlOf(uri.c_str()), status, cancelled](BrowserEvents& e) {
            bool cancel = false;
            e.OnNavigateError(topLevel, url, u"", status, cancel);
            if (cancel) *cancelled = true;
            // A page refused for its error is a navigation that is over: what the listener
            // does next (from a message it posted) finds the control complete.
            if (cancel && topLevel) readyState_ = ReadyState::Complete;
        };
        if (topLevel) EmitLoadEnd(std::move(error));
        else Emit(std::move(error));
    }
    // The decision waits for the listener's answers, which may be held back by a
    // synchronous query; it is made once they are in.
    Emit([held, cancelled](BrowserEvents&) {
        if (*cancelled) webkit_policy_decision_ignore(held.get());
        else webkit_policy_decision_use(held.get());
    });
}

void WebKitBrowser::LoadStarted() {
    readyState_ = ReadyState::Loading;
    const uint64_t load = ++load_;
    loadFailed_ = false;
    phase_ = LoadPhase::Started;
    heldTitles_.clear();  // of a load that never finished: a page being left
    const char* current = webkit_web_view_get_uri(view_);
    const std::string uri = current ? current : "";
    auto pending = TakePending(uri);
    if (!pending && !pendingNavigations_.empty()) {
        pending = std::move(pendingNavigations_.back());
        pendingNavigations_.pop_back();
    }
    // Whatever is still waiting belonged to the frames of the page now being left.
    pendingNavigations_.clear();
    loadRequest_ = pending ? pending->uri : uri;
    StartResponseLimit();
    BeforeNavigateEvent before;
    // For a navigation the page starts, the view still shows the old address here.
    before.url = UrlOf(loadRequest_.c_str());
    if (pending) {
        before.postData = std::move(pending->postData);
        before.targetFrame = pending->targetFrame;
    }
    std::weak_ptr<int> alive = alive_;
    Emit([this, before = std::move(before), alive, load](BrowserEvents& e) {
        bool cancel = false;
        e.OnBeforeNavigate(before, cancel);
        if (alive.expired()) return;
        if (cancel) {
            cancelledLoad_ = load;
            // A later load may have started meanwhile; that one goes on.
            if (load == load_) webkit_web_view_stop_loading(view_);
            return;
        }
        e.OnDownloadBegin();
    });
}

void WebKitBrowser::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    self->ForgetFacts();
    if (event == WEBKIT_LOAD_STARTED) self->responseHasPolicy_ = false;
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->knownDocument_ = 0;  // a new document
        self->documentHasPolicy_ = std::exchange(self->responseHasPolicy_, false);
    }
    if (self->Quiet()) {
        if (event == WEBKIT_LOAD_FINISHED) {
            const QuietBlank quiet = std::exchange(self->quiet_, QuietBlank::None);
            if (quiet == QuietBlank::AfterLoss) self->ReportLostPage();
            else self->quietBlankReady_ = true;
        }
        return;
    }
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->LoadStarted();
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->LoadCommitted();
            break;
        case WEBKIT_LOAD_FINISHED: {
            self->StopResponseLimit();
            self->readyState_ = ReadyState::Complete;
            if (self->warm_ != Warm::None) self->blankDone_ = true;
            self->phase_ = LoadPhase::None;
            const bool failed = self->loadFailed_;
            std::weak_ptr<int> alive = self->alive_;
            // A failed load's end was its error; this only winds it down.
            auto finished = [self, alive, failed, load = self->load_, url = UrlOf(webkit_web_view_get_uri(view)),
                        titles = std::exchange(self->heldTitles_, {})](BrowserEvents& e) {
                if (self->cancelledLoad_ == load) return;
                e.OnDownloadComplete();
                if (alive.expired()) return;  // closed by the listener: nothing more
                if (!failed) e.OnDocumentComplete(true, url);
                for (const auto& title : titles) {
                    if (alive.expired()) return;
                    e.OnTitleChange(title);
                }
            };
            if (failed) self->Emit(std::move(finished));
            else self->EmitLoadEnd(std::move(finished));
            break;
        }
    }
}

void WebKitBrowser::LoadCommitted() {
    StopResponseLimit();
    readyState_ = ReadyState::Interactive;
    written_ = false;
    phase_ = LoadPhase::Committed;
    const char* shown = webkit_web_view_get_uri(view_);
    // A network address the engine will not connect to (a port it keeps closed) is
    // replaced by an empty page without a load failure: for the listener that is a
    // failed navigation of the address it asked for, with no page of its own.
    if (IsNetworkUri(loadRequest_.c_str()) && shown && g_strcmp0(shown, "about:blank") == 0) {
        loadFailed_ = true;
        readyState_ = ReadyState::Complete;
        EmitLoadEnd([this, load = load_, url = UrlOf(loadRequest_.c_str())](BrowserEvents& e) {
            if (cancelledLoad_ == load) return;
            bool cancel = false;
            e.OnNavigateError(true, url, u"", INET_E_RESOURCE_NOT_FOUND, cancel);
        });
        return;
    }
    EmitLoadEnd([this, load = load_, url = UrlOf(shown)](BrowserEvents& e) {
        if (cancelledLoad_ != load) e.OnNavigateComplete(true, url);
    });
}

void WebKitBrowser::StartResponseLimit() {
    StopResponseLimit();
    if (IsNetworkUri(loadRequest_.c_str())) responseLimitSource_ = g_timeout_add(ResponseLimitMs(), OnResponseLimit, this);
}

void WebKitBrowser::StopResponseLimit() {
    if (responseLimitSource_) g_source_remove(responseLimitSource_);
    responseLimitSource_ = 0;
}

// The server did not answer in time: the navigation fails as timed out and the load is
// stopped (the stop itself reports nothing more).
gboolean WebKitBrowser::OnResponseLimit(gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    self->responseLimitSource_ = 0;
    if (self->phase_ != LoadPhase::Started) return G_SOURCE_REMOVE;
    self->loadFailed_ = true;
    self->readyState_ = ReadyState::Complete;
    self->EmitLoadEnd([self, load = self->load_, url = UrlOf(self->loadRequest_.c_str())](BrowserEvents& e) {
        if (self->cancelledLoad_ == load) return;
        bool cancel = false;
        e.OnNavigateError(true, url, u"", INET_E_CONNECTION_TIMEOUT, cancel);
    });
    webkit_web_view_stop_loading(self->view_);
    return G_SOURCE_REMOVE;
}

gboolean WebKitBrowser::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    if (self->Quiet()) return TRUE;  // its load's end tells what follows
    self->StopResponseLimit();
    self->loadFailed_ = true;
    if (!IsDeliberateStop(error) && self->terminatedLoad_ != self->load_) {
        // The navigation is over for the listener, which may act on its error at once:
        // the page it had stays, complete (the engine's own end of the load follows).
        self->readyState_ = ReadyState::Complete;
        const uint32_t status = StatusOfError(error);
        self->EmitLoadEnd([self, load = self->load_, url = UrlOf(uri), status](BrowserEvents& e) {
            if (self->cancelledLoad_ == load) return;
            bool cancel = false;
            e.OnNavigateError(true, url, u"", status, cancel);
        });
    }
    // The engine's own error page never shows: the previous document stays.
    return TRUE;
}

void WebKitBrowser::OnTitle(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    self->ForgetFacts();
    if (self->Quiet()) return;
    std::u16string title = U16(webkit_web_view_get_title(self->view_));
    // When a load commits, the engine first drops the title of the page it leaves (before
    // it reports the commit); the new page's own title follows once it is known. The
    // listener, told of no new page yet, is not told of that.
    if (title.empty() && self->phase_ == LoadPhase::Started) return;
    // A page's title goes out after its document complete, wherever the engine reports it
    // (before its load finishes or after).
    if (self->phase_ != LoadPhase::None) {
        self->heldTitles_.push_back(std::move(title));
        return;
    }
    self->Emit([title = std::move(title)](BrowserEvents& e) { e.OnTitleChange(title); });
}

void WebKitBrowser::OnProgress(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    if (self->Quiet()) return;
    const long progress = static_cast<long>(webkit_web_view_get_estimated_load_progress(self->view_) * 10000.0 + 0.5);
    self->Emit([progress](BrowserEvents& e) { e.OnProgressChange(progress, 10000); });
}

void WebKitBrowser::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    std::string status = link ? link : "";
    if (status == self->lastStatusText_) return;
    self->lastStatusText_ = status;
    self->Emit([text = U16(status.c_str())](BrowserEvents& e) { e.OnStatusTextChange(text); });
}

gboolean WebKitBrowser::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // never a context menu
}

gboolean WebKitBrowser::OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    return static_cast<WebKitBrowser*>(data)->silent_ ? TRUE : FALSE;
}

GtkWidget* WebKitBrowser::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean WebKitBrowser::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    if (!self->events_) return FALSE;
    // A key the page leaves alone comes back through the widget a second time; it was
    // offered already.
    for (const auto& k : self->offeredKeys_)
        if (k.time == event->time && k.keyval == event->keyval && k.type == event->type) return FALSE;
    self->offeredKeys_.push_back({event->time, event->keyval, event->type});
    if (self->offeredKeys_.size() > 16) self->offeredKeys_.pop_front();
    const KeyMessage message = KeyMessageFromEvent(event);
    if (message.virtualKey == 0) return FALSE;
    return self->events_->OnKeyMessage(message) ? TRUE : FALSE;
}

void WebKitBrowser::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    self->ForgetFacts();
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!message || !jsc_value_is_object(message)) return;
    const std::u16string kind = PropertyString(message, "t").value_or(u"");
    if (kind == u"click") {
        JSCValue* doc = jsc_value_object_get_property(message, "doc");
        const auto id = static_cast<DocumentId>(jsc_value_to_double(doc));
        g_object_unref(doc);
        if (id != 0 && id == self->sinkDocument_ && self->sink_) {
            self->Emit([self, id](BrowserEvents&) {
                if (id == self->sinkDocument_ && self->sink_) {
                    ClickSink sink = self->sink_;
                    sink();
                }
            });
        }
    } else if (kind == u"post") {
        PendingPost post{U8(PropertyString(message, "url").value_or(u"")), U8(PropertyString(message, "body").value_or(u""))};
        self->pendingPosts_.push_back(std::move(post));
        while (self->pendingPosts_.size() > 8) self->pendingPosts_.pop_front();
    } else if (kind == u"frame-ready" || kind == u"frame-load") {
        const std::u16string url = PropertyString(message, "url").value_or(u"");
        const bool ready = kind == u"frame-ready";
        self->Emit([url, ready](BrowserEvents& e) {
            if (ready) e.OnNavigateComplete(false, url);
            else e.OnDocumentComplete(false, url);
        });
    }
}

void WebKitBrowser::OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
    auto* self = static_cast<WebKitBrowser*>(data);
    // The page is gone; what stays is an empty view until the next navigation.
    self->ForgetFacts();
    self->sink_ = nullptr;
    self->sinkDocument_ = 0;
    self->knownDocument_ = 0;
    self->readyState_ = ReadyState::Uninitialized;
    self->phase_ = LoadPhase::None;
    self->heldTitles_.clear();
    self->StopResponseLimit();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // A page whose process crashed or grew past its memory limit: for the listener the
    // page could not be had (as a page that is not there), so it shows one of its own
    // instead of an empty view. A load under way reports no failure of its own after this.
    self->loadFailed_ = true;
    self->terminatedLoad_ = self->load_;
    const char* shown = webkit_web_view_get_uri(view);
    self->lostPage_ = UrlOf(self->loadRequest_.empty() ? shown : self->loadRequest_.c_str());
    if (self->quiet_ == QuietBlank::AfterLoss) {
        // The blank page's own process ended too: no second try.
        self->quiet_ = QuietBlank::None;
        self->ReportLostPage();
        return;
    }
    // A page of its own needs a document to be written into: a blank one in a new process
    // first, quietly; the loss is reported once it is there.
    self->quiet_ = QuietBlank::AfterLoss;
    webkit_web_view_load_uri(view, "about:blank");
}

void WebKitBrowser::ReportLostPage() {
    readyState_ = ReadyState::Complete;
    phase_ = LoadPhase::None;
    EmitLoadEnd([this, load = load_, url = lostPage_](BrowserEvents& e) {
        if (cancelledLoad_ == load) return;
        bool cancel = false;
        e.OnNavigateError(true, url, u"", INET_E_RESOURCE_NOT_FOUND, cancel);
    });
}

// ---------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------
void WebKitBrowser::WarmUp() {
    warm_ = Warm::Holding;
    WebKitURIRequest* r = webkit_uri_request_new("about:blank");
    webkit_web_view_load_request(view_, r);
    g_object_unref(r);
    // The network process starts its name resolver and reads the proxy settings on its
    // first name lookup, which would otherwise come with the online banner's request, after
    // the web process and the pages before it. The loopback name costs no query on the
    // network (the hosts file answers it) and gets that done while the dialog is built.
    webkit_web_context_prefetch_dns(SharedContext(), "localhost");
}

bool WebKitBrowser::Navigate(const NavigateRequest& request) {
    return ui_.Call([&] {
        if (!request.postData.empty()) return false;  // the engine takes no request body from us
        if (warm_ == Warm::Holding) {
            if (U8(request.url) == "about:blank" && request.postData.empty() && request.headers.empty()) {
                // The blank page the spare began loading is this navigation: its events go
                // out now, as a new load's would.
                warm_ = Warm::None;
                ScheduleDelivery();
                return true;
            }
            // Another first page: nothing of the blank page is of interest to anyone.
            DropQueued();
            if (blankDone_) {
                warm_ = Warm::None;
            } else {
                warm_ = Warm::Discarding;
                deferred_ = request;
                return true;
            }
        } else if (warm_ == Warm::Discarding) {
            deferred_ = request;  // the latest navigation wins, as it would have anyway
            return true;
        }
        return StartLoad(request);
    });
}

bool WebKitBrowser::StartLoad(const NavigateRequest& request) {
    const std::string uri = U8(request.url);
    if (!request.postData.empty()) return false;  // the engine takes no request body from us
    if (!IsAllowedUri(uri.c_str())) {
        ReportRefused(uri, SchemeIs(uri.c_str(), "about") || uri.find(':') == std::string::npos
                               ? INET_E_INVALID_URL
                               : INET_E_UNKNOWN_PROTOCOL);
        return false;
    }
    WebKitURIRequest* r = webkit_uri_request_new(EscapeResAddress(uri).c_str());
    // Extra headers, "Name: value" lines.
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r);
    const std::string all = U8(request.headers);
    size_t start = 0;
    while (headers && start < all.size()) {
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? all.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        soup_message_headers_append(headers, line.substr(0, colon).c_str(), value.c_str());
    }
    quiet_ = QuietBlank::None;  // a page of the listener's own replaces the quiet blank one
    ForgetFacts();
    webkit_web_view_load_request(view_, r);
    g_object_unref(r);
    return true;
}

void WebKitBrowser::Refresh() {
    ui_.Call([&] {
        ForgetFacts();
        if (!written_) webkit_web_view_reload(view_);
    });
}

void WebKitBrowser::SetHostUiFlags(DWORD flags) {
    ui_.Call([&] {
        hostUiFlags_ = flags;
        gtk_frame_set_shadow_type(GTK_FRAME(frame_),
                                  (flags & DOCHOSTUIFLAG_NO3DBORDER) ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
    });
}

// ---------------------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------------------
// Serves the main context until `done` is set or the time limit has passed; false when the
// answer did not come in time. The caller has raised scriptDepth_; it is lowered here.
bool WebKitBrowser::WaitUntil(const std::function<bool()>& done) {
    // A page whose script runs away must not hang the dialog: after the limit the
    // question counts as unanswered.
    bool expired = false;
    const guint limit = g_timeout_add_seconds(
        kScriptLimitSeconds,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(limit);
    --scriptDepth_;
    // Events that arose meanwhile go out from the main loop, not from inside the caller's
    // query.
    if (scriptDepth_ == 0 && !queue_.empty()) ScheduleDelivery();
    return done();
}

JSCValue* WebKitBrowser::RunScript(const char* body, GVariant* arguments) {
    // The answer outlives this call when the page does not answer in time.
    struct Answer {
        bool done = false;
        bool abandoned = false;
        JSCValue* value = nullptr;
    };
    auto answer = std::make_shared<Answer>();
    ++scriptDepth_;
    webkit_web_view_call_async_javascript_function(
        view_, body, -1, arguments, kWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> held(static_cast<std::shared_ptr<Answer>*>(data));
            Answer& a = **held;
            GError* error = nullptr;
            a.value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) g_error_free(error);
            a.done = true;
            if (a.abandoned && a.value) g_object_unref(a.value);
        },
        new std::shared_ptr<Answer>(answer));
    if (!WaitForAnswer(answer->done)) {
        answer->abandoned = true;
        return nullptr;
    }
    return answer->value;
}

// The engine's snapshot of the visible part of the page, waited for as a script answer is
// (the UI thread serves its main context meanwhile, with the same time limit).
std::optional<ViewPicture> WebKitBrowser::SnapshotView() {
    return ui_.Call([&]() -> std::optional<ViewPicture> {
        struct Answer {
            bool done = false;
            bool abandoned = false;
            cairo_surface_t* surface = nullptr;
        };
        auto answer = std::make_shared<Answer>();
        ++scriptDepth_;
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Answer>> held(static_cast<std::shared_ptr<Answer>*>(data));
                Answer& a = **held;
                GError* error = nullptr;
                a.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (error) g_error_free(error);
                a.done = true;
                if (a.abandoned && a.surface) cairo_surface_destroy(a.surface);
            },
            new std::shared_ptr<Answer>(answer));
        if (!WaitForAnswer(answer->done)) {
            answer->abandoned = true;
            return std::nullopt;
        }
        cairo_surface_t* surface = answer->surface;
        if (!surface) return std::nullopt;
        // Whatever the engine's surface, the picture is read from an image of our own.
        const int width = cairo_image_surface_get_width(surface) > 0 ? cairo_image_surface_get_width(surface) : 0;
        const int height = cairo_image_surface_get_height(surface) > 0 ? cairo_image_surface_get_height(surface) : 0;
        int w = width, h = height;
        if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            cairo_t* probe = cairo_create(surface);
            cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
            cairo_destroy(probe);
            w = static_cast<int>(x2 - x1);
            h = static_cast<int>(y2 - y1);
        }
        std::optional<ViewPicture> picture;
        if (w > 0 && h > 0) {
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            cairo_t* cr = cairo_create(image);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(image);
            picture.emplace();
            picture->width = w;
            picture->height = h;
            picture->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
            const unsigned char* data = cairo_image_surface_get_data(image);
            const int stride = cairo_image_surface_get_stride(image);
            for (int y = 0; y < h; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
                for (int x = 0; x < w; ++x) picture->pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = row[x] & 0xFFFFFFu;
            }
            cairo_surface_destroy(image);
        }
        cairo_surface_destroy(surface);
        return picture;
    });
}

DocumentId WebKitBrowser::CurrentDocument() {
    return ui_.Call([&]() -> DocumentId {
        // A document keeps its number until the next page commits (writing into it keeps
        // the document object): asked again, the answer is known without the page.
        if (knownDocument_ != 0) return knownDocument_;
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "next", "d", static_cast<double>(nextDocument_));
        JSCValue* v = RunScript("if (!document.__inkpopupId) document.__inkpopupId = next; return document.__inkpopupId;",
                                g_variant_dict_end(&dict));
        DocumentId id = 0;
        if (v && jsc_value_is_number(v)) id = static_cast<DocumentId>(jsc_value_to_double(v));
        if (v) g_object_unref(v);
        if (id == nextDocument_) ++nextDocument_;
        knownDocument_ = id;
        return id;
    });
}

std::optional<std::u16string> WebKitBrowser::DocumentTitle() {
    return ui_.Call([&] { return Facts().title; });
}

std::optional<std::u16string> WebKitBrowser::DocumentUrl() {
    return ui_.Call([&] {
        JSCValue* v = RunScript("return document.URL;");
        auto out = StringOf(v);
        if (out) out = UrlOf(U8(*out).c_str());
        if (v) g_object_unref(v);
        return out;
    });
}

std::optional<std::vector<DocumentImage>> WebKitBrowser::DocumentImages() {
    return ui_.Call([&]() -> std::optional<std::vector<DocumentImage>> {
        JSCValue* v = RunScript(
            "return Array.from(document.images, i => ({src: i.getAttribute('src'), "
            "href: i.hasAttribute('src') ? i.src : null}));");
        std::optional<std::vector<DocumentImage>> out;
        if (v && jsc_value_is_array(v)) {
            out.emplace();
            ForEachElement(v, [&](JSCValue* item) {
                out->push_back({PropertyString(item, "src"), PropertyString(item, "href")});
            });
        }
        if (v) g_object_unref(v);
        return out;
    });
}

std::optional<std::vector<std::u16string>> WebKitBrowser::DocumentComments() {
    return ui_.Call([&] { return Facts().comments; });
}

std::optional<std::vector<MetaElement>> WebKitBrowser::DocumentMetaElements() {
    return ui_.Call([&] { return Facts().metaElements; });
}

WebKitBrowser::DocumentFacts WebKitBrowser::Facts() {
    if (factsScope_ && facts_) return *facts_;
    const uint64_t generation = factsGeneration_;
    JSCValue* v = RunScript(
        "const w = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT); const comments = [];"
        "while (w.nextNode()) comments.push('<!--' + w.currentNode.data + '-->');"
        "return {title: document.title, comments: comments, meta: Array.from(document.getElementsByTagName('meta'), "
        "m => ({httpEquiv: m.getAttribute('http-equiv'), content: m.getAttribute('content')}))};");
    DocumentFacts facts;
    if (v && jsc_value_is_object(v)) {
        JSCValue* title = jsc_value_object_get_property(v, "title");
        facts.title = StringOf(title);
        g_object_unref(title);
        JSCValue* comments = jsc_value_object_get_property(v, "comments");
        facts.comments = CommentsOf(comments);
        g_object_unref(comments);
        JSCValue* meta = jsc_value_object_get_property(v, "meta");
        facts.metaElements = MetaElementsOf(meta);
        g_object_unref(meta);
    }
    if (v) g_object_unref(v);
    // Kept only when answered and nothing of the document changed while the answer was on
    // its way (the main loop ran meanwhile): otherwise the next question asks again.
    if (v && factsScope_ && generation == factsGeneration_) facts_ = facts;
    return facts;
}

bool WebKitBrowser::OpenDocument() {
    return ui_.Call([&] {
        ForgetFacts();
        Opening opening = OpenForWriting();
        // A page the listener writes next would never show in an XML document (a page served
        // as XHTML refuses to be opened for writing), nor show its pictures and styles under
        // the content security policy of a page from the network (an opened document keeps
        // it): a blank document takes its place first, quietly, between loads only.
        if (opening == Opening::Refused && phase_ == LoadPhase::None && !Quiet() && LoadQuietBlankForWriting())
            opening = OpenForWriting();
        const bool ok = opening == Opening::Opened;
        if (ok) written_ = true;
        return ok;
    });
}

// Opening keeps the document object (and its number) but may drop its listeners; the click
// hook is put back.
WebKitBrowser::Opening WebKitBrowser::OpenForWriting() {
    if (documentHasPolicy_) return Opening::Refused;
    JSCValue* v = RunScript(
        "if (document.querySelector('meta[http-equiv=\"content-security-policy\" i]')) return false;"
        "const hook = document.__inkpopupHook;"
        "try { document.open('text/html', 'replace'); } catch (e) { return false; }"
        "if (hook) hook(); return true;");
    const Opening opening = !v || !jsc_value_is_boolean(v) ? Opening::Unanswered
                            : jsc_value_to_boolean(v)         ? Opening::Opened
                                                              : Opening::Refused;
    if (v) g_object_unref(v);
    return opening;
}

bool WebKitBrowser::LoadQuietBlankForWriting() {
    quiet_ = QuietBlank::ForWriting;
    quietBlankReady_ = false;
    // Content of its own, not an about:blank navigation: that one would inherit the
    // security policy of the page it replaces.
    webkit_web_view_load_html(view_, "", nullptr);
    ++scriptDepth_;
    // A navigation of the listener's own (a worker's) or a lost web process ends the wait.
    WaitUntil([&] { return quietBlankReady_ || quiet_ != QuietBlank::ForWriting; });
    return quietBlankReady_;
}

bool WebKitBrowser::WriteDocument(std::u16string_view html) {
    return ui_.Call([&] {
        ForgetFacts();
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "html", "s", U8(html).c_str());
        JSCValue* v = RunScript(
            "const hook = document.__inkpopupHook; document.write(html); if (hook) hook(); return true;",
            g_variant_dict_end(&dict));
        const bool ok = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v) g_object_unref(v);
        if (ok) written_ = true;
        return ok;
    });
}

bool WebKitBrowser::CloseDocument() {
    return ui_.Call([&] {
        ForgetFacts();
        if (knownDocument_ != 0) {
            // A document known since its commit is there to be closed, and the page runs our
            // scripts in the order they are sent: the close goes without waiting for its
            // answer, and whatever is asked or written next finds the document closed.
            webkit_web_view_call_async_javascript_function(view_, "document.close();", -1, nullptr, kWorld, nullptr,
                                                           nullptr, nullptr, nullptr);
            return true;
        }
        JSCValue* v = RunScript("document.close(); return true;");
        const bool ok = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v) g_object_unref(v);
        return ok;
    });
}

bool WebKitBrowser::ConnectClickSink(DocumentId document, ClickSink sink) {
    if (document == 0 || CurrentDocument() != document) return false;
    return ui_.Call([&] {
        sink_ = std::move(sink);
        sinkDocument_ = document;
        return true;
    });
}

}  // namespace

namespace {

// GTK builds some of its own widgets from templates that name the types of their parts
// (the window of a tooltip, which every window gets on its first pointer event; the print
// dialog). A type not registered yet is looked up by its "_get_type" function among the
// program's global symbols. A host that loaded this module, and GTK with it, with
// RTLD_LOCAL has none of GTK's there, and GTK then registers every one of its several
// hundred types at once, which maps most of its code into the host (over a megabyte).
// Opening the GTK already loaded once more with RTLD_GLOBAL puts its symbols where the
// lookup finds them, as in a program linked with GTK. The handle is kept: GTK is never
// unloaded from a process once it has run.
void MakeGtkTypesFindable() {
    Dl_info gtk{};
    if (!dladdr(reinterpret_cast<void*>(&gtk_init_check), &gtk) || !gtk.dli_fname) return;
    dlopen(gtk.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL);
}

}  // namespace

bool InitGtk() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        MakeGtkTypesFindable();
        ok = gtk_init_check(nullptr, nullptr) != FALSE;
    });
    return ok;
}

namespace {

std::unique_ptr<WebKitBrowser>& Spare() {
    static std::unique_ptr<WebKitBrowser> spare;
    return spare;
}

}  // namespace

std::unique_ptr<BrowserControl> CreateWebKitBrowser() {
    if (!InitGtk()) return nullptr;
    if (Spare() && Spare()->OnOwnerThread()) return std::move(Spare());
    return std::make_unique<WebKitBrowser>();
}

void WarmUpWebKitBrowser() {
    if (Spare() || !InitGtk()) return;
    auto spare = std::make_unique<WebKitBrowser>();
    spare->WarmUp();
    Spare() = std::move(spare);
}

void DropSpareWebKitBrowser() {
    if (Spare() && Spare()->OnOwnerThread()) Spare().reset();
}

void InstallWebKitFactory() { SetBrowserFactory([] { return CreateWebKitBrowser(); }); }

}  // namespace inkpopup::platform::browser
