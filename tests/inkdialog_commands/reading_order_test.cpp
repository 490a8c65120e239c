// The ink reminder popup as a screen reader reads it: the message line first, then each
// ink level as a progress bar named by the texts below it, then the links and buttons.
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "platform/text/text.h"
#include "platform/ui/accessibility.h"

namespace inkpopup::testing {
namespace {

using namespace win;

std::string RoleName(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::PushButton: return "button";
        case AccessibleRole::CheckBox: return "check box";
        case AccessibleRole::RadioButton: return "radio";
        case AccessibleRole::Label: return "label";
        case AccessibleRole::Link: return "link";
        case AccessibleRole::ProgressBar: return "progress bar";
        case AccessibleRole::Grouping: return "group";
        case AccessibleRole::Picture: return "picture";
        case AccessibleRole::None: break;
    }
    return "none";
}

TEST_F(CommandsTest, TheMessageAndTheInkLevelsAreReadInOrder) {
    Begin();
    const char16_t* names[] = {u"Black", u"Cyan", u"Magenta", u"Yellow", u"Light Cyan", u"Light Magenta"};
    CartridgeInfo cartridges[6]{};
    for (int i = 0; i < 6; ++i) {
        cartridges[i].m3 = i == 0 ? 5 : 60;  // black is low
        cartridges[i].nNotyfyColor = i + 1;
        cartridges[i].pszName = names[i];
    }
    const PopupRequest request{u"MENU", 11, 6, cartridges};  // gauges as ink columns
    CommandsDialog dialog;
    ASSERT_EQ(dialog.SetupView(&request, 0, 0), 1);
    std::vector<std::string> read;
    std::vector<AccessibleInfo> gauges;
    AccessibleWindowInfo window;
    Run(dialog, [&](CommandsDialog& d) {
        window = DescribeAccessibleWindow(d.GetSafeHwnd());
        for (HWND c : AccessibleChildren(d.GetSafeHwnd())) {
            const AccessibleInfo info = DescribeAccessible(c);
            read.push_back(RoleName(info.role) + ": " + text::ToUtf8(info.name));
            if (info.role == AccessibleRole::ProgressBar) gauges.push_back(info);
        }
    });
    ASSERT_GE(read.size(), 3u);
    // The message line is read first, with the text it draws.
    EXPECT_EQ(read[0].rfind("label: ", 0), 0u) << read[0];
    EXPECT_GT(read[0].size(), std::string("label: ").size()) << "the message line has no name";
    EXPECT_EQ(read[1].rfind("group: ", 0), 0u) << read[1];
    // A reminder is announced as an alert, described by its message line.
    EXPECT_TRUE(window.alert);
    EXPECT_EQ("label: " + text::ToUtf8(window.description), read[0]);
    // Each gauge, with its level, is followed by the texts that name it.
    ASSERT_EQ(gauges.size(), 6u) << ::testing::PrintToString(read);
    EXPECT_EQ(text::ToUtf8(gauges[0].name), "Black");
    ASSERT_TRUE(gauges[0].value);
    EXPECT_EQ(gauges[0].value->current, 5);
    EXPECT_EQ(gauges[1].value->current, 60);
    EXPECT_EQ(text::ToUtf8(gauges[5].name), "Light Magenta");
    const auto black = std::find(read.begin(), read.end(), "progress bar: Black");
    ASSERT_NE(black, read.end());
    ASSERT_NE(black + 1, read.end());
    EXPECT_EQ(*(black + 1), "label: Black");
    // The buttons come last, in tab order.
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read[read.size() - 3].rfind("button: ", 0), 0u) << read[read.size() - 3];
    EXPECT_EQ(read.back().rfind("button: ", 0), 0u) << read.back();
}

}  // namespace
}  // namespace inkpopup::testing
