// Both maintenance dialogs on an X display (a private Xvfb under CTest): the GTK presenter
// and the WebKit control, the banner page fetched from a loopback server and shown in
// the dialog's browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "entry/operations.h"
#include "maintenance/maintenance_dlg.h"
#include "platform/core/root.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/page_server.h"
#include "tests/support/picture_compare.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using entry::TheApp;
using namespace inkpopup::win;

// The screen's scale this program was built to run on (the scaled build runs under
// GDK_SCALE=2), and the gallery name of a picture taken on it.
#ifndef INKPOPUP_SCREEN_SCALE
#define INKPOPUP_SCREEN_SCALE 1
#endif
constexpr int kScreenScale = INKPOPUP_SCREEN_SCALE;
std::string PictureName(const std::string& stem) {
    return kScreenScale == 1 ? stem + ".png" : stem + "-" + std::to_string(kScreenScale) + "x.png";
}

// A deep blue page, so that its pixels are told apart from the dialog's white.
constexpr char kBannerPage[] =
    "<html><head><title>Waste Pad Banner</title></head>"
    "<body style=\"margin:0;background:#2050c0;color:white;font:20px sans-serif\">"
    "<p style=\"padding:12px\">Your printer's ink pads need service. Contact Vornak.</p></body></html>";

// The dialog being watched, and how many looks it has had.
struct Watch {
    maintenance::CMaintenanceDlgBase* dialog = nullptr;
    std::string picture;
    int looks = 0;
    bool pageOnScreen = false;
    // Looks at the dialog at each tick once its page is on the screen, until it answers
    // true (then the dialog is closed).
    std::function<bool(HWND)> onScreen;
};
Watch* watching = nullptr;

// Whether the page's blue has reached the screen inside the browser window.
bool BannerOnScreen(HWND dialog, HWND browser) {
    GtkWidget* window = platform::ui_gtk::GtkWindowOf(dialog);
    if (!window || !gtk_widget_get_window(window)) return false;
    RECT frame, inner;
    GetWindowRect(dialog, &frame);
    GetWindowRect(browser, &inner);
    const int x = inner.left + 40 - frame.left, y = inner.top + 60 - frame.top;
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), x, y, 1, 1);
    const bool blue = p && gdk_pixbuf_get_pixels(p)[0] == 0x20 && gdk_pixbuf_get_pixels(p)[2] == 0xC0;
    if (p) g_object_unref(p);
    return blue;
}

// Every 50 ms while the dialog runs: once the banner is on the screen, the screen's
// picture goes to the gallery and the dialog is closed; after 30 s it is closed anyway.
void Look(HWND, UINT, UINT_PTR, DWORD) {
    Watch* w = watching;
    HWND dialog = w && w->dialog ? w->dialog->GetSafeHwnd() : nullptr;
    if (!dialog || !IsWindowVisible(dialog)) return;
    ++w->looks;
    HWND browser = GetDlgItem(dialog, browser::IDC_BROWSER);
    w->pageOnScreen = browser && w->dialog->Browser().GetDocumentTitle() == u"Waste Pad Banner" &&
                      BannerOnScreen(dialog, browser);
    if (!w->pageOnScreen && w->looks < 600) return;
    if (w->pageOnScreen && w->onScreen && !w->onScreen(dialog) && w->looks < 600) return;
    if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
        fs::create_directories(dir);
        EXPECT_TRUE(platform::ui_gtk::SaveScreenPng(dialog, fs::path(dir) / w->picture));
    }
    PostMessageW(dialog, WM_CLOSE, 0, 0);
}

class MaintenanceOnScreenTest : public SandboxTest {
protected:
    void SetUp() override {
        if (!platform::ui_gtk::InstallGtkPresenter()) GTEST_SKIP() << "no X display could be opened";
        entry::CDialogFramework::Reset();
        TheApp();
        ASSERT_TRUE(platform::SetMachineSetting("online", "1"));
        server_.Serve("/wastepad", kBannerPage);
        simulator::SamplePrinterOptions options;
        options.state->urlOverrides[maintenance::kWastePadUrlKind] = server_.Url("/wastepad");
        options.state->urlOverrides[maintenance::kWastePadUrlKindFY11] = server_.Url("/wastepad");
        printer_ = simulator::InstallSamplePrinter(options);
        const fs::path folder = platform::CommonAppDataFolder() / "VORNAK" / text::ToUtf8(printer_.driverName) / "UT";
        fs::create_directories(folder);
        fs::copy_file(SampleResourceFolder() / "images" / "Corporate_Logo.png", folder / "Corporate_Logo.png");
        ASSERT_TRUE(entry::BeginPopupContext(text::FromUtf8(SampleModule(kStringModule).string()),
                                             text::FromUtf8(SampleModule(kBitmapModule).string()),
                                             printer_.printerName,
                                             text::FromUtf8(SampleModule(kEnglishStringFile).string())));
    }
    void TearDown() override {
        if (IsSkipped()) return;
        TheApp().EndPopupContext();
        entry::CDialogFramework::Reset();
        platform::ui_gtk::UninstallGtkPresenter();
    }
    // Runs the dialog until its banner is on the screen; its result.
    template <class Dialog>
    int32_t RunWatched(Dialog& dialog, const std::string& picture, std::function<bool(HWND)> onScreen = {}) {
        Watch watch;
        watch.dialog = &dialog;
        watch.picture = picture;
        watch.onScreen = std::move(onScreen);
        watching = &watch;
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, &Look);
        const int32_t result = static_cast<int32_t>(dialog.DoModal());
        KillTimer(nullptr, timer);
        watching = nullptr;
        EXPECT_TRUE(watch.pageOnScreen) << "the banner never reached the screen";
        EXPECT_EQ(dialog.Navigated(), 1);
        return result;
    }

    PageServer server_;
    simulator::SamplePrinter printer_;
};

// The scaled build's tests have a name of their own.
#if INKPOPUP_SCREEN_SCALE == 2
class MaintenanceOnScaledScreenTest : public MaintenanceOnScreenTest {};
#define MAINTENANCE_SCREEN_TEST(name) TEST_F(MaintenanceOnScaledScreenTest, name)
#else
#define MAINTENANCE_SCREEN_TEST(name) TEST_F(MaintenanceOnScreenTest, name)
#endif

MAINTENANCE_SCREEN_TEST(BothDialogsShowTheBannerPage) {
    {
        maintenance::CMaintenanceDlg dialog;
        ASSERT_EQ(maintenance::CheckWastePadBanner(dialog), 1);
        EXPECT_EQ(RunWatched(dialog, PictureName("maintenance-fy09-screen")), IDCANCEL);
    }
    {
        maintenance::CMaintenanceDlgFY11 dialog;
        ASSERT_EQ(maintenance::CheckWastePadBanner(dialog, u"AB12"), 1);
        EXPECT_EQ(RunWatched(dialog, PictureName("maintenance-fy11-screen")), IDCANCEL);
    }
    // The page was fetched by the check and by each browser.
    size_t fetched = 0;
    for (const std::string& path : server_.Requested()) fetched += path == "/wastepad";
    EXPECT_EQ(fetched, 4u);
}

#if INKPOPUP_SCREEN_SCALE == 2
// On a screen of scale 2: the dialog's surface is made at 2x and shown pixel for pixel,
// and the page of the WebKit control inside it is rendered at 2x as well, while the
// dialog keeps its logical size.
// The part of a 2x picture that covers a rectangle of window coordinates.
Picture Part(const Picture& p, const RECT& r) { return Part(p, 2, r.left, r.top, r.right, r.bottom); }

Picture PictureOf(const WindowImage& image) { return Picture{image.width, image.height, image.pixels}; }

MAINTENANCE_SCREEN_TEST(DialogAndBannerPageAtTwiceThePixels) {
    gchar* xdotool = g_find_program_in_path("xdotool");
    g_free(xdotool);
    if (!xdotool) GTEST_SKIP() << "no xdotool";
    maintenance::CMaintenanceDlg dialog;
    ASSERT_EQ(maintenance::CheckWastePadBanner(dialog), 1);
    bool looked = false, clicked = false, ticked = false;
    const int32_t result = RunWatched(dialog, PictureName("maintenance-fy09-screen-page"),
                         [&](HWND hwnd) {
                             HWND box = GetDlgItem(hwnd, maintenance::IDC_MAINTE_NOAGAIN);
                             if (looked) return ticked = IsDlgButtonChecked(hwnd, maintenance::IDC_MAINTE_NOAGAIN) == BST_CHECKED;
                             looked = true;
                             GtkWidget* window = platform::ui_gtk::GtkWindowOf(hwnd);
                             EXPECT_EQ(gtk_widget_get_scale_factor(window), 2) << "GDK_SCALE=2 is not in force";
                             EXPECT_EQ(GetWindowScale(hwnd), 2);
                             RECT frame, page, line, boxRect;
                             GetWindowRect(hwnd, &frame);
                             GetWindowRect(GetDlgItem(hwnd, browser::IDC_BROWSER), &page);
                             GetWindowRect(GetDlgItem(hwnd, maintenance::IDC_MAINTE_DESCRIPTION), &line);
                             GetWindowRect(box, &boxRect);
                             const int w = frame.right - frame.left, h = frame.bottom - frame.top;
                             for (RECT* r : {&page, &line})
                                 *r = RECT{r->left - frame.left, r->top - frame.top, r->right - frame.left,
                                           r->bottom - frame.top};
                             const WindowImage shot = platform::ui_gtk::ScreenImage(hwnd);
                             EXPECT_EQ(shot.scale, 2);
                             const Picture screen = PictureOf(shot);
                             EXPECT_EQ(screen.width, 2 * w);
                             EXPECT_EQ(screen.height, 2 * h);
                             // The dialog's own drawing reaches the screen pixel for pixel.
                             const Picture drawn = PictureOf(CaptureWindowPixels(hwnd));
                             EXPECT_LT(MeanDifference(Part(screen, line), Part(drawn, line)), 1.0);
                             EXPECT_GT(FineDetail(screen, 2, line.left, line.top, line.right, line.bottom), 50000.0);
                             // The page's text is rendered at the screen's pixels, not enlarged.
                             EXPECT_GT(FineDetail(screen, 2, page.left, page.top, page.right, page.bottom), 20000.0);
                             // A real click on the check box, at the X server's pixels (twice the
                             // logical screen position): the dialog hears it at its logical place.
                             const std::string dx = std::to_string(2 * (boxRect.left + 6));
                             const std::string dy = std::to_string(boxRect.top + boxRect.bottom);  // twice the middle
                             const gchar* argv[] = {"xdotool", "mousemove", "--sync", dx.c_str(), dy.c_str(), "click", "1", nullptr};
                             clicked = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                                     nullptr, nullptr, nullptr) != FALSE;
                             return !clicked;
                         });
    EXPECT_EQ(result, 1) << "the dialog answers 1 for a ticked box";
    EXPECT_TRUE(looked);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(ticked) << "the click at the X server's pixels reached the check box";
}
#endif

}  // namespace
}  // namespace inkpopup::testing
