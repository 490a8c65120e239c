// The banner state machine of the ink reminder dialog: which page the browser is asked to
// show (the cached page, a resource page or the online banner), the retries while the
// control is not ready, the title and expiry checks, the refresh of the page on display,
// and the cache worker that saves an online banner.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "banner_fixture.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "tests/support/page_server.h"
#include "tests/support/scripted_server.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = inkdialog;
using namespace win;
using platform::browser::ReadyState;

class BannerFlowTest : public BannerTest {};

// ---------------------------------------------------------------------------------------
// Offline start
// ---------------------------------------------------------------------------------------
struct OfflineCase {
    const char* name;
    bool cachedPage;
};
void PrintTo(const OfflineCase& c, std::ostream* os) { *os << c.name; }

class OfflineStartTest : public BannerTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(OfflineStartTest, ShowsTheCachedPageOrElseTheDefaultResourcePageAndNeverTheOnlineBanner) {
    Begin();
    if (GetParam().cachedPage) {
        fs::create_directories(CacheFolder());
        std::ofstream(CachedPage()) << "<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE></HEAD></HTML>";
    }
    Online(false);
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.BrowserStarted();
        // The promotion command at start-up, offline: show the window, then the default banner.
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 0);
        PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 0);
    };
    const bool cached = GetParam().cachedPage;
    dialog.after = [cached](BannerDialog& d, const OwnMessage& m) {
        if (cached && m.msg == ui::WM_OWN_DEFAULTBANNER && d.Called("Navigate file://")) d.EndDialog(kDone);
        if (!cached && m.msg == ui::WM_OWN_NAVIGATIONRESOURCE && d.m_Browser.m_nViewResourceID != 0)
            d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);

    EXPECT_FALSE(dialog.Called("Navigate http")) << "offline, the online banner is never asked for";
    if (cached) {
        // The page file as an address: the driver's name in the path has its blanks escaped.
        std::string escaped;
        for (char c : CachedPage().string()) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
        EXPECT_TRUE(dialog.Called("Navigate file://" + escaped));
        EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, 0);
    } else {
        EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, ui::kDefaultBannerPage);
        EXPECT_TRUE(dialog.Called("SetOffline 1"));
        EXPECT_TRUE(dialog.Called("Write "));
        EXPECT_FALSE(dialog.Called("Navigate file://"));
    }
    EXPECT_EQ(dialog.m_bNoPromotion, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineStartTest,
                         ::testing::Values(OfflineCase{"WithCachedPage", true}, OfflineCase{"WithoutCachedPage", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole start-up, with the promotion command of the initialisation: offline only
// default banners are asked for; online the promotion is accepted and the online banner
// follows the default banner.
struct StartUpCase {
    const char* name;
    bool online;
};
void PrintTo(const StartUpCase& c, std::ostream* os) { *os << c.name; }

class StartUpTest : public BannerTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpTest, TheWindowAppearsWithTheDefaultBannerAndOnlyOnlineAsksForTheOnlineBanner) {
    Begin();
    const bool online = GetParam().online;
    Online(online);
    BannerDialog dialog(factory_);
    dialog.runPromotion = true;
    dialog.start = [](BannerDialog& d) { d.BrowserStarted(); };
    bool pictured = false;
    SIZE logo{};
    auto measureLogo = [&](BannerDialog& d) {
        UpdateWindow(d.GetSafeHwnd());
        RECT item{};
        GetClientRect(GetDlgItem(d.GetSafeHwnd(), ui::IDC_LOGO), &item);
        logo = {item.right, item.bottom};
    };
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (m.msg == ui::WM_OWN_NAVIGATIONRESOURCE && d.m_Browser.m_nViewResourceID != 0 && !pictured) {
            pictured = true;
            measureLogo(d);
            if (const char* folder = std::getenv("INKPOPUP_GALLERY")) {
                fs::create_directories(folder);
                SaveWindowPng(d.GetSafeHwnd(), fs::path(folder) / "ink-reminder-default-banner-flow.png");
            }
        }
        const bool bothViews = d.Count(ui::WM_OWN_VIEWWINDOW) == 2;
        const bool done =
            online ? bothViews && m.msg == ui::WM_OWN_DEFAULTBANNER && d.Called("Navigate http")
                   : bothViews && m.msg == ui::WM_OWN_NAVIGATIONRESOURCE && d.Count(ui::WM_OWN_NAVIGATIONRESOURCE) >= 2;
        if (done) {
            measureLogo(d);
            d.EndDialog(kDone);
        }
    };
    ASSERT_EQ(Run(dialog), kDone);
    // Online, the navigate worker's first request may already carry the promotion's
    // answer (the worker and the promotion question race), and then the online banner is
    // the first page; offline the default banner always comes first.
    if (!online) {
        EXPECT_TRUE(pictured) << "the default banner came first";
    }
    // Every paint of the dialog paints the logo, which sizes its item to the picture.
    HBITMAP picture = dialog.m_Logo.LoadPngFile(dialog.m_Logo.PngPath());
    ASSERT_NE(picture, nullptr);
    DIBSECTION dib{};
    ASSERT_EQ(GetObjectW(picture, sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(logo.cx, dib.dsBmih.biWidth);
    EXPECT_EQ(logo.cy, dib.dsBmih.biHeight);
    DeleteObject(picture);
    EXPECT_EQ(dialog.m_bShownOnce, 1);
    EXPECT_EQ(dialog.m_bKeepHidden, 1) << "hidden again when the dialog was taken down";
    EXPECT_EQ(dialog.Called("Navigate http"), online);
    EXPECT_EQ(TraceCount("selected event = WM_OWN_VIEWWINDOW."), 1);
    EXPECT_EQ(TraceCount("enter ThreadNavigateProcessMain."), TraceCount("exit ThreadNavigateProcessMain."));
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpTest,
                         ::testing::Values(StartUpCase{"Offline", false}, StartUpCase{"Online", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Retries while the control is not ready
// ---------------------------------------------------------------------------------------
struct ErrorCase {
    const char* name;
    uint32_t error;
    LRESULT answer;        // 1: the request is to be repeated
    bool readyStateRetry;  // "nState retry." was written
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class NavigationErrorWhileLoadingTest : public BannerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(NavigationErrorWhileLoadingTest, OnlyResourceNotFoundSkipsTheReadyStateRetry) {
    Begin();
    const ErrorCase c = GetParam();
    BannerDialog dialog(factory_);
    LRESULT answer = -1;
    dialog.start = [&](BannerDialog& d) {
        d.control->readyState = ReadyState::Loading;
        answer = SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 1, static_cast<LPARAM>(c.error));
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(answer, c.answer);
    char line[64];
    std::snprintf(line, sizeof line, "OnDefaultBaner nstate dwError = 0x%08X.", c.error);
    EXPECT_EQ(TraceCount(line), 1);
    EXPECT_EQ(TraceCount("nState retry."), c.readyStateRetry ? 1 : 0);
    // Past the ready state, the busy check (not busy) lets the request through to the
    // navigation error's default banner.
    EXPECT_EQ(TraceCount("bBusy = 0."), c.readyStateRetry ? 0 : 1);
    EXPECT_EQ(TraceCount("bNavigateError = 1."), c.readyStateRetry ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NavigationErrorWhileLoadingTest,
                         ::testing::Values(ErrorCase{"ResourceNotFound", ui::kResourceNotFound, 0, false},
                                           ErrorCase{"OtherError", 0x800C0007u, 1, true},
                                           ErrorCase{"NoError", 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RetryCase {
    const char* name;
    ReadyState state;
    bool busy;
    const char* retryLine;
    const char* overLine;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryLimitTest : public BannerTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryLimitTest, ARequestIsRepeatedThreeTimesThenGivenUp) {
    Begin();
    const RetryCase c = GetParam();
    BannerDialog dialog(factory_);
    dialog.start = [&](BannerDialog& d) {
        d.control->readyState = c.state;
        d.control->busy = c.busy;
        PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 0);
    };
    dialog.after = [](BannerDialog& d, const OwnMessage& m) {
        // The request and its three repeats; the fourth answer gives up.
        if (m.msg == ui::WM_OWN_DEFAULTBANNER && d.Count(ui::WM_OWN_DEFAULTBANNER) == 4) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(TraceCount(c.retryLine), 3);
    EXPECT_EQ(TraceCount(c.overLine), 1);
    EXPECT_EQ(dialog.m_nRetry, 3);
    // Every repeat was posted with the same parameters, and none of them got through.
    for (const OwnMessage& m : dialog.own) {
        if (m.msg != ui::WM_OWN_DEFAULTBANNER) continue;
        EXPECT_EQ(m.wp, 0u);
        EXPECT_EQ(m.lp, 0);
    }
    EXPECT_EQ(TraceCount("exit CHTMLBrowseDialogDlg::OnDefaultBannerOwn."), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryLimitTest,
    ::testing::Values(RetryCase{"NotReady", ReadyState::Loading, false, "nState retry.", "nState retry over."},
                      RetryCase{"Uninitialised", ReadyState::Uninitialized, false, "nState retry.", "nState retry over."},
                      RetryCase{"Busy", ReadyState::Complete, true, "Busy retry.", "Busy retry over."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BannerFlowTest, ARequestThatGetsThroughResetsTheRetryCount) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.control->readyState = ReadyState::Complete;
        d.control->busy = true;
        PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 0);
    };
    dialog.after = [](BannerDialog& d, const OwnMessage& m) {
        if (m.msg != ui::WM_OWN_DEFAULTBANNER) return;
        if (d.m_nRetry == 2) d.control->busy = false;  // the control is ready for the second repeat
        if (m.answer == 0) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(TraceCount("Busy retry."), 2);
    EXPECT_EQ(TraceCount("Busy retry over."), 0);
    EXPECT_EQ(dialog.m_nRetry, 0);
}

// A request for the default banner is refused while the control is busy and its repeat is
// delayed; the online banner gets through meanwhile. The late repeat must not replace the
// online banner with the default one.
TEST_F(BannerFlowTest, ALateRepeatOfTheDefaultBannerLeavesTheOnlineBannerThatGotThrough) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.control->readyState = ReadyState::Complete;
        d.control->busy = true;
        EXPECT_EQ(SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 0), 1) << "refused: the control is busy";
        d.control->busy = false;
        EXPECT_EQ(SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 1), 0) << "the online banner got through";
    };
    dialog.giveUpMs = 20000;
    dialog.tick = [this](BannerDialog& d) {
        if (TraceCount("Default banner retry dropped: a later request got through.") == 1) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(TraceCount("Busy retry."), 1);
    EXPECT_NE(Trace().find("csGoVornakBannerUrl = http"), std::string::npos) << Trace();
    EXPECT_EQ(TraceCount("bGetBanner = 0."), 0) << "the repeat never ran";
    EXPECT_EQ(dialog.Count(ui::WM_OWN_NAVIGATIONRESOURCE), 0);
    EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, 0);
}

// The navigate worker asks for the online banner by a sent message, which is handled ahead
// of what is posted: here of the default banner requests that the blank page's completion
// posted just before (the worker's pass delay ran out then). Let through, the online banner
// would start loading first, and the requests posted before it would write the default
// banner over it. It is refused until they are handled, then the worker's next pass gets it.
TEST_F(BannerFlowTest, TheOnlineBannerAskedForAheadOfPostedDefaultBannerRequestsComesAfterThem) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.BrowserReady();
        d.m_bDefaultBannerPending = 0;
        // The blank page's navigation complete, progress and document complete.
        for (int i = 0; i < 3; ++i) PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 0);
        EXPECT_EQ(SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 1), 1) << "refused: earlier requests wait";
        EXPECT_FALSE(d.Called("Navigate http"));
    };
    int resourcePagesBeforeIt = -1;
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (resourcePagesBeforeIt >= 0 || m.msg != ui::WM_OWN_NAVIGATIONRESOURCE || !d.m_BrowserReadiness.Ready()) return;
        // The worker's next pass, woken by the browser's readiness.
        resourcePagesBeforeIt = d.Count(ui::WM_OWN_NAVIGATIONRESOURCE);
        EXPECT_EQ(SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 1), 0) << "the online banner got through";
        d.Later([](BannerDialog& d) { d.EndDialog(kDone); });
    };
    dialog.giveUpMs = 20000;
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(resourcePagesBeforeIt, 3) << "every request posted before it was handled first";
    EXPECT_EQ(dialog.Count(ui::WM_OWN_NAVIGATIONRESOURCE), 3);
    EXPECT_EQ(TraceCount("Earlier page requests wait: the online banner is asked for after them."), 1);
    EXPECT_EQ(TraceCount("bGetBanner = 1."), 1);
    const int online = dialog.CallIndex("Navigate http");
    ASSERT_GE(online, 0);
    for (size_t i = static_cast<size_t>(online) + 1; i < dialog.Calls().size(); ++i) {
        EXPECT_FALSE(dialog.Calls()[i].starts_with("Write")) << "a default banner written over the online one";
        EXPECT_NE(dialog.Calls()[i], "Refresh");
    }
}

// What an online banner request waits for: page requests made before it that are still to
// be handled. A held repeat of a plain banner request is not among them: the request that
// gets through drops it.
struct EarlierRequestCase {
    const char* name;
    std::function<void(BannerDialog&)> arrange;
    bool waits;
};
void PrintTo(const EarlierRequestCase& c, std::ostream* os) { *os << c.name; }

class EarlierRequestTest : public BannerTest, public ::testing::WithParamInterface<EarlierRequestCase> {};

TEST_P(EarlierRequestTest, TheOnlineBannerWaitsOnlyForPageRequestsStillToBeHandled) {
    Begin();
    BannerDialog dialog(factory_);
    LRESULT answer = -1;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.m_bDefaultBannerPending = 0;
        GetParam().arrange(d);
        answer = SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 1);
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(answer, GetParam().waits ? 1 : 0);
    EXPECT_EQ(dialog.Called("Navigate http"), !GetParam().waits);
}

constexpr UINT kHeldLongerThanTheTest = 60000;
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlierRequestTest,
    ::testing::Values(
        EarlierRequestCase{"Nothing", [](BannerDialog&) {}, false},
        EarlierRequestCase{"DefaultBannerPosted",
                           [](BannerDialog& d) { PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 0, 0); }, true},
        EarlierRequestCase{"NavigationErrorPosted",
                           [](BannerDialog& d) {
                               PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_DEFAULTBANNER, 1, ui::kResourceNotFound);
                           },
                           true},
        EarlierRequestCase{"ResourcePagePosted",
                           [](BannerDialog& d) {
                               PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_NAVIGATIONRESOURCE, ui::kDefaultBannerPage, 0);
                           },
                           true},
        EarlierRequestCase{"ResourcePageHeld",
                           [](BannerDialog& d) {
                               d.PostDelayed(ui::WM_OWN_NAVIGATIONRESOURCE, ui::kDefaultBannerPage, 0,
                                             kHeldLongerThanTheTest);
                           },
                           true},
        EarlierRequestCase{"NavigationErrorRepeatHeld",
                           [](BannerDialog& d) {
                               d.PostDelayed(ui::WM_OWN_DEFAULTBANNER, 1, ui::kResourceNotFound, kHeldLongerThanTheTest);
                           },
                           true},
        EarlierRequestCase{"DefaultBannerRepeatHeld",
                           [](BannerDialog& d) { d.PostDelayed(ui::WM_OWN_DEFAULTBANNER, 0, 0, kHeldLongerThanTheTest); },
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The online banner and its checks
// ---------------------------------------------------------------------------------------
struct OnlineCheckCase {
    const char* name;
    const char16_t* title;  // null: the default banner title
    const char16_t* expires;
    bool replaced;
    const char* traceLine;  // written when replaced (null: none of its own)
};
void PrintTo(const OnlineCheckCase& c, std::ostream* os) { *os << c.name; }

class OnlineBannerCheckTest : public BannerTest, public ::testing::WithParamInterface<OnlineCheckCase> {};

TEST_P(OnlineBannerCheckTest, AWrongOrExpiredPageIsStoppedAndReplacedByADefaultBanner) {
    Begin();
    const OnlineCheckCase c = GetParam();
    BannerDialog dialog(factory_);
    bool loaded = false;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.WhenNavigated("http", [&](BannerDialog& d) {
            loaded = true;
            ScriptedBrowser::Document page =
                d.NavigatedPage("http", c.title ? c.title : d.m_Browser.GetDefaultBannerTitle());
            if (c.expires) page.metas.push_back({u"EXPIRES", c.expires});
            // Committed but not complete: the cache worker it starts ends at once.
            d.control->SetDocument(page);
            d.control->readyState = ReadyState::Interactive;
            d.control->FireNavigateComplete(page.url);
            ASSERT_EQ(d.m_CashWorker.Wait(30000), WAIT_OBJECT_0);
            d.control->readyState = ReadyState::Complete;
            d.control->FireDocumentComplete(page.url);
            d.control->FireTitle(page.title);
            d.Later([](BannerDialog& d) { d.EndDialog(kDone); });
        });
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 1);  // the online banner is wanted
    };
    ASSERT_EQ(Run(dialog), kDone);
    ASSERT_TRUE(loaded);
    const int navigated = dialog.CallIndex("Navigate http");
    const int stopped = dialog.CallIndex("Stop");
    if (c.replaced) {
        EXPECT_GT(stopped, navigated);
        EXPECT_EQ(dialog.m_bGetBanner, 0);
        EXPECT_EQ(dialog.m_bOnlineBanner, 0);
        EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, ui::kDefaultBannerPage);
        if (c.traceLine) {
            EXPECT_EQ(TraceCount(c.traceLine), 1);
        }
    } else {
        EXPECT_EQ(stopped, -1);
        EXPECT_EQ(dialog.m_bGetBanner, 1);
        EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, 0);
        EXPECT_EQ(TraceCount("Stop and View Resource By expire check."), 0);
    }
    EXPECT_TRUE(dialog.Called("SetSilent 1"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnlineBannerCheckTest,
    ::testing::Values(OnlineCheckCase{"WrongTitle", u"Portal of the network", nullptr, true, nullptr},
                      OnlineCheckCase{"Expired", nullptr, u"2013/12/31", true, "Stop and View Resource By expire check."},
                      OnlineCheckCase{"Valid", nullptr, u"2099/12/31", false, nullptr},
                      OnlineCheckCase{"TitleInOtherCase", u"LOW INK REMINDER BANNER", nullptr, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BannerFlowTest, ANavigationErrorOfTheOnlineBannerShowsTheDefaultBanner) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.BrowserReady();
        d.WhenNavigated("http", [](BannerDialog& d) { d.control->FireNavigateError(d.Navigated("http"), 404); });
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 1);
    };
    dialog.after = [](BannerDialog& d, const OwnMessage& m) {
        if (m.msg == ui::WM_OWN_NAVIGATIONRESOURCE && d.m_Browser.m_nViewResourceID != 0) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, ui::kDefaultBannerPage);
    EXPECT_EQ(dialog.m_bOnlineBanner, 0);
    EXPECT_FALSE(dialog.m_CashWorker.IsRunning());
    EXPECT_EQ(TraceCount("enter CHTMLBrowseDialogDlg::OnNavigateError."), 1);
    EXPECT_EQ(TraceCount("bNavigateError = 1."), 1);
}

TEST_F(BannerFlowTest, TheOnlineBannerAfterAnOfflineResourcePageFindsTheControlOnlineAgain) {
    Begin();
    Online(false);
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.BrowserStarted();
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 0);
    };
    bool asked = false;
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (!asked && m.msg == ui::WM_OWN_NAVIGATIONRESOURCE && d.m_Browser.m_nViewResourceID != 0) {
            asked = true;
            // The machine comes online and the online banner is asked for in the same dialog.
            d.Later([this](BannerDialog& d) {
                ASSERT_EQ(d.m_NavigateWorker.Wait(30000), WAIT_OBJECT_0);
                Online(true);
                PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 1);
            });
        }
        if (m.msg == ui::WM_OWN_DEFAULTBANNER && d.Called("Navigate http")) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    const int offline = dialog.CallIndex("SetOffline 1");
    const int online = dialog.CallIndex("SetOffline 0");
    const int navigated = dialog.CallIndex("Navigate http");
    ASSERT_GE(offline, 0);
    EXPECT_GT(online, offline);
    EXPECT_LT(online, navigated);
    EXPECT_FALSE(dialog.finallyOffline);
    EXPECT_EQ(dialog.m_bOnlineBanner, 1);
}

// ---------------------------------------------------------------------------------------
// Resource pages
// ---------------------------------------------------------------------------------------
TEST_F(BannerFlowTest, ARequestForTheResourcePageOnDisplayRefreshesIt) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.BrowserReady();
        d.m_bNoPromotion = 1;
        PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_NAVIGATIONRESOURCE, ui::kDefaultBannerPage, 0);
    };
    size_t callsBefore = 0;
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (m.msg != ui::WM_OWN_NAVIGATIONRESOURCE) return;
        if (d.Count(ui::WM_OWN_NAVIGATIONRESOURCE) == 1) {
            callsBefore = d.control->calls.size();
            PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_NAVIGATIONRESOURCE, ui::kDefaultBannerPage, 0);
        } else {
            d.EndDialog(kDone);
        }
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(TraceCount("Renewal navigation resource"), 1);
    EXPECT_EQ(TraceCount("Refresh navigation resource"), 1);
    const std::vector<std::string> again(dialog.Calls().begin() + static_cast<long>(callsBefore),
                                         dialog.Calls().end());
    EXPECT_EQ(again, (std::vector<std::string>{"Stop", "Refresh"}));
    EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, ui::kDefaultBannerPage);
}

TEST_F(BannerFlowTest, ResourcePagesWaitForTheFirstNavigationAndAreForcedAfterTwoHundredWaits) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        // The control's first navigation never completes; the dialog has already waited
        // 199 times.
        d.control->readyState = ReadyState::Complete;
        d.m_nStartupWaits = 199;
        PostMessageW(d.GetSafeHwnd(), ui::WM_OWN_NAVIGATIONRESOURCE, ui::kRetryBannerPage, 0);
    };
    dialog.after = [](BannerDialog& d, const OwnMessage& m) {
        if (m.msg == ui::WM_OWN_NAVIGATIONRESOURCE && d.m_bSyncStartupFlag) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(dialog.Count(ui::WM_OWN_NAVIGATIONRESOURCE), 2);
    EXPECT_EQ(TraceCount("m_bSyncStartupFlag = 0."), 1);
    EXPECT_EQ(TraceCount("Forced set m_bSyncStartupFlag. (timeout)"), 1);
    EXPECT_EQ(TraceCount("Renewal navigation resource"), 1);
    EXPECT_EQ(TraceCount("exit CSimpleBrowser::NavigateResource - Processing Navigate."), 0);
    EXPECT_TRUE(dialog.Called("Stop"));
    EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, ui::kRetryBannerPage);
    // The repeat carried the same page.
    for (const OwnMessage& m : dialog.own) {
        if (m.msg == ui::WM_OWN_NAVIGATIONRESOURCE) {
            EXPECT_EQ(m.wp, static_cast<WPARAM>(ui::kRetryBannerPage));
        }
    }
}

TEST_F(BannerFlowTest, TheFirstNavigationAsksForTheDefaultBannerAndTheDocumentCompleteRepeatsIt) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.control->readyState = ReadyState::Loading;  // the first request finds the control loading
        d.control->FireNavigateComplete(u"about:blank");
    };
    dialog.after = [](BannerDialog& d, const OwnMessage& m) {
        if (m.msg != ui::WM_OWN_DEFAULTBANNER) return;
        if (d.Count(ui::WM_OWN_DEFAULTBANNER) == 1) {
            // Still pending: the page's completion asks again, now that the control is ready.
            EXPECT_EQ(d.m_bDefaultBannerPending, 1);
            d.control->readyState = ReadyState::Complete;
            d.control->FireProgress(50, 100);
            d.control->FireProgress(0, 0);
            d.control->FireProgress(100, 100);
            d.control->FireDocumentComplete(u"about:blank");
        } else if (m.answer == 0) {
            d.EndDialog(kDone);
        }
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(dialog.m_bSyncStartupFlag, 1);
    EXPECT_EQ(dialog.m_bDefaultBannerPending, 0);
    EXPECT_EQ(TraceCount("notification->URL = \"about:blank\". (DISPID_NAVIGATECOMPLETE2)"), 1);
    EXPECT_EQ(TraceCount("Delay view default banner. (DISPID_NAVIGATECOMPLETE2)"), 1);
    EXPECT_EQ(TraceCount("Delay view default banner. (DISPID_PROGRESSCHANGE)"), 1);
    EXPECT_EQ(TraceCount("Delay view default banner. (DISPID_DOCUMENTCOMPLETE)"), 1);
}

// ---------------------------------------------------------------------------------------
// The cache worker
// ---------------------------------------------------------------------------------------
TEST_F(BannerFlowTest, TheCacheWorkerSavesAnOnlineBannerOnceItCompleted) {
    PageServer server;
    const std::string body = "<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE></HEAD><BODY>online</BODY></HTML>";
    server.Serve("/banner", body);
    simulator::PrinterLibraryState state;
    state.urlOverrides[7] = server.Url("/banner");
    Begin(state);
    BannerDialog dialog(factory_);
    bool saved = false;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.WhenNavigated("http", [&](BannerDialog& d) {
            saved = true;
            const ScriptedBrowser::Document page = d.NavigatedPage("http", d.m_Browser.GetDefaultBannerTitle());
            EXPECT_EQ(page.url, text::FromUtf8(server.Url("/banner")));
            d.control->SetDocument(page);
            d.control->readyState = ReadyState::Complete;
            d.control->FireNavigateComplete(page.url);
            EXPECT_EQ(d.m_bOnlineBanner, 0);
            // The worker runs on its own; the dialog's thread waits for it here so that the
            // scripted control is used by one thread at a time.
            ASSERT_EQ(d.m_CashWorker.Wait(30000), WAIT_OBJECT_0);
            d.EndDialog(kDone);
        });
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 1);
    };
    ASSERT_EQ(Run(dialog), kDone);
    ASSERT_TRUE(saved);
    EXPECT_EQ(ReadFile(CachedPage()), body);
    EXPECT_EQ(TraceCount("enter CHTMLBrowseDialogDlg::ThreadCashProcessMain."), 1);
    EXPECT_EQ(TraceCount("exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain."), 1);
    EXPECT_EQ(TraceCount("bCashReady = 1."), 1);
}

// A close while the cache worker saves a picture whose server has stopped sending: the
// close abandons the save instead of waiting for the download's own time limits, and
// nothing of the page (no part file either) stays in the printer's folder.
TEST_F(BannerFlowTest, ACloseAbandonsTheCacheWorkersStalledDownload) {
    ScriptedServer pictures;
    ScriptedServer::Reply stall = ScriptedServer::Http(200, std::string(100000, 'x'));
    stall.dropAfter = stall.bytes.size() / 2;
    stall.stallAfterwards = true;
    pictures.On("/img/slow.gif", stall);
    PageServer server;
    server.Serve("/banner", "<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE></HEAD></HTML>");
    simulator::PrinterLibraryState state;
    state.urlOverrides[7] = server.Url("/banner");
    Begin(state);
    BannerDialog dialog(factory_);
    dialog.m_csMode = u"AUTO10";
    bool downloading = false;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.WhenNavigated("http", [&](BannerDialog& d) {
            ScriptedBrowser::Document page = d.NavigatedPage("http", d.m_Browser.GetDefaultBannerTitle());
            page.images.push_back({u"slow.gif", text::FromUtf8(pictures.Url("/img/slow.gif"))});
            d.control->SetDocument(page);
            d.control->readyState = ReadyState::Complete;
            d.control->FireNavigateComplete(page.url);
            // The dialog's thread leaves the scripted control to the worker until the
            // picture's request has arrived.
            for (int i = 0; i < 1000 && pictures.RequestLines().empty(); ++i) platform::kernel::Sleep(10);
            downloading = !pictures.RequestLines().empty() && d.m_CashWorker.IsRunning();
            PostMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ui::IDC_CLOSE, BN_CLICKED), 0);
        });
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 1);
    };
    EXPECT_EQ(Run(dialog), ui::IDC_CLOSE);
    ASSERT_TRUE(downloading);
    EXPECT_FALSE(dialog.m_CashWorker.IsRunning());
    EXPECT_EQ(TraceCount("exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain."), 1);
    EXPECT_EQ(TraceCount("bCashReady = 0."), 1);
    // Ended by the close, not by the download's own limit for a server that sends nothing.
    EXPECT_EQ(TraceCount("Download failed (" + pictures.Url("/img/slow.gif") + "): abandoned."), 1);
    EXPECT_FALSE(fs::exists(CacheFolder()));
}

TEST_F(BannerFlowTest, TheCacheWorkerKeepsNoCopyOfAnOnlineBannerTheTitleCheckRefused) {
    Begin();
    BannerDialog dialog(factory_);
    bool refused = false;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.WhenNavigated("http", [&](BannerDialog& d) {
            refused = true;
            const ScriptedBrowser::Document page = d.NavigatedPage("http", u"Sign in to the hotel network");
            d.control->SetDocument(page);
            // Still loading when it commits: the cache worker finds it busy and waits.
            d.control->busy = true;
            d.control->FireNavigateComplete(page.url);
            d.control->FireTitle(page.title);
            EXPECT_EQ(d.m_bGetBanner, 0);
            ASSERT_EQ(d.m_CashWorker.Wait(30000), WAIT_OBJECT_0);
            d.control->busy = false;
            d.EndDialog(kDone);
        });
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 1);
    };
    ASSERT_EQ(Run(dialog), kDone);
    ASSERT_TRUE(refused);
    EXPECT_EQ(TraceCount("enter CHTMLBrowseDialogDlg::ThreadCashProcessMain."), 1);
    // The worker tries at most once (the page was busy); when its thread starts only after
    // the title check, it stops without trying.
    EXPECT_LE(TraceCount("enter CSimpleBrowser::SaveDocument."), 1);
    EXPECT_FALSE(fs::exists(CachedPage()));
}

TEST_F(BannerFlowTest, ARefusedCachedCopyIsRemovedSoTheDefaultBannerDoesNotShowItAgain) {
    Begin();
    fs::create_directories(CacheFolder());
    std::ofstream(CachedPage()) << "<HTML><HEAD><TITLE>Sign in to the hotel network</TITLE></HEAD></HTML>";
    Online(false);
    BannerDialog dialog(factory_);
    bool loaded = false;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.WhenNavigated("file://", [&](BannerDialog& d) {
            loaded = true;
            d.control->LoadPage(d.NavigatedPage("file://", u"Sign in to the hotel network"));
        });
        SendMessageW(d.GetSafeHwnd(), ui::WM_OWN_VIEWWINDOW, 0, 0);
    };
    dialog.after = [](BannerDialog& d, const OwnMessage& m) {
        if (m.msg == ui::WM_OWN_NAVIGATIONRESOURCE && d.m_Browser.m_nViewResourceID != 0) d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(fs::exists(CacheFolder()));
    EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, ui::kDefaultBannerPage);
    int cachedNavigations = 0;
    for (const std::string& call : dialog.Calls()) cachedNavigations += call.starts_with("Navigate file://");
    EXPECT_EQ(cachedNavigations, 1);
}

TEST_F(BannerFlowTest, NoCacheWorkerForAPageThatIsNotTheOnlineBanner) {
    Begin();
    BannerDialog dialog(factory_);
    dialog.start = [](BannerDialog& d) {
        d.BrowserStarted();
        ScriptedBrowser::Document page;
        page.url = u"http://127.0.0.1:9/other";
        d.control->SetDocument(page);
        d.control->FireNavigateComplete(page.url);
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(TraceCount("enter CHTMLBrowseDialogDlg::ThreadCashProcessMain."), 0);
}

// ---------------------------------------------------------------------------------------
// A page clear while the control has no document
// ---------------------------------------------------------------------------------------
// The control of the dialog under test, for the timer below (timer procedures take no
// context of their own).
ScriptedBrowser* gReadyLater = nullptr;

TEST_F(BannerFlowTest, ClearingWithoutADocumentKeepsTheDialogsThreadServing) {
    Begin();
    BannerDialog dialog(factory_);
    bool ready = false;
    size_t callsBefore = 0;
    dialog.start = [&](BannerDialog& d) {
        d.BrowserReady();
        d.control->ClearDocument();
        d.control->readyState = ReadyState::Loading;
        // The control becomes ready from a timer of the dialog's thread, which can only run
        // while the clear waits when that wait serves the thread.
        gReadyLater = d.control;
        SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            if (gReadyLater) gReadyLater->readyState = ReadyState::Complete;
        });
        callsBefore = d.control->calls.size();
        d.m_Browser.ClearDocument();
        ready = d.control->readyState == ReadyState::Complete;
        gReadyLater = nullptr;
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_TRUE(ready);
    ASSERT_GT(dialog.Calls().size(), callsBefore);
    EXPECT_EQ(dialog.Calls()[callsBefore], "Navigate about:blank");
}

}  // namespace
}  // namespace inkpopup::testing
