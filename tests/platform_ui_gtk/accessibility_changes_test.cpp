// What the ATK objects of a popup's controls announce when the controls change, heard in
// the process itself (the signals the AT-SPI bridge turns into events): a destroyed
// control leaves its parent and turns defunct, a control named by it loses that name, and
// the default button moves with DM_SETDEFID.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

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
using win::testing::Static;
using win::testing::TemplateWriter;

constexpr int kMessage = 10, kPadLabel = 11, kPad = 12, kYes = 13, kNo = 14;

LRESULT GaugeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, msg, wp, lp); }

INT_PTR DialogProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    AccessibleAnnotation gauge;
    gauge.role = AccessibleRole::ProgressBar;
    gauge.value = AccessibleValue{0, 100, 80};
    SetAccessibleAnnotation(GetDlgItem(dlg, kPad), gauge);
    return TRUE;
}

DialogLayout Layout() {
    DialogLayout d;
    d.title = u"Changes";
    d.cx = 200;
    d.cy = 80;
    d.items.push_back(Static(kMessage, u"The waste pad is nearly full.", 10, 4, 180, 10));
    d.items.push_back(Static(kPadLabel, u"Waste pad", 10, 20, 40, 9));
    d.items.push_back(win::testing::Custom(kPad, u"ChangesTestGauge", 60, 20, 60, 10));
    d.items.push_back(Button(kYes, u"Yes", 10, 50, BS_DEFPUSHBUTTON));
    d.items.push_back(Button(kNo, u"No", 70, 50));
    return d;
}

// What one object was heard to say.
struct Heard {
    std::vector<std::string> said;
    bool Has(const std::string& s) const { return std::find(said.begin(), said.end(), s) != said.end(); }
};

void OnAdd(AtkObject*, guint, gpointer child, gpointer heard) {
    static_cast<Heard*>(heard)->said.push_back(std::string("add ") + atk_object_get_name(ATK_OBJECT(child)));
}
void OnRemove(AtkObject*, guint, gpointer child, gpointer heard) {
    // The child's window is gone: it is named by what it is.
    static_cast<Heard*>(heard)->said.push_back(std::string("remove ") + G_OBJECT_TYPE_NAME(child));
}
void OnState(AtkObject*, gchar* state, gboolean on, gpointer heard) {
    static_cast<Heard*>(heard)->said.push_back(std::string(state) + (on ? " on" : " off"));
}
void OnProperty(AtkObject*, AtkPropertyValues* values, gpointer heard) {
    static_cast<Heard*>(heard)->said.push_back(std::string("property ") + values->property_name);
}

// Listens to one object while it lives (it keeps a reference, as a reader does).
class Listening {
public:
    explicit Listening(AtkObject* obj) : obj_(ATK_OBJECT(g_object_ref(obj))) {
        g_signal_connect(obj, "children-changed::add", G_CALLBACK(OnAdd), &heard);
        g_signal_connect(obj, "children-changed::remove", G_CALLBACK(OnRemove), &heard);
        g_signal_connect(obj, "state-change", G_CALLBACK(OnState), &heard);
        g_signal_connect(obj, "property-change", G_CALLBACK(OnProperty), &heard);
    }
    ~Listening() {
        g_signal_handlers_disconnect_by_data(obj_, &heard);
        g_object_unref(obj_);
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    Heard heard;

private:
    AtkObject* obj_;
};

// The accessible object of the window's controls (the drawing area's), below its GtkWindow.
AtkObject* SurfaceOf(AtkObject* obj) {
    if (std::string(G_OBJECT_TYPE_NAME(obj)) == "InkSurfaceAccessible") return obj;
    for (gint i = 0; i < atk_object_get_n_accessible_children(obj); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(obj, i);
        AtkObject* found = child ? SurfaceOf(child) : nullptr;
        if (child) g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

AtkObject* ChildNamed(AtkObject* parent, AtkRole role, const std::string& name) {
    for (gint i = 0; i < atk_object_get_n_accessible_children(parent); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(parent, i);
        if (!child) continue;
        g_object_unref(child);  // the surface keeps it
        if (atk_object_get_role(child) == role && name == atk_object_get_name(child)) return child;
    }
    return nullptr;
}

bool HasState(AtkObject* obj, AtkStateType state) {
    AtkStateSet* set = atk_object_ref_state_set(obj);
    const bool has = atk_state_set_contains_state(set, state) != FALSE;
    g_object_unref(set);
    return has;
}

class AccessibleChangesTest : public inkpopup::testing::SandboxTest {
protected:
    void SetUp() override {
        setenv("NO_AT_BRIDGE", "1", 1);  // the objects themselves are heard; no bus needed
        if (!InstallGtkPresenter()) GTEST_SKIP() << "no X display could be opened";
        WNDCLASSW wc{};
        wc.lpfnWndProc = GaugeProc;
        wc.lpszClassName = u"ChangesTestGauge";
        RegisterClassW(&wc);
        const auto bytes = TemplateWriter::Extended(Layout());
        dialog_ = CreateDialogFromTemplate(nullptr, bytes, nullptr, DialogProc, 0);
        ShowWindow(dialog_, SW_SHOW);
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        UnregisterClassW(u"ChangesTestGauge", nullptr);
        UninstallGtkPresenter();
    }
    HWND dialog_ = nullptr;
};

TEST_F(AccessibleChangesTest, ADestroyedControlLeavesTheTreeAndTheDefaultButtonMoves) {
    ASSERT_NE(dialog_, nullptr);
    AtkObject* window = gtk_widget_get_accessible(GtkWindowOf(dialog_));
    AtkObject* surface = SurfaceOf(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(atk_object_get_role(window), ATK_ROLE_ALERT);
    EXPECT_STREQ(atk_object_get_description(window), "The waste pad is nearly full.");
    AtkObject* label = ChildNamed(surface, ATK_ROLE_LABEL, "Waste pad");
    AtkObject* pad = ChildNamed(surface, ATK_ROLE_PROGRESS_BAR, "Waste pad");
    AtkObject* yes = ChildNamed(surface, ATK_ROLE_PUSH_BUTTON, "Yes");
    AtkObject* no = ChildNamed(surface, ATK_ROLE_PUSH_BUTTON, "No");
    ASSERT_TRUE(label && pad && yes && no);
    Listening surfaceHeard(surface), labelHeard(label), padHeard(pad), yesHeard(yes), noHeard(no),
        windowHeard(window);
    const Heard &atSurface = surfaceHeard.heard, &atLabel = labelHeard.heard, &atPad = padHeard.heard,
                &atYes = yesHeard.heard, &atNo = noHeard.heard, &atWindow = windowHeard.heard;

    DestroyWindow(GetDlgItem(dialog_, kPadLabel));
    EXPECT_EQ(atSurface.said, std::vector<std::string>{"remove InkControlAccessible"});
    EXPECT_TRUE(atLabel.Has("defunct on")) << ::testing::PrintToString(atLabel.said);
    EXPECT_TRUE(HasState(label, ATK_STATE_DEFUNCT));
    // The gauge has lost the label that named it.
    EXPECT_TRUE(atPad.Has("property accessible-name")) << ::testing::PrintToString(atPad.said);
    EXPECT_STREQ(atk_object_get_name(pad), "");

    SendMessageW(dialog_, DM_SETDEFID, kNo, 0);
    EXPECT_EQ(atYes.said, std::vector<std::string>{"default off"});
    EXPECT_EQ(atNo.said, std::vector<std::string>{"default on"});

    // The message line changes, and with it the window's description.
    SetWindowTextW(GetDlgItem(dialog_, kMessage), u"The waste pad is full.");
    EXPECT_TRUE(atWindow.Has("property accessible-description")) << ::testing::PrintToString(atWindow.said);
    EXPECT_STREQ(atk_object_get_description(window), "The waste pad is full.");
    // Nothing else was said of what did not change.
    EXPECT_EQ(atSurface.said.size(), 1u) << ::testing::PrintToString(atSurface.said);
    EXPECT_EQ(atYes.said.size(), 1u) << ::testing::PrintToString(atYes.said);
}

}  // namespace
}  // namespace inkpopup::platform::ui_gtk
