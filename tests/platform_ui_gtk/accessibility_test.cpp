// The controls of a popup as a screen reader sees them: the test process runs a dialog on
// a private X server with a private session bus (and the accessibility bus it starts),
// and a client reads the window's tree through AT-SPI and presses through it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/presenter.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

#include <gtk/gtk.h>

namespace inkpopup::platform::ui_gtk {
namespace {

using namespace win;
using win::testing::Button;
using win::testing::DialogLayout;
using win::testing::ItemLayout;
using win::testing::Static;
using win::testing::TemplateWriter;

constexpr int kMessage = 10, kGroup = 11, kGauge = 12, kName = 13, kCode = 14, kLink = 15, kRemember = 16,
              kYes = 17, kNo = 18, kLater = 19;
constexpr UINT kStart = WM_APP + 1;
constexpr char kTitle[] = "Ink popup test";

// A private session bus: the accessibility bus launcher is started on it on demand, so
// neither the machine's session nor its screen reader is involved.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &pid_, nullptr, &out, nullptr, nullptr))
            return;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') address_.push_back(c);
        ::close(out);
    }
    ~PrivateSessionBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

private:
    GPid pid_ = 0;
    std::string address_;
};

struct ClientRun {
    std::vector<int> commands;  // WM_COMMAND ids with their code in the high word
    GPid client = 0;
    bool clientDone = false;
    std::string outFile;
    std::string script;
};
ClientRun* gRun = nullptr;

void ClientEnded(GPid pid, gint, gpointer) {
    g_spawn_close_pid(pid);
    gRun->clientDone = true;
}

INT_PTR DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            AccessibleAnnotation gauge;
            gauge.role = AccessibleRole::ProgressBar;
            gauge.value = AccessibleValue{0, 100, 40};
            SetAccessibleAnnotation(GetDlgItem(dlg, kGauge), gauge);
            EnableWindow(GetDlgItem(dlg, kLater), FALSE);
            SetFocus(GetDlgItem(dlg, kNo));
            PostMessageW(dlg, kStart, 0, 0);
            SetTimer(dlg, 1, 60000, nullptr);  // a client that never answers ends the test
            return FALSE;
        }
        case kStart: {
            const std::string pid = std::to_string(getpid());
            const gchar* python = g_file_test("/usr/bin/python3", G_FILE_TEST_IS_EXECUTABLE) ? "/usr/bin/python3" : "python3";
            const gchar* argv[] = {python, gRun->script.c_str(), pid.c_str(), kTitle, gRun->outFile.c_str(),
                                   "Print this window", "Yes", nullptr};
            if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                               nullptr, &gRun->client, nullptr)) {
                EndDialog(dlg, -3);
                return TRUE;
            }
            g_child_watch_add(gRun->client, ClientEnded, nullptr);
            return TRUE;
        }
        case WM_TIMER:
            EndDialog(dlg, -2);
            return TRUE;
        case WM_COMMAND:
            gRun->commands.push_back(static_cast<int>(wp));
            if (LOWORD(wp) == kYes || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT GaugeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, msg, wp, lp); }

DialogLayout PopupLike() {
    DialogLayout d;
    d.title = text::FromUtf8(kTitle);
    d.cx = 240;
    d.cy = 150;
    d.style |= DS_CENTER;
    d.items.push_back(Static(kMessage, u"Your Black ink is low.", 10, 4, 220, 10));
    ItemLayout group = Button(kGroup, u"Ink levels", 10, 16, BS_GROUPBOX);
    group.style &= ~static_cast<DWORD>(WS_TABSTOP);
    group.cx = 100;
    group.cy = 60;
    d.items.push_back(group);
    ItemLayout gauge;
    gauge.style = WS_CHILD | WS_VISIBLE;
    gauge.className = u"A11yTestGauge";
    gauge.x = 40;
    gauge.y = 26;
    gauge.cx = 16;
    gauge.cy = 24;
    gauge.id = kGauge;
    d.items.push_back(gauge);
    d.items.push_back(Static(kName, u"Black", 20, 52, 56, 9, SS_CENTER | SS_NOPREFIX));
    d.items.push_back(Static(kCode, u"LC-100BK", 20, 62, 56, 9, SS_CENTER | SS_NOPREFIX));
    d.items.push_back(Static(kLink, u"Print this window", 120, 20, 80, 10, SS_NOTIFY));
    d.items.push_back(Button(kRemember, u"&Remember me", 120, 40, BS_AUTOCHECKBOX));
    d.items.push_back(Button(kYes, u"&Yes", 10, 120, BS_DEFPUSHBUTTON));
    d.items.push_back(Button(kNo, u"No", 70, 120));
    d.items.push_back(Button(kLater, u"Later", 130, 120));
    return d;
}

struct Node {
    int depth = 0;
    std::string role, name, states, value, actions, description;
    bool Has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
};

std::vector<Node> ReadTree(const std::string& file, std::vector<std::string>& done) {
    std::vector<Node> nodes;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("did ", 0) == 0) {
            done.push_back(line.substr(4));
            continue;
        }
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string part;
        while (std::getline(s, part, '\t')) f.push_back(part);
        f.resize(7);
        nodes.push_back(Node{std::atoi(f[0].c_str()), f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return nodes;
}

class AccessibilityTest : public inkpopup::testing::SandboxTest {
protected:
    void SetUp() override {
        if (!g_find_program_in_path("dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
        bus_ = std::make_unique<PrivateSessionBus>();
        ASSERT_FALSE(bus_->address().empty());
        // Before GTK starts: its accessibility bridge finds the bus through the session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("NO_AT_BRIDGE");
        if (!InstallGtkPresenter()) GTEST_SKIP() << "no X display could be opened";
        WNDCLASSW wc{};
        wc.lpfnWndProc = GaugeProc;
        wc.lpszClassName = u"A11yTestGauge";
        RegisterClassW(&wc);
        gRun = &run_;
        run_.outFile = sandbox_.Path("tree.txt").string();
        run_.script = std::string(INKPOPUP_SOURCE_DIR) + "/tests/platform_ui_gtk/atspi_probe.py";
    }
    void TearDown() override {
        gRun = nullptr;
        UnregisterClassW(u"A11yTestGauge", nullptr);
        UninstallGtkPresenter();
        bus_.reset();
    }
    std::unique_ptr<PrivateSessionBus> bus_;
    ClientRun run_;
};

TEST_F(AccessibilityTest, AScreenReaderReadsEveryControlInOrderAndPressesThroughIt) {
    const auto bytes = TemplateWriter::Extended(PopupLike());
    const INT_PTR result = DialogBoxFromTemplate(nullptr, bytes, nullptr, DialogProc, 0);
    while (run_.client && !run_.clientDone) g_main_context_iteration(nullptr, TRUE);

    std::vector<std::string> done;
    const std::vector<Node> tree = ReadTree(run_.outFile, done);
    ASSERT_FALSE(tree.empty());
    ASSERT_NE(tree[0].role, "no window");
    EXPECT_EQ(tree[0].name, kTitle);

    // The controls, in the order they are read, with what the reader says of each.
    std::vector<const Node*> controls;
    for (const Node& n : tree)
        if (n.role != "panel" && n.role != "filler" && n.depth > 0 && n.role != "frame" && n.role != "dialog")
            controls.push_back(&n);
    std::vector<std::string> seen;
    for (const Node* n : controls) seen.push_back(n->role + ": " + n->name);
    const std::vector<std::string> expected = {
        "label: Your Black ink is low.", "grouping: Ink levels", "progress bar: Black", "label: Black",
        "label: LC-100BK",               "link: Print this window", "check box: Remember me", "push button: Yes",
        "push button: No",               "push button: Later",
    };
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(controls.size(), expected.size());
    const Node& gauge = *controls[2];
    EXPECT_EQ(gauge.value, "40");
    EXPECT_EQ(gauge.description, "LC-100BK");
    EXPECT_EQ(controls[5]->actions, "activate");
    EXPECT_TRUE(controls[6]->Has("checkable"));
    EXPECT_FALSE(controls[6]->Has("checked"));
    EXPECT_EQ(controls[7]->actions, "press");
    EXPECT_TRUE(controls[7]->Has("is default")) << controls[7]->states;
    EXPECT_TRUE(controls[8]->Has("focused"));
    EXPECT_TRUE(controls[8]->Has("focusable"));
    EXPECT_TRUE(controls[8]->Has("enabled"));
    EXPECT_FALSE(controls[9]->Has("enabled"));
    EXPECT_FALSE(controls[9]->Has("sensitive"));

    // Pressed through the accessibility layer: the link was clicked, then Yes closed the dialog.
    EXPECT_EQ(done, (std::vector<std::string>{"Print this window", "Yes"}));
    EXPECT_EQ(result, kYes);
    ASSERT_FALSE(run_.commands.empty());
    EXPECT_EQ(run_.commands.front(), MAKELONG(kLink, STN_CLICKED));
}

}  // namespace
}  // namespace inkpopup::platform::ui_gtk
