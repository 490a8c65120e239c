// The maintenance dialogs' browser host driven by the scripted control: the same
// notifications as the ink reminder's host, without its busy rule, click sinks or key
// filtering; the plain UI handler on every top-level navigate-complete; new windows allowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_host_fixture.h"
#include "trace_lines.h"
#include "maintenance/simple_browser_maintenance.h"
#include "platform/shell/shell.h"

namespace inkpopup::maintenance {
namespace {

using inkpopup::testing::ScriptedBrowser;
using namespace win;

// Each test plays the engine by firing events on control_ and then reads what the host passed on
// from parent_. The host under test, browser_, sits between the two.
class MaintenanceBrowserTest : public inkpopup::testing::BrowserHostTest {
protected:
    // Tracing is switched on before the browser is created, so the lines written during creation
    // are in the trace too. The factory knows the control only once creation has asked for one,
    // and control_ merely borrows it.
    void SetUp() override {
        TraceOn();
        ASSERT_TRUE(browser_.CreateFromPlaceholder(parent_.hwnd()));
        control_ = factory_.last();
        ASSERT_NE(control_, nullptr);
    }
    // The open hook belongs to the platform and not to this object, so it is emptied here to keep
    // one test's hook from catching addresses opened in the next.
    void TearDown() override {
        platform::shell::SetOpenHook({});
        BrowserHostTest::TearDown();
    }
    static ScriptedBrowser::Document Page(const std::u16string& url, std::vector<std::u16string> comments = {}) {
        ScriptedBrowser::Document d;
        d.url = url;
        d.title = u"Waste Pad Banner";
        d.comments = std::move(comments);
        return d;
    }
    // Matches by prefix because the recorded text goes on after the name; each match adds 1 to the
    // count.
    size_t UiHandlerInstalls() const {
        size_t n = 0;
        for (const std::string& call : control_->calls) n += call.starts_with("SetHostUiFlags");
        return n;
    }

    CBrowserWndMainte browser_;
    ScriptedBrowser* control_ = nullptr;
};

TEST_F(MaintenanceBrowserTest, TakesThePlaceholdersPlaceAndNavigatesWithoutABusyRule) {
    // The ink reminder's host made the window (its own tests cover the placing).
    EXPECT_EQ(GetDlgItem(parent_.hwnd(), browser::IDC_BROWSER), browser_.GetSafeHwnd());

    // "about:blank" is still loading; the next navigations go straight to the control.
    browser_.Navigate(u"http://example.test/a");
    // A null address reaches the control as an empty one, recorded as "Navigate " with nothing
    // after it, while the trace writes it as NUL.
    browser_.Navigate(nullptr);
    EXPECT_EQ(control_->calls,
              (std::vector<std::string>{"Navigate about:blank", "Navigate http://example.test/a", "Navigate "}));
    EXPECT_EQ(Trace().find("Processing Navigate"), std::string::npos);
    EXPECT_NE(Trace().find(Line("enter CSimpleBrowserMaintenance::Navigate.")), std::string::npos);
    EXPECT_NE(Trace().find(Line("URL = \"NUL\".")), std::string::npos);
}

TEST_F(MaintenanceBrowserTest, ForwardsTheLoadInTheEnginesOrderWithoutClickSinks) {
    control_->LoadPage(Page(u"about:blank"));
    control_->LoadPage(Page(u"http://example.test/pad", {u"<!-- VornakPromotion -->"}));
    EXPECT_EQ(parent_.Codes(), (std::vector<uint32_t>{browser::DownloadBegin, browser::NavigateComplete2,
                                                       browser::DownloadComplete, browser::DocumentComplete,
                                                       browser::TitleChange, browser::DownloadBegin,
                                                       browser::NavigateComplete2, browser::DownloadComplete,
                                                       browser::DocumentComplete, browser::TitleChange}));
    // Each load sends five notifications, so 0 to 4 belong to about:blank and 5 to 9 to the banner
    // page: 8 is its DocumentComplete and 9 its TitleChange.
    EXPECT_EQ(parent_.notifications[8].url, u"http://example.test/pad");
    EXPECT_EQ(parent_.notifications[9].text, u"Waste Pad Banner");
    EXPECT_EQ(parent_.notifications[8].from, browser_.GetSafeHwnd());
    // A marked banner gets no click handling: clicks stay with the page.
    EXPECT_EQ(control_->sinkDocument(), 0u);
    EXPECT_EQ(control_->Click(), std::nullopt);
    // Posted messages arrive only when the queue is pumped, so without this the empty list would
    // prove nothing.
    parent_.Pump();
    EXPECT_TRUE(parent_.posted.empty());
}

TEST_F(MaintenanceBrowserTest, InstallsThePlainUiHandlerAtEveryTopLevelNavigateComplete) {
    control_->FireNavigateComplete(u"about:blank");  // no document yet: nothing to install on
    EXPECT_EQ(UiHandlerInstalls(), 0u);
    control_->LoadPage(Page(u"http://example.test/1"));
    control_->LoadPage(Page(u"http://example.test/2"));
    // Before-navigate installs nothing: two loads, two installs, both the plain handler.
    EXPECT_EQ(UiHandlerInstalls(), 2u);
    EXPECT_EQ(control_->HostUiFlags(), 0u);
    // The last argument marks the event as coming from a frame, so the count has to stay at two.
    control_->FireNavigateComplete(u"http://example.test/frame", false);
    EXPECT_EQ(UiHandlerInstalls(), 2u);
}

TEST_F(MaintenanceBrowserTest, FrameEventsSendNothingWhileProgressAndTextsAlwaysGo) {
    control_->SetDocument(Page(u"http://example.test/pad"));
    // Anything sent while the page was being set up is dropped, so the list below holds only what
    // the frame events cause.
    parent_.notifications.clear();
    // Post data alone is not enough: this frame navigation carries two bytes and is still not
    // offered to the parent. The false answer means the navigation goes ahead.
    EXPECT_FALSE(control_->FireBeforeNavigate(u"http://example.test/frame", false, {1, 2}));
    control_->FireNavigateComplete(u"http://example.test/frame", false);
    control_->FireDocumentComplete(u"http://example.test/frame", false);
    EXPECT_FALSE(control_->FireNavigateError(u"http://example.test/frame", 404, false));
    EXPECT_TRUE(parent_.notifications.empty());

    // Progress and status text carry no frame mark, so they are passed on as they come, with both
    // progress numbers unchanged.
    control_->FireProgress(3, 9);
    control_->FireStatusText(u"Loading");
    ASSERT_EQ(parent_.Codes(), (std::vector<uint32_t>{browser::ProgressChange, browser::StatusTextChange}));
    EXPECT_EQ(parent_.notifications[0].progress, 3);
    EXPECT_EQ(parent_.notifications[0].progressMax, 9);
    EXPECT_EQ(parent_.notifications[1].text, u"Loading");
}

TEST_F(MaintenanceBrowserTest, OnlyAFormPostIsOfferedAndTheParentMayCancelIt) {
    // A plain link has no post data, so the parent is not asked and the navigation is let through.
    EXPECT_FALSE(control_->FireBeforeNavigate(u"http://example.test/link"));
    EXPECT_TRUE(parent_.notifications.empty());

    // This is what the parent returns to a notification. The host hands it back to the engine as
    // the cancel answer: 1 stops the form and 0 lets it go.
    parent_.answer = 1;
    EXPECT_TRUE(control_->FireBeforeNavigate(u"http://example.test/form", true, {'a', '=', '1'}, u"_self"));
    ASSERT_EQ(parent_.Codes(), (std::vector<uint32_t>{browser::BeforeNavigate2}));
    EXPECT_EQ(parent_.notifications[0].postData, (std::vector<uint8_t>{'a', '=', '1'}));
    EXPECT_EQ(parent_.notifications[0].postDataSize, 3);
    EXPECT_EQ(parent_.notifications[0].frame, u"_self");
    parent_.answer = 0;
    EXPECT_FALSE(control_->FireBeforeNavigate(u"http://example.test/form", true, {'b'}));
}

TEST_F(MaintenanceBrowserTest, CancelsTopLevelNavigationErrorsAndTracesUnderItsOwnName) {
    // True means the engine is told to cancel, which keeps its own error page away; the parent
    // still learns the error code. The trace shows the same decision as "pvCancel = 1.".
    EXPECT_TRUE(control_->FireNavigateError(u"http://example.test/gone", 0x800C0005u));
    ASSERT_EQ(parent_.Codes(), (std::vector<uint32_t>{browser::NavigateError}));
    EXPECT_EQ(parent_.notifications[0].error, 0x800C0005u);
    const std::string trace = Trace();
    // FindRun gives the position where the lines appear one after another, so 0 or more means the
    // whole run was found in this order.
    EXPECT_GE(inkpopup::testing::FindRun(inkpopup::testing::TraceLinesOf(trace),
                                         {"enter _CSimpleBrowserMaintenance::OnNavigateError.",
                                          "URL = http://example.test/gone", "Frame = .", "dwError = 0x800C0005.",
                                          "pvCancel = 1.", "return CSimpleBrowserMaintenance::_OnNavigateError."}),
              0)
        << trace;
    EXPECT_EQ(trace.find("CSimpleBrowser::"), std::string::npos) << "a line of the ink reminder's host";
}

TEST_F(MaintenanceBrowserTest, KeysReachThePageUnfiltered) {
    // False tells the engine that the host did not take the key, so Tab, Enter and Esc work inside
    // the page and do not act on the dialog around it.
    for (WPARAM key : {WPARAM(VK_TAB), WPARAM(VK_RETURN), WPARAM(VK_ESCAPE), WPARAM(0x4E)})
        EXPECT_FALSE(control_->OfferKey({WM_KEYDOWN, key, 0}));
}

TEST_F(MaintenanceBrowserTest, NewWindowsAreAllowedAndWebAddressesOpenInTheUsersBrowser) {
    inkpopup::testing::OpenedAddresses opened;
    // Each case says whether its address should be handed to the user's browser. The answer to the
    // engine is false either way, so opening an address outside does not cancel the new window.
    for (const auto& c : inkpopup::testing::kNewWindowCases) {
        opened.addresses.clear();
        EXPECT_FALSE(control_->FireNewWindow(c.url)) << "never cancelled";
        EXPECT_EQ(opened.addresses, c.opens ? std::vector<std::u16string>{c.url} : std::vector<std::u16string>{});
    }
    // A page with a click kind is no exception.
    control_->LoadPage(Page(u"http://example.test/pad", {u"<!-- BuyVornakInk2 -->"}));
    // The page loaded above is marked with a comment that could call for click handling. The new
    // window must still be allowed, and nothing may be posted to the parent.
    EXPECT_FALSE(control_->FireNewWindow(u"https://vornak.test/buy"));
    parent_.Pump();
    EXPECT_TRUE(parent_.posted.empty());
}

}  // namespace
}  // namespace inkpopup::maintenance
