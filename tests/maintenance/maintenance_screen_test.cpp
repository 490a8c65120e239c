// Both maintenance dialogs on an X display (a private Xvfb under CTest): the GTK presenter
// and the WebKit control, the banner page fetched from a loopback server and shown in
// the dialog's browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtk/gtk.h>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "entry/operations.h"
#include "maintenance/maintenance_dlg.h"
#include "platform/core/root.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/page_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using entry::TheApp;
using namespace inkpopup::win;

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
    int32_t RunWatched(Dialog& dialog, const std::string& picture) {
        Watch watch{&dialog, picture};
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

TEST_F(MaintenanceOnScreenTest, BothDialogsShowTheBannerPage) {
    {
        maintenance::CMaintenanceDlg dialog;
        ASSERT_EQ(maintenance::CheckWastePadBanner(dialog), 1);
        EXPECT_EQ(RunWatched(dialog, "maintenance-fy09-screen.png"), IDCANCEL);
    }
    {
        maintenance::CMaintenanceDlgFY11 dialog;
        ASSERT_EQ(maintenance::CheckWastePadBanner(dialog, u"AB12"), 1);
        EXPECT_EQ(RunWatched(dialog, "maintenance-fy11-screen.png"), IDCANCEL);
    }
    // The page was fetched by the check and by each browser.
    size_t fetched = 0;
    for (const std::string& path : server_.Requested()) fetched += path == "/wastepad";
    EXPECT_EQ(fetched, 4u);
}

}  // namespace
}  // namespace inkpopup::testing
