// The whole ink reminder popup driven by the keyboard alone, as a user without a mouse
// would: Tab and Shift+Tab through its buttons, the arrows within their group, the focus
// rectangle once the keyboard is in use, and Enter or Esc to close it.
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "platform/ui/presenter.h"

namespace inkpopup::testing {
namespace {

namespace ui = inkdialog;
using namespace win;

// Marks the point in the input stream after the keys before it: input and posted
// messages arrive in one order, so when it arrives those keys have been handled.
constexpr UINT kLookAtFocus = WM_APP + 300;

struct Step {
    std::vector<UINT> keys;  // pressed in order; VK_SHIFT is held for the next key
    int focusedId;           // the control with the focus afterwards
};

class KeyboardDialog : public CommandsDialog {
public:
    std::vector<int> focusSeen;
    std::vector<WORD> cuesSeen;

protected:
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (msg == kLookAtFocus) {
            focusSeen.push_back(GetDlgCtrlID(GetFocus()));
            cuesSeen.push_back(static_cast<WORD>(SendMessageW(GetSafeHwnd(), WM_QUERYUISTATE, 0, 0)));
            result = 0;
            return true;
        }
        return CommandsDialog::OnMessage(msg, wp, lp, result);
    }
};

void Press(const std::vector<UINT>& keys) {
    bool shift = false;
    for (UINT vk : keys) {
        if (vk == VK_SHIFT) {
            InjectKey(VK_SHIFT, true);
            shift = true;
            continue;
        }
        InjectKeyPress(vk);
        if (shift) InjectKey(VK_SHIFT, false);
        shift = false;
    }
}

class KeyboardPopupTest : public CommandsTest {
protected:
    // Runs the live popup in MENU mode; the steps are typed once it is up, then `last`
    // (which must close it). Answers the modal result.
    INT_PTR Drive(KeyboardDialog& dialog, const std::vector<Step>& steps, const std::vector<UINT>& last) {
        Begin();
        // The sample printer's six cartridges, half full.
        const char16_t* names[] = {u"Black", u"Cyan", u"Magenta", u"Yellow", u"Light Cyan", u"Light Magenta"};
        CartridgeInfo cartridges[6]{};
        for (int i = 0; i < 6; ++i) {
            cartridges[i].m3 = 50;
            cartridges[i].nNotyfyColor = i + 1;
            cartridges[i].pszName = names[i];
        }
        const PopupRequest request{u"MENU", 0, 6, cartridges};
        EXPECT_EQ(dialog.SetupView(&request, 0, 0), 1);
        dialog.live = true;
        dialog.act = [&](CommandsDialog& d) {
            PostMessageW(d.GetSafeHwnd(), kLookAtFocus, 0, 0);
            for (const Step& s : steps) {
                Press(s.keys);
                PostMessageW(d.GetSafeHwnd(), kLookAtFocus, 0, 0);
            }
            Press(last);
        };
        return dialog.DoModal();
    }
};

TEST_F(KeyboardPopupTest, TabShiftTabAndArrowsWalkTheButtonsAndEnterPressesTheFocusedOne) {
    KeyboardDialog dialog;
    const std::vector<Step> steps = {
        {{VK_TAB}, ui::IDC_PURCHASED},
        {{VK_TAB}, ui::IDC_CLOSE},
        {{VK_TAB}, ui::IDC_BUYINK},               // round again
        {{VK_SHIFT, VK_TAB}, ui::IDC_CLOSE},      // and back
        {{VK_LEFT}, ui::IDC_PURCHASED},           // the buttons are one group
        {{VK_UP}, ui::IDC_BUYINK},
        {{VK_RIGHT, VK_DOWN}, ui::IDC_CLOSE},
    };
    const INT_PTR result = Drive(dialog, steps, {VK_RETURN});
    EXPECT_EQ(result, 2);  // the Close button of a MENU popup
    ASSERT_EQ(dialog.focusSeen.size(), steps.size() + 1);
    EXPECT_EQ(dialog.focusSeen[0], ui::IDC_BUYINK);  // the first tab stop has the focus
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(dialog.focusSeen[i + 1], steps[i].focusedId) << "step " << i;
    // The focus rectangle shows from the first key on and stays.
    for (size_t i = 1; i < dialog.cuesSeen.size(); ++i) EXPECT_EQ(dialog.cuesSeen[i] & UISF_HIDEFOCUS, 0) << i;
    EXPECT_TRUE(opened_.empty());  // nothing was bought on the way
}

TEST_F(KeyboardPopupTest, EscapeClosesThePopupLikeTheCloseBox) {
    KeyboardDialog dialog;
    EXPECT_EQ(Drive(dialog, {{{VK_TAB}, ui::IDC_PURCHASED}}, {VK_ESCAPE}), 2);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(KeyboardPopupTest, EnterOnTheBuyButtonBuysInk) {
    KeyboardDialog dialog;
    // The purchase page opens in the user's browser; Esc then closes the popup.
    EXPECT_EQ(Drive(dialog, {{{VK_RETURN}, ui::IDC_BUYINK}}, {VK_ESCAPE}), 2);
    ASSERT_EQ(opened_.size(), 1u);
}

}  // namespace
}  // namespace inkpopup::testing
