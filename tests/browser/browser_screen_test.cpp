// The browser host in a real window of the window system on an X display (a private
// Xvfb under CTest): the GTK presenter, the WebKit control, real pointer clicks.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "browser/browser_wnd.h"
#include "browser/resource_modules.h"
#include "platform/resources/resources.h"
#include "browser_host_fixture.h"
#include "gtk_harness.h"
#include "tests/support/page_server.h"
#include "tests/support/scripted_server.h"
#include "platform/browser/inet_errors.h"
#include "platform/ui/presenter.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "platform/core/root.h"
#include "tests/util_print/print_test_support.h"
#include "util/print_window.h"

#include <gtk/gtk.h>

namespace inkpopup::browser {
namespace {

using namespace win;
using inkpopup::testing::ClosedLoopbackPort;
using inkpopup::testing::PageServer;

// Gives a test a visible parent and a real browser whose first page has finished loading, with the
// notification list empty. The windows belong to the test's thread, so nothing arrives unless the
// test pumps: PumpUntil does that, and Load builds on it.
class BrowserOnScreenTest : public inkpopup::testing::SandboxTest {
protected:
    void SetUp() override {
        if (!platform::ui_gtk::InstallGtkPresenter()) GTEST_SKIP() << "no X display could be opened";
        parent_ = std::make_unique<inkpopup::testing::ParentWindow>();
        ShowWindow(parent_->hwnd(), SW_SHOW);
        browser_ = std::make_unique<CBrowserWnd>();
        ASSERT_TRUE(browser_->CreateFromPlaceholder(parent_->hwnd()));
        // The first page must finish here: Navigate is dropped while a navigation runs, so a
        // test's own Load would otherwise be ignored.
        ASSERT_TRUE(PumpUntil([&] { return Has(DocumentComplete); }));
        parent_->notifications.clear();
    }
    void TearDown() override {
        // The browser goes first, while its parent window exists, and the presenter last, when no
        // window of the fixture is left to show.
        browser_.reset();
        parent_.reset();
        platform::ui_gtk::UninstallGtkPresenter();
    }

    // The window system's own wait, one round at a time, until `done` holds (30 s at most).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            MSG msg;
            // One message per turn, then the condition is asked again, so pumping stops as soon as
            // it holds and later messages stay queued.
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            WaitSet set;
            CurrentPresenter().PrepareWait(set);
            // Entry 0 is this thread's wake descriptor; the presenter's own descriptors follow, so
            // its entry i sits at i + 1 here.
            std::vector<pollfd> fds{{CurrentThreadWakeFd(), POLLIN, 0}};
            fds.insert(fds.end(), set.fds.begin(), set.fds.end());
            // A negative presenter timeout means it sets no limit, and the remaining time is used.
            // Otherwise the smaller counts: a presenter asking for 50 ms with 2000 ms left waits
            // 50.
            const int timeout = set.timeoutMs < 0 ? static_cast<int>(left.count())
                                                  : std::min<int>(set.timeoutMs, static_cast<int>(left.count()));
            ::poll(fds.data(), fds.size(), timeout);
            // poll filled the copies, so the results go back into the presenter's set before
            // AfterWait is handed it.
            for (size_t i = 0; i < set.fds.size(); ++i) set.fds[i].revents = fds[i + 1].revents;
            CurrentPresenter().AfterWait(set);
            ServeSentMessages();
        }
        return true;
    }
    // Returns the earliest match or null. The pointer leads into the parent's vector, so clearing
    // the list or receiving another notification may invalidate it; use it before pumping again.
    const inkpopup::testing::ReceivedNotification* First(uint32_t code) const {
        for (const auto& n : parent_->notifications)
            if (n.code == code) return &n;
        return nullptr;
    }
    bool Has(uint32_t code) const {
        for (const auto& n : parent_->notifications)
            if (n.code == code) return true;
        return false;
    }
    // The codes of page and navigation events, without progress, status and title.
    std::vector<uint32_t> NavigationCodes() const {
        // The tests compare the result whole, so a single extra, missing or swapped event fails
        // them; the codes left out are checked with Has where they matter.
        std::vector<uint32_t> out;
        for (const auto& n : parent_->notifications)
            if (n.code != ProgressChange && n.code != StatusTextChange && n.code != TitleChange) out.push_back(n.code);
        return out;
    }
    // Ends on success or on error, so the caller checks which one came. It does not clear the
    // list: an old DocumentComplete or NavigateError would end the wait at once, which is why
    // tests clear the notifications before a second Load. A failed assertion leaves only this
    // function, not the calling test.
    void Load(const std::string& url) {
        browser_->Navigate(inkpopup::testing::Utf16(url).c_str());
        ASSERT_TRUE(PumpUntil([&] { return Has(DocumentComplete) || Has(NavigateError); })) << url;
    }
    // Takes client coordinates of the browser window and turns them into the screen position the
    // pointer tool wants. The click travels through the X server, so its effect shows only after
    // more pumping.
    bool ClickAt(int x, int y) {
        POINT pt{x, y};
        ClientToScreen(browser_->GetSafeHwnd(), &pt);
        return inkpopup::testing::RunXdotool({"mousemove", std::to_string(pt.x), std::to_string(pt.y), "click", "1"});
    }

    PageServer server_;
    std::unique_ptr<inkpopup::testing::ParentWindow> parent_;
    std::unique_ptr<CBrowserWnd> browser_;
};

// Printing the window prints the page where the control sits: the window system cannot
// see into the native widget, so the browser's site paints the control's own picture.
TEST_F(BrowserOnScreenTest, PrintedWindowShowsThePageWhereTheControlSits) {
    constexpr uint32_t kPageColour = 0x1E64C8;
    server_.Serve("/banner", "<html><head><title>Low Ink Reminder banner</title></head>"
                             "<body style=\"margin:0; background:#1e64c8\"></body></html>");
    parent_->notifications.clear();
    Load(server_.Url("/banner"));
    const std::filesystem::path file = sandbox_.Path("printed.pdf");
    platform::SetMachineSetting("print_target", "pdf:" + file.string());
    platform::SetMachineSetting("print_dpi", "96");
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    EXPECT_EQ(printing.PrintWindowImage(parent_->hwnd()), 0);

    inkpopup::testing::PdfFile pdf(file);
    ASSERT_TRUE(pdf.Valid());
    const auto images = pdf.Images();
    ASSERT_EQ(images.size(), 1u);
    const auto& page = images[0];
    // The browser's rectangle in the picture (the window less its frame and title bar).
    RECT inWindow{};
    GetWindowRect(browser_->GetSafeHwnd(), &inWindow);
    RECT outer{};
    GetWindowRect(parent_->hwnd(), &outer);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    // Screen positions become picture positions by taking off the window's corner, then the frame
    // and title bar, which the picture does not contain. With a 20 pixel title bar, a browser 60
    // pixels below the window's top starts at row 60 - 20 - 4 = 36.
    const int left = inWindow.left - outer.left - 2, top = inWindow.top - outer.top - caption - 4;
    const int width = inWindow.right - inWindow.left, height = inWindow.bottom - inWindow.top;
    int inside = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, page.height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, page.width); ++x) inside += page.At(x, y) == kPageColour;
    // Nearly all of the control's area is the page (its frame excepted), and nothing of
    // the page lies outside it.
    EXPECT_GT(inside, width * height * 8 / 10);
    int everywhere = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) everywhere += page.At(x, y) == kPageColour;
    EXPECT_EQ(everywhere, inside);
    if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
        std::filesystem::create_directories(dir);
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height);
        auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(picture));
        // Cairo gives the row length in bytes and may pad rows, so it is divided by the 4 bytes of
        // a pixel and used instead of the width.
        const int stride = cairo_image_surface_get_stride(picture) / 4;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) data[y * stride + x] = page.At(x, y);
        cairo_surface_mark_dirty(picture);
        cairo_surface_write_to_png(picture, (std::filesystem::path(dir) / "printed-window-with-page.png").c_str());
        cairo_surface_destroy(picture);
    }
}

// BeforeNavigate2 is missing from the expected order because a navigation without post data is not
// offered to the parent.
TEST_F(BrowserOnScreenTest, PageFromTheNetworkNotifiesInTheEnginesOrder) {
    server_.Serve("/page.htm", "<html><head><title>Online banner</title></head><body>banner</body></html>");
    Load(server_.Url("/page.htm"));
    ASSERT_TRUE(PumpUntil([&] { return Has(TitleChange); }));
    EXPECT_EQ(NavigationCodes(), (std::vector<uint32_t>{DownloadBegin, NavigateComplete2, DownloadComplete, DocumentComplete}));
    EXPECT_TRUE(Has(ProgressChange));
    EXPECT_EQ(browser_->m_bNavigating, 0);
    EXPECT_EQ(browser_->GetDocumentTitle(), u"Online banner");
    for (const auto& n : parent_->notifications)
        if (n.code == NavigateComplete2 || n.code == DocumentComplete) {
            EXPECT_EQ(n.url, inkpopup::testing::Utf16(server_.Url("/page.htm")));
        }
}

// Both inner pages load for themselves, yet the list must equal that of a page without frames: one
// event of each kind, all for the outer page.
TEST_F(BrowserOnScreenTest, FramesCauseNoTopLevelNotifications) {
    server_.Serve("/inner.htm", "<html><body>inner</body></html>");
    server_.Serve("/outer.htm", "<html><body><iframe src=\"/inner.htm\"></iframe><iframe src=\"/inner.htm?2\"></iframe>"
                                "</body></html>");
    Load(server_.Url("/outer.htm"));
    EXPECT_EQ(NavigationCodes(), (std::vector<uint32_t>{DownloadBegin, NavigateComplete2, DownloadComplete, DocumentComplete}));
}

TEST_F(BrowserOnScreenTest, FormPostIsOfferedWithItsBytes) {
    server_.Serve("/form.htm", "<html><body onload=\"document.getElementById('f').submit()\"><form id=f method=post "
                               "action=\"/posted.htm\"><input name=a value=1><input name=b value=\"x y\"></form></body></html>");
    server_.Serve("/posted.htm", "<html><body>thanks</body></html>");
    Load(server_.Url("/form.htm"));
    // Load is satisfied by the form page's DocumentComplete, which may come before the post is
    // offered.
    ASSERT_TRUE(PumpUntil([&] { return Has(BeforeNavigate2); }));
    const auto& n = *First(BeforeNavigate2);
    EXPECT_EQ(n.url, inkpopup::testing::Utf16(server_.Url("/posted.htm")));
    // Form encoding turns the space of the second value into a plus sign: a=1&b=x+y, 9 bytes
    // without a terminating null.
    EXPECT_EQ(std::string(n.postData.begin(), n.postData.end()), "a=1&b=x+y");
    EXPECT_EQ(n.postDataSize, 9);
}

// The whole path with a real pointer: X server, web page, document sink, posted message. Of the
// two markers the last one decides, so the page counts as ClickBuyInk.
TEST_F(BrowserOnScreenTest, RealClickOnAMarkedPagePostsBuyInk) {
    server_.Serve("/buy.htm", "<html><body style=\"margin:0\"><!-- VornakPromotion --><!-- BuyVornakInk2 -->"
                              "<div style=\"width:400px;height:300px;background:#ffee00\">Buy ink</div></body></html>");
    Load(server_.Url("/buy.htm"));
    ASSERT_NE(browser_->m_pDocumentSink, nullptr);
    EXPECT_EQ(browser_->m_pDocumentSink->m_nClickKind, ClickBuyInk);
    ASSERT_TRUE(ClickAt(150, 150));
    ASSERT_TRUE(PumpUntil([&] { return !parent_->posted.empty(); }));
    EXPECT_EQ(parent_->posted[0].message, WM_USER + 8);
    EXPECT_EQ(parent_->posted[0].wParam, 0u);
    // 1 marks a purchase click; a page without markers posts the same message with 0.
    EXPECT_EQ(parent_->posted[0].lParam, 1);
}

// Both kinds of failure arrive as NavigateError but with different numbers: an INET_E code when no
// server answers, the plain HTTP status when one does.
TEST_F(BrowserOnScreenTest, UnreachableAndMissingPagesAreNavigationErrors) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
    Load(closed);
    ASSERT_TRUE(Has(NavigateError));
    EXPECT_EQ(First(NavigateError)->error, platform::browser::INET_E_RESOURCE_NOT_FOUND);
    EXPECT_EQ(browser_->m_bNavigating, 0);
    EXPECT_EQ(browser_->GetControl()->DocumentUrl(), u"about:blank");  // no error page

    parent_->notifications.clear();
    Load(server_.Url("/missing.htm"));
    ASSERT_TRUE(Has(NavigateError));
    for (const auto& n : parent_->notifications)
        if (n.code == NavigateError) {
            EXPECT_EQ(n.error, 404u);
        }
    // The navigation is over: the next page (the default banner, say) may come.
    EXPECT_EQ(browser_->m_bNavigating, 0);
}

// The worker's calls on the control are carried out by the UI thread, so that thread has to keep
// serving them while it waits; a plain join here would leave both waiting for each other.
TEST_F(BrowserOnScreenTest, WorkerCallsAreAnsweredWhileTheUiThreadWaitsForTheWorker) {
    server_.Serve("/t.htm", "<html><head><title>cached</title></head></html>");
    Load(server_.Url("/t.htm"));
    ThreadEndSignal ended;
    std::optional<std::u16string> title;
    // Starts as true so that the check for false proves the worker's answer was stored.
    bool busy = true;
    std::thread worker([&] {
        busy = browser_->GetControl()->IsBusy();
        title = browser_->GetControl()->DocumentTitle();
        ended.Raise();
    });
    EXPECT_EQ(WaitForThreadServingMessages(ended, 30000), WAIT_OBJECT_0);
    worker.join();
    EXPECT_FALSE(busy);
    EXPECT_EQ(title, u"cached");
}

TEST_F(BrowserOnScreenTest, ScreenshotShowsThePageInsideThePaintedWindow) {
    server_.Serve("/shot.htm", "<html><head><title>Shot</title></head><body style=\"margin:0;background:#2050c0;color:white;"
                               "font:24px sans-serif\"><p style=\"padding:20px\">Low ink? Buy Vornak ink.</p></body></html>");
    SetWindowTextW(parent_->hwnd(), u"Ink reminder");
    Load(server_.Url("/shot.htm"));
    POINT inside{200, 250};
    ClientToScreen(browser_->GetSafeHwnd(), &inside);
    RECT frame;
    GetWindowRect(parent_->hwnd(), &frame);
    GtkWidget* window = platform::ui_gtk::GtkWindowOf(parent_->hwnd());
    ASSERT_NE(window, nullptr);
    // The page's first frame reaches the screen a little after the load.
    ASSERT_TRUE(PumpUntil([&] {
        // Reads a single pixel. The position is made relative to the window's corner because the
        // picture is taken from the window, not from the screen.
        GdkPixbuf* p = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), inside.x - frame.left, inside.y - frame.top, 1, 1);
        // The pixel's bytes are red, green, blue; 0x20 and 0xC0 are the red and blue parts of the
        // background #2050c0. No picture yet counts as not ready.
        const bool blue = p && gdk_pixbuf_get_pixels(p)[2] == 0xC0 && gdk_pixbuf_get_pixels(p)[0] == 0x20;
        if (p) g_object_unref(p);
        return blue;
    }));
    const auto file = sandbox_.Path("screen.png");
    ASSERT_TRUE(platform::ui_gtk::SaveScreenPng(parent_->hwnd(), file));
    if (const char* keep = getenv("INKPOPUP_SCREENSHOT_DIR"))
        std::filesystem::copy_file(file, std::filesystem::path(keep) / "browser_window.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

TEST_F(BrowserOnScreenTest, PointerAndKeysReachOurWindowsOutsideThePage) {
    // A point of the parent's client area beside the browser.
    POINT pt{550, 400};
    // The browser covers 20 to 420 across and 30 to 330 down, so 550, 400 is the parent's own
    // ground.
    ClientToScreen(parent_->hwnd(), &pt);
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"mousemove", std::to_string(pt.x), std::to_string(pt.y), "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return !parent_->input.empty(); }));
    EXPECT_EQ(parent_->input[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(parent_->input[0].lParam), 550);
    EXPECT_EQ(GET_Y_LPARAM(parent_->input[0].lParam), 400);
    EXPECT_EQ(GetForegroundWindow(), parent_->hwnd());

    parent_->input.clear();
    // The key goes to the window with the focus, which the click has just given to the parent.
    ASSERT_TRUE(inkpopup::testing::RunXdotool({"key", "Escape"}));
    ASSERT_TRUE(PumpUntil([&] { return parent_->input.size() >= 2; }));
    EXPECT_EQ(parent_->input[0].message, WM_KEYDOWN);
    EXPECT_EQ(parent_->input[0].wParam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(parent_->input[1].message, WM_KEYUP);
}

TEST_F(BrowserOnScreenTest, PlacementFollowsOurGeometry) {
    SetWindowPos(parent_->hwnd(), nullptr, 30, 40, 500, 420, SWP_NOZORDER);
    PumpUntil([] { return true; });
    GtkWidget* window = platform::ui_gtk::GtkWindowOf(parent_->hwnd());
    ASSERT_NE(window, nullptr);
    // The X server applies a move in its own time, so the native position is asked for anew each
    // round until it matches.
    ASSERT_TRUE(PumpUntil([&] {
        inkpopup::testing::RunPending();
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
        return x == 30 && y == 40 && gdk_window_get_width(gtk_widget_get_window(window)) == 500;
    }));
    // The page follows its window.
    GtkWidget* page = static_cast<GtkWidget*>(browser_->GetControl()->NativeWidget());
    int px = 0, py = 0;
    // Gives the page's corner in window coordinates, while the site below is in screen
    // coordinates; taking off the window's position 30, 40 makes them comparable.
    ASSERT_TRUE(gtk_widget_translate_coordinates(page, window, 0, 0, &px, &py));
    POINT site{0, 0};
    ClientToScreen(browser_->m_wndBrowserSite, &site);
    EXPECT_EQ(px, site.x - 30);
    EXPECT_EQ(py, site.y - 40);
}

TEST_F(BrowserOnScreenTest, ResourcePagesComeOnlyFromAllowedModules) {
    const auto file = inkpopup::testing::BuildRoot() / "simulator" / "resource_modules" / "VKPOPBMP.DLL";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "the sample resource modules are not built";
    HINSTANCE module = platform::resources::LoadDataModule(file);
    ASSERT_NE(module, nullptr);
    // The parts after the module's path are the resource type, 23 for HTML, and the resource's
    // number.
    const std::string url = "res://" + platform::resources::DataModulePath(module).string() + "/#23/#17555";

    Load(url);  // not allowed yet
    ASSERT_TRUE(Has(NavigateError));
    EXPECT_EQ(First(NavigateError)->error, platform::browser::INET_E_RESOURCE_NOT_FOUND);

    AllowResourceModule(module);
    parent_->notifications.clear();
    Load(url);
    ASSERT_TRUE(Has(DocumentComplete));
    EXPECT_EQ(browser_->GetDocumentTitle(), u"Low Ink Reminder banner");
    EXPECT_EQ(browser_->GetClickKind(), ClickBuyInk);
    ASSERT_NE(browser_->m_pDocumentSink, nullptr);

    // Another page of the same module is a load of its own, not a jump inside this one.
    const std::string other = "res://" + platform::resources::DataModulePath(module).string() + "/#23/#17660";
    parent_->notifications.clear();
    Load(other);
    ASSERT_TRUE(Has(DocumentComplete));
    EXPECT_EQ(First(DocumentComplete)->url, inkpopup::testing::Utf16(other));

    RevokeResourceModule(module);
    parent_->notifications.clear();
    Load(url);
    EXPECT_TRUE(Has(NavigateError));
    platform::resources::FreeDataModule(module);
}

TEST_F(BrowserOnScreenTest, TheMessageLoopServesThePageAndTimersInOneWait) {
    server_.Serve("/loop.htm", "<html><body>loop</body></html>");
    // Notifications go straight to the window procedure and do not come out of GetMessage; the
    // extra posted message makes them visible to the loop.
    parent_->postOnNotify = true;
    SetTimer(parent_->hwnd(), 7, 20, nullptr);
    browser_->Navigate(inkpopup::testing::Utf16(server_.Url("/loop.htm")).c_str());
    bool documentComplete = false, timer = false;
    MSG msg;
    // Goes on until both have been seen, in whichever order. GetMessage gives 0 on WM_QUIT and -1
    // on failure, and either ends the loop with a flag still false.
    while ((!documentComplete || !timer) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == inkpopup::testing::ParentWindow::kNotified && msg.wParam == DocumentComplete)
            documentComplete = true;
        if (msg.message == WM_TIMER && msg.wParam == 7) timer = true;
        DispatchMessageW(&msg);
    }
    KillTimer(parent_->hwnd(), 7);
    EXPECT_TRUE(documentComplete);
    EXPECT_TRUE(timer);
}

TEST_F(BrowserOnScreenTest, ThePageFollowsItsWindowsVisibility) {
    auto* page = static_cast<GtkWidget*>(browser_->GetControl()->NativeWidget());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_visible(page); }));
    ShowWindow(browser_->GetSafeHwnd(), SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return !gtk_widget_get_visible(page); }));
    ShowWindow(browser_->GetSafeHwnd(), SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_visible(page); }));
}

// A window made by a worker still works as a window, with messages of its own, but gets no GTK
// counterpart; the parent, made on the thread that installed the presenter, has one.
TEST_F(BrowserOnScreenTest, WindowsOfOtherThreadsStayOffScreen) {
    HWND other = nullptr;
    bool onScreen = true;
    ThreadEndSignal ended;
    std::thread worker([&] {
        other = CreateWindowExW(0, u"Static", u"worker", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                nullptr);
        onScreen = platform::ui_gtk::GtkWindowOf(other) != nullptr;
        // A wait of this thread must not serve GTK's events.
        PostMessageW(other, WM_USER + 1, 0, 0);
        MSG msg;
        // The message posted above keeps this wait from blocking for ever; what it says does not
        // matter.
        GetMessageW(&msg, nullptr, 0, 0);
        DestroyWindow(other);
        ended.Raise();
    });
    // Showing the worker's window talks to ours: serve it while waiting.
    EXPECT_EQ(WaitForThreadServingMessages(ended, 30000), WAIT_OBJECT_0);
    worker.join();
    EXPECT_NE(other, nullptr);
    EXPECT_FALSE(onScreen);
    EXPECT_NE(platform::ui_gtk::GtkWindowOf(parent_->hwnd()), nullptr);
}

// Destroying the parent takes the browser window with it, though the C++ object lives on. It must
// then report neither window nor control, and TearDown can still delete it.
TEST_F(BrowserOnScreenTest, ClosingTheWindowReleasesTheControl) {
    DestroyWindow(parent_->hwnd());
    EXPECT_EQ(browser_->GetControl(), nullptr);
    EXPECT_EQ(browser_->GetSafeHwnd(), nullptr);
}

}  // namespace
}  // namespace inkpopup::browser
