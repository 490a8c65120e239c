// SetupView: the host's request becomes the ink meter's records, the dialog's mode and
// the message line text; requests the dialog cannot show are refused.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "platform/text/text.h"
#include "tests/inkdialog_setup/dialog_fixture.h"

namespace inkpopup::testing {
namespace {

using entry::TheApp;
using inkdialog::CHTMLBrowseDialogDlg;

class SetupViewTest : public InkDialogTest {};

// The condition of a cartridge decides the level the meter gets and its state.
TEST_F(SetupViewTest, ConditionGivesLevelMarkerAndState) {
    struct Case {
        uint8_t condition;
        uint8_t m3;
        int level;
        int state;
    };
    const Case cases[] = {
        {0, 40, 40, 0},  {0, 0, 0, 2},    {1, 30, 30, 1},   {1, 0, 0, 2},     {2, 40, 40, 2},    {3, 50, 255, 0},
        {4, 50, 254, 0}, {5, 50, 253, 0}, {6, 50, 251, 0},  {7, 50, 128, 0},  {200, 0, 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byCondition " << int(c.condition) << ", m3 " << int(c.m3));
        CHTMLBrowseDialogDlg dialog;
        Request request(u"AUTO20", 10);
        request.Add(u"Black|BK", 1, c.m3, c.condition, 7);
        ASSERT_EQ(dialog.SetupView(request.Get(), 0, 0), 1);
        const auto& records = dialog.m_InkMeter.Cartridges();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, c.level);
        EXPECT_EQ(records[0].state, c.state);
        EXPECT_EQ(records[0].level1, 10);
        EXPECT_EQ(records[0].level2, 20);
        EXPECT_EQ(records[0].extra, 7);
        EXPECT_EQ(records[0].name, u"Black");
        EXPECT_EQ(records[0].subName, u"BK");
        // An unrecognised condition leaves no level that could be shown.
        EXPECT_EQ(dialog.m_InkMeter.HasUnknownLevel(), c.level == 128 ? 1 : 0);
    }
}

// Which message the line shows: an empty cartridge beats a low one, a low one beats the
// menu's reminder; the single-cartridge layouts have texts of their own; an invitation
// and a request without a mode have none.
TEST_F(SetupViewTest, MessageChoice) {
    Begin();
    struct Case {
        const char16_t* mode;  // null: no mode text
        int32_t viewMode;
        std::vector<std::pair<uint8_t, uint8_t>> cartridges;  // condition, m3
        const char16_t* message;                              // name of the text; null: none
        const char16_t* storedMode;
    };
    const Case cases[] = {
        {u"AUTO10", 10, {{1, 20}, {2, 40}, {0, 60}}, u"IDS_STRING_INKREPLACE", u"AUTO10"},
        {u"AUTO10", 10, {{0, 60}, {1, 20}, {0, 60}}, u"IDS_STRING_INKLOW", u"AUTO10"},
        {u"MENU", 10, {{0, 60}, {1, 20}}, u"IDS_STRING_INKLOW", u"MENU"},
        {u"MENU", 0, {{0, 60}, {0, 60}}, u"IDS_STRING_INKCHANGE_NEAR", u"MENU"},
        {u"menu", 11, {{0, 60}}, u"IDS_STRING_INKCHANGE_NEAR", u"MENU"},
        {u"AUTO20", 10, {{0, 60}, {0, 60}}, nullptr, u"AUTO20"},
        // Empty by its level only: the state is "end", but no cartridge was reported empty.
        {u"AUTO20", 10, {{0, 0}}, nullptr, u"AUTO20"},
        {u"MENU", 30, {{0, 60}}, u"IDS_STRING_INKCHANGE_NEAR2", u"MENU"},
        {u"AUTO05", 30, {{1, 20}}, u"IDS_STRING_INKLOW2", u"AUTO05"},
        {u"AUTO05", 40, {{2, 0}}, u"IDS_STRING_INKREPLACE2", u"AUTO05"},
        {u"AUTO00", 20, {{2, 0}}, u"IDS_STRING_INKREPLACE", u"AUTO00"},
        {u"INVITE", 10, {{2, 0}}, nullptr, u"INVITE"},
        {u"invite", 10, {{1, 20}}, nullptr, u"INVITE"},
        {u"REINVITE2", 10, {{2, 0}}, nullptr, u"REINVITE2"},
        {nullptr, 10, {{2, 0}}, nullptr, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.mode ? text::ToUtf8(c.mode) : "(null)") << " type " << c.viewMode);
        Request request = c.mode ? Request(c.mode, c.viewMode) : Request::WithoutMode(c.viewMode);
        uint8_t colour = 1;
        for (auto [condition, m3] : c.cartridges) request.Add(u"Ink", colour++, m3, condition);
        CHTMLBrowseDialogDlg dialog;
        ASSERT_EQ(dialog.SetupView(request.Get(), 0, 0), 1);
        EXPECT_EQ(dialog.m_csMode, c.storedMode);
        if (c.message) {
            const std::u16string expected = TheApp().LoadStringByName(c.message);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(dialog.m_csMessage, expected);
        } else {
            EXPECT_EQ(dialog.m_csMessage, u"");
        }
    }
}

// Without a string file (the FY07 calls) no message text can be found: the line stays empty.
TEST_F(SetupViewTest, NoStringFileNoMessage) {
    Begin("VKPOPSTR.DLL", nullptr);
    CHTMLBrowseDialogDlg dialog;
    Request request(u"AUTO10", 10);
    request.Add(u"Black", 1, 0, 2);
    ASSERT_EQ(dialog.SetupView(request.Get(), 0, 0), 1);
    EXPECT_EQ(dialog.m_csMessage, u"");
}

// The view mode chooses the meter's layout; an unlisted one refuses the request.
TEST_F(SetupViewTest, ViewModeTable) {
    struct Case {
        int32_t viewMode;
        std::optional<int> displayType;  // nullopt: refused
        int gaugeCount;
        int highlight;
    };
    const Case cases[] = {
        {0, 10, 3, 0},           {10, 10, 3, 0},          {11, 11, 3, 0},          {12, 12, 3, 2},
        {20, 20, 4, 0},          {30, 30, 3, 0},          {40, 40, 3, 0},          {13, std::nullopt, 0, 0},
        {-1, std::nullopt, 0, 0}, {21, std::nullopt, 0, 0}, {50, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewMode);
        Request request(u"AUTO20", c.viewMode);
        request.Add(u"Black", 1, 60, 0, 0, 2).Add(u"Cyan", 2, 60, 0, 0, 9).Add(u"Yellow", 4, 60, 0, 0, 9);
        CHTMLBrowseDialogDlg dialog;
        const int accepted = dialog.SetupView(request.Get(), 1, 5);
        EXPECT_EQ(dialog.m_bReadInkCodes, 1);
        EXPECT_EQ(dialog.m_nReserved, 5);
        if (!c.displayType) {
            EXPECT_EQ(accepted, 0);
            continue;
        }
        ASSERT_EQ(accepted, 1);
        EXPECT_EQ(dialog.m_InkMeter.displayType, *c.displayType);
        EXPECT_EQ(dialog.m_InkMeter.gaugeCount, c.gaugeCount);
        EXPECT_EQ(dialog.m_InkMeter.highlightIndex, c.highlight);
        EXPECT_EQ(dialog.m_InkMeter.GetCartridgeCount(), 3);
    }
}

// Requests that cannot be shown are refused with their trace line.
TEST_F(SetupViewTest, InvalidRequestsAreRefused) {
    TraceOn();
    struct Case {
        const char* what;
        std::function<const PopupRequest*(Request&)> make;
        const char* line;
    };
    const Case cases[] = {
        {"null request", [](Request&) -> const PopupRequest* { return nullptr; },
         "exit CHTMLBrowseDialogDlg::SetupView. [invalid parameter]"},
        {"no cartridges",
         [](Request& r) {
             auto* p = const_cast<PopupRequest*>(r.Get());
             p->nColorMax = 0;
             return p;
         },
         "exit CHTMLBrowseDialogDlg::SetupView. [invalid ic parameter]"},
        {"negative count",
         [](Request& r) {
             auto* p = const_cast<PopupRequest*>(r.Get());
             p->nColorMax = -3;
             return p;
         },
         "exit CHTMLBrowseDialogDlg::SetupView. [invalid ic parameter]"},
        {"null records",
         [](Request& r) {
             auto* p = const_cast<PopupRequest*>(r.Get());
             p->pCartridges = nullptr;
             return p;
         },
         "exit CHTMLBrowseDialogDlg::SetupView. [invalid ic parameter]"},
        {"colour code 0",
         [](Request& r) {
             r.Record(1).nNotyfyColor = 0;
             return r.Get();
         },
         "PushInformation is fail."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Trace().size();
        Request request(u"MENU", 10);
        request.Add(u"Black", 1, 0, 2).Add(u"Cyan", 2, 60, 0);
        CHTMLBrowseDialogDlg dialog;
        EXPECT_EQ(dialog.SetupView(c.make(request), 0, 0), 0);
        EXPECT_EQ(dialog.m_csMessage, u"");
        EXPECT_EQ(dialog.m_csMode, u"");
        const std::string trace = Trace().substr(before);
        EXPECT_NE(trace.find(Line(c.line)), std::string::npos) << trace;
    }
}

// A second request replaces everything the first one left.
TEST_F(SetupViewTest, ASecondRequestStartsAfresh) {
    Begin();
    CHTMLBrowseDialogDlg dialog;
    Request first(u"MENU", 10);
    first.Add(u"Black", 1, 0, 2).Add(u"Cyan", 2, 10, 1);
    ASSERT_EQ(dialog.SetupView(first.Get(), 1, 0), 1);
    ASSERT_FALSE(dialog.m_csMessage.empty());
    Request second = Request::WithoutMode(10);
    second.Add(u"Yellow", 4, 80, 0);
    ASSERT_EQ(dialog.SetupView(second.Get(), 0, 0), 1);
    EXPECT_EQ(dialog.m_csMessage, u"");
    EXPECT_EQ(dialog.m_csMode, u"");
    EXPECT_EQ(dialog.m_bReadInkCodes, 0);
    ASSERT_EQ(dialog.m_InkMeter.GetCartridgeCount(), 1);
    EXPECT_EQ(dialog.m_InkMeter.GetCartridgeName(0), u"Yellow");
}

// The trace names the request and every value of every record, in order.
TEST_F(SetupViewTest, TraceLinesOfARequest) {
    TraceOn();
    CHTMLBrowseDialogDlg dialog;
    Request request(u"AUTO05", 12);
    request.Add(u"Black", 9, 0, 3);
    request.Record(0).m1 = 11;
    request.Record(0).m2 = 22;
    ASSERT_EQ(dialog.SetupView(request.Get(), 0, 0), 1);
    const std::string trace = Trace();
    size_t at = 0;
    for (const char* line : {"enter CHTMLBrowseDialogDlg::SetupView.", "nViewMode = 12.", "nColorMax = 1.",
                             "ViewType = \"AUTO05\".", "[0] nNotifyCode = 9.", "[0] m1 = 11.", "[0] m2 = 22.",
                             "[0] m3 = 255.", "[0] nNotyfyColor = 9.", "[0] byCondition = 3."}) {
        at = trace.find(Line(line), at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << trace;
    }

    Request unnamed = Request::WithoutMode(10);
    unnamed.Add(u"Black", 1, 50, 0);
    ASSERT_EQ(dialog.SetupView(unnamed.Get(), 0, 0), 1);
    EXPECT_NE(Trace().find(Line("ViewType = \"NUL\".")), std::string::npos);
}

}  // namespace
}  // namespace inkpopup::testing
