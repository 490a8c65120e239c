// The ink reminder dialog's banner flow on an X display (a private Xvfb under CTest) with
// the WebKit control: the whole start-up from the initialisation on, the control's own
// events driving it, and the cache worker whose calls on the control are carried to the
// dialog's thread while that thread runs its modal loop.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banner_screen_fixture.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "tests/support/page_server.h"
#include "tests/support/scripted_server.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = inkdialog;
using namespace win;


TEST_F(BannerOnScreenTest, OfflineTheDefaultResourcePageShowsOnceTheFirstNavigationHasCompleted) {
    Begin();
    Online(false);
    BannerDialog dialog;
    dialog.runPromotion = true;
    dialog.giveUpMs = 60000;
    std::u16string title;
    dialog.after = [&](BannerDialog& d, const OwnMessage& m) {
        if (m.msg != ui::WM_OWN_NAVIGATIONRESOURCE || d.m_Browser.m_nViewResourceID == 0) return;
        title = d.m_Browser.GetDocumentTitle();
        d.EndDialog(kDone);
    };
    ASSERT_EQ(Run(dialog), kDone);
    EXPECT_EQ(title, dialog.m_Browser.GetDefaultBannerTitle());
    EXPECT_EQ(dialog.m_Browser.m_nViewResourceID, ui::kDefaultBannerPage);
    // The browser's own first navigation let the page through, long before the forced start.
    EXPECT_EQ(TraceCount("notification->URL = \"about:blank\". (DISPID_NAVIGATECOMPLETE2)"), 1);
    EXPECT_EQ(TraceCount("Forced set m_bSyncStartupFlag. (timeout)"), 0);
}

// Online after yesterday's cached copy: the copy first, then the online banner from a
// loopback server, accepted by the title check; its cache worker runs while the dialog's
// thread runs its modal loop, and the Close button ends the run.
class OnlineAfterCachedPageTest : public BannerOnScreenTest {
protected:
    static constexpr char kBody[] =
        "<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE></HEAD>"
        "<BODY style=\"background:#e8f0ff\"><H2>Online banner from the loopback server</H2></BODY></HTML>";

    void RunToTheCacheWorkersEnd() {
        server_.Serve("/banner", kBody);
        simulator::PrinterLibraryState state;
        state.urlOverrides[7] = server_.Url("/banner");
        Begin(state);
        fs::create_directories(CacheFolder());
        std::ofstream(CachedPage()) << "<HTML><HEAD>\n<META HTTP-EQUIV='EXPIRES' CONTENT=2099/12/31>\n"
                                       "<TITLE>Low Ink Reminder banner</TITLE></HEAD><BODY>cached</BODY></HTML>\n";
        BannerDialog dialog;
        EXPECT_EQ(RunUntilTheBannerIsCached(dialog, [](HWND d) { Picture(d, "ink-reminder-online-banner-on-screen.png"); }),
                  ui::IDC_CLOSE);
        EXPECT_FALSE(dialog.m_CashWorker.IsRunning());
    }

    PageServer server_;
};

TEST_F(OnlineAfterCachedPageTest, TheOnlineBannerFollowsTheCachedCopyAndItsCacheWorkerEnds) {
    RunToTheCacheWorkersEnd();
    EXPECT_EQ(TraceCount("Renewal navigation resource"), 0) << "the cached copy stood in for the resource page";
    EXPECT_EQ(TraceCount("csGoVornakBannerUrl = " + server_.Url("/banner")), 1);
    EXPECT_EQ(TraceCount("Stop and View Resource By expire check."), 0);
    EXPECT_EQ(TraceCount("enter CHTMLBrowseDialogDlg::ThreadCashProcessMain."), 1);
    EXPECT_EQ(TraceCount("exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain."), 1);
}

// The dialog's title check asks about the document from inside the control's events; the
// control still reports the load in the engine's order and as complete, so the save goes
// through.
TEST_F(OnlineAfterCachedPageTest, TheCacheWorkerReplacesTheCachedCopyWithTheOnlineBanner) {
    RunToTheCacheWorkersEnd();
    EXPECT_EQ(TraceCount("bCashReady = 1."), 1);
    EXPECT_EQ(ReadFile(CachedPage()), kBody) << Trace();
}

// An online banner whose address cannot be reached: the control's failed load is a
// navigation error of the dialog (WM_USER+2 with 1), which falls back to the default
// banner. One case per error the dialog gets (the dialog treats a missing resource apart
// from the others) and the port the engine keeps closed; every way of failing (reset and
// unresolvable too) is checked on the control itself.
struct Unreachable {
    const char* what;
    const char* error;  // as the browser host traces it
};

class UnreachableBannerTest : public BannerOnScreenTest, public ::testing::WithParamInterface<Unreachable> {
protected:
    std::string Address() {
        const std::string what = GetParam().what;
        if (what == "refused") return "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/banner";
        if (what == "closed-port") return "http://127.0.0.1:9/banner";
        if (what == "cut-off") return cutting_.Url("/banner");
        return silent_.Url("/banner");
    }
    // Runs the popup with the online banner at `url` until the default banner is back on
    // the screen after the failed navigation; the dialog's result.
    void SetUp() override {
        BannerOnScreenTest::SetUp();
        cutting_.On("/banner", {"", 0});
        silent_.On("/banner", {"", std::string::npos, true});
    }
    INT_PTR RunWithBannerAt(const std::string& url) {
        simulator::PrinterLibraryState state;
        state.urlOverrides[7] = url;
        Begin(state);
        // The server that never answers is given up after the user's receive time limit.
        namespace reg = platform::registry;
        reg::Key settings;
        reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                         reg::KEY_ALL_ACCESS, settings);
        settings.WriteDword(u"ReceiveTimeout", 1500);
        BannerDialog dialog;
        dialog.m_csMode = u"AUTO10";
        dialog.runPromotion = true;
        dialog.giveUpMs = 60000;
        bool closing = false;
        dialog.tick = [&](BannerDialog& d) {
            if (closing || TraceCount("enter CHTMLBrowseDialogDlg::OnNavigateError.") == 0 ||
                d.m_Browser.m_nViewResourceID != ui::kDefaultBannerPage ||
                d.m_Browser.GetDocumentTitle() != d.m_Browser.GetDefaultBannerTitle())
                return;
            closing = true;
            Picture(d.GetSafeHwnd(), std::string("ink-reminder-unreachable-") + GetParam().what + ".png");
            PostMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ui::IDC_CLOSE, BN_CLICKED), 0);
        };
        return Run(dialog);
    }

    // One server closes the connection without a byte of answer, the other keeps it open
    // and never answers.
    ScriptedServer cutting_, silent_;
};

TEST_P(UnreachableBannerTest, FallsBackToTheDefaultBannerThroughTheNavigationError) {
    const std::string url = Address();
    EXPECT_EQ(RunWithBannerAt(url), ui::IDC_CLOSE) << Trace();
    EXPECT_EQ(TraceCount("csGoVornakBannerUrl = " + url), 1);
    EXPECT_EQ(TraceCount(std::string("dwError = ") + GetParam().error + "."), 1);
    EXPECT_EQ(TraceCount("bNavigateError = 1."), 1);
}

INSTANTIATE_TEST_SUITE_P(Connections, UnreachableBannerTest,
                         ::testing::Values(Unreachable{"refused", "0x800C0005"}, Unreachable{"closed-port", "0x800C0005"},
                                           Unreachable{"cut-off", "0x800C0008"}, Unreachable{"no-answer", "0x800C000B"}),
                         [](const ::testing::TestParamInfo<Unreachable>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// A hostile page under the banner's title, from a loopback server: it names local files
// among its pictures. The popup shows it, but nothing outside the page's own server is
// fetched for the page cache or written there.
class HostileBannerTest : public BannerOnScreenTest {
protected:
    // Shows `body` as the online banner until its cache worker has ended, then closes.
    void ShowUntilTheCacheWorkerEnds(const std::string& body, const std::string& picture) {
        server_.Serve("/banner", body);
        simulator::PrinterLibraryState state;
        state.urlOverrides[7] = server_.Url("/banner");
        Begin(state);
        BannerDialog dialog;
        EXPECT_EQ(RunUntilTheBannerIsCached(dialog, [&](HWND d) { Picture(d, picture); }), ui::IDC_CLOSE);
    }

    // Every file below the common application data folder that holds `text`.
    std::vector<std::string> FilesHolding(const std::string& text) const {
        std::vector<std::string> out;
        std::error_code ec;
        const fs::path folder = sandbox_.root() / "ProgramData";
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file() && ReadFile(it->path()).find(text) != std::string::npos)
                out.push_back(it->path().string());
        return out;
    }

    PageServer server_;
};

TEST_F(HostileBannerTest, LocalFilesNamedByTheBannerAreNotCopiedIntoThePageCache) {
    const fs::path secret = sandbox_.WriteFile("home/secret.txt", "local secret of the user");
    server_.Serve("/pic.gif", "GIF89a");
    ShowUntilTheCacheWorkerEnds("<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE></HEAD><BODY>"
                                "<IMG src=\"/pic.gif\"><IMG src=\"file://" + secret.string() + "\">"
                                "<IMG src=\"file:///etc/passwd\"></BODY></HTML>",
                                "ink-reminder-hostile-local-files.png");
    EXPECT_EQ(TraceCount("bCashReady = 0."), 1) << "the page is refused as a whole";
    EXPECT_FALSE(fs::exists(CacheFolder()));
    EXPECT_EQ(FilesHolding("local secret"), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding("root:"), std::vector<std::string>{});
    for (const std::string& path : server_.Requested()) EXPECT_TRUE(path == "/banner" || path == "/pic.gif") << path;
}

}  // namespace
}  // namespace inkpopup::testing
