// The WebKit control on a real X server (a private Xvfb under CTest).
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <ostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "gtk_harness.h"
#include "tests/support/page_server.h"
#include "tests/support/scripted_server.h"
#include "platform/browser/inet_errors.h"
#include "platform/browser/ui_thread.h"
#include "platform/browser/webkit_browser.h"
#include "platform/registry/registry.h"
#include "tests/support/sandbox.h"

#include <gtk/gtk.h>

namespace inkpopup::platform::browser {
namespace {

using inkpopup::testing::ClosedLoopbackPort;
using inkpopup::testing::EventLog;
using inkpopup::testing::PageServer;
using inkpopup::testing::RunUntil;
using inkpopup::testing::TestWindow;
using inkpopup::testing::Utf16;
using inkpopup::testing::Utf8;

class WebKitBrowserTest : public inkpopup::testing::SandboxTest {
protected:
    void SetUp() override {
        if (!InitGtk()) GTEST_SKIP() << "no X display could be opened";
        window_ = std::make_unique<TestWindow>();
        control_ = CreateWebKitBrowser();
        ASSERT_TRUE(control_);
        control_->SetEvents(&log_);
        window_->Put(*control_, 10, 10, 400, 300);
    }
    void TearDown() override {
        control_.reset();
        window_.reset();
    }

    // Navigates and serves the main context until the top-level load has ended.
    void Load(const std::string& url) {
        const size_t before = log_.Count("end");
        ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(url))));
        ASSERT_TRUE(RunUntil([&] { return log_.Count("end") > before; })) << url;
    }
    void WaitFor(const std::string& line) { ASSERT_TRUE(RunUntil([&] { return log_.Has(line); })) << line; }

    PageServer server_;
    EventLog log_;
    std::unique_ptr<TestWindow> window_;
    std::unique_ptr<BrowserControl> control_;
};

const std::vector<std::string> kNavigationEvents = {"before", "begin", "navigate", "end", "document", "error"};

TEST_F(WebKitBrowserTest, AboutBlankRunsAWholeLoadCycle) {
    EXPECT_EQ(control_->GetReadyState(), ReadyState::Uninitialized);
    Load("about:blank");
    EXPECT_EQ(log_.Filter(kNavigationEvents),
              (std::vector<std::string>{"before top about:blank post=", "begin", "navigate top about:blank", "end",
                                        "document top about:blank"}));
    EXPECT_EQ(control_->GetReadyState(), ReadyState::Complete);
    EXPECT_FALSE(control_->IsBusy());
    EXPECT_EQ(control_->DocumentUrl(), u"about:blank");
    EXPECT_NE(control_->CurrentDocument(), 0u);
}

TEST_F(WebKitBrowserTest, PageFromTheNetworkAndItsDocument) {
    server_.Serve("/page.htm",
                  "<!-- VornakPromotion --><html><head><title>Banner one</title>"
                  "<meta http-equiv=\"EXPIRES\" content=\"2030/12/31\"><meta name=\"x\" content=\"y\"></head>"
                  "<body><!--BuyVornakInk2--><img src=\"img/a.gif\"><img alt=\"none\"></body></html>");
    const std::string url = server_.Url("/page.htm");
    Load(url);
    WaitFor("title Banner one");
    EXPECT_EQ(log_.Filter(kNavigationEvents),
              (std::vector<std::string>{"before top " + url + " post=", "begin", "navigate top " + url, "end",
                                        "document top " + url}));
    EXPECT_GT(log_.progressEvents, 0);
    EXPECT_EQ(log_.lastProgress, log_.lastProgressMax);

    EXPECT_EQ(control_->DocumentTitle(), u"Banner one");
    EXPECT_EQ(control_->DocumentUrl(), Utf16(url));
    auto comments = control_->DocumentComments();
    ASSERT_TRUE(comments);
    EXPECT_EQ(*comments, (std::vector<std::u16string>{u"<!-- VornakPromotion -->", u"<!--BuyVornakInk2-->"}));
    auto images = control_->DocumentImages();
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ((*images)[0].src, u"img/a.gif");
    EXPECT_EQ((*images)[0].href, Utf16(server_.Url("/img/a.gif")));
    EXPECT_FALSE((*images)[1].src);
    auto metas = control_->DocumentMetaElements();
    ASSERT_TRUE(metas);
    ASSERT_EQ(metas->size(), 2u);
    EXPECT_EQ((*metas)[0].httpEquiv, u"EXPIRES");
    EXPECT_EQ((*metas)[0].content, u"2030/12/31");
    EXPECT_FALSE((*metas)[1].httpEquiv);
}

// A listener that asks about the document from inside its events, as the dialogs do; each
// question waits for the page in a nested main loop.
class QueryingLog : public EventLog {
public:
    BrowserControl* control = nullptr;
    std::optional<ReadyState> stateAtDocumentComplete;
    void OnNavigateComplete(bool topLevel, const std::u16string& url) override {
        EventLog::OnNavigateComplete(topLevel, url);
        Ask();
    }
    void OnDocumentComplete(bool topLevel, const std::u16string& url) override {
        EventLog::OnDocumentComplete(topLevel, url);
        if (topLevel) stateAtDocumentComplete = control->GetReadyState();
    }
    void OnTitleChange(const std::u16string& text) override {
        EventLog::OnTitleChange(text);
        Ask();
    }
    void Ask() {
        control->DocumentTitle();
        control->DocumentComments();
        control->DocumentImages();
    }
};

TEST_F(WebKitBrowserTest, QuestionsFromInsideEventsKeepTheEnginesOrder) {
    server_.Serve("/first.htm", "<html><head><title>First</title></head><body>first</body></html>");
    server_.Serve("/second.htm",
                  "<html><head><title>Second</title></head><body><!-- note --><img src=\"/i.gif\"></body></html>");
    QueryingLog log;
    log.control = control_.get();
    control_->SetEvents(&log);
    // The page left behind has a title of its own, which the engine drops as the next
    // page commits.
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(server_.Url("/first.htm")))));
    ASSERT_TRUE(RunUntil([&] { return log.Has("title First"); }));
    log.lines.clear();
    log.stateAtDocumentComplete.reset();

    const std::string url = server_.Url("/second.htm");
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(url))));
    ASSERT_TRUE(RunUntil([&] { return log.Has("title Second"); }));
    EXPECT_EQ(log.Filter({"before", "begin", "navigate", "end", "document", "title", "error"}),
              (std::vector<std::string>{"before top " + url + " post=", "begin", "navigate top " + url, "end",
                                        "document top " + url, "title Second"}));
    EXPECT_EQ(log.stateAtDocumentComplete, ReadyState::Complete);
    EXPECT_EQ(control_->GetReadyState(), ReadyState::Complete);
}

// A banner's checks read the title, the comments and the META elements one after the
// other from inside one event; whatever they read is the document as it is at that moment,
// after a write of the listener's own in between as well (here one that keeps the title, so
// that no new title tells of it), and the page's own changes show in the next reading
// outside the event.
TEST_F(WebKitBrowserTest, ReadingsInsideAnEventFollowTheDocumentsChanges) {
    server_.Serve("/page.htm",
                  "<html><head><title>Before</title><meta http-equiv=\"EXPIRES\" content=\"2030/01/01\"></head>"
                  "<body><!-- first --></body></html>");
    struct Reading {
        std::optional<std::u16string> title;
        std::optional<std::vector<std::u16string>> comments;
        std::optional<std::vector<MetaElement>> metas;
    };
    struct ReadingLog : EventLog {
        BrowserControl* control = nullptr;
        std::vector<Reading> readings;
        void Read() { readings.push_back({control->DocumentTitle(), control->DocumentComments(), control->DocumentMetaElements()}); }
        void OnTitleChange(const std::u16string& text) override {
            EventLog::OnTitleChange(text);
            if (text != u"Before" || !readings.empty()) return;
            Read();
            Read();
            ASSERT_TRUE(control->OpenDocument());
            ASSERT_TRUE(control->WriteDocument(
                u"<html><head><title>Before</title><meta http-equiv=\"EXPIRES\" content=\"2031/02/02\"></head>"
                u"<body><!-- second --></body></html>"));
            Read();
        }
    } log;
    log.control = control_.get();
    control_->SetEvents(&log);
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(server_.Url("/page.htm")))));
    ASSERT_TRUE(RunUntil([&] { return log.readings.size() == 3; }));
    for (size_t i = 0; i < 3; ++i) {
        const bool written = i == 2;
        const Reading& r = log.readings[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.title, u"Before");
        EXPECT_EQ(r.comments, (std::vector<std::u16string>{written ? u"<!-- second -->" : u"<!-- first -->"}));
        ASSERT_TRUE(r.metas);
        ASSERT_EQ(r.metas->size(), 1u);
        EXPECT_EQ((*r.metas)[0].content, written ? u"2031/02/02" : u"2030/01/01");
    }
    control_->SetEvents(&log_);

    // The page adds a comment of its own without any event; a later reading sees it.
    ASSERT_TRUE(control_->OpenDocument());
    ASSERT_TRUE(control_->WriteDocument(u"<html><head><title>Late</title></head><body><!-- one --><script>"
                                        u"setTimeout(() => document.body.appendChild(document.createComment(' two ')), 50);"
                                        u"</script></body></html>"));
    ASSERT_TRUE(control_->CloseDocument());
    EXPECT_TRUE(RunUntil([&] { return control_->DocumentComments().value_or(std::vector<std::u16string>{}).size() == 2; }));
    EXPECT_EQ(control_->DocumentComments(), (std::vector<std::u16string>{u"<!-- one -->", u"<!-- two -->"}));
}

// The listener may hear of a load well after the engine has ended it (its events wait
// while the listener is busy with an earlier one). Until it has heard the end, the control
// is busy: a navigation started in between would be asked for while the listener still
// takes the last one to be under way.
TEST_F(WebKitBrowserTest, ALoadIsBusyUntilTheListenerHasHeardItsEnd) {
    server_.Serve("/page.htm", "<html><head><title>page</title></head><body>page</body></html>");
    struct HoldingLog : EventLog {
        BrowserControl* control = nullptr;
        std::optional<bool> busyOnceTheEngineHadEnded;
        std::optional<bool> busyAtDocumentComplete;
        void OnNavigateComplete(bool topLevel, const std::u16string& url) override {
            EventLog::OnNavigateComplete(topLevel, url);
            // The engine finishes the page while this event is handled; the load's last
            // events wait.
            if (topLevel && RunUntil([&] { return control->GetReadyState() == ReadyState::Complete; }))
                busyOnceTheEngineHadEnded = control->IsBusy();
        }
        void OnDocumentComplete(bool topLevel, const std::u16string& url) override {
            EventLog::OnDocumentComplete(topLevel, url);
            if (topLevel) busyAtDocumentComplete = control->IsBusy();
        }
    } log;
    log.control = control_.get();
    control_->SetEvents(&log);
    const std::string url = server_.Url("/page.htm");
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(url))));
    ASSERT_TRUE(RunUntil([&] { return log.Has("document top " + url); }));
    EXPECT_EQ(log.busyOnceTheEngineHadEnded, true);
    EXPECT_EQ(log.busyAtDocumentComplete, false);
    EXPECT_FALSE(control_->IsBusy());
    control_->SetEvents(&log_);
}

TEST_F(WebKitBrowserTest, CancelledNavigationReportsNothingMoreAndKeepsThePage) {
    server_.Serve("/kept.htm", "<html><head><title>kept</title></head></html>");
    server_.Serve("/refused.htm", "<html><head><title>refused</title></head></html>");
    Load(server_.Url("/kept.htm"));
    WaitFor("title kept");
    log_.lines.clear();
    log_.cancelNavigations = true;
    const std::string refused = server_.Url("/refused.htm");
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(refused))));
    WaitFor("before top " + refused + " post=");
    ASSERT_TRUE(RunUntil([&] { return !control_->IsBusy(); }));
    inkpopup::testing::RunPending();
    EXPECT_EQ(log_.Filter({"before", "begin", "navigate", "end", "document", "title", "error"}),
              (std::vector<std::string>{"before top " + refused + " post="}));
    EXPECT_EQ(control_->DocumentUrl(), Utf16(server_.Url("/kept.htm")));
}

TEST_F(WebKitBrowserTest, FrameNavigationsAreFlaggedAsFrames) {
    server_.Serve("/inner.htm", "<html><body>inner</body></html>");
    server_.Serve("/outer.htm", "<html><body><iframe src=\"/inner.htm\"></iframe></body></html>");
    const std::string outer = server_.Url("/outer.htm"), inner = server_.Url("/inner.htm");
    Load(outer);
    WaitFor("document frame " + inner);
    EXPECT_EQ(log_.Count("before top"), 1u);
    EXPECT_EQ(log_.Count("navigate top"), 1u);
    EXPECT_EQ(log_.Count("document top"), 1u);
    EXPECT_TRUE(log_.Has("before frame " + inner + " post="));
    EXPECT_TRUE(log_.Has("navigate frame " + inner));
    EXPECT_TRUE(log_.Has("document top " + outer));
}

TEST_F(WebKitBrowserTest, FormPostCarriesItsBytesAndALinkCarriesNone) {
    server_.Serve("/form.htm",
                  "<html><body onload=\"document.getElementById('f').submit()\"><form id=f method=post "
                  "action=\"/posted.htm\"><input name=a value=1><input name=b value=\"x y\"></form></body></html>");
    server_.Serve("/posted.htm", "<html><body onload=\"document.getElementById('l').click()\">"
                                 "<a id=l href=\"/linked.htm\">l</a></body></html>");
    server_.Serve("/linked.htm", "<html><body>linked</body></html>");
    Load(server_.Url("/form.htm"));
    WaitFor("document top " + server_.Url("/linked.htm"));
    EXPECT_TRUE(log_.Has("before top " + server_.Url("/posted.htm") + " post=a=1&b=x+y"));
    EXPECT_TRUE(log_.Has("before top " + server_.Url("/linked.htm") + " post="));
    std::string posted;
    for (const auto& r : server_.Requests())
        if (r.method == "POST") posted = r.body;
    EXPECT_EQ(posted, "a=1&b=x+y");
}

TEST_F(WebKitBrowserTest, ClosedPortIsResourceNotFoundWithoutAnErrorPage) {
    Load("about:blank");
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
    Load(url);
    EXPECT_TRUE(log_.Has("error top " + url + " 0x800C0005"));
    EXPECT_FALSE(log_.Has("navigate top " + url));
    EXPECT_FALSE(log_.Has("document top " + url));
    inkpopup::testing::RunPending();
    // The engine's own error page would carry the failed address.
    EXPECT_EQ(control_->DocumentUrl(), u"about:blank");
}

// Whatever keeps the page from arriving, the listener hears one navigation error for the
// address it asked for, and the page it had is neither completed nor replaced by an error
// page of the engine's.
TEST_F(WebKitBrowserTest, UnreachablePagesAreNavigationErrors) {
    // The server that never answers is given up after the user's receive time limit.
    namespace reg = platform::registry;
    reg::Key settings;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                               reg::KEY_ALL_ACCESS, settings),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(settings.WriteDword(u"ReceiveTimeout", 1500), reg::ERROR_SUCCESS);
    // One server resets the connection without a byte of answer, another closes it, the
    // last keeps it open and never answers.
    inkpopup::testing::ScriptedServer resetting, cutting, silent;
    resetting.On("/banner", {"", 0, false, true});
    cutting.On("/banner", {"", 0});
    silent.On("/banner", {"", std::string::npos, true});
    struct Case {
        const char* what;
        std::string url;
        uint32_t status;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/banner", INET_E_RESOURCE_NOT_FOUND},
        {"port the engine keeps closed", "http://127.0.0.1:9/banner", INET_E_RESOURCE_NOT_FOUND},
        {"reset", resetting.Url("/banner"), INET_E_RESOURCE_NOT_FOUND},
        {"cut off", cutting.Url("/banner"), INET_E_DOWNLOAD_FAILURE},  // a connection, but no answer
        {"no answer", silent.Url("/banner"), INET_E_CONNECTION_TIMEOUT},
        {"unresolvable", "http://no-such-host.invalid/banner", INET_E_RESOURCE_NOT_FOUND},
    };
    server_.Serve("/shown.htm", "<html><head><title>shown</title></head><body>shown</body></html>");
    // The listener acts on the error at once (the dialogs post themselves a request that
    // reads the ready state): the navigation is over by then.
    struct StateAtErrorLog : EventLog {
        BrowserControl* control = nullptr;
        std::optional<ReadyState> stateAtError;
        std::optional<bool> busyAtError;
        void OnNavigateError(bool topLevel, const std::u16string& url, const std::u16string& frame, uint32_t status,
                             bool& cancel) override {
            EventLog::OnNavigateError(topLevel, url, frame, status, cancel);
            stateAtError = control->GetReadyState();
            busyAtError = control->IsBusy();
        }
    } log;
    log.control = control_.get();
    control_->SetEvents(&log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(server_.Url("/shown.htm")))));
        ASSERT_TRUE(RunUntil([&] { return log.Count("end") > 0; }));
        log.lines.clear();
        log.stateAtError.reset();
        log.busyAtError.reset();
        ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(c.url))));
        ASSERT_TRUE(RunUntil([&] { return log.Count("end") > 0; }));
        inkpopup::testing::RunPending();
        char code[16];
        snprintf(code, sizeof code, "0x%08X", c.status);
        EXPECT_EQ(log.Filter({"error"}), (std::vector<std::string>{"error top " + c.url + " " + code}));
        EXPECT_FALSE(log.Has("navigate top " + c.url));
        EXPECT_EQ(log.Count("document"), 0u);
        EXPECT_NE(control_->DocumentUrl(), Utf16(c.url));
        EXPECT_EQ(log.stateAtError, ReadyState::Complete);
        EXPECT_EQ(log.busyAtError, false);
        EXPECT_EQ(control_->GetReadyState(), ReadyState::Complete);
    }
    control_->SetEvents(&log_);
}

TEST_F(WebKitBrowserTest, HttpErrorReportsItsStatusAndCancellingKeepsItOffScreen) {
    server_.Serve("/ok.htm", "<html><head><title>fine</title></head></html>");
    server_.Serve("/gone.htm", {404, "text/html", "<html><head><title>gone</title></head></html>"});
    Load(server_.Url("/ok.htm"));
    Load(server_.Url("/gone.htm"));
    EXPECT_TRUE(log_.Has("error top " + server_.Url("/gone.htm") + " 404"));
    EXPECT_EQ(control_->DocumentUrl(), Utf16(server_.Url("/ok.htm")));

    log_.cancelErrors = false;
    Load(server_.Url("/gone.htm"));
    EXPECT_TRUE(log_.Has("navigate top " + server_.Url("/gone.htm")));
    EXPECT_EQ(control_->DocumentTitle(), u"gone");
}

class ResourceSchemeTest : public WebKitBrowserTest {
protected:
    void SetUp() override {
        WebKitBrowserTest::SetUp();
        SetResourceLookup([](const ResourceAddress& a) -> std::optional<std::vector<uint8_t>> {
            if (a.modulePath != u"/opt/vk/sbrisvob.dll") return std::nullopt;
            std::string page;
            if (a.type == u"#23" && a.name == u"#17555")
                page = "<html><head><title>start</title></head><body><img id=i src=\"res:///opt/vk/sbrisvob.dll/#2/#7\" "
                       "onload=\"document.title = this.naturalWidth == 2 ? 'image ok' : 'image bad'\"></body></html>";
            if (a.type == u"#2" && (a.name == u"#7" || a.name == u"#8")) {
                // A 2x1 bitmap, 24 bits per pixel: one red and one blue pixel.
                std::vector<uint8_t> dib(40 + 8, 0);
                dib[0] = 40;
                dib[4] = a.name == u"#7" ? 2 : 3;
                dib[8] = 1;
                dib[12] = 1;
                dib[14] = 24;
                dib[42] = 0xFF;
                dib[43] = 0xFF;
                return dib;
            }
            if (page.empty()) return std::nullopt;
            return std::vector<uint8_t>(page.begin(), page.end());
        });
    }
    void TearDown() override {
        WebKitBrowserTest::TearDown();
        SetResourceLookup(nullptr);
    }
};

TEST_F(ResourceSchemeTest, PagesAndImagesComeFromTheLookup) {
    Load("res:///opt/vk/sbrisvob.dll/#23/#17555");
    WaitFor("title image ok");
    EXPECT_TRUE(log_.Has("document top res:///opt/vk/sbrisvob.dll/#23/#17555"));
}

TEST_F(ResourceSchemeTest, WrittenPagesShowResourceImages) {
    // Resource pages are written into the blank document, their pictures named by res.
    Load("about:blank");
    ASSERT_TRUE(control_->OpenDocument());
    ASSERT_TRUE(control_->WriteDocument(
        u"<html><head><title>written</title><script>var n = 0; function done() { if (++n == 2) document.title = "
        u"'images ' + document.getElementById('a').naturalWidth + ' ' + document.getElementById('b').naturalWidth; }"
        u"</script></head><body><img id=a onload=done() src=\"res:///opt/vk/sbrisvob.dll/#2/#7\">"
        u"<img id=b onload=done() src=\"res:///opt/vk/sbrisvob.dll/#2/#8\"></body></html>"));
    ASSERT_TRUE(control_->CloseDocument());
    // Two addresses that differ only after the first "#" are still two resources.
    WaitFor("title images 2 3");
}

TEST_F(ResourceSchemeTest, AnythingElseIsNotFound) {
    Load("about:blank");
    Load("res:///etc/passwd");
    EXPECT_TRUE(log_.Has("error top res:///etc/passwd 0x800C0005"));
    EXPECT_EQ(control_->DocumentUrl(), u"about:blank");
}

TEST_F(WebKitBrowserTest, WritingKeepsTheDocumentAndCausesNoLoadEvents) {
    Load("about:blank");
    const DocumentId blank = control_->CurrentDocument();
    log_.lines.clear();
    ASSERT_TRUE(control_->OpenDocument());
    ASSERT_TRUE(control_->WriteDocument(u"<html><head><title>Written \u00e9</title></head><body><!-- Not BuyVornakInk -->"));
    ASSERT_TRUE(control_->CloseDocument());
    WaitFor("title Written \xc3\xa9");
    EXPECT_TRUE(log_.Filter(kNavigationEvents).empty());
    EXPECT_EQ(control_->CurrentDocument(), blank);
    EXPECT_EQ(control_->DocumentComments(), (std::vector<std::u16string>{u"<!-- Not BuyVornakInk -->"}));
    // The written content exists nowhere else: a refresh keeps it.
    control_->Refresh();
    inkpopup::testing::RunPending();
    EXPECT_EQ(control_->DocumentTitle(), u"Written \u00e9");

    server_.Serve("/p.htm", "<html></html>");
    Load(server_.Url("/p.htm"));
    EXPECT_NE(control_->CurrentDocument(), blank);
}

// A page written over the page on display (a default banner in place of a portal page)
// must show, with its pictures, without a navigation the listener would hear of, and its
// clicks must reach a sink: over a page served as XHTML, an XML document that refuses to
// be opened for writing, and over pages whose content security policy (sent by the server
// or in a META element) would still hold for the written page and keep its pictures away.
TEST_F(WebKitBrowserTest, APageWrittenOverAPageThatWouldHideItShows) {
    struct Case {
        const char* name;
        PageServer::Answer page;
    };
    const std::string plain = "<html><head><title>Portal</title></head><body><!-- portal --></body></html>";
    const Case cases[] = {
        {"xhtml",
         {200, "application/xhtml+xml",
          "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Portal</title></head>"
          "<body><!-- portal --></body></html>"}},
        {"policy header", {200, "text/html", plain, {{"Content-Security-Policy", "default-src 'none'"}}}},
        {"policy meta",
         {200, "text/html",
          "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"img-src 'none'\">"
          "<title>Portal</title></head><body><!-- portal --></body></html>"}},
    };
    server_.Serve("/pic.gif", PageServer::Answer{200, "image/gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/portal" + std::to_string(++n);
        server_.Serve(path, c.page);
        Load(server_.Url(path));
        WaitFor("title Portal");
        ASSERT_NE(control_->CurrentDocument(), 0u);
        log_.lines.clear();
        ASSERT_TRUE(control_->CloseDocument());
        ASSERT_TRUE(control_->OpenDocument());
        const std::string written = "Written " + std::to_string(n);
        const std::string picture = "/pic.gif?" + std::to_string(n);
        ASSERT_TRUE(control_->WriteDocument(Utf16("<html><head><title>" + written +
                                                  "</title></head><body style=\"margin:0\"><!-- written --><img src=\"" +
                                                  server_.Url(picture) +
                                                  "\" width=\"300\" height=\"200\"></body></html>")));
        WaitFor("title " + written);
        EXPECT_TRUE(RunUntil([&] {
            const std::vector<std::string> requested = server_.Requested();
            return std::find(requested.begin(), requested.end(), picture) != requested.end();
        })) << "the written page's picture was never asked for";
        EXPECT_TRUE(log_.Filter(kNavigationEvents).empty()) << ::testing::PrintToString(log_.lines);
        EXPECT_EQ(control_->DocumentTitle(), Utf16(written));
        EXPECT_EQ(control_->DocumentComments(), (std::vector<std::u16string>{u"<!-- written -->"}));
        EXPECT_EQ(control_->GetReadyState(), ReadyState::Complete);

        int clicks = 0;
        ASSERT_TRUE(control_->ConnectClickSink(control_->CurrentDocument(), [&] { return ++clicks > 0; }));
        int x = 0, y = 0;
        ASSERT_TRUE(window_->ScreenPointOf(*control_, 50, 50, x, y));
        ASSERT_TRUE(inkpopup::testing::RunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
        EXPECT_TRUE(RunUntil([&] { return clicks == 1; }));
        control_->DisconnectClickSink();
    }
}

TEST_F(WebKitBrowserTest, RealPointerClickReachesTheSinkOfItsDocumentOnly) {
    server_.Serve("/click.htm", "<html><body style=\"margin:0\"><div style=\"width:400px;height:300px\">x</div></body></html>");
    Load(server_.Url("/click.htm"));
    int clicks = 0;
    const DocumentId doc = control_->CurrentDocument();
    EXPECT_FALSE(control_->ConnectClickSink(doc + 1000, [&] { return ++clicks > 0; }));
    ASSERT_TRUE(control_->ConnectClickSink(doc, [&] { return ++clicks > 0; }));
    int x = 0, y = 0;
    ASSERT_TRUE(window_->ScreenPointOf(*control_, 100, 100, x, y));
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    ASSERT_TRUE(RunUntil([&] { return clicks == 1; }));

    control_->DisconnectClickSink();
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"click", "1"}));
    ASSERT_TRUE(control_->DocumentTitle());  // a round trip to the page: its click message is in
    inkpopup::testing::RunPending();
    EXPECT_EQ(clicks, 1);
}

TEST_F(WebKitBrowserTest, RightClickShowsNoContextMenu) {
    server_.Serve("/menu.htm",
                  "<html><body style=\"margin:0\" oncontextmenu=\"document.title='asked'\">"
                  "<div style=\"width:400px;height:300px\">x</div></body></html>");
    Load(server_.Url("/menu.htm"));
    int x = 0, y = 0;
    ASSERT_TRUE(window_->ScreenPointOf(*control_, 50, 50, x, y));
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}));
    WaitFor("title asked");
    ASSERT_TRUE(control_->DocumentTitle());  // a round trip: whatever the click asked for is in
    inkpopup::testing::RunPending();
    GList* toplevels = gtk_window_list_toplevels();
    int popups = 0;
    for (GList* l = toplevels; l; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_POPUP)
            ++popups;
    g_list_free(toplevels);
    EXPECT_EQ(popups, 0);
}

TEST_F(WebKitBrowserTest, NewWindowRequestsGoToTheListener) {
    server_.Serve("/blank.htm", "<html><body style=\"margin:0\"><a target=_blank href=\"/other.htm\" "
                                "style=\"display:block;width:400px;height:300px\">l</a></body></html>");
    std::vector<std::u16string> opened;
    control_->SetNewWindowHandler([&](const std::u16string& url) { opened.push_back(url); });
    Load(server_.Url("/blank.htm"));
    int x = 0, y = 0;
    ASSERT_TRUE(window_->ScreenPointOf(*control_, 100, 100, x, y));
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    WaitFor("newwindow " + server_.Url("/other.htm"));
    EXPECT_EQ(opened, (std::vector<std::u16string>{Utf16(server_.Url("/other.htm"))}));
    EXPECT_EQ(control_->DocumentUrl(), Utf16(server_.Url("/blank.htm")));
}

// A listener may close the control from inside any event.
class ClosingLog : public EventLog {
public:
    std::unique_ptr<BrowserControl>* control = nullptr;
    std::string closeOn;
    void OnNewWindow(const std::u16string& url, bool& cancel) override {
        EventLog::OnNewWindow(url, cancel);
        if (closeOn == "newwindow") control->reset();
    }
    void OnDownloadComplete() override {
        EventLog::OnDownloadComplete();
        if (closeOn == "end") control->reset();
    }
};

TEST_F(WebKitBrowserTest, ControlClosedFromInsideItsEvents) {
    server_.Serve("/pop.htm", "<html><body style=\"margin:0\"><a target=_blank href=\"/other.htm\" "
                              "style=\"display:block;width:400px;height:300px\">l</a></body></html>");
    ClosingLog closing;
    closing.control = &control_;
    control_->SetEvents(&closing);
    control_->SetNewWindowHandler([](const std::u16string&) { ADD_FAILURE() << "handler of a closed control"; });
    closing.closeOn = "newwindow";
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(server_.Url("/pop.htm")))));
    ASSERT_TRUE(RunUntil([&] { return closing.Has("document top " + server_.Url("/pop.htm")); }));
    int x = 0, y = 0;
    ASSERT_TRUE(window_->ScreenPointOf(*control_, 100, 100, x, y));
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    ASSERT_TRUE(RunUntil([&] { return control_ == nullptr; }));
    inkpopup::testing::RunPending();

    control_ = CreateWebKitBrowser();
    window_->Put(*control_, 10, 10, 400, 300);
    control_->SetEvents(&closing);
    closing.closeOn = "end";
    closing.lines.clear();
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(server_.Url("/pop.htm")))));
    ASSERT_TRUE(RunUntil([&] { return control_ == nullptr; }));
    inkpopup::testing::RunPending();
    // A closed control sends nothing more.
    EXPECT_FALSE(closing.Has("document top " + server_.Url("/pop.htm")));
}

TEST_F(WebKitBrowserTest, WorkerCallsAreAnsweredOnTheUiThread) {
    server_.Serve("/t.htm", "<html><head><title>from worker</title></head></html>");
    Load(server_.Url("/t.htm"));
    std::optional<std::u16string> title;
    ReadyState state = ReadyState::Uninitialized;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        title = control_->DocumentTitle();
        state = control_->GetReadyState();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    ASSERT_TRUE(RunUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(title, u"from worker");
    EXPECT_EQ(state, ReadyState::Complete);
}

// A worker's call made while the UI thread is busy elsewhere (not serving the main
// context) waits for the UI thread; it never runs on the worker itself, which owns none of
// the GTK objects the call touches.
TEST(UiThreadCallerTest, ACallMadeWhileTheUiThreadIsBusyRunsOnTheUiThreadOnceItServes) {
    UiThreadCaller caller;  // this thread is the UI thread
    std::mutex mutex;
    std::condition_variable changed;
    bool calling = false;
    std::atomic<bool> answered{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        {
            std::lock_guard lock(mutex);
            calling = true;
        }
        changed.notify_all();
        ranOn = caller.Call([] { return std::this_thread::get_id(); });
        {
            std::lock_guard lock(mutex);
            answered = true;
        }
        changed.notify_all();
        g_main_context_wakeup(nullptr);
    });
    {
        // Busy: the call is made, and given a while to be answered, without the context
        // being served.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return calling; });
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return answered.load(); });
        EXPECT_FALSE(answered) << "the call was answered while the UI thread served nothing";
    }
    EXPECT_TRUE(inkpopup::testing::RunUntil([&] { return answered.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(WebKitBrowserTest, OfflineRefusesNetworkPagesButShowsLocalOnes) {
    server_.Serve("/online.htm", "<html><body>online</body></html>");
    Load("about:blank");
    control_->SetOffline(true);
    EXPECT_TRUE(control_->Offline());
    log_.lines.clear();
    ASSERT_TRUE(control_->Navigate(NavigateTo(Utf16(server_.Url("/online.htm")))));
    WaitFor("error top " + server_.Url("/online.htm") + " 0x800C0005");
    EXPECT_TRUE(server_.Requests().empty());
    Load("about:blank");
    EXPECT_TRUE(log_.Has("document top about:blank"));
    control_->SetOffline(false);
    Load(server_.Url("/online.htm"));
    EXPECT_TRUE(log_.Has("document top " + server_.Url("/online.htm")));
}

TEST_F(WebKitBrowserTest, SilentModeKeepsScriptDialogsAway) {
    server_.Serve("/alert.htm", "<html><body><script>alert('hello'); document.title = 'after alert';</script></body></html>");
    control_->SetSilent(true);
    Load(server_.Url("/alert.htm"));
    WaitFor("title after alert");
}

TEST_F(WebKitBrowserTest, KeysForThePageAreOfferedFirst) {
    server_.Serve("/keys.htm", "<html><body style=\"margin:0\"><div style=\"width:400px;height:300px\">k</div></body></html>");
    Load(server_.Url("/keys.htm"));
    int x = 0, y = 0;
    ASSERT_TRUE(window_->ScreenPointOf(*control_, 100, 100, x, y));
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"key", "a", "Tab"}));
    ASSERT_TRUE(RunUntil([&] { return log_.keys.size() >= 4; }));
    EXPECT_EQ(log_.keys[0].message, 0x0100u);  // WM_KEYDOWN
    EXPECT_EQ(log_.keys[0].virtualKey, static_cast<WPARAM>('A'));
    EXPECT_EQ(log_.keys[1].message, 0x0101u);  // WM_KEYUP
    EXPECT_EQ(log_.keys[2].virtualKey, 0x09u);
    EXPECT_EQ(log_.keys.size(), 4u);  // each key offered once
}

TEST_F(WebKitBrowserTest, APageThatStopsAnsweringDoesNotHangQuestions) {
    Load("about:blank");
    // The written script keeps the page busy well beyond the question's limit.
    EXPECT_FALSE(control_->WriteDocument(
        u"<script>const end = Date.now() + 13000; while (Date.now() < end) {}</script>"));
}

// A page that grows past the web process's memory limit has its process ended: the
// listener hears one navigation error of that page (as a page that is gone) and nothing of
// the blank page that quietly takes its place, so a page of its own can be written. So
// whether it grows as it loads, long after it has loaded and sat still, or with a script
// that keeps the page busy.
TEST_F(WebKitBrowserTest, APageThatOutgrowsItsMemoryLimitIsReportedLostAndLeavesADocument) {
    struct Case {
        const char* path;
        const char* start;  // when the page starts growing
    };
    for (const Case c :
         {Case{"/greedy.htm", "grow();"},
          Case{"/greedy-later.htm", "window.addEventListener('load', () => setTimeout(grow, 4000));"},
          // All at once, then a script that never yields.
          Case{"/greedy-busy.htm", "window.addEventListener('load', () => setTimeout(() => { while (n < 40) grow();"
                                   " const end = Date.now() + 20000; while (Date.now() < end) {} }, 0));"}}) {
        SCOPED_TRACE(c.path);
        server_.Serve(c.path,
                      "<html><head><title>Greedy</title></head><body><script>"
                      "window.kept = []; let n = 0;"
                      "const grow = () => { if (n++ < 80) { window.kept.push(new Float64Array(1 << 20).fill(n));"
                      " setTimeout(grow, 10); } };" +
                          std::string(c.start) + "</script></body></html>");
        const std::string url = server_.Url(c.path);
        log_.lines.clear();
        Load(url);
        ASSERT_TRUE(RunUntil([&] { return log_.Has("error top " + url + " 0x800C0005"); }));
        inkpopup::testing::RunPending();
        EXPECT_EQ(log_.Filter(kNavigationEvents),
                  (std::vector<std::string>{"before top " + url + " post=", "begin", "navigate top " + url, "end",
                                            "document top " + url, "error top " + url + " 0x800C0005"}));
        EXPECT_EQ(control_->GetReadyState(), ReadyState::Complete);
        EXPECT_FALSE(control_->IsBusy());
        EXPECT_NE(control_->CurrentDocument(), 0u);
        EXPECT_TRUE(control_->WriteDocument(u"<html><head><title>Own page</title></head><body>own</body></html>"));
        EXPECT_EQ(control_->DocumentTitle(), u"Own page");
    }
}

TEST_F(WebKitBrowserTest, HostUiFlagsChooseTheBorder) {
    auto* frame = GTK_FRAME(control_->NativeWidget());
    EXPECT_EQ(gtk_frame_get_shadow_type(frame), GTK_SHADOW_IN);
    control_->SetHostUiFlags(DOCHOSTUIFLAG_NO3DBORDER);
    EXPECT_EQ(gtk_frame_get_shadow_type(frame), GTK_SHADOW_NONE);
    EXPECT_EQ(control_->HostUiFlags(), DOCHOSTUIFLAG_NO3DBORDER);
}

TEST_F(WebKitBrowserTest, ScreenshotShowsThePage) {
    server_.Serve("/shot.htm", "<html><body style=\"margin:0;background:#00ff00\"><h1>Banner</h1></body></html>");
    Load(server_.Url("/shot.htm"));
    // The first frame of the page reaches the screen after the load has finished.
    ASSERT_TRUE(RunUntil([&] {
        inkpopup::testing::RunPending();
        GdkWindow* gdk = gtk_widget_get_window(window_->window());
        GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk, 200, 200, 1, 1);
        bool green = p && gdk_pixbuf_get_pixels(p)[1] == 0xFF && gdk_pixbuf_get_pixels(p)[0] == 0;
        if (p) g_object_unref(p);
        return green;
    }));
    const auto file = sandbox_.Path("shot.png");
    ASSERT_TRUE(window_->SavePng(file));
    if (const char* keep = getenv("INKPOPUP_SCREENSHOT_DIR")) std::filesystem::copy_file(file, std::filesystem::path(keep) / "webkit_browser.png", std::filesystem::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------------------
std::set<pid_t> Descendants(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        closedir(d);
    }
    std::set<pid_t> out;
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto [pid, ppid] : parent)
            if ((ppid == root || out.count(ppid)) && !out.count(pid)) {
                out.insert(pid);
                grew = true;
            }
    }
    return out;
}

// Waits (at most 20 s) for a process that is not our child to end.
bool WaitForExit(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true;  // already gone
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 20000);
    close(fd);
    return r == 1;
}

// The helper process of the test below: loads a page, writes its descendants' pids and
// exits without tidying up, as a host that ends with a popup open would.
TEST(WebKitBrowserProcess, HelperLoadsAPageAndExits) {
    const char* out = getenv("INKPOPUP_BROWSER_HELPER_OUT");
    if (!out) GTEST_SKIP() << "runs only as the helper of WebProcessDoesNotOutliveTheHost";
    ASSERT_TRUE(InitGtk());
    TestWindow window;
    auto control = CreateWebKitBrowser();
    EventLog log;
    control->SetEvents(&log);
    window.Put(*control, 0, 0, 200, 200);
    control->Navigate(NavigateTo(u"about:blank"));
    ASSERT_TRUE(RunUntil([&] { return log.Has("document top about:blank"); }));
    std::ofstream file(out);
    for (pid_t pid : Descendants(getpid())) file << pid << "\n";
    file.close();
    _exit(0);
}

TEST_F(WebKitBrowserTest, WebProcessDoesNotOutliveTheHost) {
    const auto pids = sandbox_.Path("pids.txt");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> args = {self, "--gtest_filter=WebKitBrowserProcess.HelperLoadsAPageAndExits"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar** envp = g_environ_setenv(g_get_environ(), "INKPOPUP_BROWSER_HELPER_OUT", pids.c_str(), TRUE);
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &status,
                             nullptr));
    g_strfreev(envp);
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
    std::ifstream file(pids);
    std::vector<pid_t> children;
    for (pid_t pid; file >> pid;) children.push_back(pid);
    ASSERT_FALSE(children.empty()) << "the helper started no web process";
    for (pid_t pid : children) EXPECT_TRUE(WaitForExit(pid)) << "process " << pid << " outlived its host";
}

TEST_F(WebKitBrowserTest, ClosingTheControlEndsItsWebProcess) {
    Load("about:blank");
    const std::set<pid_t> before = Descendants(getpid());
    std::set<pid_t> webProcesses;
    for (pid_t pid : before) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.find("WebKitWebProces") != std::string::npos) webProcesses.insert(pid);
    }
    ASSERT_FALSE(webProcesses.empty());
    control_.reset();
    for (pid_t pid : webProcesses) {
        // The process may be reaped only when the main context runs.
        bool gone = RunUntil([&] { return kill(pid, 0) != 0 || [&] {
            std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
            std::string l;
            std::getline(st, l);
            return l.find(") Z") != std::string::npos;
        }(); });
        EXPECT_TRUE(gone) << "web process " << pid << " still runs";
    }
}

// A spare started early, while its window is being built: its first navigation gives what
// a new control's gives, once and in the same order, whether the blank page it began with
// has finished meanwhile or not; a first navigation elsewhere gives only that page.
struct SpareCase {
    const char* name;
    bool blankFinishedFirst;  // the spare's blank page ends before the first navigation
    bool blankFirst;          // the first navigation is to about:blank
};
void PrintTo(const SpareCase& c, std::ostream* os) { *os << c.name; }

class SpareControlTest : public WebKitBrowserTest, public ::testing::WithParamInterface<SpareCase> {};

TEST_P(SpareControlTest, TheFirstNavigationGivesWhatANewControlsGives) {
    control_.reset();
    WarmUpWebKitBrowser();
    control_ = CreateWebKitBrowser();
    ASSERT_TRUE(control_);
    if (GetParam().blankFinishedFirst) {
        ASSERT_TRUE(RunUntil([&] { return control_->GetReadyState() == ReadyState::Complete; }));
    }
    control_->SetEvents(&log_);
    window_->Put(*control_, 10, 10, 400, 300);
    server_.Serve("/first.htm", "<html><head><title>First</title></head><body>first</body></html>");
    const std::string url = GetParam().blankFirst ? std::string("about:blank") : server_.Url("/first.htm");
    Load(url);
    EXPECT_EQ(log_.Filter(kNavigationEvents),
              (std::vector<std::string>{"before top " + url + " post=", "begin", "navigate top " + url, "end",
                                        "document top " + url}));
    EXPECT_EQ(control_->DocumentUrl(), Utf16(url));
    EXPECT_EQ(control_->GetReadyState(), ReadyState::Complete);
    // Nothing of the spare's own start comes late.
    inkpopup::testing::RunPending();
    EXPECT_EQ(log_.Count("before"), 1u);
    EXPECT_EQ(log_.Count("document"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpareControlTest,
                         ::testing::Values(SpareCase{"BlankUnderWay", false, true},
                                           SpareCase{"BlankFinished", true, true},
                                           SpareCase{"AnotherPageWhileBlankUnderWay", false, false},
                                           SpareCase{"AnotherPageAfterBlankFinished", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebKitBrowserTest, ASpareNobodyTookIsDroppedAndTheNextControlIsNew) {
    WarmUpWebKitBrowser();
    DropSpareWebKitBrowser();
    std::unique_ptr<BrowserControl> next = CreateWebKitBrowser();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetReadyState(), ReadyState::Uninitialized);
}

}  // namespace
}  // namespace inkpopup::platform::browser
