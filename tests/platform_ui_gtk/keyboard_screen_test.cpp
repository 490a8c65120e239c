// The dialog keyboard on a real X display: keys typed with xdotool into the popup's
// GtkWindow reach the dialog manager as virtual keys (Shift+Tab arrives as
// ISO_Left_Tab), and move the focus, press the default button or a mnemonic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/presenter.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace inkpopup::platform::ui_gtk {
namespace {

using namespace win;
using win::testing::Button;
using win::testing::DialogLayout;
using win::testing::TemplateWriter;

constexpr int kYes = 10, kNo = 11, kOther = 12;
constexpr UINT kStart = WM_APP + 1;

std::vector<std::string> gKeys;

INT_PTR DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            PostMessageW(dlg, kStart, 0, 0);
            SetTimer(dlg, 1, 30000, nullptr);  // keys that never arrive end the test
            return TRUE;
        case kStart: {
            // Typed from outside, as a user types: the X server delivers to the focused window.
            GtkWidget* window = GtkWindowOf(dlg);
            if (!window || !gtk_widget_get_window(window)) {
                EndDialog(dlg, -3);
                return TRUE;
            }
            gtk_window_present(GTK_WINDOW(window));
            const std::string id = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window)));
            std::vector<const gchar*> argv{"xdotool", "windowfocus", "--sync", id.c_str(), "key", "--delay", "20"};
            for (const std::string& k : gKeys) argv.push_back(k.c_str());
            argv.push_back(nullptr);
            if (!g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                               nullptr, nullptr))
                EndDialog(dlg, -4);
            return TRUE;
        }
        case WM_TIMER:
            EndDialog(dlg, -2);
            return TRUE;
        case WM_COMMAND:
            if (HIWORD(wp) == BN_CLICKED) EndDialog(dlg, LOWORD(wp));
            return TRUE;
        default:
            return FALSE;
    }
}

class KeyboardOnScreenTest : public inkpopup::testing::SandboxTest {
protected:
    void SetUp() override {
        if (!g_find_program_in_path("xdotool")) GTEST_SKIP() << "no xdotool";
        if (!InstallGtkPresenter()) GTEST_SKIP() << "no X display could be opened";
    }
    void TearDown() override { UninstallGtkPresenter(); }
};

TEST_F(KeyboardOnScreenTest, TypedKeysMoveTheFocusAndPressButtons) {
    DialogLayout d;
    d.style |= DS_CENTER;
    d.items.push_back(Button(kYes, u"&Yes", 10, 70, BS_DEFPUSHBUTTON));
    d.items.push_back(Button(kNo, u"&No", 70, 70));
    d.items.push_back(Button(kOther, u"&Other", 130, 70));
    const auto bytes = TemplateWriter::Extended(d);
    struct Case {
        std::vector<std::string> keys;
        INT_PTR result;
    } cases[] = {
        {{"Return"}, kYes},                             // the default button
        {{"Tab", "Tab", "shift+Tab", "Return"}, kNo},   // forward twice, back once
        {{"alt+o"}, kOther},                            // the mnemonic
        {{"Escape"}, IDCANCEL},
    };
    for (const Case& c : cases) {
        gKeys = c.keys;
        EXPECT_EQ(DialogBoxFromTemplate(nullptr, bytes, nullptr, DialogProc, 0), c.result) << c.keys.front();
    }
}

}  // namespace
}  // namespace inkpopup::platform::ui_gtk
