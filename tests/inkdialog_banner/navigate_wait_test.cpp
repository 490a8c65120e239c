// Between its passes the navigate worker waits for the browser, not for a fixed time: the
// wait ends when the dialog hears that the browser finished a page and would take the
// next banner request, or when the worker is to stop, and lasts the pass delay at most.
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "banner_fixture.h"

namespace inkpopup::testing {
namespace {

namespace ui = inkdialog;
using namespace win;
using platform::browser::ReadyState;
using std::chrono::milliseconds;

// A wait that is not ended would hold the test this long and then fail it.
constexpr milliseconds kNeverEnds{60000};

TEST(BrowserReadinessTest, AWaitEndsWhenTheBrowserIsReadyOrTheWorkerIsWoken) {
    ui::CBrowserReadiness readiness;
    EXPECT_FALSE(readiness.Wait(milliseconds(20))) << "nobody marked it ready: the longest wait passes";

    std::thread dialog([&] {
        std::this_thread::sleep_for(milliseconds(20));
        readiness.Set(true);
    });
    EXPECT_TRUE(readiness.Wait(kNeverEnds));
    dialog.join();
    EXPECT_TRUE(readiness.Wait(kNeverEnds)) << "already ready: no wait at all";

    readiness.Set(false);
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(20));
        readiness.Wake();
    });
    EXPECT_TRUE(readiness.Wait(kNeverEnds));
    closer.join();
    EXPECT_FALSE(readiness.Ready()) << "a wake is not readiness";
}

// What the dialog makes of a finished page: ready only when nothing else of the banner
// flow is still to come before the worker's request.
struct ReadinessCase {
    const char* name;
    std::function<void(BannerDialog&)> arrange;
    bool ready;
};
void PrintTo(const ReadinessCase& c, std::ostream* os) { *os << c.name; }

class FinishedPageTest : public BannerTest, public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(FinishedPageTest, TellsTheWorkerTheBrowserIsReadyOnlyWhenNothingElseWaits) {
    Begin();
    BannerDialog dialog(factory_);
    bool before = true;
    bool afterFinish = false;
    bool afterStart = true;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.m_bDefaultBannerPending = 0;
        d.m_Browser.m_bNavigating = 0;
        before = d.m_BrowserReadiness.Ready();
        GetParam().arrange(d);
        d.control->FireDocumentComplete(u"about:blank");
        afterFinish = d.m_BrowserReadiness.Ready();
        d.control->FireDownloadBegin();
        afterStart = d.m_BrowserReadiness.Ready();
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_FALSE(before) << "the blank page's start was heard last";
    EXPECT_EQ(afterFinish, GetParam().ready);
    EXPECT_FALSE(afterStart) << "a page that starts is not finished";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinishedPageTest,
    ::testing::Values(
        ReadinessCase{"Idle", [](BannerDialog&) {}, true},
        ReadinessCase{"StillLoading", [](BannerDialog& d) { d.control->readyState = ReadyState::Loading; }, false},
        ReadinessCase{"Busy", [](BannerDialog& d) { d.control->busy = true; }, false},
        ReadinessCase{"NavigationStarted", [](BannerDialog& d) { d.m_Browser.m_bNavigating = 1; }, false},
        ReadinessCase{"DefaultBannerPending", [](BannerDialog& d) { d.m_bDefaultBannerPending = 1; }, false},
        ReadinessCase{"DefaultBannerRequestQueued",
                      [](BannerDialog& d) { PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 0); }, false},
        ReadinessCase{"ResourcePageQueued",
                      [](BannerDialog& d) {
                          PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_NAVIGATIONRESOURCE, ui::kDefaultBannerPage, 0);
                      },
                      false},
        ReadinessCase{"DelayedRepeatHeld",
                      [](BannerDialog& d) { d.PostDelayed(ui::WM_OWN_DEFAULTBANNER, 0, 0, 30000); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A held repeat of the default banner keeps the worker waiting. A request that gets
// through drops it at once: the worker hears that the browser is ready when the page that
// request asked for is finished, not when the repeat's timer runs out.
TEST_F(BannerTest, ARequestThatGetsThroughDropsTheHeldRepeatAndTheWorkerHearsAtOnce) {
    Begin();
    BannerDialog dialog(factory_);
    bool whileHeld = true;
    bool afterTheRequest = false;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.m_bDefaultBannerPending = 0;
        d.m_Browser.m_bNavigating = 0;
        d.PostDelayed(ui::WM_OWN_DEFAULTBANNER, 0, 0, 60000);  // far beyond the test's limit
        d.control->FireDocumentComplete(u"about:blank");
        whileHeld = d.m_BrowserReadiness.Ready();
        EXPECT_EQ(SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 0), 0) << "the request got through";
    };
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (m.msg != ui::WM_OWN_NAVIGATIONRESOURCE) return;
        // The resource page the request asked for is written and finished.
        d.m_Browser.m_bNavigating = 0;
        d.control->FireDocumentComplete(u"about:blank");
        afterTheRequest = d.m_BrowserReadiness.Ready();
        d.EndDialog(kDone);
    };
    dialog.giveUpMs = 20000;
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_FALSE(whileHeld);
    EXPECT_TRUE(afterTheRequest);
    EXPECT_EQ(TraceCount("Default banner retry dropped: a later request got through."), 1);
    EXPECT_TRUE(dialog.m_DelayedPosts.empty());
}

// A worker's refused request is repeated by the dialog; when the repeat gets through, the
// worker takes it as its answer and does not load the online banner a second time.
TEST_F(BannerTest, ARepeatThatGotThroughAnswersTheWorker) {
    Begin();
    Online(true);
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.BrowserReady();
        d.control->busy = true;  // the worker's first request is refused and repeated
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 1);
    };
    dialog.after = [](BannerDialog& d, const OwnMessage& m) {
        if (m.msg == ui::WM_OWN_DEFAULTBANNER && m.sent && m.answer == 1) d.control->busy = false;
    };
    dialog.tick = [](BannerDialog& d) {
        if (d.Called("Navigate http") && !d.m_NavigateWorker.IsRunning()) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    int sent = 0;
    for (const OwnMessage& m : dialog.own) sent += m.msg == ui::WM_OWN_DEFAULTBANNER && m.sent ? 1 : 0;
    EXPECT_EQ(sent, 1) << "the worker asked once";
    EXPECT_EQ(TraceCount("Busy retry."), 1);
    EXPECT_EQ(TraceCount("bGetBanner = 1."), 1) << "the online banner was asked for once";
    int online = 0;
    for (const std::string& call : dialog.Calls()) online += call.rfind("Navigate http", 0) == 0 ? 1 : 0;
    EXPECT_EQ(online, 1);
}

}  // namespace
}  // namespace inkpopup::testing
