// The dialog manager's keyboard interface: mnemonics from '&' in captions, the arrows in
// a group of radio buttons, the keyboard cues (focus rectangles and underlines show only
// once the keyboard is in use) and the key state as of the key being read.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

namespace inkpopup::win {
namespace {

using inkpopup::testing::SandboxTest;
using testing::Button;
using testing::DialogLayout;
using testing::ItemLayout;
using testing::Static;
using testing::TemplateWriter;

constexpr int kYes = 10, kNo = 11, kLabel = 12, kNamed = 13, kRemember = 14, kApply = 15, kAbout = 16,
              kChips = 17, kDummy = 18, kRadio1 = 20, kRadio2 = 21, kRadio3 = 22, kOwner = 23;
constexpr UINT kStart = WM_APP + 1;  // the dialog is up: type
constexpr UINT kLook = WM_APP + 2;   // the keys before it were handled: look and end
constexpr INT_PTR kNoPress = 99;     // ended by the look, nothing closed it before

struct Seen {
    int focus = 0;
    WORD cues = 0;
    std::vector<int> clicks;
    bool rememberChecked = false;
    int checkedRadio = 0;
    std::vector<UINT> ownerStates;  // itemState of every WM_DRAWITEM of the owner-drawn button
};

struct Script {
    std::function<void()> type;  // runs on the dialog's thread once it is up
    Seen seen;
    HWND dialog = nullptr;
};
Script* gScript = nullptr;

INT_PTR KeyboardDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            gScript->dialog = dlg;
            PostMessageW(dlg, kStart, 0, 0);
            return TRUE;
        case kStart:
            gScript->type();
            PostMessageW(dlg, kLook, 0, 0);
            return TRUE;
        case kLook: {
            Seen& s = gScript->seen;
            s.focus = GetDlgCtrlID(GetFocus());
            s.cues = static_cast<WORD>(SendMessageW(dlg, WM_QUERYUISTATE, 0, 0));
            s.rememberChecked = IsDlgButtonChecked(dlg, kRemember) == BST_CHECKED;
            for (int id : {kRadio1, kRadio2, kRadio3})
                if (IsDlgButtonChecked(dlg, id) == BST_CHECKED) s.checkedRadio = id;
            EndDialog(dlg, kNoPress);
            return TRUE;
        }
        case WM_COMMAND:
            if (HIWORD(wp) != BN_CLICKED) return FALSE;
            gScript->seen.clicks.push_back(LOWORD(wp));
            if (LOWORD(wp) == kYes || LOWORD(wp) == kNo || LOWORD(wp) == kChips || LOWORD(wp) == IDCANCEL)
                EndDialog(dlg, LOWORD(wp));
            return TRUE;
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            gScript->seen.ownerStates.push_back(dis->itemState);
            FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_WINDOW));
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

ItemLayout Radio(DWORD id, std::u16string title, int16_t y, bool first) {
    ItemLayout r = Button(id, std::move(title), 130, y, BS_AUTORADIOBUTTON);
    if (!first) r.style &= ~static_cast<DWORD>(WS_TABSTOP);
    if (first) r.style |= WS_GROUP;
    return r;
}

DialogLayout KeyboardDialog() {
    DialogLayout d;
    d.cx = 240;
    d.cy = 150;
    d.items.push_back(Button(kYes, u"&Yes", 10, 10, BS_DEFPUSHBUTTON));
    d.items.push_back(Button(kNo, u"&No", 10, 30));
    ItemLayout label = Static(kLabel, u"&Label:", 10, 50, 40, 10);
    label.style |= WS_GROUP;
    d.items.push_back(label);
    d.items.push_back(Button(kNamed, u"Named by the label", 60, 50, BS_AUTOCHECKBOX));
    d.items.push_back(Button(kRemember, u"&Remember me", 10, 70, BS_AUTOCHECKBOX));
    d.items.push_back(Button(kApply, u"&Apply", 10, 90));
    d.items.push_back(Button(kAbout, u"&About", 70, 90));
    d.items.push_back(Button(kChips, u"Fish && &Chips", 10, 110));
    d.items.push_back(Button(kDummy, u"&&Dummy", 70, 110));
    d.items.push_back(Radio(kRadio1, u"One", 10, true));
    d.items.push_back(Radio(kRadio2, u"Two", 30, false));
    d.items.push_back(Radio(kRadio3, u"Three", 50, false));
    ItemLayout owner = Button(kOwner, u"", 130, 110, BS_OWNERDRAW);
    owner.style |= WS_GROUP;
    d.items.push_back(owner);
    return d;
}

void AltPlus(UINT vk) {
    InjectKey(VK_MENU, true);
    InjectKeyPress(vk);
    InjectKey(VK_MENU, false);
}

class KeyboardTest : public SandboxTest {
protected:
    void SetUp() override { gScript = &script_; }
    void TearDown() override { gScript = nullptr; }
    // Runs the dialog; `type` runs once it is up and its keys are all handled before the
    // dialog looks at itself (unless one of them ended it).
    INT_PTR Run(std::function<void()> type) {
        script_.type = std::move(type);
        const auto bytes = TemplateWriter::Extended(KeyboardDialog());
        return DialogBoxFromTemplate(reinterpret_cast<HINSTANCE>(0x4000), bytes, nullptr, KeyboardDialogProc, 0);
    }
    Script script_;
};

struct MnemonicCase {
    const char* what;
    std::function<void()> keys;
    INT_PTR result;
    int focus;  // after the keys, when the dialog was still up
    bool remember;
};

TEST_F(KeyboardTest, MnemonicsPressFocusOrHandOn) {
    const MnemonicCase cases[] = {
        {"Alt and the letter press a push button", [] { AltPlus('Y'); }, kYes, 0, false},
        {"the letter alone on a button that takes no characters", [] { InjectKeyPress('N'); }, kNo, 0, false},
        {"a label hands the focus to the control after it", [] { AltPlus('L'); }, kNoPress, kNamed, false},
        {"a check box takes the focus and is clicked", [] { AltPlus('R'); }, kNoPress, kRemember, true},
        {"two controls with one letter share it, pressing neither", [] { AltPlus('A'); }, kNoPress, kApply, false},
        {"the second press goes on to the other", [] {
             AltPlus('A');
             AltPlus('A');
         }, kNoPress, kAbout, false},
        {"&& is a plain ampersand before the real mnemonic", [] { AltPlus('C'); }, kChips, 0, false},
        {"&& names no letter", [] { AltPlus('D'); }, kNoPress, kYes, false},
    };
    for (const MnemonicCase& c : cases) {
        SCOPED_TRACE(c.what);
        script_.seen = {};
        EXPECT_EQ(Run(c.keys), c.result);
        if (c.result != kNoPress) continue;
        EXPECT_EQ(script_.seen.focus, c.focus);
        EXPECT_EQ(script_.seen.rememberChecked, c.remember);
        // Only a push button's own letter presses it.
        for (int id : script_.seen.clicks) EXPECT_EQ(id, kRemember);
    }
}

TEST_F(KeyboardTest, ArrowsInARadioGroupCheckWhatTheyReachAndTabLandsOnTheCheckedOne) {
    EXPECT_EQ(Run([] {
                  SetFocus(GetDlgItem(gScript->dialog, kRadio1));
                  InjectKeyPress(VK_DOWN);
                  InjectKeyPress(VK_DOWN);
              }),
              kNoPress);
    EXPECT_EQ(script_.seen.focus, kRadio3);
    EXPECT_EQ(script_.seen.checkedRadio, kRadio3);

    // Tab from the button before the group comes to the checked radio button, not the first.
    script_.seen = {};
    EXPECT_EQ(Run([] {
                  CheckRadioButton(gScript->dialog, kRadio1, kRadio3, kRadio2);
                  SetFocus(GetDlgItem(gScript->dialog, kDummy));
                  InjectKeyPress(VK_TAB);
              }),
              kNoPress);
    EXPECT_EQ(script_.seen.focus, kRadio2);
    EXPECT_EQ(script_.seen.checkedRadio, kRadio2);
}

// Whether the focused default button shows its dotted rectangle: the top line of the
// rectangle runs four pixels inside the button.
bool FocusRectangleShows(HWND button) {
    WindowImage image = CaptureWindow(button, true);
    const uint32_t face = 0xF0F0F0;
    for (int x = 6; x < 16; ++x)
        if (image.At(x, 4) != face) return true;
    return false;
}

TEST_F(KeyboardTest, CuesStayHiddenAfterTheMouseUntilTheKeyboardIsUsed) {
    bool shownBefore = true, shownAfterTab = false;
    DeliverMouse(MouseAction::Press, MouseButton::Left, POINT{5, 5});  // the last input: the mouse
    DeliverMouse(MouseAction::Release, MouseButton::Left, POINT{5, 5});
    Run([&] {
        HWND dlg = gScript->dialog;
        shownBefore = FocusRectangleShows(GetDlgItem(dlg, kYes));
        EXPECT_EQ(SendMessageW(dlg, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS | UISF_HIDEACCEL);
        EXPECT_EQ(SendMessageW(GetDlgItem(dlg, kYes), WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS | UISF_HIDEACCEL);
        SetFocus(GetDlgItem(dlg, kOwner));
        UpdateWindow(dlg);
        // Tab to the next button and back: the rectangle now shows.
        InjectKey(VK_SHIFT, true);
        InjectKeyPress(VK_TAB);
        InjectKey(VK_SHIFT, false);
    });
    EXPECT_FALSE(shownBefore);
    EXPECT_EQ(script_.seen.cues, UISF_HIDEACCEL);  // the underlines wait for Alt
    ASSERT_FALSE(script_.seen.ownerStates.empty());
    // The owner-drawn button was told not to draw a rectangle while it had the focus.
    bool toldToHide = false;
    for (UINT st : script_.seen.ownerStates)
        if ((st & ODS_FOCUS) && (st & ODS_NOFOCUSRECT)) toldToHide = true;
    EXPECT_TRUE(toldToHide);

    script_.seen = {};
    Run([&] {
        HWND dlg = gScript->dialog;
        SetFocus(GetDlgItem(dlg, kYes));
        UpdateWindow(dlg);
        shownAfterTab = FocusRectangleShows(GetDlgItem(dlg, kYes));
    });
    // A dialog that comes up after a key press shows its cues from the start.
    EXPECT_TRUE(shownAfterTab);
    EXPECT_EQ(script_.seen.cues, 0);
}

TEST_F(KeyboardTest, AltAloneShowsTheUnderlinesButNotTheFocus) {
    DeliverMouse(MouseAction::Press, MouseButton::Left, POINT{5, 5});
    DeliverMouse(MouseAction::Release, MouseButton::Left, POINT{5, 5});
    Run([] {
        InjectKey(VK_MENU, true);
        InjectKey(VK_MENU, false);
    });
    EXPECT_EQ(script_.seen.cues, UISF_HIDEFOCUS);
}

// The underlines of the mnemonics show once Alt is pressed (and the pictures of both
// states go to the gallery).
TEST_F(KeyboardTest, UnderlinesShowAfterAlt) {
    DeliverMouse(MouseAction::Press, MouseButton::Left, POINT{5, 5});
    DeliverMouse(MouseAction::Release, MouseButton::Left, POINT{5, 5});
    WindowImage before, after;
    const char* gallery = std::getenv("INKPOPUP_GALLERY");
    Run([&] {
        HWND dlg = gScript->dialog;
        UpdateWindow(dlg);
        before = CaptureWindow(GetDlgItem(dlg, kNo), true);
        if (gallery) SaveWindowPng(dlg, std::filesystem::path(gallery) / "ui-keyboard-cues-hidden.png");
        // Alt, then Tab: underlines and the focus rectangle.
        SendMessageW(GetDlgItem(dlg, kYes), WM_SYSKEYDOWN, VK_MENU, 0);
        SendMessageW(dlg, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        UpdateWindow(dlg);
        after = CaptureWindow(GetDlgItem(dlg, kNo), true);
        if (gallery) SaveWindowPng(dlg, std::filesystem::path(gallery) / "ui-keyboard-cues-shown.png");
    });
    EXPECT_EQ(script_.seen.cues, 0);
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    // Only the underline below the "N" is new.
    int changed = 0, rows = 0, lastRow = -1;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (before.At(x, y) != after.At(x, y)) {
                ++changed;
                if (y != lastRow) ++rows;
                lastRow = y;
            }
    EXPECT_GT(changed, 3);
    EXPECT_LE(rows, 2);  // the underline, blended over at most two pixel rows
}

TEST_F(KeyboardTest, ShiftReleasedBeforeTheTabIsReadStillMakesItGoBack) {
    // All typed ahead: by the time the Tab is read, Shift is long up on the device.
    Run([] {
        SetFocus(GetDlgItem(gScript->dialog, kNo));
        InjectKey(VK_SHIFT, true);
        InjectKey(VK_TAB, true);
        InjectKey(VK_TAB, false);
        InjectKey(VK_SHIFT, false);
        EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    });
    EXPECT_EQ(script_.seen.focus, kYes);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

}  // namespace
}  // namespace inkpopup::win
