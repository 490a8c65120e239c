// Initialisation of the ink reminder dialog from the sample template: the hidden view
// with its labels, buttons, links, gauges and browser; the invitation mode; the checks
// that end the dialog before anything is shown.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "printer/sf.h"
#include "tests/inkdialog_setup/dialog_fixture.h"
#include "tests/platform_resources/sample_modules.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using entry::TheApp;
using namespace inkpopup::win;
using namespace inkpopup::inkdialog;

constexpr char16_t kSampleTitle[] = u"Vornak PX-100 : Low Ink Reminder";

class InitDialogTest : public InkDialogTest {
protected:
    // Takes the printer's ink popup marker as the export's single-instance check does.
    void Lock(const char16_t* mode) { ASSERT_EQ(TheApp().InkGuard().CheckAndLock(mode, printer_.printerName), 1); }
};

bool HasSystemCommand(HWND dialog, UINT command) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (GetMenuItemID(menu, i) == command) return true;
    return false;
}

RECT RectInDialog(HWND dialog, HWND item) {
    RECT r{};
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The main icon of the string module is the window's icon, large and small, and the
// picture the dialog answers for dragging and draws when minimised.
TEST_F(InitDialogTest, IconFromTheStringModule) {
    Begin();
    Request request(u"AUTO10", 0);
    request.AddSixNormal();
    HICON dragged = nullptr;
    ObservedDialog dialog([&](ObservedDialog& d) {
        dragged = reinterpret_cast<HICON>(SendMessageW(d.GetSafeHwnd(), WM_QUERYDRAGICON, 0, 0));
    });
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    ASSERT_NE(dialog.m_hIcon, nullptr);
    EXPECT_EQ(dragged, dialog.m_hIcon);
    using Set = std::pair<WPARAM, HICON>;
    EXPECT_EQ(dialog.iconsSet, (std::vector<Set>{{ICON_BIG, dialog.m_hIcon}, {ICON_SMALL, dialog.m_hIcon}}));

    // The sample's icon: three drops on the maker's blue.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(dialog.m_hIcon, &info));
    BITMAP picture{};
    GetObjectW(info.hbmColor, sizeof picture, &picture);
    EXPECT_EQ(picture.bmWidth, GetSystemMetrics(SM_CXICON));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, info.hbmColor);
    EXPECT_EQ(GetPixel(dc, picture.bmWidth / 2, picture.bmHeight / 6), RGB(0, 60, 140));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// A string module without the icon: nothing is set, nothing is dragged.
TEST_F(InitDialogTest, NoIconInTheStringModule) {
    BeginWithModule(WriteSlotTemplate(6));
    Request request(u"AUTO10", 0);
    request.AddSixNormal();
    ObservedDialog dialog;
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    EXPECT_EQ(dialog.m_hIcon, nullptr);
    EXPECT_TRUE(dialog.iconsSet.empty());
}

// The labels, buttons and links of an automatic reminder from the sample modules.
TEST_F(InitDialogTest, LabelsButtonsAndLinks) {
    Begin();
    TraceOn();
    Request request(u"AUTO10", 0);
    request.AddSixNormal().Record(1).byCondition = 1;
    bool checked = false;
    ObservedDialog dialog([&](ObservedDialog& d) {
        HWND hwnd = d.GetSafeHwnd();
        EXPECT_EQ(d.m_nCartridgeSlots, 6);
        const char16_t* names[] = {u"Black", u"Cyan", u"Magenta", u"Yellow", u"Light Cyan", u"Light Magenta"};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(d.ItemText(IDC_FIRST_NAME + i), names[i]);

        EXPECT_EQ(d.m_MessageLine.Text(), u"One or more ink cartridges are running low.");
        const LONG_PTR lineStyle = GetWindowLongPtrW(GetDlgItem(hwnd, IDC_MESSAGE), GWL_STYLE);
        EXPECT_EQ(lineStyle & SS_TYPEMASK, static_cast<LONG_PTR>(SS_OWNERDRAW));
        EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(hwnd, IDC_MESSAGE), GWL_EXSTYLE) & WS_EX_RIGHT, 0);
        EXPECT_EQ(d.m_MessageLine.m_crTextColor, 0x0028FFu);
        EXPECT_EQ(d.m_MessageLine.FontDescription().lfHeight, -18);
        EXPECT_EQ(d.m_MessageLine.FontDescription().lfWeight, FW_BOLD);

        EXPECT_EQ(d.m_BuyInkButton.Caption(), u"Buy Vornak Ink");
        EXPECT_EQ(d.m_BuyInkButton.m_nFontHeight, 12);
        EXPECT_EQ(d.m_BuyInkButton.m_nFontWeight, 700);
        EXPECT_EQ(d.ItemText(IDC_PURCHASED), u"Already Purchased");
        EXPECT_EQ(d.ItemText(IDC_CLOSE), u"Remind Me Later");
        EXPECT_TRUE(d.ItemEnabled(IDC_CLOSE));

        // The print link sends WM_USER+1 when clicked, blue and underlined.
        EXPECT_EQ(d.ItemText(IDC_PRINTLINK), u"Print this window");
        EXPECT_EQ(d.m_PrintLink.m_nClickMessage, inkdialog::WM_OWN_PRINTWINDOW);
        EXPECT_NE(GetWindowLongPtrW(GetDlgItem(hwnd, IDC_PRINTLINK), GWL_STYLE) & SS_NOTIFY, 0);
        EXPECT_EQ(d.m_PrintLink.m_crTextColor, 0xFF0000u);
        EXPECT_EQ(d.m_PrintLink.FontDescription().lfUnderline, 1);
        EXPECT_EQ(d.m_PrintLink.FontDescription().lfHeight, -12);
        // No mobile purchase address is registered for the driver: the link stays inert.
        EXPECT_EQ(d.m_MobileLink.m_nClickMessage, 0u);
        EXPECT_EQ(d.ItemText(IDC_MOBILELINK), u"");

        EXPECT_EQ(d.ItemText(IDC_GROUP), u"Ink levels");
        EXPECT_EQ(d.ItemText(IDC_INKCODES), u"Ink codes");
        EXPECT_EQ(d.m_InkCodesCaption.FontDescription().lfHeight, -12);

        // Every child has the dialog font; the cartridge labels keep the dialog face.
        ASSERT_NE(d.m_hDialogFont, nullptr);
        LOGFONTW lf{};
        GetObjectW(d.m_hDialogFont, sizeof lf, &lf);
        EXPECT_EQ(lf.lfHeight, -12);
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg 2");
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(hwnd, IDC_PURCHASED), WM_GETFONT, 0, 0)),
                  d.m_hDialogFont);
        EXPECT_EQ(std::u16string(d.m_NameLabels[0].FontDescription().lfFaceName), u"MS Shell Dlg 2");

        // The logo comes from the printer's product data folder.
        EXPECT_EQ(d.m_Logo.PngPath(), TheApp().ProductDataFolder() + u"Corporate_Logo.png");
        checked = true;
    });
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    ASSERT_TRUE(checked);
    EXPECT_EQ(dialog.initResult, 1);

    const std::string trace = Trace();
    EXPECT_NE(trace.find(Line("/***** WindowStyle is \"Normal\" *****/")), std::string::npos);
    size_t at = trace.find(Line("enter CHTMLBrowseDialogDlg::SetCartridgeMessage."));
    ASSERT_NE(at, std::string::npos) << trace;
    for (const char* line : {"csName11 = Black.", "csName21 = BK.", "csName11 = Cyan.", "csName21 = C."}) {
        at = trace.find(Line(line), at);
        ASSERT_NE(at, std::string::npos) << line;
    }
}

// The window, built hidden: its caption, its fixed-size system menu, the browser in place
// of its placeholder at the printer's banner size, the marker other callers find it by,
// and the banner flow's first message.
TEST_F(InitDialogTest, WindowBrowserAndMarker) {
    Begin();
    Lock(u"MENU");
    Request request(u"MENU", 10);
    request.AddSixNormal();
    bool checked = false;
    RECT placeholder{};
    ObservedDialog dialog([&](ObservedDialog& d) {
        HWND hwnd = d.GetSafeHwnd();
        EXPECT_EQ(GetWindowTextString(hwnd), kSampleTitle);
        EXPECT_FALSE(HasSystemCommand(hwnd, SC_SIZE));
        EXPECT_FALSE(HasSystemCommand(hwnd, SC_RESTORE));
        EXPECT_FALSE(HasSystemCommand(hwnd, SC_MAXIMIZE));
        EXPECT_TRUE(HasSystemCommand(hwnd, SC_CLOSE));

        EXPECT_EQ(factory_.created(), 1);
        HWND browser = d.m_Browser.GetSafeHwnd();
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(GetDlgItem(hwnd, IDC_BROWSER), browser);
        // The PX-100's banner is 600 x 130.
        const RECT r = RectInDialog(hwnd, browser);
        EXPECT_EQ(r.right - r.left, 625);
        EXPECT_EQ(r.bottom - r.top, 135);
        placeholder = r;

        const std::u16string marker = TheApp().InkGuard().MarkerName();
        ASSERT_FALSE(marker.empty());
        EXPECT_EQ(reinterpret_cast<HWND>(GetPropW(hwnd, marker.c_str())), hwnd);

        EXPECT_EQ(d.ItemText(IDC_CLOSE), u"Close");
        EXPECT_EQ(d.m_MessageLine.Text(), u"Keep new ink cartridges at hand.");
        EXPECT_EQ(d.m_bKeepHidden, 1);
        EXPECT_EQ(d.m_bNoPromotion, 1);  // offline
        EXPECT_EQ(d.m_InkMeter.resourceModule, TheApp().BitmapModule());
        EXPECT_EQ(d.m_InkMeter.stringModule, TheApp().StringModule());
        EXPECT_EQ(d.m_InkMeter.printerName, printer_.printerName);
        checked = true;
    });
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    ASSERT_TRUE(checked);
    EXPECT_EQ(dialog.ownMessagesPosted, (std::vector<UINT>{WM_OWN_PROMOTIONWINDOW}));
    EXPECT_FALSE(dialog.visibleWhenLooked);
}

// Online, the promotion may be asked for.
TEST_F(InitDialogTest, OnlineLeavesThePromotionOpen) {
    ASSERT_TRUE(platform::SetMachineSetting("online", "1"));
    Begin();
    Request request(u"AUTO20", 10);
    request.AddSixNormal();
    ObservedDialog dialog([](ObservedDialog& d) { EXPECT_EQ(d.m_bNoPromotion, 0); });
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    EXPECT_TRUE(dialog.looked);
}

// The close button is "Close" from the menu and "Remind Me Later" otherwise; the last
// automatic reminder cannot be postponed.
TEST_F(InitDialogTest, CloseButtonPerMode) {
    Begin();
    struct Case {
        const char16_t* mode;
        const char16_t* text;
        bool enabled;
    };
    const Case cases[] = {
        {u"MENU", u"Close", true},          {u"AUTO20", u"Remind Me Later", true}, {u"AUTO10", u"Remind Me Later", true},
        {u"AUTO05", u"Remind Me Later", true}, {u"AUTO00", u"Remind Me Later", false}, {u"auto00", u"Remind Me Later", false},
        {u"CLOSE", u"Remind Me Later", true}, {nullptr, u"Remind Me Later", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? text::ToUtf8(c.mode) : "(null)");
        Request request = c.mode ? Request(c.mode, 10) : Request::WithoutMode(10);
        request.AddSixNormal();
        std::u16string text;
        bool enabled = false;
        ObservedDialog dialog([&](ObservedDialog& d) {
            text = d.ItemText(IDC_CLOSE);
            enabled = d.ItemEnabled(IDC_CLOSE);
        });
        ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(enabled, c.enabled);
    }
}

// Without a string file every text is the built-in English one.
TEST_F(InitDialogTest, BuiltInTextsWithoutAStringFile) {
    Begin("VKPOPSTR.DLL", nullptr);
    Request request(u"MENU", 10);
    request.AddSixNormal();
    ObservedDialog dialog([](ObservedDialog& d) {
        EXPECT_EQ(GetWindowTextString(d.GetSafeHwnd()), kSampleTitle);
        EXPECT_EQ(d.m_BuyInkButton.Caption(), u"Buy Vornak Ink");
        EXPECT_EQ(d.ItemText(IDC_PURCHASED), u"Already Purchased");
        EXPECT_EQ(d.ItemText(IDC_CLOSE), u"Close");
        EXPECT_EQ(d.ItemText(IDC_PRINTLINK), u"Print this window");
        EXPECT_EQ(d.m_MessageLine.Text(), u"");
        // Captions without a text of their own keep the template's.
        EXPECT_EQ(d.ItemText(IDC_GROUP), u"Ink levels");
    });
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    EXPECT_TRUE(dialog.looked);
}

// A right-to-left caption switches the module's drawing to right-to-left and keeps the
// printer name's own direction with a left-to-right mark.
TEST_F(InitDialogTest, RightToLeftCaption) {
    struct Case {
        const char* stringFile;
        bool rightToLeft;
        const char* style;
    };
    for (const Case& c : {Case{"UT_Hebrew.ini", true, "RTLReading"}, Case{"UT_English.ini", false, "Normal"}}) {
        SCOPED_TRACE(c.stringFile);
        Begin("VKPOPSTR.DLL", c.stringFile);
        TraceOn();
        const std::u16string caption = TheApp().LoadStringByName(u"IDS_STRING_CAPTION");
        ASSERT_FALSE(caption.empty());
        Request request(u"AUTO20", 10);
        request.AddSixNormal();
        std::u16string title;
        bool flag = !c.rightToLeft;
        ObservedDialog dialog([&](ObservedDialog& d) {
            title = GetWindowTextString(d.GetSafeHwnd());
            flag = printer::rightToLeftLayout;
        });
        ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
        EXPECT_EQ(flag, c.rightToLeft);
        const std::u16string mark = c.rightToLeft ? std::u16string(1, kLeftToRightMark) : std::u16string();
        EXPECT_EQ(title, printer_.printerName + mark + u" : " + caption);
        EXPECT_NE(Trace().find(Line(std::string("/***** WindowStyle is \"") + c.style + "\" *****/")),
                  std::string::npos);
    }
}

// A registered mobile purchase address makes the mobile link live.
TEST_F(InitDialogTest, MobileLinkWithARegisteredAddress) {
    RegisterMobileAddress();
    Begin();
    Request request(u"AUTO20", 10);
    request.AddSixNormal();
    ObservedDialog dialog([](ObservedDialog& d) {
        EXPECT_EQ(d.ItemText(IDC_MOBILELINK), u"View on your mobile phone");
        EXPECT_EQ(d.m_MobileLink.m_nClickMessage, WM_OWN_LOOKMOBILE);
        EXPECT_NE(GetWindowLongPtrW(d.m_MobileLink.GetSafeHwnd(), GWL_STYLE) & SS_NOTIFY, 0);
        EXPECT_EQ(d.m_MobileLink.FontDescription().lfUnderline, 1);
        EXPECT_EQ(d.m_MobileLink.m_crTextColor, 0xFF0000u);
    });
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    EXPECT_TRUE(dialog.looked);
}

// An invitation runs the e-registration command and shows nothing: no browser, no banner.
TEST_F(InitDialogTest, InvitationPostsERegistrationAndStaysHidden) {
    Begin();
    for (const char16_t* mode : {u"INVITE", u"invite_2"}) {
        SCOPED_TRACE(text::ToUtf8(mode));
        Request request(mode, 10);
        request.AddSixNormal();
        const int before = factory_.created();
        ObservedDialog dialog([&](ObservedDialog& d) {
            EXPECT_EQ(d.m_Browser.GetSafeHwnd(), nullptr);
            EXPECT_EQ(d.m_MessageLine.Text(), u"");
            EXPECT_EQ(d.m_bKeepHidden, 1);
        });
        ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
        EXPECT_EQ(dialog.initResult, 1);
        EXPECT_EQ(dialog.ownMessagesPosted, (std::vector<UINT>{WM_OWN_EREGIST}));
        EXPECT_FALSE(dialog.visibleWhenLooked);
        EXPECT_EQ(factory_.created(), before);
    }
}

// A request whose cartridges do not fit the template's slots ends the dialog with -1
// before anything is shown, and takes the marker off again.
TEST_F(InitDialogTest, CartridgeCountMustFitTheSampleTemplate) {
    Begin();
    TraceOn();
    Lock(u"AUTO20");
    Request request(u"AUTO20", 10);
    request.Add(u"Black", 1, 60, 0).Add(u"Cyan", 2, 60, 0).Add(u"Yellow", 4, 60, 0);
    ObservedDialog dialog;
    EXPECT_EQ(Run(dialog, request), -1);
    EXPECT_FALSE(dialog.looked);
    EXPECT_EQ(dialog.initResult, 0);
    EXPECT_NE(Trace().find(Line("Imprement mismatch. (3 : 6)")), std::string::npos);
    EXPECT_FALSE(TheApp().InkGuard().IsMarked());
    EXPECT_EQ(factory_.created(), 0);
}

// How the slots of a template are counted, and which counts a request must have.
TEST_F(InitDialogTest, SlotCountTable) {
    TraceOn();
    struct Case {
        int pairs;
        bool slot0Code;
        int32_t viewMode;
        int cartridges;
        INT_PTR result;
        const char* trace;  // the mismatch line, when the dialog ends
        int slots;
    };
    const Case cases[] = {
        {4, true, 10, 3, -1, "Imprement mismatch. (3 : 4)", 4},
        {4, true, 10, 4, ObservedDialog::kLooked, nullptr, 4},
        // The single-row layout has no code label in slot 0; it still counts, and one
        // slot serves every cartridge.
        {1, false, 20, 2, ObservedDialog::kLooked, nullptr, 1},
        {1, false, 10, 1, -1, "Imprement mismatch. (1 : 0)", 0},
        {3, true, 20, 3, -1, "Imprement mismatch. (3 : 3)", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pairs << " pairs, type " << c.viewMode << ", " << c.cartridges);
        BeginWithModule(WriteSlotTemplate(c.pairs, c.slot0Code));
        Request request(u"AUTO20", c.viewMode);
        for (int i = 0; i < c.cartridges; ++i) request.Add(u"Ink", static_cast<uint8_t>(i + 1), 50, 0);
        const size_t before = Trace().size();
        int slots = -1;
        ObservedDialog dialog;
        EXPECT_EQ(Run(dialog, request), c.result);
        slots = dialog.m_nCartridgeSlots;
        EXPECT_EQ(slots, c.slots);
        const std::string trace = Trace().substr(before);
        if (c.trace)
            EXPECT_NE(trace.find(Line(c.trace)), std::string::npos) << trace;
        else
            EXPECT_EQ(trace.find("Imprement mismatch."), std::string::npos) << trace;
    }
}

// A dialog run without a request has no cartridges: without slots it cannot show any and
// ends, and it does not leave its marker behind; with slots it shows the template's.
TEST_F(InitDialogTest, NoCartridges) {
    BeginWithModule(WriteSlotTemplate(0));
    Lock(u"AUTO20");
    ObservedDialog none;
    EXPECT_EQ(none.DoModal(), -1);
    EXPECT_FALSE(none.looked);
    EXPECT_FALSE(TheApp().InkGuard().IsMarked());

    Begin();
    ObservedDialog slots([](ObservedDialog& d) {
        EXPECT_EQ(d.m_nCartridgeSlots, 6);
        EXPECT_NE(d.m_Browser.GetSafeHwnd(), nullptr);
        EXPECT_EQ(d.ItemText(IDC_FIRST_NAME), u"");
    });
    EXPECT_EQ(slots.DoModal(), ObservedDialog::kLooked);
    EXPECT_EQ(slots.ownMessagesPosted, (std::vector<UINT>{WM_OWN_PROMOTIONWINDOW}));
}

// Without a browser control the dialog ends with -10 and takes its marker off.
TEST_F(InitDialogTest, BrowserCreationFailureEndsWithMinus10) {
    Begin();
    Lock(u"AUTO20");
    factory_.FailCreation(true);
    Request request(u"AUTO20", 10);
    request.AddSixNormal();
    ObservedDialog dialog;
    EXPECT_EQ(Run(dialog, request), -10);
    EXPECT_FALSE(dialog.looked);
    EXPECT_EQ(dialog.initResult, 0);
    EXPECT_FALSE(TheApp().InkGuard().IsMarked());
}

// The ink codes of the printer's reply go into the code labels: "prefix;code,...,code;".
TEST_F(InitDialogTest, ChangeDispTcodeCases) {
    BeginWithModule(WriteSlotTemplate(2));
    TraceOn();
    Request request(u"AUTO20", 10);
    request.Add(u"Black|BK", 1, 50, 0).Add(u"Cyan|C", 2, 50, 0);
    struct Case {
        const char16_t* reply;
        const char16_t* slot0;
        const char16_t* slot1;
    };
    const Case cases[] = {
        {u"IA:00;ABC,NAVL;", u"ABC", u""},
        // No "," after the first code: slot 0 gets nothing, the text goes on whole.
        {u"IA:00;ABC;", u"", u"ABC"},
        {u"IA:00;AB \t,CD \r\n;", u"AB", u"CD"},
        {u"IA:00;NAVLX,K1;", u"", u"K1"},
        // No header: nothing is dropped; no closing ";" for the last slot.
        {u"ABC,DEF", u"ABC", u""},
        {u"", u"", u""},
    };
    std::vector<std::pair<std::u16string, std::u16string>> seen;
    ObservedDialog dialog([&](ObservedDialog& d) {
        for (const Case& c : cases) {
            SetWindowTextW(GetDlgItem(d.GetSafeHwnd(), IDC_FIRST_SUBNAME), u"old");
            SetWindowTextW(GetDlgItem(d.GetSafeHwnd(), IDC_FIRST_SUBNAME + 1), u"old");
            d.ChangeDispTcode(c.reply);
            seen.emplace_back(d.ItemText(IDC_FIRST_SUBNAME), d.ItemText(IDC_FIRST_SUBNAME + 1));
        }
    });
    ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(text::ToUtf8(cases[i].reply));
        EXPECT_EQ(seen[i].first, cases[i].slot0);
        EXPECT_EQ(seen[i].second, cases[i].slot1);
    }
    EXPECT_NE(Trace().find(Line("enter CHTMLBrowseDialogDlg::ChangeDispTcode.")), std::string::npos);
}

// Printers whose driver asks for it show the cartridge codes the printer reports, when the
// host wants them read; otherwise the code labels are cleared. Other printers keep the
// second names of the request.
TEST_F(InitDialogTest, InkCodesFromThePrinter) {
    simulator::PrinterLibraryState state;
    state.d4Reply = "@BDC ST2\r\nIA:00;K1,C2,M3,Y4,LC5,NAVL;\r\n";
    ASSERT_TRUE(simulator::WritePrinterLibraryState(printer_.stateFile, state));
    simulator::SamplePrinterOptions other;
    other.model = simulator::SampleModel::PX200;
    other.state = state;
    const simulator::SamplePrinter px200 = simulator::InstallSamplePrinter(other);

    struct Case {
        const simulator::SamplePrinter* printer;
        int32_t readInkCodes;
        std::vector<std::u16string> codes;
        bool asked;
    };
    const Case cases[] = {
        {&printer_, 1, {u"K1", u"C2", u"M3", u"Y4", u"LC5", u""}, true},
        {&printer_, 0, {u"", u"", u"", u"", u"", u""}, false},
        {&px200, 1, {u"BK", u"C", u"M", u"Y", u"LC", u"LM"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << text::ToUtf8(c.printer->printerName) << ", read " << c.readInkCodes);
        std::filesystem::remove(c.printer->journalFile);
        Begin("VKPOPSTR.DLL", "UT_English.ini", c.printer->printerName);
        Request request(u"AUTO20", 10);
        request.AddSixNormal();
        std::vector<std::u16string> codes;
        ObservedDialog dialog([&](ObservedDialog& d) {
            for (int i = 0; i < 6; ++i) codes.push_back(d.ItemText(IDC_FIRST_SUBNAME + i));
        });
        ASSERT_EQ(Run(dialog, request, c.readInkCodes), ObservedDialog::kLooked);
        EXPECT_EQ(codes, c.codes);
        const auto journal = simulator::PrinterLibraryJournal::Read(c.printer->journalFile);
        EXPECT_EQ(journal.Calls("PrGetD4CommandResponse") > 0, c.asked);
        EXPECT_EQ(journal.ResponsesAllocated(), journal.ResponsesReleased());
    }
}

// The single-cartridge layouts: the dial's labels carry the string module's texts; a
// reading that cannot be shown greys the labels out.
TEST_F(InitDialogTest, SingleCartridgeLabels) {
    Begin("VKPOPSTR1.DLL");
    struct Case {
        int32_t viewMode;
        uint8_t condition;
        uint32_t extra;
        bool enabled;
    };
    const Case cases[] = {
        {30, 1, 0, true},
        {30, 0, 2, false},  // the printer reports no levels at all
        {40, 7, 0, false},  // an unrecognised condition: no level to show
        {40, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.viewMode << ", condition " << int(c.condition));
        Request request(u"AUTO20", c.viewMode);
        request.Add(u"Black|BK", 1, 30, c.condition, c.extra);
        ObservedDialog dialog([&](ObservedDialog& d) {
            EXPECT_EQ(d.m_nCartridgeSlots, 1);
            EXPECT_EQ(d.ItemText(IDC_FIRST_NAME), u"Black");
            if (c.viewMode == 30) {
                EXPECT_EQ(d.ItemText(IDC_REMAIN_LABEL1), u"Empty");
                EXPECT_EQ(d.ItemText(IDC_REMAIN_LABEL2), u"Full");
                EXPECT_EQ(d.m_RemainLabel1.FontDescription().lfWeight, FW_BOLD);
                EXPECT_EQ(d.m_RemainLabel1.FontDescription().lfHeight, -12);
            }
            for (int id : {IDC_REMAIN_LABEL1, IDC_REMAIN_LABEL2, IDC_FIRST_NAME, IDC_FIRST_SUBNAME})
                EXPECT_EQ(d.ItemEnabled(id), c.enabled) << id;
        });
        ASSERT_EQ(Run(dialog, request), ObservedDialog::kLooked);
        EXPECT_TRUE(dialog.looked);
    }
}

// The initialised dialog as the user first sees it, once the banner flow shows it: the
// gauge row (left to right and right to left) and the dial of the single-cartridge layout.
TEST_F(InitDialogTest, PictureOfTheInitialisedDialog) {
    RegisterMobileAddress();
    struct Case {
        const char* picture;
        const char* stringModule;
        const char* stringFile;
        int32_t viewMode;
        bool single;
    };
    const Case cases[] = {
        {"ink-reminder-initialised.png", "VKPOPSTR.DLL", "UT_English.ini", 11, false},
        {"ink-reminder-initialised-rtl.png", "VKPOPSTR.DLL", "UT_Hebrew.ini", 11, false},
        {"ink-reminder-initialised-dial.png", "VKPOPSTR1.DLL", "UT_English.ini", 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        simulator::PrinterLibraryState state;
        state.d4Reply = c.single ? "@BDC ST2\r\nIA:00;T0791;\r\n"
                                 : "@BDC ST2\r\nIA:00;T0791,T0792,T0793,T0794,T0795,T0796;\r\n";
        ASSERT_TRUE(simulator::WritePrinterLibraryState(printer_.stateFile, state));
        Begin(c.stringModule, c.stringFile);
        Request request(u"AUTO10", c.viewMode);
        request.AddPictureCartridges(c.single);
        WindowImage image;
        RECT message{}, logo{}, gauge{};
        ObservedDialog dialog([&](ObservedDialog& d) {
            HWND hwnd = d.GetSafeHwnd();
            d.m_bKeepHidden = 0;
            ShowWindow(hwnd, SW_SHOWNORMAL);
            UpdateWindow(hwnd);
            message = RectInDialog(hwnd, GetDlgItem(hwnd, IDC_MESSAGE));
            logo = RectInDialog(hwnd, GetDlgItem(hwnd, kLogoItemId));
            HWND level = c.single ? d.m_InkMeter.View().m_hWnd : GetDlgItem(hwnd, IDC_FIRST_GAUGE + 1);
            gauge = RectInDialog(hwnd, level);
            image = CaptureWindow(hwnd, true);
            if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
                fs::create_directories(dir);
                EXPECT_TRUE(SaveWindowPng(hwnd, fs::path(dir) / c.picture));
            }
        });
        ASSERT_EQ(Run(dialog, request, 1), ObservedDialog::kLooked);
        ASSERT_GT(image.width, 0);
        auto count = [&](const RECT& r, auto&& wanted) {
            int n = 0;
            for (int y = std::max(0L, static_cast<long>(r.top)); y < r.bottom && y < image.height; ++y)
                for (int x = std::max(0L, static_cast<long>(r.left)); x < r.right && x < image.width; ++x)
                    n += wanted(image.At(x, y));
            return n;
        };
        // The message line is drawn in its red-orange, the logo item shows a picture, and
        // the low cartridge's level is drawn (cyan in the row, yellow in the dial).
        EXPECT_GT(count(message, [](uint32_t p) { return p == 0xFF2800u; }), 20);
        EXPECT_GT(count(logo, [](uint32_t p) { return p != 0xFFFFFFu; }), 50);
        const uint32_t levelColour = c.single ? 0xFFFF00u : 0x00FFFFu;
        EXPECT_GT(count(gauge, [&](uint32_t p) { return p == levelColour; }), 5);
    }
}

}  // namespace
}  // namespace inkpopup::testing
