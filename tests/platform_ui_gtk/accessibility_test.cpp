// The controls of a popup as a screen reader sees them: the test process runs a dialog on
// a private X server with a private session bus (and the accessibility bus it starts),
// and a client reads the window's tree through AT-SPI and presses through it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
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
// Controls of the popup that changes while it is read.
constexpr int kPadLabel = 20, kPad = 21, kNow = 22, kTomorrow = 23, kDetails = 24, kFill = 25, kSwap = 26;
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
    std::vector<std::string> args;  // after the process id, the window's title and the output file
};
ClientRun* gRun = nullptr;

void ClientEnded(GPid pid, gint, gpointer) {
    g_spawn_close_pid(pid);
    gRun->clientDone = true;
}

void AnnotateGauge(HWND gauge, double level) {
    AccessibleAnnotation a;
    a.role = AccessibleRole::ProgressBar;
    a.value = AccessibleValue{0, 100, level};
    SetAccessibleAnnotation(gauge, a);
}

INT_PTR DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            AnnotateGauge(GetDlgItem(dlg, kGauge), 40);
            if (HWND pad = GetDlgItem(dlg, kPad)) AnnotateGauge(pad, 80);
            EnableWindow(GetDlgItem(dlg, kLater), FALSE);
            SetFocus(GetDlgItem(dlg, kNo));
            PostMessageW(dlg, kStart, 0, 0);
            SetTimer(dlg, 1, 60000, nullptr);  // a client that never answers ends the test
            return FALSE;
        }
        case kStart: {
            const std::string pid = std::to_string(getpid());
            const gchar* python = g_file_test("/usr/bin/python3", G_FILE_TEST_IS_EXECUTABLE) ? "/usr/bin/python3" : "python3";
            std::vector<const gchar*> argv = {python, gRun->script.c_str(), pid.c_str(), kTitle, gRun->outFile.c_str()};
            for (const std::string& a : gRun->args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            if (!g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), nullptr,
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
            if (LOWORD(wp) == kFill) {
                // The level changes and the message line says so.
                AnnotateGauge(GetDlgItem(dlg, kGauge), 75);
                SetWindowTextW(GetDlgItem(dlg, kMessage), u"Your Black ink is fine.");
            } else if (LOWORD(wp) == kSwap) {
                // Another view: one control goes, another comes, a third becomes usable
                // and takes the focus.
                ShowWindow(GetDlgItem(dlg, kRemember), SW_HIDE);
                ShowWindow(GetDlgItem(dlg, kDetails), SW_SHOW);
                EnableWindow(GetDlgItem(dlg, kLater), TRUE);
                SetFocus(GetDlgItem(dlg, kLater));
            }
            if (LOWORD(wp) == kYes || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT GaugeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, msg, wp, lp); }

// A control of the test's gauge class, which says what it is with an annotation.
ItemLayout Gauge(DWORD id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    return win::testing::Custom(id, u"A11yTestGauge", x, y, cx, cy);
}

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
    d.items.push_back(Gauge(kGauge, 40, 26, 16, 24));
    d.items.push_back(Static(kName, u"Black", 20, 52, 56, 9, SS_CENTER | SS_NOPREFIX));
    d.items.push_back(Static(kCode, u"LC-100BK", 20, 62, 56, 9, SS_CENTER | SS_NOPREFIX));
    d.items.push_back(Static(kLink, u"Print this window", 120, 20, 80, 10, SS_NOTIFY));
    d.items.push_back(Button(kRemember, u"&Remember me", 120, 40, BS_AUTOCHECKBOX));
    d.items.push_back(Button(kYes, u"&Yes", 10, 120, BS_DEFPUSHBUTTON));
    d.items.push_back(Button(kNo, u"No", 70, 120));
    d.items.push_back(Button(kLater, u"Later", 130, 120));
    return d;
}

// The popup with more to relate and to change: a gauge named by the label before it, a
// choice of two radio buttons, a link shown only in the other view, and the buttons that
// change the view.
DialogLayout ChangingPopup() {
    DialogLayout d = PopupLike();
    d.items.push_back(Static(kPadLabel, u"Waste pad", 120, 58, 40, 9));
    d.items.push_back(Gauge(kPad, 165, 58, 40, 10));
    d.items.push_back(Button(kNow, u"Now", 120, 72, BS_AUTORADIOBUTTON | WS_GROUP));
    d.items.push_back(Button(kTomorrow, u"Tomorrow", 120, 86, BS_AUTORADIOBUTTON));
    ItemLayout details = Static(kDetails, u"Details", 120, 104, 60, 10, SS_NOTIFY);
    details.style &= ~static_cast<DWORD>(WS_VISIBLE);
    d.items.push_back(details);
    d.items.push_back(Button(kFill, u"Fill", 185, 120));
    d.items.push_back(Button(kSwap, u"Swap", 185, 100));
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
    run_.script = std::string(INKPOPUP_SOURCE_DIR) + "/tests/platform_ui_gtk/atspi_probe.py";
    run_.args = {"Print this window", "Yes"};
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

// What the events client wrote: one tab-separated record per line.
std::vector<std::vector<std::string>> ReadRecords(const std::string& file) {
    std::vector<std::vector<std::string>> records;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string part;
        while (std::getline(s, part, '\t')) fields.push_back(part);
        fields.resize(5);
        records.push_back(fields);
    }
    return records;
}

TEST_F(AccessibilityTest, AReaderHearsThePopupChangeAndFindsWhatNamesWhat) {
    run_.script = std::string(INKPOPUP_SOURCE_DIR) + "/tests/platform_ui_gtk/atspi_events.py";
    run_.args = {
        // The level, the message line and with it the window's description change.
        "Fill=object:property-change:accessible-value@Black,"
        "object:property-change:accessible-name@Your Black ink is fine.,"
        "object:property-change:accessible-description@Ink popup test",
        // The view changes: the check box leaves, the link arrives, Later becomes usable
        // and has the focus.
        "Swap=object:children-changed:remove@>Remember me,object:children-changed:add@>Details,"
        "object:state-changed:enabled@Later,object:state-changed:focused@Later",
        "Yes",
    };
    const auto bytes = TemplateWriter::Extended(ChangingPopup());
    const INT_PTR result = DialogBoxFromTemplate(nullptr, bytes, nullptr, DialogProc, 0);
    while (run_.client && !run_.clientDone) g_main_context_iteration(nullptr, TRUE);

    const auto records = ReadRecords(run_.outFile);
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0][0], "window") << records[0][0];
    // A dialog that opens with a message is an alert, described by its message line.
    EXPECT_EQ(records[0][1], "alert");
    EXPECT_EQ(records[0][2], "Your Black ink is low.");

    // role and name -> the parent's role and the relations
    std::map<std::string, std::pair<std::string, std::string>> nodes;
    std::vector<std::string> missing, heard;
    for (const auto& r : records) {
        if (r[0] == "node") nodes.emplace(r[1] + ": " + r[2], std::make_pair(r[3], r[4]));
        if (r[0] == "missing") missing.push_back(r[1] + ": " + r[2]);
        if (r[0] == "event") heard.push_back(r[1] + ": " + r[2] + " " + r[3] + ">" + r[4]);
    }
    auto node = [&](const std::string& key) {
        auto it = nodes.find(key);
        return it == nodes.end() ? std::make_pair(std::string("(none)"), std::string("(none)")) : it->second;
    };
    // The gauge inside the group box: named by the text below it, described by the next one.
    EXPECT_EQ(node("progress bar: Black"), std::make_pair(std::string("grouping"), std::string("described-by=LC-100BK;labelled-by=Black")));
    EXPECT_EQ(node("label: Black").second, "label-for=Black");
    EXPECT_EQ(node("label: LC-100BK").second, "description-for=Black");
    EXPECT_EQ(node("label: Black").first, "grouping");
    // A gauge named by the label before it, outside the group box.
    EXPECT_EQ(node("progress bar: Waste pad"), std::make_pair(std::string("panel"), std::string("labelled-by=Waste pad")));
    EXPECT_EQ(node("label: Waste pad").second, "label-for=Waste pad");
    // The two radio buttons are one choice.
    EXPECT_EQ(node("radio button: Now").second, "member-of=Now,Tomorrow");
    EXPECT_EQ(node("radio button: Tomorrow").second, "member-of=Now,Tomorrow");
    // The message line names nothing; the link shown later is not read yet.
    EXPECT_EQ(node("label: Your Black ink is low.").second, "");
    EXPECT_EQ(nodes.count("link: Details"), 0u);

    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing) << "\nheard: " << ::testing::PrintToString(heard);
    EXPECT_EQ(result, kYes);
}

}  // namespace
}  // namespace inkpopup::platform::ui_gtk
