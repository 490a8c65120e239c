/*
 * Drives dialogs built from in-memory templates through creation, layout, input, painting and
 * teardown. DialogProc writes what it receives into the fixture's Record, reached through gRec,
 * and the tests compare that record, the dialog result or captured pixels with what they expect.
 * Modal tests go through RunWhile, which lets a second thread act on the dialog while this thread
 * runs its loop. Modeless tests create the dialog directly, inject input and pump messages until
 * the record shows the effect. The fixture registers the meter class first, because the sample
 * template cannot be created without it.
 */
#include <time.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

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
using testing::Worker;

constexpr int kOk = IDOK, kOther = 100, kCheck = 101, kLabel = 102, kOwnerButton = 103, kOwnerStatic = 104,
              kNotify = 105, kMeter = 106;

// Holds both what DialogProc saw and the switches that steer its answers. Switches and brushes
// have to be set before the dialog is created or the input injected.
struct Record {
    std::vector<int> commands;  // LOWORD(wParam) of WM_COMMAND, with the code in the high word
    // Copies outlive the message, but their hDC is good only while WM_DRAWITEM is being handled.
    std::vector<DRAWITEMSTRUCT> draws;
    HWND dialog = nullptr;
    std::atomic<bool> initialised{false};
    HBRUSH labelBrush = nullptr;
    HBRUSH dialogBrush = nullptr;
    // Modeless tests that inject clicks turn this off, because EndDialog is meant for modal
    // dialogs.
    bool endOnCommand = true;
    bool endInInit = false;
};
// A dialog procedure is a plain function without a captured object, so it reaches the running test
// through this pointer. It is valid from SetUp to TearDown.
Record* gRec = nullptr;

INT_PTR DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            gRec->dialog = dlg;
            gRec->initialised = true;
            // Ends the dialog before its loop starts; 77 is a value that none of the control IDs
            // use, so the result can be traced to this call.
            if (gRec->endInInit) EndDialog(dlg, 77);
            return TRUE;
        case WM_COMMAND:
            gRec->commands.push_back(static_cast<int>(wp));
            // The check box and the owner-drawn button report clicks without closing the dialog.
            // Escape arrives as IDCANCEL with a zero high word, which equals BN_CLICKED, so it
            // ends the dialog even though the sample has no Cancel button.
            if (gRec->endOnCommand && HIWORD(wp) == BN_CLICKED && LOWORD(wp) != kCheck && LOWORD(wp) != kOwnerButton)
                EndDialog(dlg, LOWORD(wp));
            return TRUE;
        case WM_CTLCOLORDLG:
            // Colour messages return the brush directly instead of through DWLP_MSGRESULT. A null
            // brush equals FALSE and leaves the default background.
            return reinterpret_cast<INT_PTR>(gRec->dialogBrush);
        case WM_CTLCOLORSTATIC:
            if (gRec->labelBrush && GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == kLabel) {
                SetTextColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
                // Without transparent mode the text would be drawn on boxes of the device
                // context's background colour, over the answered brush.
                SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
                return reinterpret_cast<INT_PTR>(gRec->labelBrush);
            }
            return FALSE;
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            gRec->draws.push_back(*dis);
            FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush((dis->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
            // The return value of a dialog procedure says merely that the message was handled; the
            // answer to the sender goes into DWLP_MSGRESULT.
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Fills the client area with plain blue, so that captures can find the custom control by colour.
// BeginPaint also validates the window; without it WM_PAINT would keep coming back.
LRESULT MeterProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

// The order of the items is also the tab order: the keyboard cases rely on kOther following kOk.
// The positions of the label and the meter are repeated as numbers in the layout and capture
// tests, so they must change together.
DialogLayout SampleDialog() {
    DialogLayout d;
    d.cx = 220;
    d.cy = 120;
    d.title = u"Sample";
    d.items.push_back(Button(kOk, u"OK", 10, 95, BS_DEFPUSHBUTTON));
    d.items.push_back(Button(kOther, u"Other", 70, 95));
    d.items.push_back(Button(kCheck, u"Check me", 10, 75, BS_AUTOCHECKBOX));
    d.items.push_back(Static(kLabel, u"A label that is long enough to wrap onto a second line", 10, 10, 90, 20));
    ItemLayout owner = Button(kOwnerButton, u"", 130, 95, BS_OWNERDRAW);
    d.items.push_back(owner);
    d.items.push_back(Static(kOwnerStatic, u"", 110, 10, 40, 20, SS_OWNERDRAW));
    d.items.push_back(Static(kNotify, u"Link", 110, 40, 40, 10, SS_NOTIFY));
    d.items.push_back(Custom(kMeter, u"VKInkMeterLIB", 160, 10, 40, 60));
    return d;
}

// Connects the record, registers the meter class and keeps the sample template as bytes.
// DialogBoxFromTemplate and CreateDialogFromTemplate read those bytes, so a test can build as many
// dialogs from them as it needs.
class DialogTest : public SandboxTest {
protected:
    void SetUp() override {
        gRec = &rec_;
        WNDCLASSA wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = MeterProc;
        wc.cbWndExtra = 40;
        wc.hInstance = instance_;
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.lpszClassName = "VKInkMeterLIB";
        ASSERT_NE(RegisterClassA(&wc), 0);
        bytes_ = TemplateWriter::Extended(SampleDialog());
    }
    void TearDown() override {
        UnregisterClassA("VKInkMeterLIB", instance_);
        gRec = nullptr;
    }
    // Runs the sample dialog modally on this thread while `act` runs on another thread
    // once the dialog is up.
    INT_PTR RunWhile(const std::function<void(HWND)>& act, HWND owner = nullptr) {
        // Declared before the worker, so it is destroyed after it and the worker cannot be left
        // with a dangling signal.
        ThreadEndSignal up;
        std::atomic<bool> go{false};
        Worker w([&] {
            // Waits without a time limit, so the dialog must get as far as its message loop. In
            // turn act has to end the dialog, or the modal call below does not return.
            WaitForThreadServingMessages(up, INFINITE);
            act(rec_.dialog);
        });
        // The worker starts once the dialog exists: a zero-delay timer of the dialog loop.
        static ThreadEndSignal* sUp;
        sUp = &up;
        // A timer without a window is delivered when this thread dispatches messages, which first
        // happens inside the modal loop. By then WM_INITDIALOG has stored the dialog handle that
        // the worker reads. The callback kills its timer, so the signal is raised once.
        SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            sUp->Raise();
        });
        return DialogBoxFromTemplate(instance_, bytes_, owner, DialogProc, 0);
    }
    // An invented handle, used as an identity and not as an address: Lookup answers for this value
    // alone.
    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x4000);
    std::vector<uint8_t> bytes_;
    Record rec_;
};

TEST_F(DialogTest, ModalDialogClickedFromAnotherThreadEndsWithTheResult) {
    auto png = sandbox_.Path("modal.png");
    bool saved = false;
    INT_PTR r = RunWhile([&](HWND dlg) {
        saved = SaveWindowPng(dlg, png);  // painted on the dialog's thread while its loop runs
        // DialogProc turns the click into EndDialog with the control ID, so the modal call returns
        // kOther, 100.
        InjectClick(GetDlgItem(dlg, kOther));
    });
    EXPECT_TRUE(saved);
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    EXPECT_EQ(r, kOther);
    EXPECT_EQ(rec_.commands.back(), MAKELONG(kOther, BN_CLICKED));
    EXPECT_FALSE(IsWindow(rec_.dialog));
}

// Pictures for a person to look at, when the test run collects them.
void SaveToGallery(HWND hwnd, const char* name) {
    const char* dir = std::getenv("INKPOPUP_GALLERY");
    if (!dir) return;
    // The error code overload keeps a folder that cannot be created from throwing; a missing
    // picture does not fail the test.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    SaveWindowPng(hwnd, std::filesystem::path(dir) / name);
}

// Counts processor time of the whole process, so work on the dialog's thread shows up even when
// the worker takes the reading. Sleeping threads add nothing.
double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_F(DialogTest, IdleModalLoopUsesNoProcessor) {
    // Stays negative if the worker's action did not run, which the check for at least 0.0 below
    // would then report.
    double used = -1;
    INT_PTR r = RunWhile([&](HWND dlg) {
        double before = ProcessCpuSeconds();
        timespec second{1, 0};
        nanosleep(&second, nullptr);
        used = ProcessCpuSeconds() - before;
        InjectClick(GetDlgItem(dlg, kOk));
    });
    EXPECT_EQ(r, kOk);
    EXPECT_GE(used, 0.0);
    EXPECT_LT(used, 0.1);  // a polling loop would burn the whole second
}

TEST_F(DialogTest, OwnerIsDisabledWhileTheDialogRuns) {
    HWND owner = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
    // Written by the worker and read here, hence atomic. The check has to be made during the modal
    // loop, since the owner is enabled again by the time the call returns.
    std::atomic<bool> disabledDuring{false};
    INT_PTR r = RunWhile(
        [&](HWND dlg) {
            disabledDuring = !IsWindowEnabled(owner);
            InjectClick(GetDlgItem(dlg, kOk));
        },
        owner);
    EXPECT_EQ(r, kOk);
    EXPECT_TRUE(disabledDuring.load());
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

// Key presses in the order they are injected, and the modal result they must lead to.
struct KeyCase {
    std::vector<UINT> keys;
    INT_PTR result;
};
class DialogKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, DefaultKeyboardHandling) {
    const KeyCase& c = GetParam();
    // The handle is ignored because the keys are not aimed at a control: where they land depends
    // on the focus, which is what is being tested.
    INT_PTR r = RunWhile([&](HWND) {
        for (UINT vk : c.keys) InjectKeyPress(vk);
    });
    EXPECT_EQ(r, c.result);
}

// Initial focus is on OK, the first tab stop. One Tab moves it to Other, and a focused push button
// takes over Return from the default button, so Tab then Return gives 100 and not IDOK.
INSTANTIATE_TEST_SUITE_P(Keys, DialogKeys,
                         ::testing::Values(KeyCase{{VK_ESCAPE}, IDCANCEL},  // no Cancel button needed
                                           KeyCase{{VK_RETURN}, IDOK},      // the default button
                                           KeyCase{{VK_TAB, VK_RETURN}, kOther},  // focus on the next tab stop
                                           KeyCase{{VK_TAB, VK_SPACE}, kOther},
                                           KeyCase{{VK_RIGHT, VK_RETURN}, kOther}));  // arrows within the group

TEST_F(DialogTest, DisabledButtonTextIsEngraved) {
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    HWND other = GetDlgItem(dlg, kOther);
    // Darkest and brightest grey level inside the button's edges (text is antialiased).
    auto range = [](const WindowImage& img) {
        int lo = 255, hi = 0;
        // Leaves out three pixels on each side, so that the light and dark edges of the button do
        // not count as text.
        for (int y = 3; y < img.height - 3; ++y)
            for (int x = 3; x < img.width - 3; ++x) {
                // The middle byte is green; for grey colours one channel is enough to give the
                // brightness.
                int g = static_cast<int>((img.At(x, y) >> 8) & 0xFF);
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
        return std::pair<int, int>(lo, hi);
    };
    auto [enabledLo, enabledHi] = range(CaptureWindow(other, true));
    EXPECT_LT(enabledLo, 0x50);  // black text
    EXPECT_LE(enabledHi, GetGValue(GetSysColor(COLOR_3DFACE)));
    EnableWindow(other, FALSE);
    auto [disabledLo, disabledHi] = range(CaptureWindow(other, true));
    // The allowance of 8 levels leaves room for small blending differences, while still far from
    // the black text of the enabled state.
    EXPECT_GE(disabledLo, GetGValue(GetSysColor(COLOR_3DSHADOW)) - 8);   // shadow grey, no black
    // Enabled, nothing inside the edges was brighter than the face. A brighter pixel now can come
    // only from the highlight copy of the text.
    EXPECT_GT(disabledHi, GetGValue(GetSysColor(COLOR_3DFACE)));          // with the highlight copy
    DestroyWindow(dlg);
}

TEST_F(DialogTest, CreationFailureAnswersMinusOne) {
    DialogLayout d;
    ItemLayout bad;
    // A control whose class is not registered makes the whole dialog fail, not just that control.
    bad.className = u"NoSuchClass";
    bad.cx = bad.cy = 10;
    d.items.push_back(bad);
    auto bytes = TemplateWriter::Extended(d);
    EXPECT_EQ(DialogBoxFromTemplate(instance_, bytes, nullptr, DialogProc, 0), -1);
    // Thirty bytes cannot hold the eight controls that the sample announces, so the reader has to
    // notice the end of the data.
    std::vector<uint8_t> truncated(bytes_.begin(), bytes_.begin() + 30);
    EXPECT_EQ(DialogBoxFromTemplate(instance_, truncated, nullptr, DialogProc, 0), -1);
}

TEST_F(DialogTest, ControlsArePlacedInDialogUnits) {
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    HWND meter = GetDlgItem(dlg, kMeter);
    ASSERT_NE(meter, nullptr);
    char cls[32];
    GetClassNameA(meter, cls, 32);
    EXPECT_STREQ(cls, "VKInkMeterLIB");
    // The template gives position and size, a RECT gives edges: 160 + 40 = 200 and 10 + 60 = 70.
    RECT expected{160, 10, 200, 70};
    MapDialogRect(dlg, &expected);
    RECT r;
    GetWindowRect(meter, &r);
    // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points brings it
    // into the dialog's client area, where the expected values are.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.right, expected.right);
    EXPECT_EQ(r.bottom, expected.bottom);
    // Dialog units come from the template font: 4 horizontal units are one average character.
    EXPECT_GT(expected.left, 160);
    // The control must carry the dialog's own font, the one from which the units were derived.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(meter, WM_GETFONT, 0, 0)), reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0)));
    DestroyWindow(dlg);
}

TEST(MulDivTest, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
    // The value -1 marks failure: 0x7FFFFFFF * 4 / 2 is 4294967294, too large for a 32-bit int.
    // With 2 / 2 the product is also too large, but the quotient fits again, so the range has to
    // be judged after the division.
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {3, 6, 4, 5},       // 4.5 rounds up, truncation would give 4
        {5, 13, 8, 8},      // 8.125
        {7, 13, 8, 11},     // 11.375
        {-3, 6, 4, -5},     // halves go away from zero on both sides
        {3, 6, -4, -5},
        {-3, -6, 4, 5},
        {10, 96, 72, 13},   // 13.33: a 10-point template font at 96 dpi
        {9, 96, 72, 12},
        {1, 1, 0, -1},      // no divisor
        {0x7FFFFFFF, 4, 2, -1},  // result does not fit
        {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},  // the 64-bit product keeps what fits
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST_F(DialogTest, DialogUnitsRoundToTheNearestPixel) {
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    // Measured from the font that the dialog really uses, so the test holds whichever font the
    // system supplies.
    const SIZE base = GetFontDialogBaseUnits(reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0)));
    ASSERT_GT(base.cx, 0);
    ASSERT_GT(base.cy, 0);
    // Every unit from 0 to 40 maps to the nearest pixel of units * base / 4 (or / 8 vertically).
    for (int units = 0; units <= 40; ++units) {
        // One degenerate rectangle tests both directions at once, as left is scaled by the width
        // and top by the height.
        RECT r{units, units, units, units};
        MapDialogRect(dlg, &r);
        // With a base width of 6, for example, 3 units are 4.5 pixels and must become 5, where
        // truncation would give 4. Adding 0.5 before the cast rounds correctly because the values
        // are not negative.
        const double x = units * base.cx / 4.0, y = units * base.cy / 8.0;
        EXPECT_EQ(r.left, static_cast<LONG>(x + 0.5)) << units << " horizontal units";
        EXPECT_EQ(r.top, static_cast<LONG>(y + 0.5)) << units << " vertical units";
    }
    // The sample's controls sit where the rounded mapping puts them (the label at 10, 10 by 90 x 20).
    RECT expected{10, 10, 100, 30};
    MapDialogRect(dlg, &expected);
    RECT r;
    GetWindowRect(GetDlgItem(dlg, kLabel), &r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.right, expected.right);
    EXPECT_EQ(r.bottom, expected.bottom);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, AnsweredBrushAndOwnerDrawnControlsArePainted) {
    // Set before creation, so the first painting already gets these brushes from DialogProc.
    rec_.labelBrush = CreateSolidBrush(RGB(200, 0, 0));
    rec_.dialogBrush = CreateSolidBrush(RGB(0, 0, 100));
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    WindowImage client = CaptureWindow(dlg, true);
    // Two pixels from the right edge, clear of the controls. Captured pixels read as 0xRRGGBB, so
    // the blue part 100 appears as 0x64.
    EXPECT_EQ(client.At(client.width - 2, 2), 0x000064u);  // erased with the answered brush
    WindowImage label = CaptureWindow(GetDlgItem(dlg, kLabel), true);
    ASSERT_GT(label.width, 0);
    // The bottom right corner of the label lies outside the wrapped text and shows the plain
    // brush: red 200 is 0xC8.
    EXPECT_EQ(label.At(label.width - 1, label.height - 1), 0xC80000u);
    WindowImage meter = CaptureWindow(GetDlgItem(dlg, kMeter), true);
    EXPECT_EQ(meter.At(meter.width / 2, meter.height / 2), 0x0000FFu);
    bool button = false, stat = false;
    // Captures made the controls draw, so the list may hold several entries for one control; the
    // loop looks for at least one of the right kind.
    for (auto& d : rec_.draws) {
        if (d.CtlType == ODT_BUTTON && d.CtlID == static_cast<UINT>(kOwnerButton) && d.itemAction == ODA_DRAWENTIRE) button = true;
        if (d.CtlType == ODT_STATIC && d.CtlID == static_cast<UINT>(kOwnerStatic)) stat = true;
    }
    EXPECT_TRUE(button);
    EXPECT_TRUE(stat);
    DestroyWindow(dlg);
    // The brushes can go only after the dialog, because DialogProc hands them out for as long as
    // it paints.
    DeleteObject(rec_.labelBrush);
    DeleteObject(rec_.dialogBrush);
}

TEST_F(DialogTest, OwnerDrawnButtonIsToldWhenItIsPressed) {
    rec_.endOnCommand = false;
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    HWND b = GetDlgItem(dlg, kOwnerButton);
    // Forgets drawing from before the press, so the entries that follow belong to the mouse input.
    rec_.draws.clear();
    InjectMouse(b, MouseAction::Press, POINT{3, 3});
    // Injected input is handled when this thread pumps messages. The test for an empty list comes
    // first because back() needs an element.
    testing::PumpUntil([&] { return !rec_.draws.empty() && (rec_.draws.back().itemState & ODS_SELECTED); });
    EXPECT_EQ(rec_.draws.back().itemAction, static_cast<UINT>(ODA_SELECT));
    EXPECT_EQ(rec_.draws.back().hwndItem, b);
    // Released over the same button, which completes the click; the press alone changes just the
    // drawn state.
    InjectMouse(b, MouseAction::Release, POINT{3, 3});
    testing::PumpUntil([&] { return !rec_.commands.empty(); });
    EXPECT_EQ(rec_.commands.back(), MAKELONG(kOwnerButton, BN_CLICKED));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, StaticsNotifyOnlyWithTheNotifyStyle) {
    // STN_CLICKED has the same value as BN_CLICKED, so with the switch on a click on the link
    // would make DialogProc end the dialog.
    rec_.endOnCommand = false;
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    InjectClick(GetDlgItem(dlg, kLabel));  // goes through to the dialog: no command
    InjectClick(GetDlgItem(dlg, kNotify));
    testing::PumpUntil([&] { return !rec_.commands.empty(); });
    // Compares the whole list: the label was clicked first, so a command from it would stand
    // before this one.
    EXPECT_EQ(rec_.commands, (std::vector<int>{MAKELONG(kNotify, STN_CLICKED)}));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, AutoCheckBoxToggles) {
    // Keeps DialogProc to recording; the toggle must come from the control itself, as
    // BS_AUTOCHECKBOX promises.
    rec_.endOnCommand = false;
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_UNCHECKED);
    InjectClick(GetDlgItem(dlg, kCheck));
    testing::PumpUntil([&] { return !rec_.commands.empty(); });
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_CHECKED);
    // Changing the state from code and reading it back by message must agree with what the click
    // changed.
    CheckDlgButton(dlg, kCheck, BST_UNCHECKED);
    EXPECT_EQ(SendDlgItemMessageW(dlg, kCheck, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SetDlgItemTextW(dlg, kLabel, u"changed");
    char16_t buf[16];
    GetDlgItemTextW(dlg, kLabel, buf, 16);
    EXPECT_EQ(std::u16string(buf), u"changed");
    DestroyWindow(dlg);
}

TEST_F(DialogTest, ClassicTemplateEndedDuringInitialisationIsNeverShown) {
    DialogLayout d;
    d.items.push_back(Button(kOk, u"OK", 10, 10));
    auto bytes = TemplateWriter::Classic(d);
    rec_.endInInit = true;
    // This entry point takes a bare pointer without a length, so the template must be complete.
    // The result 77 comes from the EndDialog call inside WM_INITDIALOG.
    EXPECT_EQ(DialogBoxIndirectParamW(instance_, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, DialogProc, 0), 77);
    EXPECT_TRUE(rec_.initialised.load());
    EXPECT_FALSE(IsWindow(rec_.dialog));
}

// The lookup is a plain function that returns views into these vectors, so they live at file scope
// and must not be changed while a dialog may still read them.
std::vector<uint8_t> gTemplate;
std::vector<uint8_t> gBitmap;
std::vector<uint8_t> gIconGroup;
std::vector<uint8_t> gIcon;
// Stands in for the resources of a module. An empty span means not found, which is how the request
// for dialog 17501 comes to fail.
std::span<const uint8_t> Lookup(HINSTANCE instance, uint16_t type, uint16_t id) {
    if (instance != reinterpret_cast<HINSTANCE>(0x4000)) return {};
    if (type == RT_DIALOG && id == 17500) return gTemplate;
    if (type == RT_BITMAP && id == 15000) return gBitmap;
    if (type == RT_GROUP_ICON && id == 300) return gIconGroup;
    if (type == RT_ICON && id == 1) return gIcon;
    return {};
}

// Writes the low byte first, as resource formats expect: 0x1234 becomes 34 12. Put32 builds on it
// and keeps the same order.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, static_cast<uint16_t>(x));
    Put16(v, static_cast<uint16_t>(x >> 16));
}

// A 2 x 2 icon of opaque green (32 bits with alpha, an empty AND mask) and its group.
void MakeIcon() {
    gIcon.clear();
    BITMAPINFOHEADER h;
    h.biSize = sizeof(h);
    h.biWidth = 2;
    h.biHeight = 4;  // colour rows and mask rows
    h.biPlanes = 1;
    h.biBitCount = 32;
    gIcon.resize(sizeof(h));
    std::memcpy(gIcon.data(), &h, sizeof(h));
    // Stored low byte first, 0xFF00FF00 becomes blue 00, green FF, red 00, alpha FF.
    for (int i = 0; i < 4; ++i) Put32(gIcon, 0xFF00FF00u);
    // A mask row holds two pixels of one bit, padded to four bytes, so two rows take two 32-bit
    // zeros.
    for (int i = 0; i < 2; ++i) Put32(gIcon, 0);
    gIconGroup.clear();
    // The group begins with a reserved word, the type 1 for icons and the number of images,
    // followed by one entry. That entry gives the real height of 2, unlike the doubled height in
    // the bitmap header.
    Put16(gIconGroup, 0);
    Put16(gIconGroup, 1);
    Put16(gIconGroup, 1);
    gIconGroup.push_back(2);
    gIconGroup.push_back(2);
    gIconGroup.push_back(0);
    gIconGroup.push_back(0);
    Put16(gIconGroup, 1);
    Put16(gIconGroup, 32);
    // Needs the finished image, so the group is written second: 40 header bytes, 16 of colour and
    // 8 of mask make 64.
    Put32(gIconGroup, static_cast<uint32_t>(gIcon.size()));
    // The ID under which Lookup serves the image as RT_ICON; the two must agree.
    Put16(gIconGroup, 1);
}

// A 4 x 2 bitmap of 24 bits per pixel: red, bottom-up as DIBs are.
std::vector<uint8_t> RedDib() {
    BITMAPINFOHEADER h;
    h.biSize = sizeof(h);
    h.biWidth = 4;
    h.biHeight = 2;
    h.biPlanes = 1;
    h.biBitCount = 24;
    std::vector<uint8_t> v(sizeof(h));
    std::memcpy(v.data(), &h, sizeof(h));
    // Four pixels of three bytes make rows of 12 bytes, already a multiple of four. Another width
    // could need padding at the end of each row. The bytes run blue, green, red.
    for (int i = 0; i < 8; ++i) {
        v.push_back(0);
        v.push_back(0);
        v.push_back(255);
    }
    return v;
}

TEST_F(DialogTest, TemplatesAndBitmapsComeThroughTheResourceLookup) {
    DialogLayout d = SampleDialog();
    ItemLayout picture = Static(200, u"", 10, 40, 20, 20, SS_BITMAP);
    // A picture control names its resource by number in place of a title.
    picture.titleId = 15000;
    d.items.push_back(picture);
    ItemLayout icon = Static(201, u"", 40, 40, 20, 20, SS_ICON);
    icon.titleId = 300;
    d.items.push_back(icon);
    gTemplate = TemplateWriter::Extended(d);
    gBitmap = RedDib();
    MakeIcon();
    // Has to be in place before the first call that takes a resource ID, since the template, the
    // bitmap and the icon are fetched through it.
    SetResourceLookup(Lookup);
    EXPECT_EQ(DialogBoxParamW(instance_, MAKEINTRESOURCEW(17501), nullptr, DialogProc, 0), -1);
    HWND dlg = CreateDialogParamW(instance_, MAKEINTRESOURCEW(17500), nullptr, DialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    HWND pic = GetDlgItem(dlg, 200);
    RECT r;
    GetClientRect(pic, &r);
    // The template asked for 20 x 20 units; the control takes the pixel size of its 4 x 2 bitmap
    // instead.
    EXPECT_EQ(r.right, 4);  // sized to its bitmap
    EXPECT_EQ(r.bottom, 2);
    WindowImage img = CaptureWindow(pic, true);
    EXPECT_EQ(img.At(3, 1), 0xFF0000u);
    HWND ic = GetDlgItem(dlg, 201);
    ASSERT_NE(reinterpret_cast<HICON>(SendMessageW(ic, STM_GETICON, 0, 0)), nullptr);
    WindowImage iconImage = CaptureWindow(ic, true);
    EXPECT_EQ(iconImage.width, 2);
    EXPECT_EQ(iconImage.At(1, 1), 0x00FF00u);
    DestroyWindow(dlg);
    // Removes the lookup, so that it does not stay in force after this test.
    SetResourceLookup(nullptr);
}

// Leftmost and rightmost columns that differ from the first pixel (the background).
std::pair<int, int> InkColumns(const WindowImage& img) {
    // An image without ink comes back as lo = width and hi = -1. Callers check lo <= hi before
    // they trust the columns. The top left pixel must be background for the comparison to mean
    // anything.
    int lo = img.width, hi = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, y) != img.At(0, 0)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

TEST_F(DialogTest, RightAlignedExtendedStyleMovesStaticTextRight) {
    DialogLayout d;
    d.title = u"\u05E9\u05DC\u05D5\u05DD";
    d.exStyle = WS_EX_RTLREADING;
    // The three statics share text and size and differ in row and extended style, so differences
    // between their captures come from the style.
    ItemLayout left = Static(1, u"\u05E9\u05DC\u05D5\u05DD abc", 10, 10, 150, 10);
    ItemLayout right = left;
    right.id = 2;
    right.y = 30;
    right.exStyle = WS_EX_RIGHT | WS_EX_RTLREADING;
    ItemLayout rightLtr = right;
    rightLtr.id = 3;
    rightLtr.y = 50;
    rightLtr.exStyle = WS_EX_RIGHT;
    d.items = {left, right, rightLtr};
    auto bytes = TemplateWriter::Extended(d);
    HWND dlg = CreateDialogFromTemplate(instance_, bytes, nullptr, DialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    SaveToGallery(dlg, "ui-right-to-left-statics.png");
    WindowImage a = CaptureWindow(GetDlgItem(dlg, 1), true);
    WindowImage b = CaptureWindow(GetDlgItem(dlg, 2), true);
    auto [aLo, aHi] = InkColumns(a);
    auto [bLo, bHi] = InkColumns(b);
    ASSERT_LE(aLo, aHi);
    ASSERT_LE(bLo, bHi);
    // The text is much shorter than the 150 unit control, so alignment decides which quarter it
    // touches.
    EXPECT_LT(aLo, a.width / 4);
    EXPECT_GT(bHi, b.width * 3 / 4);
    EXPECT_GT(bLo, aLo);
    // Right-to-left reading puts the Latin word before the Hebrew one, seen from the left.
    WindowImage c = CaptureWindow(GetDlgItem(dlg, 3), true);
    // Both are aligned right and differ in reading order alone; equal pixels would mean that
    // WS_EX_RTLREADING had no effect.
    EXPECT_NE(b.pixels, c.pixels);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, SampleDialogAsPng) {
    HWND dlg = CreateDialogFromTemplate(instance_, bytes_, nullptr, DialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    auto file = sandbox_.Path("dialog.png");
    ASSERT_TRUE(SaveWindowPng(dlg, file));
    SaveToGallery(dlg, "ui-sample-dialog.png");
    // Without the second argument the capture covers the whole window with its frame, as the
    // comparison with the window rectangle confirms.
    WindowImage image = CaptureWindow(dlg);
    RECT wr;
    GetWindowRect(dlg, &wr);
    EXPECT_EQ(image.width, wr.right - wr.left);
    // The caption bar in the active-caption colour, the client in the face colour.
    COLORREF cap = GetSysColor(COLOR_ACTIVECAPTION);
    // A COLORREF keeps red in its lowest byte, a captured pixel keeps it in the highest, so the
    // channels are put in the other order.
    uint32_t capPixel = (static_cast<uint32_t>(GetRValue(cap)) << 16) | (GetGValue(cap) << 8) | GetBValue(cap);
    EXPECT_EQ(image.At(image.width / 3, GetSystemMetrics(SM_CYDLGFRAME) + 2), capPixel);
    // The meter shows in blue where the template places it.
    RECT m{160, 10, 200, 70};
    MapDialogRect(dlg, &m);
    POINT o{0, 0};
    ClientToScreen(dlg, &o);
    // The image starts at the window's corner, but the mapped rectangle at the client area's. The
    // client origin minus the window's corner bridges the two, and 2 more pixels step inside the
    // meter.
    EXPECT_EQ(image.At(o.x - wr.left + m.left + 2, o.y - wr.top + m.top + 2), 0x0000FFu);
    DestroyWindow(dlg);
}

}  // namespace
}  // namespace inkpopup::win
