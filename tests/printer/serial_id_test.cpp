/*
 * Checks how a printer's serial number and cartridge codes are read, encoded and remembered. The
 * fixture's helpers open a CBidirection on a simulated printer and run one query through it; with
 * BIDLoading left out the query has no library, so a number that comes back must be from the
 * registry cache. Hence the usual pair of calls: one with store 1 to fill the cache, then one
 * without the library to show what was kept. The simulated printer's journal counts library calls
 * and so shows how far an exchange got.
 */
#include "printer/serial_id.h"

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "printer/driver_data.h"
#include "tests/printer/printer_fixture.h"

namespace inkpopup::printer {
namespace {

using simulator::PrinterLibraryJournal;
using simulator::PrinterLibraryState;

// Inside angle brackets two hex digits make one byte, so 0d0a gives 0x0D and 0x0A; outside them a
// character gives its low 8 bits. A digit followed by a non-digit is lost and the other character
// kept: "<4x>" leaves only x, and in "<a>b" the closing bracket itself is taken as the partner of
// a and comes out as a byte.
TEST(PrinterSerialEncoding, HexadecimalPairsAndPlainCharacters) {
    struct Case {
        std::u16string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {u"AB<0d0a>C", {0x41, 0x42, 0x0D, 0x0A, 0x43}},
        {u"<4x>", {'x'}},
        {u"<zz>", {'z', 'z'}},
        {u"<FF00>", {0xFF, 0x00}},
        {u"<a", {'a'}},  // a digit with no partner stays what it is
        {u"<a>b", {'>', 'b'}},
        {u"<>", {}},
        {u"", {}},
        {u"\u0141", {0x41}},  // low 8 bits
    };
    for (const Case& c : cases) {
        const auto bytes = EncodeSerialID(c.text);
        EXPECT_EQ(bytes, c.bytes) << text::ToUtf8(c.text);
        // No character yields more than one byte, so a buffer as long as the text is enough.
        EXPECT_LE(bytes.size(), c.text.size());
    }
}

TEST(PrinterCartridgeCodes, SplitsTheCodeList) {
    // The list lies between the first and second semicolon. NAVL becomes an empty entry instead of
    // vanishing, so later codes would keep their position.
    EXPECT_EQ(SplitCartridgeCodes(u"IA:00;K1,C2,NAVL;rest"), (std::vector<std::u16string>{u"K1", u"C2", u""}));
    EXPECT_EQ(SplitCartridgeCodes(u"IA:00;K1;"), (std::vector<std::u16string>{u"K1"}));
    EXPECT_TRUE(SplitCartridgeCodes(u"IA:00").empty());
    // Codes are present here, but without the closing semicolon the list counts as incomplete and
    // nothing is returned.
    EXPECT_TRUE(SplitCartridgeCodes(u"IA:00;K1,C2").empty());
}

class PrinterSerialTest : public testing::PrinterTest {
protected:
    // Kind goes in and may come back changed; store 1 lets the query write the cache, 0 does not.
    // The CBidirection lives for one call, so a loaded library is not carried into the next.
    std::u16string Serial(const simulator::SamplePrinter& printer, int& kind, int store, bool withLibrary = true) {
        CBidirection bid;
        if (withLibrary) bid.BIDLoading(printer.printerName);
        return GetSerialID(bid, printer.printerName, printer.driverName, kind, store);
    }
    std::u16string Codes(const simulator::SamplePrinter& printer) {
        CBidirection bid;
        bid.BIDLoading(printer.printerName);
        return GetCartridgeCodes(bid, printer.printerName);
    }
};

TEST_F(PrinterSerialTest, CartridgeTextStartsAtTheMarker) {
    struct Case {
        std::string reply;
        std::u16string text;
    } cases[] = {
        {"@BDC ST2\r\nIA:00;K1,C2,NAVL;\r\n", u"IA:00;K1,C2,NAVL;\r\n"},
        {"IA:01;K1;", u""},
        {"", u""},
        {std::string("junk\0IA:00;K1;", 14), u""},  // the reply is text up to its first zero byte
    };
    // The last reply is built with its length, 4 + 1 + 9 = 14, because a plain literal would end
    // at the zero byte and drop the marker that must stay unseen.
    for (const Case& c : cases) {
        testing::Sandbox fresh;
        PrinterLibraryState state;
        state.d4Reply = c.reply;
        const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
        EXPECT_EQ(Codes(printer), c.text) << c.reply;
        const auto journal = PrinterLibraryJournal::Read(printer.journalFile);
        // This holds for the replies without a marker too, so an early exit still has to give the
        // response back.
        EXPECT_EQ(journal.ResponsesAllocated(), journal.ResponsesReleased());
    }
}

TEST_F(PrinterSerialTest, CartridgeTextIsBoundedByTheReportedLength) {
    PrinterLibraryState state;
    state.d4Reply = "IA:00;K1,C2;";
    // The reply has 12 characters; 8 of them end right after K1.
    state.d4Length = 8;
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    EXPECT_EQ(Codes(printer), u"IA:00;K1");
}

TEST_F(PrinterSerialTest, NumberFromThePrinterIsStoredInTheCache) {
    PrinterLibraryState state;
    state.serial = "AB<0d0a>C";
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
    int kind = 1;
    // The direct answer keeps its bracket notation, unlike the one read from the cache further
    // down.
    EXPECT_EQ(Serial(printer, kind, 1), u"AB<0d0a>C");
    EXPECT_FALSE(IsDriverDataActive());
    // The cache holds bytes, not the text (the simulated library keeps its keys in the
    // machine hive below a prefix of its own).
    namespace reg = platform::registry;
    reg::Key cache;
    ASSERT_EQ(reg::Key::Open(reg::HKEY_LOCAL_MACHINE,
                             u"SOFTWARE\\Inkpopup Simulator\\Driver Data\\" +
                                 SerialCacheKeyPath(printer.driverName, printer.printerName),
                             reg::KEY_READ, cache),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(cache.ReadBinary(u"SerialID_Data"), (std::vector<uint8_t>{0x41, 0x42, 0x0D, 0x0A, 0x43}));
    EXPECT_EQ(cache.ReadBinary(u"SerialID_Kind"), (std::vector<uint8_t>{1}));

    // Without the library the cache answers: the stored bytes, read back as text.
    kind = 1;
    EXPECT_EQ(Serial(printer, kind, 1, false), u"AB\r\nC");
    EXPECT_EQ(kind, 1);  // the cached kind byte is 1
    const auto journal = PrinterLibraryJournal::Read(printer.journalFile);
    // The first query makes all three calls; the one without the library adds none.
    EXPECT_EQ(journal.Calls("PrGetSerialID2"), 3u);
}

TEST_F(PrinterSerialTest, CachedKindZeroClearsTheKind) {
    const auto printer = Install();
    int kind = 0;
    EXPECT_EQ(Serial(printer, kind, 1), u"VK0001234");
    // Going in as 5, the kind can only end up 0 if the cached byte is copied out.
    kind = 5;
    EXPECT_EQ(Serial(printer, kind, 0, false), u"VK0001234");
    EXPECT_EQ(kind, 0);
}

TEST_F(PrinterSerialTest, ReadOnlyQueryLeavesTheCacheAlone) {
    const auto printer = Install();
    int kind = 1;
    EXPECT_EQ(Serial(printer, kind, 0), u"VK0001234");
    EXPECT_EQ(Serial(printer, kind, 0, false), u"");
}

TEST_F(PrinterSerialTest, UnexpectedAnswersStopTheExchange) {
    struct Case {
        std::vector<int> answers;
        size_t calls;
    } cases[] = {{{0, -59, 0}, 1}, {{-65, 0, 0}, 2}, {{-65, -59, -1}, 3}};
    // Each entry is the return value of one call. The exchange goes on only after -65 and then
    // -59, so a wrong first answer ends it after one call and a wrong second after two; -1 on the
    // third fails it with all three made. The sandbox is new each round, so there is no cached
    // number to fall back on.
    for (const Case& c : cases) {
        testing::Sandbox fresh;
        PrinterLibraryState state;
        state.serialAnswers = c.answers;
        const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.state = state; }));
        int kind = 1;
        EXPECT_EQ(Serial(printer, kind, 1), u"");
        EXPECT_EQ(PrinterLibraryJournal::Read(printer.journalFile).Calls("PrGetSerialID2"), c.calls);
    }
}

TEST_F(PrinterSerialTest, OlderSystemsHaveNoCache) {
    const auto printer = Install();
    // The setting is put back before the second query, so its empty result shows that the first
    // one stored nothing, not merely that reading was refused.
    platform::SetMachineSetting("os_major", "4");
    int kind = 1;
    EXPECT_EQ(Serial(printer, kind, 1), u"VK0001234");
    platform::SetMachineSetting("os_major", "10");
    EXPECT_EQ(Serial(printer, kind, 1, false), u"");
}

TEST_F(PrinterSerialTest, NoDriverDataLibraryGivesThePrintersAnswerOnly) {
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.driverDataLibrary = ""; }));
    int kind = 1;
    EXPECT_EQ(Serial(printer, kind, 1), u"VK0001234");
    EXPECT_EQ(Serial(printer, kind, 1, false), u"");
    EXPECT_FALSE(IsDriverDataActive());
}

TEST_F(PrinterSerialTest, TraceNamesTheCacheKey) {
    const auto printer = Install();
    const auto trace = TraceOn();
    int kind = 1;
    Serial(printer, kind, 1);
    Serial(printer, kind, 0, false);
    const std::string text = testing::ReadFile(trace);
    // Below the maker's prefix the key is the driver name, then the printer name.
    EXPECT_NE(text.find("strTargetRegKey = SOFTWARE\\VORNAK\\PRINTER\\Vornak PX-100 Series\\Vornak PX-100\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("csSerialID = VK0001234\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

TEST_F(PrinterSerialTest, QueryEndsAnAccessStartedBeforeIt) {
    const auto printer = Install();
    // The query closes an access its caller had open and the library is unmapped with it, so a
    // caller cannot keep using its own access after GetSerialID.
    ASSERT_TRUE(StartDriverDataAccess(printer.driverName, static_cast<int>(DriverDataTarget::Driver)));
    int kind = 1;
    EXPECT_EQ(Serial(printer, kind, 1), u"VK0001234");
    EXPECT_FALSE(IsDriverDataActive());
    EXPECT_FALSE(testing::IsMapped(printer.driverFolder / "libdriverdata_library.so"));
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

// A printer that stops answering falls back on the number it gave before.
TEST_F(PrinterSerialTest, UnexpectedFirstAnswerReadsTheCache) {
    // This first query fills the cache, which is what sets this case apart from an unexpected
    // answer with nothing stored.
    const auto printer = Install();
    int kind = 1;
    ASSERT_EQ(Serial(printer, kind, 1), u"VK0001234");
    PrinterLibraryState state;
    state.serialAnswers = {0};
    ASSERT_TRUE(simulator::WritePrinterLibraryState(printer.stateFile, state));
    // The journal keeps counting across queries, so the failing one is measured against this
    // value: a single call, after which the cache answers.
    const size_t callsBefore = PrinterLibraryJournal::Read(printer.journalFile).Calls("PrGetSerialID2");
    EXPECT_EQ(Serial(printer, kind, 1), u"VK0001234");
    EXPECT_EQ(PrinterLibraryJournal::Read(printer.journalFile).Calls("PrGetSerialID2"), callsBefore + 1);
    EXPECT_FALSE(IsDriverDataActive());
}

}  // namespace
}  // namespace inkpopup::printer
