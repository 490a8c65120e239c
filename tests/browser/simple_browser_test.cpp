// The browser host driven by the scripted control: notifications, top-level rules, click
// kinds and sinks, UI handlers, keyboard filtering and trace lines.
#include <gtest/gtest.h>

#include "browser/browser_wnd.h"
#include "browser/simple_browser.h"
#include "browser_host_fixture.h"
#include "platform/browser/inet_errors.h"
#include "platform/text/text.h"

namespace inkpopup::browser {
namespace {

using inkpopup::testing::ScriptedBrowser;
using namespace win;

// Drives the browser host without a real engine: a test makes the scripted control fire an event
// and looks at what the parent received. SetUp leaves the first about:blank navigation running, so
// a test that wants to call Navigate has to finish that one first, for which Show will do.
class SimpleBrowserTest : public inkpopup::testing::BrowserHostTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(browser_.CreateFromPlaceholder(parent_.hwnd()));
        // Borrowed: the double goes away with the browser's window, after which factory_.last() is
        // null.
        control_ = factory_.last();
        ASSERT_NE(control_, nullptr);
    }
    // A finished top-level load; the notifications so far are forgotten.
    platform::browser::DocumentId Show(const std::u16string& url, std::vector<std::u16string> comments = {},
                                       const std::u16string& title = u"Banner") {
        // The comments stand for the page's HTML comments, from which the click kind is chosen.
        // The returned id lets a test ask whether the sink hangs on this very document.
        ScriptedBrowser::Document d;
        d.url = url;
        d.title = title;
        d.comments = std::move(comments);
        auto id = control_->LoadPage(std::move(d));
        parent_.notifications.clear();
        return id;
    }

    CSimpleBrowser browser_;
    ScriptedBrowser* control_ = nullptr;
};

TEST_F(SimpleBrowserTest, TakesThePlaceholdersPlaceAndShowsAboutBlank) {
    HWND hwnd = browser_.GetSafeHwnd();
    EXPECT_EQ(GetDlgItem(parent_.hwnd(), IDC_BROWSER), hwnd);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    // A RECT is two points in a row, so a count of 2 converts both corners. The placeholder at 20,
    // 30 with size 400 by 300 must give 420 and 330 on the far side.
    MapWindowPoints(nullptr, parent_.hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(rect.right, 420);
    EXPECT_EQ(rect.bottom, 330);
    EXPECT_EQ(GetDlgCtrlID(browser_.m_wndBrowserSite), IDC_BROWSER_SITE);
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(control_->calls, (std::vector<std::string>{"Navigate about:blank"}));
    // The double only records the call, so the navigation stays open until LoadPage below plays
    // its events.
    EXPECT_EQ(browser_.m_bNavigating, 1);

    ScriptedBrowser::Document blank;
    blank.url = u"about:blank";
    control_->LoadPage(blank);
    // A navigation without post data is not offered; the others follow the engine's order.
    EXPECT_EQ(parent_.Codes(), (std::vector<uint32_t>{DownloadBegin, NavigateComplete2, DownloadComplete,
                                                       DocumentComplete, TitleChange}));
    EXPECT_EQ(parent_.notifications[1].url, u"about:blank");
    EXPECT_EQ(parent_.notifications[0].from, hwnd);
    EXPECT_EQ(parent_.notifications[0].id, static_cast<uintptr_t>(IDC_BROWSER));
    EXPECT_EQ(browser_.m_bNavigating, 0);
    EXPECT_EQ(control_->sinkDocument(), 0u);  // about:blank never gets a sink
}

TEST_F(SimpleBrowserTest, ResizingMovesTheSite) {
    MoveWindow(browser_.GetSafeHwnd(), 0, 0, 200, 100, TRUE);
    RECT site;
    GetClientRect(browser_.m_wndBrowserSite, &site);
    EXPECT_EQ(site.right, 200);
    EXPECT_EQ(site.bottom, 100);
}

// Builds its own surroundings instead of using the fixture, whose SetUp demands a successful
// creation.
TEST(SimpleBrowserCreation, FailsWithoutAControlOrPlaceholder) {
    inkpopup::testing::Sandbox sandbox;
    inkpopup::testing::ScopedScriptedFactory factory;
    inkpopup::testing::ParentWindow parent;
    CSimpleBrowser noDialog;
    EXPECT_FALSE(noDialog.CreateFromPlaceholder(nullptr));

    factory.FailCreation(true);
    CSimpleBrowser browser;
    EXPECT_FALSE(browser.CreateFromPlaceholder(parent.hwnd()));
    // A failed creation still uses up the placeholder and leaves no half-made window under its id.
    EXPECT_EQ(GetDlgItem(parent.hwnd(), IDC_BROWSER), nullptr);
    EXPECT_EQ(browser.GetControl(), nullptr);
    EXPECT_FALSE(browser.CreateFromPlaceholder(parent.hwnd()));  // the placeholder is gone
}

// m_bNavigating guards the browser: while it is 1 a further Navigate is traced and dropped, not
// queued. Completion or a top-level error clears it.
TEST_F(SimpleBrowserTest, NavigateIsDroppedWhileANavigationRuns) {
    TraceOn();
    browser_.Navigate(u"http://example.test/a");  // about:blank still loading
    EXPECT_EQ(control_->calls.size(), 1u);
    EXPECT_NE(Trace().find(Line("exit CSimpleBrowser::Navigate - Processing Navigate.")), std::string::npos);

    Show(u"about:blank");
    browser_.Navigate(u"http://example.test/a");
    EXPECT_EQ(control_->calls.back(), "Navigate http://example.test/a");
    const std::string trace = Trace();
    EXPECT_NE(trace.find(Line("URL = \"http://example.test/a\".")), std::string::npos);
    EXPECT_NE(trace.find(Line("exit CSimpleBrowser::Navigate.")), std::string::npos);

    // A top-level error ends the navigation, whatever its status; a frame's does not.
    for (uint32_t status : {404u, platform::browser::INET_E_RESOURCE_NOT_FOUND, platform::browser::INET_E_CONNECTION_TIMEOUT}) {
        // Each status starts from an idle browser, so an earlier failure cannot make Navigate drop
        // the call.
        browser_.m_bNavigating = 0;
        browser_.Navigate(u"http://example.test/b");
        ASSERT_EQ(browser_.m_bNavigating, 1);
        control_->FireNavigateError(u"http://example.test/b", status, false);
        EXPECT_EQ(browser_.m_bNavigating, 1);
        control_->FireNavigateError(u"http://example.test/b", status);
        EXPECT_EQ(browser_.m_bNavigating, 0) << status;
    }
}

// Show ends the about:blank navigation first; a null address then goes through without being
// dereferenced and is written as NUL.
TEST_F(SimpleBrowserTest, NullUrlIsTracedAsNul) {
    TraceOn();
    Show(u"about:blank");
    browser_.Navigate(nullptr);
    EXPECT_NE(Trace().find(Line("URL = \"NUL\".")), std::string::npos);
}

// Events that say whether they belong to a frame are held back when they do, even one with post
// data. Download, progress, status and title events carry no such mark, so the parent gets them
// all.
TEST_F(SimpleBrowserTest, FrameEventsSendNothingWhileUnattributedOnesAreForwarded) {
    Show(u"http://example.test/page.htm", {u"<!-- BuyVornakInk2 -->"});
    const auto sink = control_->sinkDocument();
    ASSERT_NE(sink, 0u);
    EXPECT_FALSE(control_->FireBeforeNavigate(u"http://example.test/f.htm", false, {'a', '=', '1'}));
    control_->FireNavigateComplete(u"http://example.test/f.htm", false);
    control_->FireDocumentComplete(u"http://example.test/f.htm", false);
    EXPECT_FALSE(control_->FireNavigateError(u"http://example.test/f.htm", 404, false));
    EXPECT_TRUE(parent_.notifications.empty());
    EXPECT_EQ(control_->sinkDocument(), sink);  // a frame's navigation keeps the page's sink

    control_->FireDownloadBegin();
    control_->FireProgress(5, 10);
    control_->FireDownloadComplete();
    control_->FireStatusText(u"link");
    control_->FireTitle(u"T");
    EXPECT_EQ(parent_.Codes(),
              (std::vector<uint32_t>{DownloadBegin, ProgressChange, DownloadComplete, StatusTextChange, TitleChange}));
    EXPECT_EQ(parent_.notifications[1].progress, 5);
    EXPECT_EQ(parent_.notifications[1].progressMax, 10);
    EXPECT_EQ(parent_.notifications[3].text, u"link");
    EXPECT_EQ(parent_.notifications[4].text, u"T");
}

// An empty post body means no offer at all. With one, the parent's non-zero answer comes back as
// the cancel result.
TEST_F(SimpleBrowserTest, OnlyPostsAreOfferedAndTheParentsAnswerCancels) {
    Show(u"about:blank");
    EXPECT_FALSE(control_->FireBeforeNavigate(u"http://example.test/link.htm"));
    EXPECT_TRUE(parent_.notifications.empty());

    parent_.answer = 1;
    EXPECT_TRUE(control_->FireBeforeNavigate(u"http://example.test/post.htm", true, {'a', '=', '1', '&', 'b'},
                                             u"target"));
    ASSERT_EQ(parent_.Codes(), (std::vector<uint32_t>{BeforeNavigate2}));
    const auto& n = parent_.notifications[0];
    EXPECT_EQ(n.url, u"http://example.test/post.htm");
    EXPECT_EQ(n.frame, u"target");
    EXPECT_EQ(n.postDataSize, 5);
    EXPECT_EQ(std::string(n.postData.begin(), n.postData.end()), "a=1&b");
    EXPECT_EQ(n.headers, u"");
}

// The parent answers 1 here, which makes CSimpleBrowser cancel; CBrowserWnd sends the same
// notification and goes on regardless.
TEST(BrowserWnd, NeverCancelsANavigationButStillNotifies) {
    inkpopup::testing::Sandbox sandbox;
    inkpopup::testing::ScopedScriptedFactory factory;
    inkpopup::testing::ParentWindow parent;
    CBrowserWnd browser;
    ASSERT_TRUE(browser.CreateFromPlaceholder(parent.hwnd()));
    parent.answer = 1;
    EXPECT_FALSE(factory.last()->FireBeforeNavigate(u"http://example.test/post.htm", true, {'x'}));
    // Nothing else is in the list because the double has not played the about:blank load.
    EXPECT_EQ(parent.Codes(), (std::vector<uint32_t>{BeforeNavigate2}));
    // Navigation errors are still cancelled by default.
    EXPECT_TRUE(factory.last()->FireNavigateError(u"http://example.test/", 500));
    EXPECT_EQ(parent.notifications.back().error, 500u);
}

// The parent's answer is 0 here, yet the result is true: a cancelled error keeps the engine from
// showing a page of its own.
TEST_F(SimpleBrowserTest, NavigationErrorsAreReportedAndCancelled) {
    TraceOn();
    Show(u"about:blank");
    EXPECT_TRUE(control_->FireNavigateError(u"http://127.0.0.1:9/", platform::browser::INET_E_RESOURCE_NOT_FOUND));
    ASSERT_EQ(parent_.Codes(), (std::vector<uint32_t>{NavigateError}));
    EXPECT_EQ(parent_.notifications[0].error, 0x800C0005u);
    EXPECT_EQ(parent_.notifications[0].url, u"");  // only the status travels
    const std::string trace = Trace();
    for (const char* line : {"enter _CSimpleBrowser::OnNavigateError.", "URL = http://127.0.0.1:9/", "Frame = .",
                             "dwError = 0x800C0005.", "pvCancel = 1.", "return CSimpleBrowser::_OnNavigateError."})
        EXPECT_NE(trace.find(Line(line)), std::string::npos) << line;
}

struct ClickKindCase {
    std::vector<std::u16string> comments;
    ClickKind kind;
};

// Found by GoogleTest through the parameter's namespace; without it a failing case would print as
// raw bytes.
void PrintTo(const ClickKindCase& c, std::ostream* os) { *os << c.comments.size() << " comments"; }

// SimpleBrowserTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ClickKindTest : public SimpleBrowserTest, public ::testing::WithParamInterface<ClickKindCase> {};

TEST_P(ClickKindTest, LastMatchingMarkerDecides) {
    Show(u"http://example.test/b.htm", GetParam().comments);
    EXPECT_EQ(browser_.GetClickKind(), GetParam().kind);
}

// No comments give ClickDefault, an explicit Not BuyVornakInk gives ClickNone. Of several known
// markers the last wins, while unknown or empty comments after it change nothing. Letter case
// counts, so vornakpromotion is unknown and leaves the default; spaces and line breaks around the
// text do not count.
INSTANTIATE_TEST_SUITE_P(
    Markers, ClickKindTest,
    ::testing::Values(ClickKindCase{{}, ClickDefault},
                      ClickKindCase{{u"<!-- VornakPromotion -->", u"<!-- BuyVornakInk2 -->"}, ClickBuyInk},
                      ClickKindCase{{u"<!-- BuyVornakInk2 -->", u"<!-- VornakPromotion -->"}, ClickPromotion},
                      ClickKindCase{{u"<!--VornakPromotion-->"}, ClickPromotion},
                      ClickKindCase{{u"<!-- vornakpromotion -->"}, ClickDefault},
                      ClickKindCase{{u"<!-- Not BuyVornakInk -->"}, ClickNone},
                      ClickKindCase{{u"<!-- Not BuyVornakInk -->", u"<!-- other -->", u"<!---->"}, ClickNone},
                      ClickKindCase{{u"<!--\r\n BuyVornakInk2 \r\n-->"}, ClickBuyInk}),
    [](const ::testing::TestParamInfo<ClickKindCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(SimpleBrowserTest, SinkOfAMarkedPagePostsItsMessage) {
    const auto id = Show(u"http://example.test/b.htm", {u"<!-- VornakPromotion -->", u"<!-- BuyVornakInk2 -->"});
    EXPECT_EQ(control_->sinkDocument(), id);
    EXPECT_TRUE(browser_.IsDocumentSinkCurrent());
    // true means the sink took the click. Its message is posted, not sent, so the parent has it
    // only after Pump.
    EXPECT_EQ(control_->Click(), true);
    parent_.Pump();
    ASSERT_EQ(parent_.posted.size(), 1u);
    EXPECT_EQ(parent_.posted[0].message, WM_USER + 8);
    EXPECT_EQ(parent_.posted[0].wParam, 0u);
    // lParam 1 belongs to the purchase marker; the default click sends the same message with 0.
    EXPECT_EQ(parent_.posted[0].lParam, 1);

    // Every top-level navigation takes the sink away.
    control_->FireBeforeNavigate(u"http://example.test/next.htm");
    EXPECT_EQ(control_->sinkDocument(), 0u);
    EXPECT_EQ(browser_.m_pDocumentSink, nullptr);
    EXPECT_FALSE(browser_.IsDocumentSinkCurrent());
}

// Three pages, three outcomes: a sink with the default click, no sink for about:blank even in
// capitals, and no sink for a page that declines. nullopt means no sink was there to ask.
TEST_F(SimpleBrowserTest, PagesWithoutMarkersGetTheDefaultClick) {
    Show(u"http://example.test/plain.htm");
    EXPECT_EQ(control_->Click(), true);
    Show(u"ABOUT:BLANK");
    EXPECT_EQ(control_->Click(), std::nullopt);
    Show(u"http://example.test/none.htm", {u"<!-- Not BuyVornakInk -->"});
    EXPECT_EQ(control_->Click(), std::nullopt);
    parent_.Pump();
    ASSERT_EQ(parent_.posted.size(), 1u);
    EXPECT_EQ(parent_.posted[0].message, WM_USER + 8);
    EXPECT_EQ(parent_.posted[0].lParam, 0);
}

// The new window is taken over and turned into the page's click message: WM_USER + 3 for a
// promotion, against WM_USER + 8 for buying ink. ClickNone has no message, so the answer is false.
TEST_F(SimpleBrowserTest, NewWindowOfAMarkedPageIsAClick) {
    Show(u"http://example.test/promo.htm", {u"<!-- VornakPromotion -->"});
    EXPECT_TRUE(control_->FireNewWindow(u"http://example.test/popup.htm"));
    parent_.Pump();
    ASSERT_EQ(parent_.posted.size(), 1u);
    EXPECT_EQ(parent_.posted[0].message, WM_USER + 3);
    EXPECT_EQ(parent_.posted[0].lParam, 1);

    Show(u"http://example.test/none.htm", {u"<!-- Not BuyVornakInk -->"});
    EXPECT_FALSE(control_->FireNewWindow(u"http://example.test/popup.htm"));
}

// A new window that no click kind takes over (a purchase or ALIR page's target=_blank
// link or window.open) opens in the user's browser when it is a web address.
TEST_F(SimpleBrowserTest, NewWindowsNoClickTakesOpenWebAddressesInTheUsersBrowser) {
    inkpopup::testing::OpenedAddresses opened;
    Show(u"https://vornak.test/purchase", {u"<!-- Not BuyVornakInk -->"});
    for (const auto& c : inkpopup::testing::kNewWindowCases) {
        // The answer is false for every case, so only the recorded address tells an opened link
        // from an ignored one. HTTP in capitals still counts as a web address; file, javascript,
        // mailto and the empty string do not.
        opened.addresses.clear();
        EXPECT_FALSE(control_->FireNewWindow(c.url)) << text::ToUtf8(c.url);
        EXPECT_EQ(opened.addresses, c.opens ? std::vector<std::u16string>{c.url} : std::vector<std::u16string>{})
            << text::ToUtf8(c.url);
    }
    // A page whose clicks are the dialog's: the window is the click, nothing opens.
    Show(u"http://example.test/promo.htm", {u"<!-- VornakPromotion -->"});
    opened.addresses.clear();
    EXPECT_TRUE(control_->FireNewWindow(u"https://vornak.test/shop"));
    EXPECT_TRUE(opened.addresses.empty());
}

TEST_F(SimpleBrowserTest, AlirStatesChooseTheUiHandler) {
    // Captured by reference below, so each Show meets the state set just before it.
    int state = AlirNone;
    browser_.SetAlirStateReader([&] { return state; });
    Show(u"about:blank");
    EXPECT_EQ(control_->HostUiFlags(), 0u);
    EXPECT_EQ(browser_.m_bAlirHandler, 0);

    state = AlirMaximized;
    Show(u"http://example.test/alir.htm", {u"<!-- BuyVornakInk2 -->"});
    // The maximized state drops the 3D border; the resized state below leaves the flags as they
    // were, at 0.
    EXPECT_EQ(control_->HostUiFlags(), platform::browser::DOCHOSTUIFLAG_NO3DBORDER);
    EXPECT_EQ(browser_.m_bAlirHandler, 1);
    // With an ALIR handler no page gets a sink.
    EXPECT_EQ(browser_.GetClickKind(), ClickNone);
    EXPECT_EQ(control_->sinkDocument(), 0u);

    state = AlirResized;
    Show(u"http://example.test/alir2.htm");
    EXPECT_EQ(control_->HostUiFlags(), 0u);
    EXPECT_EQ(browser_.m_bAlirHandler, 1);  // never reset
}

// true means the host takes the key, false that it goes on to the page. Tab passes until an ALIR
// page has set the handler, and is then held back.
TEST_F(SimpleBrowserTest, KeysAreFilteredOnlyWithAnAlirHandler) {
    Show(u"about:blank");
    platform::browser::KeyMessage tab{WM_KEYDOWN, VK_TAB, 1};
    EXPECT_FALSE(control_->OfferKey(tab));

    browser_.SetAlirStateReader([] { return AlirResized; });
    Show(u"http://example.test/alir.htm");
    ASSERT_EQ(browser_.m_bAlirHandler, 1);
    EXPECT_TRUE(control_->OfferKey(tab));
    for (platform::browser::KeyMessage passes : {platform::browser::KeyMessage{WM_KEYDOWN, VK_BACK, 1},
                                                 platform::browser::KeyMessage{WM_KEYDOWN, 'N', 1},
                                                 platform::browser::KeyMessage{WM_SYSKEYDOWN, VK_LEFT, 1},
                                                 platform::browser::KeyMessage{WM_SYSKEYDOWN, VK_RIGHT, 1}})
        EXPECT_FALSE(control_->OfferKey(passes)) << passes.virtualKey;
}

// Looks for each line by itself, so neither order nor number is tested. Line adds the trace's CR
// LF, so a text matches only where a line ends. The BeforeNavigate2 lines show that a navigation
// is traced even when the parent is not told of it.
TEST_F(SimpleBrowserTest, EntryTraceLines) {
    TraceOn();
    Show(u"http://example.test/t.htm");
    control_->FireProgress(3, 7);
    const std::string trace = Trace();
    for (const char* line :
         {"enter CSimpleBrowser::_OnBeforeNavigate2.", "URL_string = http://example.test/t.htm",
          "exit CSimpleBrowser::_OnBeforeNavigate2.", "enter CSimpleBrowser::OnDownloadBegin.",
          "exit CSimpleBrowser::OnDownloadBegin.", "enter CSimpleBrowser::_OnNavigateComplete2.",
          "URL = http://example.test/t.htm", "exit CSimpleBrowser::_OnNavigateComplete2.",
          "enter CSimpleBrowser::OnDownloadComplete.", "exit CSimpleBrowser::OnDownloadComplete.",
          "enter CSimpleBrowser::_OnDocumentComplete.", "exit CSimpleBrowser::_OnDocumentComplete.",
          "enter CSimpleBrowser::OnTitleChange.", "text = Banner", "exit CSimpleBrowser::OnTitleChange.",
          "enter CSimpleBrowser::OnProgressChange(3/7).", "exit CSimpleBrowser::OnProgressChange."})
        EXPECT_NE(trace.find(Line(line)), std::string::npos) << line;
}

// Without a document the title is empty, the id is 0 and no sink can be connected; none of the
// calls fails harder than that.
TEST_F(SimpleBrowserTest, GetDocumentTitleIsEmptyWithoutADocument) {
    Show(u"http://example.test/t.htm", {}, u"The title");
    EXPECT_EQ(browser_.GetDocumentTitle(), u"The title");
    control_->ClearDocument();
    EXPECT_EQ(browser_.GetDocumentTitle(), u"");
    EXPECT_EQ(browser_.GetDocument(), 0u);
    EXPECT_FALSE(browser_.ConnectDocumentSink(ClickDefault));
}

// control_ points to nothing after this, so the release is seen through the factory.
TEST_F(SimpleBrowserTest, DestroyingTheWindowReleasesTheControl) {
    DestroyWindow(browser_.GetSafeHwnd());
    EXPECT_EQ(browser_.GetControl(), nullptr);
    EXPECT_EQ(factory_.last(), nullptr);
}

// A false second argument gives E_INVALIDARG even without a browser, so that check comes first.
// Another event, a missing browser and ClickNone all give DISP_E_MEMBERNOTFOUND; here only the
// click with a browser and the purchase kind succeeds and sets the result.
TEST(DocumentSink, InvokeRules) {
    bool result = false;
    CDocumentSink orphan(ClickDefault, nullptr);
    EXPECT_EQ(orphan.Invoke(DISPID_CLICK, false, &result), E_INVALIDARG);
    EXPECT_EQ(orphan.Invoke(-601, true, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(orphan.Invoke(DISPID_CLICK, true, &result), DISP_E_MEMBERNOTFOUND);

    inkpopup::testing::Sandbox sandbox;
    inkpopup::testing::ScopedScriptedFactory factory;
    inkpopup::testing::ParentWindow parent;
    CSimpleBrowser browser;
    ASSERT_TRUE(browser.CreateFromPlaceholder(parent.hwnd()));
    CDocumentSink none(ClickNone, &browser);
    EXPECT_EQ(none.Invoke(DISPID_CLICK, true, &result), DISP_E_MEMBERNOTFOUND);
    CDocumentSink buy(ClickBuyInk, &browser);
    EXPECT_EQ(buy.Invoke(DISPID_CLICK, true, &result), S_OK);
    EXPECT_TRUE(result);
}

TEST(DocHostUiHandlers, HostInfoAndContextMenu) {
    DOCHOSTUIINFO info;
    // A value none of the three handlers sets, so the test can tell untouched flags from written
    // ones. The maximized handler replaces it: the result is 4, not 0x14.
    info.dwFlags = 0x10;
    IMyDocHostUIHandler plain;
    IMyDocHostUIHandlerIsALIR alir;
    IMyDocHostUIHandlerIsALIRMAX alirMax;
    EXPECT_EQ(plain.GetHostInfo(&info), E_NOTIMPL);
    EXPECT_EQ(alir.GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 0x10u);  // left as passed
    EXPECT_EQ(alirMax.GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 4u);
    // S_OK tells the engine that the host has dealt with the menu, so none is shown. The casts
    // give the list one element type.
    for (const IMyDocHostUIHandler* h : {static_cast<const IMyDocHostUIHandler*>(&plain), static_cast<const IMyDocHostUIHandler*>(&alir),
                                         static_cast<const IMyDocHostUIHandler*>(&alirMax)})
        EXPECT_EQ(h->ShowContextMenu(), S_OK);
}

struct TrimCase {
    std::u16string in, out;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << text::ToUtf8(c.in); }
class TrimCommentMarksTest : public ::testing::TestWithParam<TrimCase> {};
TEST_P(TrimCommentMarksTest, Trims) { EXPECT_EQ(CSimpleBrowser::TrimCommentMarks(GetParam().in), GetParam().out); }
// Only the edges are trimmed, of comment marks, dashes and white space alike. In the last case the
// closing dash and bracket go while the dash between a and b stays; a comment with nothing in it
// becomes an empty string.
INSTANTIATE_TEST_SUITE_P(Texts, TrimCommentMarksTest,
                         ::testing::Values(TrimCase{u"<!-- VornakPromotion -->", u"VornakPromotion"},
                                           TrimCase{u"<!--ALIRW=\"800\"-->", u"ALIRW=\"800\""},
                                           TrimCase{u"\r\n  Not BuyVornakInk \n", u"Not BuyVornakInk"},
                                           TrimCase{u"<!---->", u""}, TrimCase{u"", u""},
                                           TrimCase{u"a-b->", u"a-b"}),
                         [](const ::testing::TestParamInfo<TrimCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace inkpopup::browser
