// The purchase and action commands of the ink reminder dialog on the sample printer: the
// buy-ink button, banner clicks with the home-page fallback, the enlarged ALIR purchase
// window, the mobile-phone link and the promotion question.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands_fixture.h"
#include "entry/context/app.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "tests/platform_resources/sample_modules.h"
#include "usagelog/qvm_log_kinds.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = inkdialog;
using namespace win;
using entry::TheApp;

// CTI stands twice with another parameter between, so replacing one occurrence shows up as a
// failure; b also has the value 2 and must come through unchanged. On an ALIR page the expected
// result is a=1&CTI=35&b=2&CTI=35&c=3.
constexpr char kPurchase[] = "http://127.0.0.1:18080/purchase?a=1&CTI=2&b=2&CTI=2&c=3";

class PurchaseCommandsTest : public CommandsTest {
protected:
    // Builds the whole trace line expected for one counter, printer name and closing quote
    // included, so a search for one counter cannot match the line of another.
    std::string CountLine(const char* counter) const {
        return Line(std::string("m_CqvmLog Increment ") + counter + " GetFriendlyName = \"" +
                    text::ToUtf8(printer_.printerName) + "\".");
    }
    // The banner of an ALIR page is on display (its click handling is the browser's).
    static void ShowAlirPage(CommandsDialog& d, ScriptedBrowser& control, BOOL maximize, int width, int height) {
        // The page is put in place without a navigation: the scripted control gets the document,
        // and the dialog's own fields are written to match it. Both halves are needed, since a
        // purchase reads the dialog's state and then navigates in this control.
        ScriptedBrowser::Document page;
        page.url = u"http://127.0.0.1:18080/alir";
        page.title = u"Low Ink Reminder banner";
        control.SetDocument(page);
        d.Browser().m_bNavigating = 0;
        d.m_nAlirState = browser::AlirDetected;
        d.m_bAlirMaximize = maximize;
        d.m_nAlirWidth = width;
        d.m_nAlirHeight = height;
        // Starts at 1 so that a test can see a purchase inside the window clear it.
        d.m_bOnlineBanner = 1;
    }
    static std::vector<std::string> Navigations(const ScriptedBrowser& control) {
        std::vector<std::string> out;
        // Calls are logged as text, the verb first. "Navigate " is 9 characters long, so substr(9)
        // leaves the bare address; about:blank is dropped so that the tests compare real pages
        // alone.
        for (const std::string& call : control.calls)
            if (call.rfind("Navigate ", 0) == 0 && call != "Navigate about:blank") out.push_back(call.substr(9));
        return out;
    }
};

// ---- buy-ink button ---------------------------------------------------------------------

TEST_F(PurchaseCommandsTest, BuyInkButtonOpensTheAddressOfCode2InTheUsersBrowser) {
    Begin();
    // Counters are compared with a value read beforehand, so the test does not depend on what they
    // held at the start.
    const int32_t before = Counter(usagelog::BuyVornakInkClickNum);
    CommandsDialog dialog;
    // A press of the button, through the dialog's message table.
    Run(dialog, [](CommandsDialog& d) {
        HWND button = GetDlgItem(d.GetSafeHwnd(), ui::IDC_BUYINK);
        // Built as a real button notifies its parent: the control id in the low word, BN_CLICKED
        // in the high word and the button's handle in lParam. SendMessage returns after the
        // handler has run, so the purchase is over when this function ends.
        SendMessageW(d.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ui::IDC_BUYINK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    });

    // Stops the test here when nothing was opened, because opened_[0] is read next.
    ASSERT_EQ(opened_.size(), 1u);
    const std::string address = text::ToUtf8(opened_[0]);
    // %3D is an encoded equals sign, so option carries CLK=2 as one value. Banner clicks ask for
    // CLK=4, which tells the two sources apart.
    EXPECT_NE(address.find("code=2&option=CLK%3D2"), std::string::npos) << address;
    EXPECT_EQ(Counter(usagelog::BuyVornakInkClickNum), before + 1);
    const std::string trace = Trace();
    EXPECT_NE(trace.find(CountLine("BuyVornakInkClickNum")), std::string::npos) << trace;
    EXPECT_NE(trace.find(Line("csGoVornakBuyInk (click button) = \"" + address + "\".")), std::string::npos);
    // The confirmation comes first, owned by the dialog; the address has no fallback query.
    const auto journal = Journal();
    EXPECT_EQ(journal.Calls("PrBuyInkMsgDlg2"), 1u);
    EXPECT_EQ(journal.Calls("PrGetGoVornakUrl2"), 1u);
    EXPECT_EQ(journal.Calls("PrGetGoVornakUrl"), 0u);
}

// Every way the button ends without a purchase page: the press is still counted.
TEST_F(PurchaseCommandsTest, BuyInkButtonWithoutAPageStillCountsThePress) {
    // urlQueries is the number of PrGetGoVornakUrl2 calls expected. A refusal ends the command
    // before the address is asked for, hence 0; a failing query is made once and is not followed
    // by PrGetGoVornakUrl.
    struct Case {
        const char* what;
        int buyInkDialog;
        int urlResult;
        size_t urlQueries;
    } cases[] = {
        {"confirmation refused", 0, 0, 0},
        {"no address", 1, 5, 1},
    };
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state for each case, so nothing set for the case before carries over.
        simulator::PrinterLibraryState state;
        state.buyInkDialog = c.buyInkDialog;
        state.urlResult = c.urlResult;
        SetState(state);
        // The journal is removed so that the counts below belong to this case; with the first
        // case's lines still in it, PrBuyInkMsgDlg2 would be found twice in the second.
        fs::remove(printer_.journalFile);
        const int32_t before = Counter(usagelog::BuyVornakInkClickNum);
        CommandsDialog dialog;
        Run(dialog, [](CommandsDialog& d) { d.OnBuyInkCommand(); });
        EXPECT_TRUE(opened_.empty());
        EXPECT_EQ(Counter(usagelog::BuyVornakInkClickNum), before + 1);
        EXPECT_EQ(Journal().Calls("PrBuyInkMsgDlg2"), 1u);
        EXPECT_EQ(Journal().Calls("PrGetGoVornakUrl2"), c.urlQueries);
        EXPECT_EQ(Journal().Calls("PrGetGoVornakUrl"), 0u);
    }
}

TEST_F(PurchaseCommandsTest, BuyInkButtonWithoutAPrinterLibraryOnlyCountsThePress) {
    // With the library name cleared there is nobody to ask for a confirmation or an address, so
    // the counter and its trace line are all that the press leaves behind.
    simulator::SamplePrinterOptions options;
    options.printerLibrary.clear();
    Install(options);
    Begin();
    const int32_t before = Counter(usagelog::BuyVornakInkClickNum);
    CommandsDialog dialog;
    Run(dialog, [](CommandsDialog& d) { d.OnBuyInkCommand(); });
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(Counter(usagelog::BuyVornakInkClickNum), before + 1);
    EXPECT_NE(Trace().find(CountLine("BuyVornakInkClickNum")), std::string::npos);
}

// With the user's consent to share usage information, an address with a query part is
// traced as it is sent; the address itself stays as the library made it.
TEST_F(PurchaseCommandsTest, ConsentTracesTheAddressThatCarriesAQuery) {
    // A query counts when something follows the question mark: ?model=PX is traced, while a bare ?
    // and an address without one are not.
    struct Case {
        const char* address;
        bool traced;
    } cases[] = {{"http://127.0.0.1:18080/buy?model=PX", true}, {"http://127.0.0.1:18080/buy?", false},
                 {"http://127.0.0.1:18080/buy", false}};
    Begin();
    namespace reg = platform::registry;
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_LOCAL_MACHINE,
                               u"SOFTWARE\\Inkpopup Simulator\\Driver Data\\SOFTWARE\\VORNAK\\UsageInformation",
                               reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    // Written once before the loop, so the consent holds for all three cases and the address alone
    // decides the outcome.
    key.WriteDword(u"Accept", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        simulator::PrinterLibraryState state;
        // The overrides are indexed by the code asked for, and the buy-ink button asks for code 2.
        state.urlOverrides[2] = c.address;
        SetState(state);
        // opened_ belongs to the fixture and collects across dialogs, so it is emptied before each
        // case.
        opened_.clear();
        CommandsDialog dialog;
        Run(dialog, [](CommandsDialog& d) { d.OnBuyInkCommand(); });
        // The address must be opened unchanged in each case, traced or not, down to the bare
        // question mark of the second one.
        EXPECT_EQ(opened_, std::vector<std::u16string>{text::FromUtf8(c.address)});
        const std::string line = Line(std::string("csGoVornakBuyInk (PRNDATA) = \"") + c.address + "\".");
        // The searched line includes the closing quote. The first case's /buy?model=PX therefore
        // cannot satisfy the search for /buy? or /buy, even when its line is still in the trace.
        EXPECT_EQ(Trace().find(line) != std::string::npos, c.traced);
    }
}

// ---- banner clicks ---------------------------------------------------------------------

TEST_F(PurchaseCommandsTest, BannerClicksAskForTheirCodeAndCountTheResolvedLink) {
    // kind goes in as lParam and picks the link: 0 asks for code 2 and is traced as banner, 1 asks
    // for code 18 and is traced as banner2.
    struct Case {
        LPARAM kind;
        const char* code;
        const char* name;
    } cases[] = {{0, "code=2&option=CLK%3D4", "banner"}, {1, "code=18&option=CLK%3D4", "banner2"}};
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened_.clear();
        // Both counters are read, since a click must raise exactly one of them: the resolved count
        // here, the bad-link count when no address comes back.
        const int32_t resolved = Counter(usagelog::GoVornakResolveNum);
        const int32_t bad = Counter(usagelog::GoVornakBadLinkNum);
        CommandsDialog dialog;
        Run(dialog, [&](CommandsDialog& d) { d.OnBuyVornakInkOwn(0, c.kind); });
        ASSERT_EQ(opened_.size(), 1u);
        const std::string address = text::ToUtf8(opened_[0]);
        EXPECT_NE(address.find(c.code), std::string::npos) << address;
        EXPECT_EQ(Counter(usagelog::GoVornakResolveNum), resolved + 1);
        EXPECT_EQ(Counter(usagelog::GoVornakBadLinkNum), bad);
        const std::string trace = Trace();
        EXPECT_NE(trace.find(Line("CHTMLBrowseDialogDlg::OnBuyVornakInkOwn.")), std::string::npos);
        EXPECT_NE(trace.find(Line(std::string("csGoVornakBuyInk (click ") + c.name + ") = \"" + address + "\".")),
                  std::string::npos)
            << trace;
        EXPECT_NE(trace.find(CountLine("GoVornakResolveNum")), std::string::npos);
    }
}

TEST_F(PurchaseCommandsTest, BannerClickWithoutAnAddressOpensTheMakersHomePage) {
    // 5 is the failing result that the buy-ink test uses for "no address"; here the click falls
    // back to a home page instead of ending.
    BeginWith([](simulator::PrinterLibraryState& s) { s.urlResult = 5; });
    // The order of the cases matters: the loop writes the setting but does not take it away again,
    // so the case without a setting has to run first. The second case also checks that blanks on
    // both sides of the address are trimmed.
    struct Case {
        const char* setting;  // null: not set
        std::u16string expected;
    } cases[] = {
        {nullptr, u"https://www.vornak.com/"},
        {"  http://home.example/start  ", u"http://home.example/start"},
        {"", u"https://www.vornak.com/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        if (c.setting) platform::SetMachineSetting("maker_home_page", c.setting);
        opened_.clear();
        const int32_t bad = Counter(usagelog::GoVornakBadLinkNum);
        const int32_t resolved = Counter(usagelog::GoVornakResolveNum);
        CommandsDialog dialog;
        Run(dialog, [](CommandsDialog& d) { d.OnBuyVornakInkOwn(0, 1); });
        EXPECT_EQ(opened_, std::vector<std::u16string>{c.expected});
        // A fallback counts as a bad link although a page was opened, and the resolved count stays
        // where it was.
        EXPECT_EQ(Counter(usagelog::GoVornakBadLinkNum), bad + 1);
        EXPECT_EQ(Counter(usagelog::GoVornakResolveNum), resolved);
        EXPECT_NE(Trace().find(CountLine("GoVornakBadLinkNum")), std::string::npos);
    }
}

// Unlike the buy-ink button, whose press is counted even when the confirmation is refused, a
// refused banner click leaves both counters alone. The confirmation comes before the address
// query, so the library is not asked for an address either.
TEST_F(PurchaseCommandsTest, RefusedBannerClickOpensNothingAndCountsNothing) {
    BeginWith([](simulator::PrinterLibraryState& s) { s.buyInkDialog = 0; });
    const int32_t bad = Counter(usagelog::GoVornakBadLinkNum);
    const int32_t resolved = Counter(usagelog::GoVornakResolveNum);
    CommandsDialog dialog;
    Run(dialog, [](CommandsDialog& d) { d.OnBuyVornakInkOwn(0, 0); });
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(Counter(usagelog::GoVornakBadLinkNum), bad);
    EXPECT_EQ(Counter(usagelog::GoVornakResolveNum), resolved);
    EXPECT_EQ(Journal().Calls("PrGetGoVornakUrl2"), 0u);
}

// ---- the ALIR purchase window -------------------------------------------------------------

TEST_F(PurchaseCommandsTest, PurchaseOnAnAlirPageOpensInsideTheEnlargedWindowWithBothCtiReplaced) {
    BeginWith([](simulator::PrinterLibraryState& s) { s.urlOverrides[2] = kPurchase; });
    CommandsDialog dialog;
    std::vector<std::string> calls;
    // state and online start at -1, which neither check below accepts, so the test cannot pass
    // unless the function given to Run has filled them in.
    int state = -1;
    BOOL online = -1;
    Run(dialog, [&](CommandsDialog& d) {
        ShowAlirPage(d, *factory_.last(), 0, 575, 360);
        d.OnBuyInkCommand();
        // Copied out while the dialog is still up, so the checks after Run do not need the browser
        // control any more.
        calls = Navigations(*factory_.last());
        state = d.m_nAlirState;
        online = d.m_bOnlineBanner;
    });
    EXPECT_TRUE(opened_.empty());
    // One navigation, in the dialog's own browser. Both CTI values turn from 2 to 35 while b=2
    // keeps its value, so the replacement goes by parameter name.
    EXPECT_EQ(calls, std::vector<std::string>{"http://127.0.0.1:18080/purchase?a=1&CTI=35&b=2&CTI=35&c=3"});
    EXPECT_EQ(state, browser::AlirResized);
    EXPECT_EQ(online, 0);
    EXPECT_NE(Trace().find(Line("ALIR MoveWindow OK.")), std::string::npos);
}

TEST_F(PurchaseCommandsTest, PurchaseGoesToTheUsersBrowserWhenTheLayoutCannotBeMade) {
    // The click below is of kind 1, which asks for code 18, so that is the code to override.
    BeginWith([](simulator::PrinterLibraryState& s) { s.urlOverrides[18] = kPurchase; });
    CommandsDialog dialog;
    RECT before{}, after{};
    int state = -1;
    Run(dialog, [&](CommandsDialog& d) {
        ShowAlirPage(d, *factory_.last(), 1, 575, 360);
        // Without this control the layout cannot be made, which forces the way out to the user's
        // browser. It is destroyed before the first measurement, so the two rectangles differ only
        // if the purchase moves the window.
        DestroyWindow(GetDlgItem(d.GetSafeHwnd(), ui::IDC_PRINTLINK));
        GetWindowRect(d.GetSafeHwnd(), &before);
        d.OnBuyVornakInkOwn(0, 1);
        GetWindowRect(d.GetSafeHwnd(), &after);
        state = d.m_nAlirState;
    });
    // CTI is replaced here too, so the replacement depends on the ALIR page being shown and not on
    // the window having been enlarged.
    EXPECT_EQ(opened_, std::vector<std::u16string>{u"http://127.0.0.1:18080/purchase?a=1&CTI=35&b=2&CTI=35&c=3"});
    EXPECT_EQ(state, browser::AlirDetected);
    // RECT has no comparison operator; tying the four edges compares them in one go.
    EXPECT_EQ(std::tie(before.left, before.top, before.right, before.bottom),
              std::tie(after.left, after.top, after.right, after.bottom));
}

// ShowAlirPage is not called here, so the dialog is not in the detected state and both CTI values
// stay 2.
TEST_F(PurchaseCommandsTest, PurchaseOffAnAlirPageKeepsTheAddressAsItCame) {
    BeginWith([](simulator::PrinterLibraryState& s) { s.urlOverrides[2] = kPurchase; });
    CommandsDialog dialog;
    Run(dialog, [](CommandsDialog& d) { d.OnBuyInkCommand(); });
    EXPECT_EQ(opened_, std::vector<std::u16string>{text::FromUtf8(kPurchase)});
}

// Rectangles of the dialog's controls, in its client area, before and after a layout.
struct Geometry {
    RECT dialog{};   // screen
    // Kept in screen coordinates like the dialog's rectangle, so that subtracting the two gives
    // the margin around the browser with the window frame included. The client rectangles below
    // leave the frame out.
    RECT browserScreen{};
    RECT browser{}, group{};
    // In the order of the ids given to Measure, so the checks index it by position. An id without
    // a control leaves an all-zero rectangle in its place.
    std::vector<RECT> items;  // by the ids asked for
    bool browserVisible = false;
    std::u16string caption;
};

// The control's own visibility (the dialog itself stays hidden in these tests).
bool Visible(HWND dialog, int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

RECT ClientRectOf(HWND dialog, int id) {
    RECT r{};
    HWND h = GetDlgItem(dialog, id);
    if (!h) return r;
    GetWindowRect(h, &r);
    // A null source window means screen coordinates, and the RECT is passed as its two corner
    // points. With the client area starting at (100, 80), a control at (110, 95)-(160, 125)
    // becomes (10, 15)-(60, 45).
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

Geometry Measure(HWND dialog, const std::vector<int>& ids) {
    Geometry g;
    GetWindowRect(dialog, &g.dialog);
    GetWindowRect(GetDlgItem(dialog, ui::IDC_BROWSER), &g.browserScreen);
    g.browser = ClientRectOf(dialog, ui::IDC_BROWSER);
    g.group = ClientRectOf(dialog, ui::IDC_GROUP);
    for (int id : ids) g.items.push_back(ClientRectOf(dialog, id));
    g.browserVisible = Visible(dialog, ui::IDC_BROWSER);
    char16_t text[300] = {};
    // The 300 includes the terminating zero, so a longer caption would be cut to 299 characters.
    GetWindowTextW(dialog, text, 300);
    g.caption = text;
    return g;
}

void SaveGallery(HWND dialog, const std::string& name) {
    // Pictures are written when the environment variable names a folder; without it the function
    // does nothing, and no check depends on it.
    if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
        fs::create_directories(dir);
        // Paints the window and its children before returning. Without it the picture could show
        // the controls as they were before the layout moved them.
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        SaveWindowPng(dialog, fs::path(dir) / name);
    }
}


// These tests call LayoutAlirWindow directly and compare measurements taken before and after it.
// Expected positions are derived from the first measurement, so they hold for whatever sizes the
// dialog template gives. The browser becomes 25 pixels wider and 5 higher than the size asked for:
// 575 x 360 gives 600 x 365.
class AlirLayoutTest : public PurchaseCommandsTest {
protected:
    // The request of a popup for `count` cartridges in view mode `viewMode`, one of them low.
    static void Request(CommandsDialog& d, int viewMode, int count) {
        static const char16_t* const kNames[] = {u"Black|K1", u"Cyan|C2", u"Magenta|M3",
                                                 u"Yellow|Y4", u"Light Cyan|LC5", u"Light Magenta|LM6"};
        CartridgeInfo cartridges[6] = {};
        for (int i = 0; i < count; ++i) {
            // Six cartridges get the levels 40, 10, 60, 70, 80 and 90, the second one being low.
            // With a count of 1 the loop ends before index 1, so the single cartridge has 40 and
            // no low condition. count must not exceed 6, the size of both arrays.
            cartridges[i].m3 = static_cast<uint8_t>(i == 1 ? 10 : 40 + 10 * i);
            cartridges[i].nNotyfyColor = static_cast<uint8_t>(i + 1);
            cartridges[i].byCondition = i == 1 ? 1 : 0;
            cartridges[i].pszName = kNames[i];
        }
        const PopupRequest request{u"AUTO10", viewMode, count, cartridges};
        ASSERT_EQ(d.SetupView(&request, 0, 0), 1);
    }
};

TEST_F(AlirLayoutTest, SixGaugesAreCentredOverTheEnlargedBrowser) {
    Begin();
    // The checks pick these by position: the first, second and sixth gauge, then the first, second
    // and sixth name label. Reordering the list breaks them.
    const std::vector<int> ids = {17560, 17561, 17565, 17570, 17571, 17575};
    CommandsDialog dialog;
    Request(dialog, 11, 6);
    Geometry before, after;
    BOOL answer = 0;
    std::vector<bool> visible;
    Run(dialog, [&](CommandsDialog& d) {
        HWND h = d.GetSafeHwnd();
        // A failed ASSERT leaves only this function, not the test. answer is then still 0, and the
        // check after Run ends the test before it uses empty measurements.
        ASSERT_EQ(d.m_nCartridgeSlots, 6);
        before = Measure(h, ids);
        SaveGallery(h, "ink-reminder-alir-before.png");
        answer = d.LayoutAlirWindow(0, 575, 360);
        after = Measure(h, ids);
        // The first name label, 17570, stands last because it is the one that must stay visible;
        // the eight before it must be hidden.
        for (int id : {ui::IDC_MESSAGE, ui::IDC_INKCODES, ui::IDC_PURCHASED, ui::IDC_BUYINK, ui::IDC_CLOSE,
                       ui::IDC_PRINTLINK, 17580, 17585, 17570})
            visible.push_back(Visible(h, id));
        SaveGallery(h, "ink-reminder-alir-enlarged.png");
    });
    ASSERT_EQ(answer, 1);
    const RECT& B = before.browser;
    const int W = 600, H = 365;
    EXPECT_EQ(after.browser.left, B.left);
    EXPECT_EQ(after.browser.right - after.browser.left, W);
    EXPECT_EQ(after.browser.bottom - after.browser.top, H);
    EXPECT_TRUE(after.browserVisible);

    // The gauges keep their spacing, centred on the browser's new middle.
    const int cx = B.left + W / 2;
    const RECT g0 = before.items[0], g1 = before.items[1], g5 = before.items[2];
    const int span = g5.right - g0.left;
    // The row is centred as a whole, from the left edge of the first gauge to the right edge of
    // the sixth. With B.left = 12 the middle is 312; gauges spanning 20 to 310 have a span of 290,
    // so the first one moves to 312 - 145 = 167.
    EXPECT_EQ(after.items[0].left, cx - span / 2);
    EXPECT_EQ(after.items[1].left - after.items[0].left, g1.left - g0.left);
    EXPECT_EQ(after.items[2].left, cx - span / 2 + 5 * (g1.left - g0.left));
    EXPECT_EQ(after.items[0].top, g0.top);
    const RECT l0 = before.items[3], l5 = before.items[5];
    // The name labels are centred by their own span, which need not equal that of the gauges, and
    // they keep their width.
    EXPECT_EQ(after.items[3].left, cx - (l5.right - l0.left) / 2);
    EXPECT_EQ(after.items[3].right - after.items[3].left, l0.right - l0.left);

    // The group caption ends 10 pixels below the first name label; the browser moves with it.
    const int dy = before.group.bottom - l0.bottom - 10;
    // dy is how far the group's lower edge rises. With the group ending at 200 and the label at
    // 150, the new edge is 160 and dy is 40, so a browser at 210 moves up to 170.
    EXPECT_EQ(after.group.bottom, l0.bottom + 10);
    EXPECT_EQ(after.group.right - after.group.left, W);
    EXPECT_EQ(after.browser.top, B.top - dy);
    // The distance from the window's outer edge to the browser, frame included; the enlarged
    // window has it on both sides. A distance of 18 gives a width of 600 + 36 = 636.
    const int frameX = before.browserScreen.left - before.dialog.left;
    EXPECT_EQ(after.dialog.right - after.dialog.left, W + 2 * frameX);
    // From top to bottom: the old distance down to the browser less dy, the browser's height, and
    // below it a margin as large as the old gap between group and browser. With a distance of 240,
    // a gap of 10 and dy = 40 this is 240 + 10 - 40 + 365 = 575.
    EXPECT_EQ(after.dialog.bottom - after.dialog.top,
              (before.browserScreen.top - before.dialog.top) + B.top - before.group.bottom - dy + H);

    // Only the gauges, their names and the browser stay.
    EXPECT_EQ(visible, (std::vector<bool>{false, false, false, false, false, false, false, false, true}));
    // U+200E is the invisible left-to-right mark; it is part of the caption and has to be part of
    // the comparison.
    EXPECT_EQ(after.caption, printer_.printerName + u"\u200E : Buy Ink");
}

TEST_F(AlirLayoutTest, MaximisedLayoutHidesTheBrowserAtTheLeftEdgeUntilThePageHasLoaded) {
    Begin();
    // Here the first name label comes first, then the first and the sixth gauge; the order differs
    // from that of the test above.
    const std::vector<int> ids = {17570, 17560, 17565};
    CommandsDialog dialog;
    Request(dialog, 11, 6);
    Geometry before, after;
    BOOL answer = 0;
    Run(dialog, [&](CommandsDialog& d) {
        before = Measure(d.GetSafeHwnd(), ids);
        answer = d.LayoutAlirWindow(1, 700, 500);
        after = Measure(d.GetSafeHwnd(), ids);
        SaveGallery(d.GetSafeHwnd(), "ink-reminder-alir-maximised.png");
    });
    ASSERT_EQ(answer, 1);
    // The same additions as in the normal layout: 700 + 25 and 500 + 5.
    const int W = 725, H = 505;
    const int dy = before.group.bottom - before.items[0].bottom - 10;
    EXPECT_FALSE(after.browserVisible);
    EXPECT_EQ(after.browser.left, 0);
    EXPECT_EQ(after.browser.top, before.browser.top - dy);
    // The left edge is at 0, so the right edge equals the width and the browser fills the dialog
    // from side to side, without the margins of the normal layout.
    EXPECT_EQ(after.browser.right, W);
    EXPECT_EQ(after.dialog.right - after.dialog.left, W);
    // Unlike the normal layout, no gap is added below the browser.
    EXPECT_EQ(after.dialog.bottom - after.dialog.top, (before.browserScreen.top - before.dialog.top) - dy + H);
    // The group is wider than the window itself by twice the browser's old right margin; a margin
    // of 18 gives 725 + 36 = 761.
    EXPECT_EQ(after.group.right - after.group.left, W + 2 * (before.dialog.right - before.browserScreen.right));
    // The centre line of a maximised window lies at W/2 - B.left/2.
    const int cx = W / 2 - before.browser.left / 2;
    // With an old browser edge at 12 the centre line is 362 - 6 = 356, both halves being integer
    // divisions.
    EXPECT_EQ(after.items[1].left, cx - (before.items[2].right - before.items[1].left) / 2);
}

TEST_F(AlirLayoutTest, SingleCartridgeDialAndLabelsFollowTheCentreLine) {
    Begin(kSingleCartridgeStringModule);
    CommandsDialog dialog;
    Request(dialog, 30, 1);
    Geometry before, after;
    BOOL answer = 0;
    // Starts as true, so the check for a hidden control fails unless the value was really read.
    bool subNameVisible = true;
    Run(dialog, [&](CommandsDialog& d) {
        const std::vector<int> ids = {ui::IDC_REMAIN_DIAL, ui::IDC_REMAIN_LABEL1, ui::IDC_REMAIN_LABEL2,
                                      ui::IDC_FIRST_NAME};
        before = Measure(d.GetSafeHwnd(), ids);
        answer = d.LayoutAlirWindow(0, 575, 360);
        after = Measure(d.GetSafeHwnd(), ids);
        subNameVisible = Visible(d.GetSafeHwnd(), ui::IDC_FIRST_SUBNAME);
        SaveGallery(d.GetSafeHwnd(), "ink-reminder-alir-single.png");
    });
    ASSERT_EQ(answer, 1);
    const RECT R7 = before.items[0], R8 = before.items[1], R9 = before.items[2], L = before.items[3];
    const int cx = before.browser.left + 600 / 2;
    // The move that centres the dial, applied to its two labels so that they keep their place
    // relative to it. A dial from 20 to 120 and a centre of 312 give 312 + 50 - 120 = 242, which
    // takes the dial to 262 to 362.
    const int shift = cx + (R7.right - R7.left) / 2 - R7.right;
    EXPECT_EQ(after.items[1].left, R8.left + shift);
    EXPECT_EQ(after.items[2].left, R9.left + shift);
    EXPECT_EQ(after.items[1].top, R8.top);
    // The name label does not take part in that shift; it is centred by its own width.
    EXPECT_EQ(after.items[3].left, cx - (L.right - L.left) / 2);
    EXPECT_FALSE(subNameVisible);
}

TEST_F(AlirLayoutTest, AMissingRequiredControlAnswers0BeforeAnythingMoves) {
    Begin();
    // 17565 is the last gauge of the row. With it missing the first gauge must still stay put, so
    // the controls have to be looked up before the first one is moved.
    for (int missing : {ui::IDC_GROUP, ui::IDC_CLOSE, 17585, 17565}) {
        SCOPED_TRACE(missing);
        CommandsDialog dialog;
        Geometry before, after;
        // Starts at 1, so the 0 checked below has to come from the call.
        BOOL answer = 1;
        Run(dialog, [&](CommandsDialog& d) {
            // Destroyed before the first measurement, so the two measurements can differ only
            // through the layout call.
            DestroyWindow(GetDlgItem(d.GetSafeHwnd(), missing));
            before = Measure(d.GetSafeHwnd(), {17560, 17570});
            answer = d.LayoutAlirWindow(0, 575, 360);
            after = Measure(d.GetSafeHwnd(), {17560, 17570});
        });
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(after.items[0].left, before.items[0].left);
        EXPECT_EQ(after.items[1].left, before.items[1].left);
        EXPECT_EQ(after.browser.right, before.browser.right);
        EXPECT_EQ(after.caption, before.caption);
    }
}

// ---- mobile phone --------------------------------------------------------------------------

TEST_F(PurchaseCommandsTest, MobilePhoneLinkOpensTheFullQueryOfCode38) {
    Begin();
    const int32_t before = Counter(usagelog::CellPhoneDeInkClickNum);
    CommandsDialog dialog;
    Run(dialog, [](CommandsDialog& d) { d.OnLookMobileOwn(0, 0); });
    ASSERT_EQ(opened_.size(), 1u);
    const std::string address = text::ToUtf8(opened_[0]);
    EXPECT_NE(address.find("?code=38&model="), std::string::npos) << address;
    EXPECT_EQ(Counter(usagelog::CellPhoneDeInkClickNum), before + 1);
    const std::string trace = Trace();
    EXPECT_NE(trace.find(Line("csGoVornakLookMobilePhone  = \"" + address + "\".")), std::string::npos) << trace;
    EXPECT_NE(trace.find(CountLine("CellPhoneDeInkClickNum")), std::string::npos);
    const auto journal = Journal();
    // Checked first because the loop below passes without testing anything when the journal has no
    // such line.
    ASSERT_EQ(journal.Calls("PrBuyInkMsgDlg2Ex"), 1u);
    for (const std::string& line : journal.lines)
        if (line.rfind("PrBuyInkMsgDlg2Ex ", 0) == 0) {
            // Looks at the last character the journal recorded for the call, which must be 1.
            EXPECT_EQ(line.back(), '1') << line;
        }
}

TEST_F(PurchaseCommandsTest, RefusedMobilePhoneConfirmationOpensNothing) {
    BeginWith([](simulator::PrinterLibraryState& s) { s.buyInkDialogEx = 0; });
    const int32_t before = Counter(usagelog::CellPhoneDeInkClickNum);
    CommandsDialog dialog;
    Run(dialog, [](CommandsDialog& d) { d.OnLookMobileOwn(0, 0); });
    EXPECT_TRUE(opened_.empty());
    // The press is counted although the confirmation was refused, as with the buy-ink button and
    // unlike a banner click.
    EXPECT_EQ(Counter(usagelog::CellPhoneDeInkClickNum), before + 1);
    EXPECT_EQ(Journal().Calls("PrGetGoVornakUrl2"), 0u);
}

// ---- the promotion question ------------------------------------------------------------------

class PromotionTest : public PurchaseCommandsTest {
protected:
    // Writes the printer's cached banner; its folder.
    fs::path CachePage(CommandsDialog& d, const std::string& expires) {
        const fs::path file = text::ToUtf8(d.Browser().GetShortcutFile(1));
        // The temporary stream is closed at the end of this statement, so the page is complete on
        // disk before the handler runs.
        std::ofstream(file) << "<html><head>\n<META HTTP-EQUIV='Expires' CONTENT=" << expires
                            << ">\n</head><body>cached</body></html>\n";
        // A second file beside the page, so that removing the folder has to cope with more than
        // the page itself.
        std::ofstream(file.parent_path() / "logo.png") << "png";
        return file.parent_path();
    }
};

TEST_F(PromotionTest, AcceptedAtStartUpShowsTheWindowThenAsksForTheOnlineBanner) {
    Begin();
    CommandsDialog dialog;
    BOOL keepHidden = -1, noPromotion = -1;
    Run(dialog, [&](CommandsDialog& d) {
        // Set to 0 so that the change to 1 made by the start-up call can be seen.
        d.m_bKeepHidden = 0;
        // An lParam of 0 is the call at start-up, 1 the click on a promotion page; the tests below
        // use both.
        d.OnPromotionWindowOwn(0, 0);
        keepHidden = d.m_bKeepHidden;
        noPromotion = d.m_bNoPromotion;
    });
    EXPECT_EQ(keepHidden, 1);
    EXPECT_EQ(noPromotion, 1);
    auto sent = dialog.Find(ui::WM_OWN_VIEWWINDOW);
    ASSERT_TRUE(sent);
    // Two messages with the same number are told apart by how they travel: the first is sent with
    // 0 and so is handled before the handler goes on, the second is posted with 1 to ask for the
    // online banner.
    EXPECT_TRUE(sent->sent);
    EXPECT_EQ(sent->lp, 0);
    ASSERT_GE(dialog.own.size(), 2u);
    EXPECT_EQ(dialog.own[1].msg, ui::WM_OWN_VIEWWINDOW);
    EXPECT_FALSE(dialog.own[1].sent);
    EXPECT_EQ(dialog.own[1].lp, 1);
    EXPECT_FALSE(dialog.Find(ui::WM_OWN_DEFAULTBANNER));
    const auto journal = Journal();
    EXPECT_EQ(journal.Count("PrIsAcceptPromotion2 " + text::ToUtf8(printer_.printerName) + " mode=1"), 1u);
    EXPECT_EQ(journal.Calls("PrVkPromoMsgDlg2"), 0u);
    const std::string trace = Trace();
    const size_t enter = trace.find(Line("enter CHTMLBrowseDialogDlg::OnPromotionWindowOwn."));
    const size_t selected = trace.find(Line("selected event = WM_OWN_VIEWWINDOW."));
    const size_t exit = trace.find(Line("exit CHTMLBrowseDialogDlg::OnPromotionWindowOwn."));
    // find answers npos, the largest size_t, for a missing line. A missing first or second line
    // therefore fails one of the two comparisons, and the last check covers a missing third, so
    // all three must be there and in order.
    EXPECT_LT(enter, selected);
    EXPECT_LT(selected, exit);
    EXPECT_NE(exit, std::string::npos);
}

// The library's promotion dialog decides when the printer has not accepted yet.
TEST_F(PromotionTest, ThePromotionDialogsAnswerChoosesTheNextBanner) {
    // Accepting posts WM_OWN_VIEWWINDOW with 1 and leaves no retry; declining posts
    // WM_OWN_DEFAULTBANNER with 0 and sets the retry flag.
    struct Case {
        int promoDialog;
        UINT expected;
        LPARAM lp;
        BOOL retry;
    } cases[] = {{1, ui::WM_OWN_VIEWWINDOW, 1, 0}, {0, ui::WM_OWN_DEFAULTBANNER, 0, 1}};
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.promoDialog);
        simulator::PrinterLibraryState state;
        // With the promotion not yet accepted the handler goes on to the library's dialog; an
        // accepted one skips it, as the test above shows.
        state.acceptPromotion = 0;
        state.promoDialog = c.promoDialog;
        SetState(state);
        fs::remove(printer_.journalFile);
        BOOL retry = -1, noPromotion = -1;
        CommandsDialog dialog;
        Run(dialog, [&](CommandsDialog& d) {
            d.OnPromotionWindowOwn(0, 1);
            retry = d.m_bPromotionRetry;
            noPromotion = d.m_bNoPromotion;
        });
        // The call is the click, with lParam 1, so no window message is sent ahead of the posted
        // one.
        ASSERT_EQ(dialog.own.size(), 1u);
        EXPECT_EQ(dialog.own[0].msg, c.expected);
        EXPECT_EQ(dialog.own[0].lp, c.lp);
        EXPECT_FALSE(dialog.own[0].sent);
        EXPECT_EQ(retry, c.retry);
        // The two flags are opposites: a promotion that is to be retried is not marked as done.
        EXPECT_EQ(noPromotion, !c.retry);
        EXPECT_EQ(Journal().Calls("PrVkPromoMsgDlg2"), 1u);
        // The condition is reset once for either answer.
        EXPECT_EQ(Journal().Calls("PrResetPromotionCondition"), 1u);
        const char* event = c.retry ? "selected event = WM_OWN_DEFAULTBANNER." : "selected event = WM_OWN_VIEWWINDOW.";
        EXPECT_NE(Trace().find(Line(event)), std::string::npos);
    }
}

TEST_F(PromotionTest, AClickOnAPromotionPageNeverHidesTheWindowNorAsksForTheDefaultBannerFirst) {
    Begin();
    CommandsDialog dialog;
    BOOL keepHidden = -1;
    Run(dialog, [&](CommandsDialog& d) {
        // The same starting value as in the start-up test, where it ends as 1; after a click it
        // must still be 0.
        d.m_bKeepHidden = 0;
        d.OnPromotionWindowOwn(0, 1);
        keepHidden = d.m_bKeepHidden;
    });
    EXPECT_EQ(keepHidden, 0);
    ASSERT_EQ(dialog.own.size(), 1u);
    EXPECT_EQ(dialog.own[0].msg, ui::WM_OWN_VIEWWINDOW);
    EXPECT_EQ(dialog.own[0].lp, 1);
}

TEST_F(PromotionTest, RetryAtStartUpRemovesTheCachedPageAndLeavesThePromotionPending) {
    BeginWith([](simulator::PrinterLibraryState& s) { s.retryPromotion = 1; });
    CommandsDialog dialog;
    fs::path folder;
    Run(dialog, [&](CommandsDialog& d) {
        // The expiry date lies far ahead, so the folder can only disappear because of the retry
        // and not because the page ran out.
        folder = CachePage(d, "2099/12/31");
        d.OnPromotionWindowOwn(0, 0);
    });
    EXPECT_FALSE(fs::exists(folder));
    ASSERT_EQ(dialog.own.size(), 2u);
    EXPECT_TRUE(dialog.own[0].sent);
    EXPECT_EQ(dialog.own[1].msg, ui::WM_OWN_VIEWWINDOW);
    // 0 and not 1: the online banner is not asked for while the promotion is to be retried.
    EXPECT_EQ(dialog.own[1].lp, 0);
    EXPECT_EQ(Journal().Calls("PrIsAcceptPromotion2"), 0u);
}

TEST_F(PromotionTest, TheCachedPageStaysUntilItExpires) {
    struct Case {
        // The dates are written as year/month/day, and the second one without leading zeros, so
        // both spellings have to be understood.
        const char* expires;
        bool kept;
    } cases[] = {{"2099/12/31", true}, {"2001/1/1", false}};
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expires);
        CommandsDialog dialog;
        fs::path folder;
        Run(dialog, [&](CommandsDialog& d) {
            folder = CachePage(d, c.expires);
            d.OnPromotionWindowOwn(0, 1);
        });
        // The page is checked and not just its folder, since a folder left behind empty would not
        // count as kept.
        EXPECT_EQ(fs::exists(folder / "default.htm"), c.kept);
    }
}

TEST_F(PromotionTest, OfflineTheOnlineBannerIsNotWanted) {
    Begin();
    platform::SetMachineSetting("online", "0");
    CommandsDialog dialog;
    Run(dialog, [](CommandsDialog& d) { d.OnPromotionWindowOwn(0, 0); });
    ASSERT_EQ(dialog.own.size(), 2u);
    EXPECT_EQ(dialog.own[1].msg, ui::WM_OWN_VIEWWINDOW);
    // The same pair of messages as at a normal start, but the posted one carries 0 in place of 1.
    EXPECT_EQ(dialog.own[1].lp, 0);
    const auto journal = Journal();
    // Being offline settles the matter before the library is asked, so neither the retry nor the
    // acceptance question appears in the journal.
    EXPECT_EQ(journal.Calls("PrIsRetryPromotion"), 0u);
    EXPECT_EQ(journal.Calls("PrIsAcceptPromotion2"), 0u);
}

}  // namespace
}  // namespace inkpopup::testing
