/*
 * Checks the wrapper around a printer driver's library by running it against simulated builds of
 * that library, from a complete one to one that exports nothing. A test installs a sample printer,
 * loads its library through CBidirection and calls the queries. The library takes its scripted
 * answers from a state file and notes its calls in a journal file, so a test can compare what the
 * wrapper returned with what really reached the library. The state can be rewritten between calls
 * while the library stays loaded, but the printer must be installed before loading. Other tests
 * read the trace file, which the wrapper writes on its own side.
 */
#include "printer/bidirection.h"

#include <gtest/gtest.h>

#include "printer/serial_id.h"
#include "tests/printer/printer_fixture.h"

namespace inkpopup::printer {
namespace {

using simulator::PrinterLibraryJournal;
using simulator::PrinterLibraryState;

// The installed printer carries the paths of the state and journal files, so both helpers work on
// whichever printer was installed last. The journal is read anew at each call, and a copy kept in
// a variable does not show later library calls.
class PrinterBidirectionTest : public testing::PrinterTest {
protected:
    PrinterLibraryJournal Journal() const { return PrinterLibraryJournal::Read(printer_.journalFile); }
    // Returns void because ASSERT_TRUE leaves the enclosing function with a plain return. On
    // failure it leaves this helper, not the test that called it.
    void SetState(const PrinterLibraryState& state) {
        ASSERT_TRUE(simulator::WritePrinterLibraryState(printer_.stateFile, state));
    }
    simulator::SamplePrinter printer_;
};

TEST_F(PrinterBidirectionTest, LoadingTwiceKeepsTheFirstLibrary) {
    printer_ = Install();
    CBidirection bid;
    EXPECT_EQ(bid.BIDLoading(printer_.printerName), 1);
    // A second loading answers 0 although a library is loaded, so 0 does not mean that none is
    // there; IsLoaded tells.
    EXPECT_EQ(bid.BIDLoading(printer_.printerName), 0);
    EXPECT_TRUE(bid.IsLoaded());
    EXPECT_TRUE(testing::IsMapped(printer_.printerLibrary));
    EXPECT_EQ(bid.PrIsAcceptPromotion(printer_.printerName, 1), 1);
    bid.BIDUnLoading();
    // The second unloading finds nothing to unload and must do no harm. Afterwards the library is
    // no longer mapped into the process, and the query that answered 1 falls back to 0.
    bid.BIDUnLoading();
    EXPECT_FALSE(bid.IsLoaded());
    EXPECT_FALSE(testing::IsMapped(printer_.printerLibrary));
    EXPECT_EQ(bid.PrIsAcceptPromotion(printer_.printerName, 1), 0);
}

TEST_F(PrinterBidirectionTest, NoLibraryGivesEveryDefault) {
    // No library, and one that loads but exports nothing.
    struct Case {
        const char* library;
        int loading;
    } cases[] = {{"", 0}, {"printer_library_bare", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // A new sandbox for each case, so the second printer does not meet the files or the
        // journal of the first.
        testing::Sandbox fresh;
        printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.printerLibrary = c.library; }));
        CBidirection bid;
        EXPECT_EQ(bid.BIDLoading(printer_.printerName), c.loading);
        EXPECT_EQ(bid.IsLoaded(), c.loading == 1);
        // An unknown printer answers 0 in both cases, also in the second, where a library is
        // already loaded.
        EXPECT_EQ(bid.BIDLoading(u"No such printer"), 0);
        // The defaults differ in direction: without a library the two purchase dialogs count as
        // agreed to, while the promotion dialog counts as declined. Numbers default to 0 and texts
        // to empty.
        EXPECT_TRUE(bid.PrBuyInkMsgDlg(nullptr, nullptr, printer_.printerName));
        EXPECT_TRUE(bid.PrBuyInkMsgDlgEx(nullptr, nullptr, printer_.printerName, 1));
        EXPECT_FALSE(bid.PrVkPromoMsgDlg(nullptr, nullptr, printer_.printerName));
        EXPECT_EQ(bid.PrIsAcceptPromotion(printer_.printerName, 2), 0);
        EXPECT_EQ(bid.PrIsRetryPromotion(printer_.printerName), 0);
        EXPECT_EQ(bid.PrResetPromotionCondition(printer_.printerName), 0);
        EXPECT_EQ(bid.PrSetSerialData(printer_.printerName), 0);
        EXPECT_EQ(bid.PrGetModelIdByComminication(printer_.printerName), u"");
        EXPECT_EQ(bid.PrGetGoVornakUrl(printer_.printerName, 7, nullptr), u"");
        EXPECT_EQ(bid.PrGetGoVornakUrl2(printer_.printerName, 2, u"CLK=2"), u"");
        EXPECT_EQ(bid.PrGetD4CommandResponse(printer_.printerName, kCartridgeCommand, 5), 0);
        EXPECT_EQ(GetCartridgeCodes(bid, printer_.printerName), u"");
        EXPECT_FALSE(bid.PrGetSerialID2(printer_.printerName, nullptr, nullptr, nullptr, 1).has_value());
        EXPECT_EQ(GetPrinterRegion(printer_.printerName), u"");
        // The defaults come from the wrapper: no library function ran to write a journal line.
        EXPECT_TRUE(Journal().lines.empty());
    }
}

TEST_F(PrinterBidirectionTest, LibraryThatDoesNotLoadBehavesAsMissing) {
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.printerLibrary = ""; }));
    // The printer is installed without a library, then a text file is put where the library
    // belongs. The file exists, but the loader cannot open it.
    testing::WriteWholeFile(printer_.driverFolder / "libprinter_library.so", "not a library");
    CBidirection bid;
    // The answer is 1 even though loading the file fails, so a caller must ask IsLoaded to learn
    // whether there is a library to call.
    EXPECT_EQ(bid.BIDLoading(printer_.printerName), 1);
    EXPECT_FALSE(bid.IsLoaded());
    EXPECT_TRUE(bid.PrBuyInkMsgDlg(nullptr, nullptr, printer_.printerName));
    EXPECT_FALSE(bid.PrVkPromoMsgDlg(nullptr, nullptr, printer_.printerName));
}

TEST_F(PrinterBidirectionTest, OnlyTheOldAcceptQueryDropsTheMode) {
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.printerLibrary = "printer_library_accept_only"; }));
    PrinterLibraryState state;
    // The value 3 shows that the library's number comes back unchanged and is not reduced to 0 or
    // 1.
    state.acceptPromotion = 3;
    SetState(state);
    CBidirection bid;
    ASSERT_EQ(bid.BIDLoading(printer_.printerName), 1);
    // The mode 2 given here has nowhere to go, since this build has just the older function, which
    // takes no mode.
    EXPECT_EQ(bid.PrIsAcceptPromotion(printer_.printerName, 2), 3);
    EXPECT_EQ(bid.PrIsRetryPromotion(printer_.printerName), 0);
    EXPECT_TRUE(bid.PrBuyInkMsgDlg(nullptr, nullptr, printer_.printerName));
    const auto journal = Journal();
    EXPECT_EQ(journal.Calls("PrIsAcceptPromotion"), 1u);
    // One line in all: the retry query and the purchase dialog, whose functions this build lacks,
    // were answered without reaching the library.
    EXPECT_EQ(journal.lines.size(), 1u);
}

TEST_F(PrinterBidirectionTest, AcceptQueryPassesTheMode) {
    PrinterLibraryState state;
    // The two modes are given opposite answers, so a mode that was dropped or swapped on its way
    // to the library would show in the results.
    state.acceptPromotionByMode = {{2, 0}, {1, 1}};
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrIsAcceptPromotion(printer_.printerName, 2), 0);
    EXPECT_EQ(bid.PrIsAcceptPromotion(printer_.printerName, 1), 1);
    EXPECT_EQ(Journal().Count("PrIsAcceptPromotion2 Vornak PX-100 mode=2"), 1u);
    // Calls compares the whole function name: the two PrIsAcceptPromotion2 lines do not count
    // here, although their name begins the same way.
    EXPECT_EQ(Journal().Calls("PrIsAcceptPromotion"), 0u);
}

TEST_F(PrinterBidirectionTest, DialogsAnswerAsScripted) {
    PrinterLibraryState state;
    state.promoDialog = 1;
    state.buyInkDialog = 0;
    state.buyInkDialogEx = 1;
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    // Made-up handles. Just their values matter, as they must turn up in the journal as 0x1234 and
    // 0x5678.
    const auto owner = reinterpret_cast<win::HWND>(0x1234);
    const auto module = reinterpret_cast<win::HINSTANCE>(0x5678);
    EXPECT_TRUE(bid.PrVkPromoMsgDlg(owner, module, printer_.printerName));
    EXPECT_FALSE(bid.PrBuyInkMsgDlg(owner, module, printer_.printerName));
    EXPECT_TRUE(bid.PrBuyInkMsgDlgEx(owner, module, printer_.printerName, 1));
    // The promotion dialog's answer 1 was taken as yes, but 2 is not, so the wrapper does not
    // treat every non-zero answer as agreement.
    state.promoDialog = 2;
    SetState(state);
    EXPECT_FALSE(bid.PrVkPromoMsgDlg(owner, module, printer_.printerName));

    const auto journal = Journal();
    ASSERT_GE(journal.lines.size(), 4u);
    // The promotion condition is reset before the dialog; the owner and module reach it.
    EXPECT_EQ(journal.lines[0], "PrResetPromotionCondition Vornak PX-100");
    EXPECT_EQ(journal.lines[1], "PrVkPromoMsgDlg2 0x1234 0x5678 Vornak PX-100");
    EXPECT_EQ(journal.lines[3], "PrBuyInkMsgDlg2Ex 0x1234 0x5678 Vornak PX-100 flag=1");
}

TEST_F(PrinterBidirectionTest, OlderDialogEntryPointsAreTheFallback) {
    PrinterLibraryState state;
    state.buyInkDialog = 0;
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.printerLibrary = "printer_library_legacy"; o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    // The older entry points take no owner window, so the journal lines expected below carry the
    // module alone.
    const auto module = reinterpret_cast<win::HINSTANCE>(0x42);
    // The scripted 0 proves that the answer comes from the older function: the default for a
    // missing one would be true.
    EXPECT_FALSE(bid.PrBuyInkMsgDlg(nullptr, module, printer_.printerName));
    EXPECT_TRUE(bid.PrBuyInkMsgDlgEx(nullptr, module, printer_.printerName, 1));
    EXPECT_TRUE(bid.PrVkPromoMsgDlg(nullptr, module, printer_.printerName));
    const auto journal = Journal();
    EXPECT_EQ(journal.Count("PrBuyInkMsgDlg 0x42 Vornak PX-100"), 1u);
    EXPECT_EQ(journal.Count("PrBuyInkMsgDlgEx 0x42 Vornak PX-100 flag=1"), 1u);
    EXPECT_EQ(journal.Count("PrVkPromoMsgDlg 0x42 Vornak PX-100"), 1u);
}

TEST_F(PrinterBidirectionTest, AddressesAreBuiltAndFreed) {
    PrinterLibraryState state;
    state.baseUrl = "http://127.0.0.1:8123/banner";
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrGetGoVornakUrl(printer_.printerName, 7, nullptr),
              u"http://127.0.0.1:8123/banner?code=7&model=PX-100&port=USB001");
    // The option's own equals sign is escaped in the address, CLK=2 becoming CLK%3D2, while the
    // journal shows that the library was handed the plain text.
    EXPECT_EQ(bid.PrGetGoVornakUrl2(printer_.printerName, 2, u"CLK=2"),
              u"http://127.0.0.1:8123/banner?code=2&option=CLK%3D2&model=PX-100&port=USB001");
    state.urlResult = 5;  // a failing answer still hands its address back
    SetState(state);
    EXPECT_EQ(bid.PrGetGoVornakUrl(printer_.printerName, 7, nullptr), u"");
    const auto journal = Journal();
    // Two queries that succeeded and one that failed make three addresses, and each must be given
    // back. Returning early on a failing result without freeing would leave the second count at 2.
    EXPECT_EQ(journal.UrlsAllocated(), 3u);
    EXPECT_EQ(journal.UrlsFreed(), 3u);
    EXPECT_EQ(journal.Count("PrGetGoVornakUrl2 Vornak PX-100 driver=Vornak PX-100 Series code=2 option=CLK=2"), 1u);
}

TEST_F(PrinterBidirectionTest, CallerBufferAddressIsTheFallback) {
    PrinterLibraryState state;
    // An address scripted for code 29 takes the place of the one otherwise built from the base
    // address, so no query part is expected.
    state.urlOverrides[29] = "http://127.0.0.1:8123/wastepad.htm";
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.printerLibrary = "printer_library_legacy"; o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrGetGoVornakUrl(printer_.printerName, 29, nullptr), u"http://127.0.0.1:8123/wastepad.htm");
    EXPECT_EQ(bid.PrGetGoVornakUrl2(printer_.printerName, 29, nullptr), u"");  // no fallback there
    // This counts library calls, not addresses: one address came back, yet the older function ran
    // twice.
    EXPECT_EQ(Journal().Calls("PrGetGoVornakUrl"), 2u);
}

TEST_F(PrinterBidirectionTest, AddressNeedsDriverPortAndModel) {
    // An empty port name is enough to stop the query before the library is asked, which is why the
    // journal stays empty.
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.portName = u""; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrGetGoVornakUrl(printer_.printerName, 7, nullptr), u"");
    EXPECT_TRUE(Journal().lines.empty());
}

TEST_F(PrinterBidirectionTest, ResponseIsKeptAndReleased) {
    PrinterLibraryState state;
    // The length is given because the text holds a zero byte: without it the string would end
    // after "ab". The response must keep all five bytes, so it cannot be handled as a C string.
    state.d4Reply = std::string("ab\0cd", 5);
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrGetD4CommandResponse(printer_.printerName, kCartridgeCommand, 5), 1);
    EXPECT_EQ(bid.Response(), (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd'}));
    // The five command bytes appear in the journal as ten hex digits.
    EXPECT_EQ(Journal().Count("PrGetD4CommandResponse Vornak PX-100 6961010000"), 1u);
    // The empty printer name makes this exchange fail without a new response from the library, so
    // the counts below stay at 1. The kept response must be dropped all the same, or a caller
    // could take the old bytes for the new answer.
    EXPECT_EQ(bid.PrGetD4CommandResponse(u"", kCartridgeCommand, 5), 0);
    EXPECT_EQ(bid.ResponseLength(), 0);  // a new exchange drops the previous response
    const auto journal = Journal();
    EXPECT_EQ(journal.ResponsesAllocated(), 1u);
    EXPECT_EQ(journal.ResponsesReleased(), 1u);
}

TEST_F(PrinterBidirectionTest, FailedExchangesStillReleaseTheirResponse) {
    struct Case {
        // A result of 1 still fails when the length is 0 or -4, and a result of 0 or 2 fails even
        // with no length scripted. In all four cases the library has already allocated a response.
        int result;
        std::optional<int> length;
    } cases[] = {{1, 0}, {0, std::nullopt}, {1, -4}, {2, std::nullopt}};
    for (const Case& c : cases) {
        testing::Sandbox fresh;
        PrinterLibraryState state;
        state.d4Result = c.result;
        state.d4Length = c.length;
        printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
        CBidirection bid;
        bid.BIDLoading(printer_.printerName);
        EXPECT_EQ(bid.PrGetD4CommandResponse(printer_.printerName, kCartridgeCommand, 5), 0) << c.result;
        EXPECT_EQ(bid.ResponseLength(), 0);
        const auto journal = Journal();
        // Checked before the wrapper goes out of scope, so the release must belong to the failed
        // exchange and not be left to the destructor.
        EXPECT_EQ(journal.ResponsesAllocated(), 1u);
        EXPECT_EQ(journal.ResponsesReleased(), 1u);
    }
}

TEST_F(PrinterBidirectionTest, ResponseOfALibraryWithoutReleaseGoesToTheHeap) {
    // The legacy library lacks "PrReleasePrinterStatus"; the sanitizer's leak check sees a
    // response that is not freed.
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.printerLibrary = "printer_library_legacy"; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrGetD4CommandResponse(printer_.printerName, kCartridgeCommand, 5), 1);
    // This build has no release function that could write a journal line, so 0 is expected even
    // though the response is freed.
    EXPECT_EQ(Journal().ResponsesReleased(), 0u);
}

TEST_F(PrinterBidirectionTest, ModelIdAndRegion) {
    PrinterLibraryState state;
    state.modelId = "PX-100A";
    state.region = "ASIA";
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrGetModelIdByComminication(printer_.printerName), u"PX-100A");
    // The region is asked for by printer name alone, without going through the wrapper object, and
    // works while that object has the library loaded.
    EXPECT_EQ(GetPrinterRegion(printer_.printerName), u"ASIA");
    // The state still holds both texts, but a result of 0 marks them as not valid. The queries
    // must go by the result and return an empty text.
    state.modelIdResult = 0;
    state.regionResult = 0;
    SetState(state);
    EXPECT_EQ(bid.PrGetModelIdByComminication(printer_.printerName), u"");
    EXPECT_EQ(GetPrinterRegion(printer_.printerName), u"");
}

TEST_F(PrinterBidirectionTest, PlainQueriesAnswerTheLibrarysValue) {
    PrinterLibraryState state;
    // Three different numbers, so a wrapper that called its neighbour's function would be noticed.
    // The 4 and the 6 also show that the values are passed on as they are.
    state.retryPromotion = 1;
    state.resetPromotion = 4;
    state.setSerialData = 6;
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    CBidirection bid;
    bid.BIDLoading(printer_.printerName);
    EXPECT_EQ(bid.PrIsRetryPromotion(printer_.printerName), 1);
    EXPECT_EQ(bid.PrResetPromotionCondition(printer_.printerName), 4);
    EXPECT_EQ(bid.PrSetSerialData(printer_.printerName), 6);
}

TEST_F(PrinterBidirectionTest, TraceLines) {
    printer_ = Install();
    // Tracing is switched on before the wrapper exists, because the loading line is among those
    // expected.
    const auto trace = TraceOn();
    {
        // The inner scope ends the wrapper's life before the trace is read. Nothing here unloads
        // explicitly, so the unloading line comes from the destructor.
        CBidirection bid;
        bid.BIDLoading(printer_.printerName);
        bid.PrIsAcceptPromotion(printer_.printerName, 2);
        // Handles are traced with eight hex digits, 0xAB as 0x000000AB, and the printer name
        // stands between owner and module.
        bid.PrBuyInkMsgDlg(reinterpret_cast<win::HWND>(0xAB), reinterpret_cast<win::HINSTANCE>(0xCD),
                           printer_.printerName);
        bid.PrGetModelIdByComminication(printer_.printerName);
    }
    const std::string text = testing::ReadFile(trace);
    for (const char* line : {"CBidirection::BIDLoading(\"Vornak PX-100\").\r\n",
                             "before pfnPrIsAcceptPromotion2(Vornak PX-100).\r\n",
                             "after pfnPrIsAcceptPromotion2() = 1.\r\n",
                             "before pfnPrBuyInkMsgDlg2(0x000000AB, Vornak PX-100, 0x000000CD).\r\n",
                             "after pfnPrBuyInkMsgDlg2() = 1.\r\n", "ModelID = \"PX-100\".\r\n",
                             "CBidirection::BIDUnLoading().\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

TEST_F(PrinterBidirectionTest, LibraryWithoutDialogsProceedsToPurchaseOnly) {
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.printerLibrary = "printer_library_no_dialogs"; }));
    CBidirection bid;
    ASSERT_EQ(bid.BIDLoading(printer_.printerName), 1);
    // Both purchase dialogs report agreement when the library has none to show, while the missing
    // promotion dialog below reports refusal.
    EXPECT_TRUE(bid.PrBuyInkMsgDlg(nullptr, nullptr, printer_.printerName));
    EXPECT_TRUE(bid.PrBuyInkMsgDlgEx(nullptr, nullptr, printer_.printerName, 1));
    EXPECT_FALSE(bid.PrVkPromoMsgDlg(nullptr, nullptr, printer_.printerName));
    // The promotion condition is reset even though no promotion dialog can follow. The count of 1
    // also shows that the purchase dialogs do not reset it.
    EXPECT_EQ(Journal().Calls("PrResetPromotionCondition"), 1u);
}

TEST_F(PrinterBidirectionTest, RawStateLinesWin) {
    PrinterLibraryState state;
    // An extra entry goes into the state under its raw key and takes precedence over the region
    // field, which is left at its default here.
    state.extra["region"] = "JP";
    printer_ = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    EXPECT_EQ(GetPrinterRegion(printer_.printerName), u"JP");
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

// The trace lines of every wrapper, in call order, with each build of the library.
TEST_F(PrinterBidirectionTest, TraceLinesOfEveryWrapper) {
    const auto owner = reinterpret_cast<win::HWND>(0xAB);
    const auto module = reinterpret_cast<win::HINSTANCE>(0xCD);
    // The expected lines are written without their line ends, which the search below adds. Their
    // order must match the order of the calls.
    struct Case {
        const char* library;
        std::vector<std::string> lines;
    } cases[] = {
        {"printer_library",
         {"CBidirection::BIDLoading(\"Vornak PX-100\").", "before pfnPrGetD4CommandResponse(Vornak PX-100).",
          "after pfnPrGetD4CommandResponse() = 1.", "before pfnPrGetModelIdByComminication(Vornak PX-100).",
          "after pfnPrGetModelIdByComminication() = 0.", "ModelID = \"\".",
          "before pfnPrIsAcceptPromotion2(Vornak PX-100).", "after pfnPrIsAcceptPromotion2() = 1.",
          "before pfnPrIsRetryPromotion(Vornak PX-100).", "after pfnPrIsRetryPromotion() = 0.",
          "before pfnPrSetSerialData(Vornak PX-100).", "after pfnPrSetSerialData() = 1.",
          "before pfnPrResetPromotionCondition(Vornak PX-100).", "after pfnPrResetPromotionCondition() = 1.",
          "before pfnPrVkPromoMsgDlg2(0x000000AB, Vornak PX-100, 0x000000CD).", "after pfnPrVkPromoMsgDlg2() = 1.",
          "before pfnPrBuyInkMsgDlg2(0x000000AB, Vornak PX-100, 0x000000CD).", "after pfnPrBuyInkMsgDlg2() = 1.",
          "before pfnPrBuyInkMsgDlg2Ex(0x000000AB, Vornak PX-100, 0x000000CD, 1).",
          "after pfnPrBuyInkMsgDlg2Ex() = 1.", "CBidirection::BIDUnLoading().", "Region = \"EU\""}},
        {"printer_library_legacy",
         {"CBidirection::BIDLoading(\"Vornak PX-100\").", "before pfnPrGetD4CommandResponse(Vornak PX-100).",
          "after pfnPrGetD4CommandResponse() = 1.", "before pfnPrGetModelIdByComminication(Vornak PX-100).",
          "after pfnPrGetModelIdByComminication() = 0.", "ModelID = \"\".",
          "before pfnPrIsAcceptPromotion(Vornak PX-100).", "after pfnPrIsAcceptPromotion() = 1.",
          "before pfnPrIsRetryPromotion(Vornak PX-100).", "after pfnPrIsRetryPromotion() = 0.",
          "before pfnPrSetSerialData(Vornak PX-100).", "after pfnPrSetSerialData() = 1.",
          "before pfnPrResetPromotionCondition(Vornak PX-100).", "after pfnPrResetPromotionCondition() = 1.",
          "before pfnPrVkPromoMsgDlg(Vornak PX-100, 0x000000CD).", "after pfnPrVkPromoMsgDlg() = 1.",
          "before pfnPrBuyInkMsgDlg(Vornak PX-100, 0x000000CD).", "after pfnPrBuyInkMsgDlg() = 1.",
          "before pfnPrBuyInkMsgDlgEx(Vornak PX-100, 0x000000CD, 1).", "after pfnPrBuyInkMsgDlgEx() = 1.",
          "CBidirection::BIDUnLoading().", "Region = \"EU\""}},
        // A missing entry point is not traced: only loading and unloading are.
        {"printer_library_bare", {"CBidirection::BIDLoading(\"Vornak PX-100\").", "CBidirection::BIDUnLoading()."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        testing::Sandbox fresh;
        PrinterLibraryState state;
        // A failing model query is scripted on purpose: the trace then shows the result 0 and an
        // empty ModelID, while the test of the plain trace lines covers the successful one.
        state.modelIdResult = 0;
        printer_ = Install(With([&](simulator::SamplePrinterOptions& o) {
            o.printerLibrary = c.library;
            o.state = state;
        }));
        const auto trace = TraceOn();
        {
            // The destructor writes the unloading line at the end of this scope, ahead of the
            // region line, which is produced further down.
            CBidirection bid;
            bid.BIDLoading(printer_.printerName);
            bid.PrGetD4CommandResponse(printer_.printerName, kCartridgeCommand, 5);
            bid.PrGetModelIdByComminication(printer_.printerName);
            bid.PrIsAcceptPromotion(printer_.printerName, 2);
            bid.PrIsRetryPromotion(printer_.printerName);
            bid.PrSetSerialData(printer_.printerName);
            // This call also accounts for the two lines about resetting the promotion condition.
            // Resetting it separately would write them a second time and break the check at the
            // end of the loop.
            bid.PrVkPromoMsgDlg(owner, module, printer_.printerName);
            bid.PrBuyInkMsgDlg(owner, module, printer_.printerName);
            bid.PrBuyInkMsgDlgEx(owner, module, printer_.printerName, 1);
            bid.PrGetGoVornakUrl(printer_.printerName, 7, nullptr);  // URL queries write no line
        }
        // Each build is installed under this same file name, so the name in the trace does not
        // tell which build was loaded.
        const std::string library = (printer_.driverFolder / "libprinter_library.so").string();
        const bool withRegion = std::string(c.library) != "printer_library_bare";
        // Asked after the unloading, so the region line comes last in the lists. The bare library
        // is asked too, but no region line is listed for it.
        GetPrinterRegion(printer_.printerName);

        const std::string text = testing::ReadFile(trace);
        // The search moves forward from here, so the lines must appear in the listed order, though
        // others may stand between them. If the 29 characters of the unloading line were found at
        // offset 100, the next search would start at 129, on its line end.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = text.find(line + "\r\n", at);
            // Stops the test at the first missing line, because the next offset would be worked
            // out from npos.
            ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << text;
            at = found + line.size();
        }
        // Searched from the start of the text, as the position of this line among the others is
        // not part of the check.
        EXPECT_NE(text.find("ProcedureName = \"" + library + "\"\r\n"), std::string::npos) << text;
        if (!withRegion) {
            // The lines around a library call contain "pfn", so finding none shows that no call
            // was traced for the library without exports.
            EXPECT_EQ(text.find("pfn"), std::string::npos) << text;
        }
        // Every trace line of a wrapper is one of those listed: none is written twice.
        for (const char* once : {"before pfnPrResetPromotionCondition(", "after pfnPrGetD4CommandResponse("})
            EXPECT_EQ(text.find(once), text.rfind(once)) << once;
    }
}

}  // namespace
}  // namespace inkpopup::printer
