// What names what for a reader, worked out by the window system alone (headless): which
// text labels a control without a caption, which text is the window's message line, and
// which group box holds a control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/accessibility.h"
#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

namespace inkpopup::win {
namespace {

using inkpopup::testing::SandboxTest;
using testing::Button;
using testing::Custom;
using testing::DialogLayout;
using testing::ItemLayout;
using testing::Static;
using testing::TemplateWriter;

constexpr int kMessage = 10, kLabel = 11, kGauge = 12, kGroup = 13, kInside = 14, kOk = 15;

// TRUE for WM_INITDIALOG leaves the initial focus to the dialog manager; FALSE leaves other
// messages to default handling.
INT_PTR NoProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// Owns one dialog at a time through dialog_, so a test that stops at a failed ASSERT still has its
// window destroyed in TearDown. The window goes before its class is unregistered, since Win32
// refuses to unregister a class that still has windows.
class AccessibleNamingTest : public SandboxTest {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"NamingTestGauge";
        RegisterClassW(&wc);
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        UnregisterClassW(u"NamingTestGauge", nullptr);
    }
    // A dialog of these controls, the gauge among them annotated as a progress bar.
    HWND Dialog(const std::vector<ItemLayout>& items) {
        // Overwrites dialog_ without destroying an earlier window, so a test that builds several
        // dialogs must destroy the previous one first.
        DialogLayout d;
        d.title = u"Naming";
        d.cx = 200;
        d.cy = 120;
        d.items = items;
        const auto bytes = TemplateWriter::Extended(d);
        dialog_ = CreateDialogFromTemplate(nullptr, bytes, nullptr, NoProc, 0);
        // The group box test has no gauge, so the annotation is conditional.
        if (HWND gauge = GetDlgItem(dialog_, kGauge)) {
            AccessibleAnnotation a;
            a.role = AccessibleRole::ProgressBar;
            a.value = AccessibleValue{0, 100, 30};
            SetAccessibleAnnotation(gauge, a);
        }
        return dialog_;
    }
    HWND dialog_ = nullptr;
};

TEST_F(AccessibleNamingTest, ALabelNamesTheControlAfterItOnlyWhereLabelsSit) {
    // The message line also sits above the gauge, at y 4, so it is a candidate that the naming
    // rule has to turn down.
    const ItemLayout message = Static(kMessage, u"The waste pad is nearly full.", 10, 4, 180, 10);
    const ItemLayout gauge = Custom(kGauge, u"NamingTestGauge", 60, 40, 60, 10);
    // The gauge covers x 60 to 120 and y 40 to 50 in dialog units. A label at x 10, 45 wide, ends
    // at 55, just left of it; one at y 28, 9 high, ends at 37, just above; one at x 125 starts
    // past its right edge. Above the gauge, the colon alone decides.
    struct Case {
        const char* what;
        ItemLayout label;
        std::u16string name;  // of the gauge; empty: the label does not name it
    } cases[] = {
        {"on the gauge's row, to its left", Static(kLabel, u"Waste pad", 10, 40, 45, 9), u"Waste pad"},
        {"above it, ending with a colon", Static(kLabel, u"Waste pad:", 60, 28, 60, 9), u"Waste pad:"},
        {"above it, without a colon", Static(kLabel, u"Waste pad", 60, 28, 60, 9), u""},
        {"on its row but to its right", Static(kLabel, u"Waste pad", 125, 40, 45, 9), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND dlg = Dialog({message, c.label, gauge});
        ASSERT_NE(dlg, nullptr);
        HWND g = GetDlgItem(dlg, kGauge), label = GetDlgItem(dlg, kLabel);
        EXPECT_EQ(DescribeAccessible(g).name, c.name);
        const std::vector<AccessibleLink> named = AccessibleRelations(g);
        const std::vector<AccessibleLink> labels = AccessibleRelations(label);
        // The relation must show from both ends or from neither: a gauge labelled by a text that
        // does not point back would be inconsistent.
        if (c.name.empty()) {
            EXPECT_TRUE(named.empty());
            EXPECT_TRUE(labels.empty());
        } else {
            EXPECT_EQ(named, (std::vector<AccessibleLink>{{AccessibleRelation::LabelledBy, {label}}}));
            EXPECT_EQ(labels, (std::vector<AccessibleLink>{{AccessibleRelation::LabelFor, {g}}}));
        }
        // Whatever the label does, the message line names nothing and describes the window.
        const AccessibleWindowInfo window = DescribeAccessibleWindow(dlg);
        EXPECT_TRUE(window.dialog);
        EXPECT_TRUE(window.alert);
        EXPECT_EQ(window.message, GetDlgItem(dlg, kMessage));
        EXPECT_EQ(window.description, u"The waste pad is nearly full.");
        // Destroyed here so that the next round starts without a live dialog; the null keeps
        // TearDown from destroying the same handle again.
        DestroyWindow(dlg);
        dialog_ = nullptr;
    }
}

TEST_F(AccessibleNamingTest, AGroupBoxHoldsWhatLiesInsideItAndAWindowWithoutAMessageIsAPlainDialog) {
    // The Button helper is given no size here, so the box gets its own: it covers 10 to 110 across
    // and 10 to 60 down. The check box at 20, 25 starts inside it, while OK at y 80 lies below.
    ItemLayout group = Button(kGroup, u"Options", 10, 10, BS_GROUPBOX);
    group.cx = 100;
    group.cy = 50;
    HWND dlg = Dialog({group, Button(kInside, u"&Remember me", 20, 25, BS_AUTOCHECKBOX), Button(kOk, u"OK", 10, 80)});
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(AccessibleContainer(GetDlgItem(dlg, kInside)), GetDlgItem(dlg, kGroup));
    EXPECT_EQ(AccessibleContainer(GetDlgItem(dlg, kOk)), nullptr);
    // A group box is not its own container.
    EXPECT_EQ(AccessibleContainer(GetDlgItem(dlg, kGroup)), nullptr);
    // Hidden, the group box holds nothing.
    ShowWindow(GetDlgItem(dlg, kGroup), SW_HIDE);
    EXPECT_EQ(AccessibleContainer(GetDlgItem(dlg, kInside)), nullptr);
    // There is no static text in this dialog, so no message is found, the description stays empty
    // and the window does not count as an alert.
    const AccessibleWindowInfo window = DescribeAccessibleWindow(dlg);
    EXPECT_TRUE(window.dialog);
    EXPECT_FALSE(window.alert);
    EXPECT_EQ(window.message, nullptr);
    EXPECT_EQ(window.description, u"");
}

}  // namespace
}  // namespace inkpopup::win
