/*
 * Checks the monitor data parser on texts built in memory, then the reader and the file locator on
 * an installed sample driver package. In such a text a REGPATH line ties a short name to a
 * registry key, and REGENTER lines hang values on that name; the tests then ask the parsed list by
 * key and value name. The context shapes the result: its folders replace the placeholders and its
 * system version decides which tagged lines count.
 */
#include "printer/monitor_data.h"

#include <random>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "printer/system_info.h"
#include "tests/printer/printer_fixture.h"

namespace inkpopup::printer {
namespace {

// The key as the list stores it, without the root that kPath writes in front. The two must stay in
// step, or the lookups find nothing.
constexpr char16_t kKey[] = u"Software\\Vornak\\QVM3\\Driver\\Sample";

// Describes NT 10.0 unless told otherwise. The folders need not exist, as the parser only puts
// them into values. The build width is not set here, yet the BUILD32 case of
// DropsEntriesThatBreakTheFormat counts on a 64-bit build.
MonitorDataContext Context(uint32_t major = 10, uint32_t minor = 0, bool nt = true) {
    MonitorDataContext context;
    context.driverFolder = u"C:/D";
    context.systemFolder = u"C:/SYS";
    context.system.ntFamily = nt;
    context.system.major = major;
    context.system.minor = minor;
    return context;
}

// Passes a view of the text, often a temporary that is gone before the list is used, so the list
// must own its strings.
CKArrangeList Parse(const std::string& text, const MonitorDataContext& context = Context()) {
    return ParseMonitorData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), context);
}

const std::string kPath = "REGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\Vornak\\QVM3\\Driver\\Sample\"\n";

// A missing entry and one of the wrong type both give the marker text, so a comparison with a real
// value fails visibly.
std::u16string StringOf(const CKArrangeList& list, std::u16string_view name) {
    const CRegEnter* e = list.Find(kKey, name);
    return e && e->m_nType == CRegEnter::kText ? e->m_csValue : u"<missing>";
}

// Gives -1 for a missing entry and for a text, so it cannot check an entry whose value is -1.
int32_t NumberOf(const CKArrangeList& list, std::u16string_view name) {
    const CRegEnter* e = list.Find(kKey, name);
    return e && e->m_nType == CRegEnter::kNumber ? e->m_nValue : -1;
}

TEST(PrinterMonitorDataParse, ReadsNumbersAndExpandedFolders) {
    const auto list = Parse("[Install]\r\n" + kPath +
                            "REGENTER=DRV,\"InvTimer\",0x3C\r\n"
                            "REGENTER=DRV,\"InvExe\",DRIVERDIR+\"/inv.exe\",WIN2000\r\n"
                            "REGENTER=DRV,\"Sys\",SYSTEMDIR\r\n");
    ASSERT_EQ(list.RegPaths().size(), 1u);
    EXPECT_EQ(list.RegPaths()[0].m_csKeyPath, kKey);
    // 0x3C is 3 * 16 + 12 = 60.
    EXPECT_EQ(NumberOf(list, u"InvTimer"), 60);
    // This line carries the tag WIN2000 and still applies on the default 10.0 system, so the tag
    // is not limited to 5.0.
    EXPECT_EQ(StringOf(list, u"invexe"), u"C:/D/inv.exe");  // value names without regard to case
    EXPECT_EQ(StringOf(list, u"Sys"), u"C:/SYS");
    // Key paths ignore case as well.
    EXPECT_NE(list.Find(u"SOFTWARE\\VORNAK\\QVM3\\DRIVER\\SAMPLE", u"InvTimer"), nullptr);
}

// The form of the raw text decides the type: a quoted text or a folder placeholder gives a text,
// the rest a number. "abc" is therefore kept as the number 0, not dropped.
TEST(PrinterMonitorDataParse, ValuesAndTheirTypes) {
    struct Case {
        const char* raw;
        int type;
        // Outer quotes go and a doubled quote inside becomes one. In the last case the blanks
        // around and inside the quotes go too, so SYSTEMDIR and "/y" join to C:/SYS/y.
        std::u16string text;
        // Digits are read up to the first character that does not fit, so "12abc" gives 12.
        // 0xFFFFFFFF is 4294967295, above the limit of 2147483647, and is clamped. Where long has
        // 64 bits, strtol does not clamp there by itself.
        int32_t number;
    } cases[] = {
        {"0x10", CRegEnter::kNumber, u"", 16},
        {"12abc", CRegEnter::kNumber, u"", 12},
        {"-7", CRegEnter::kNumber, u"", -7},
        {"abc", CRegEnter::kNumber, u"", 0},
        {"0xFFFFFFFF", CRegEnter::kNumber, u"", 2147483647},  // a 32-bit strtol saturates
        {"99999999999", CRegEnter::kNumber, u"", 2147483647},
        {"\"a,b\"", CRegEnter::kText, u"a,b", 0},
        {"\"say \"\"hi\"\"\"", CRegEnter::kText, u"say \"hi\"", 0},
        {"driverdir", CRegEnter::kText, u"C:/D", 0},
        {"DRIVERDIR+\"\\x.exe\"", CRegEnter::kText, u"C:/D\\x.exe", 0},
        {"SYSTEMDIR+ \" /y \"", CRegEnter::kText, u"C:/SYS/y", 0},
    };
    for (const Case& c : cases) {
        const auto list = Parse("[Install]\n" + kPath + "REGENTER=DRV,\"V\"," + c.raw + "\n");
        const CRegEnter* e = list.Find(kKey, u"V");
        // Ends the whole test on a missing entry, since the checks below read through the pointer.
        ASSERT_NE(e, nullptr) << c.raw;
        EXPECT_EQ(e->m_nType, c.type) << c.raw;
        if (c.type == CRegEnter::kText)
            EXPECT_EQ(e->m_csValue, c.text) << c.raw;
        else
            EXPECT_EQ(e->m_nValue, c.number) << c.raw;
    }
}

TEST(PrinterMonitorDataParse, DropsEntriesThatBreakTheFormat) {
    // The last two lines are well formed and fall away only because their tags do not fit the
    // default context.
    const char* dropped[] = {
        "REGENTER=DRV,\"V\",driverdir+\"\\x.exe\"",  // placeholder in small letters with a text
        "REGENTER=DRV,\"V\",DRIVERDIR\"x\"",         // no "+"
        "REGENTER=DRV,\"V\",DRIVERDIR+",             // nothing after "+"
        "REGENTER=DRV,\"V\",\"\"",                   // empty text
        "REGENTER=DRV,V,1",                          // unquoted value name
        "REGENTER=DRV,\"V\"",                        // no value
        "REGENTER=,\"V\",1",                         // no name
        "REGENTER=DRV,\"V,1",                        // quote never closed
        "REGENTER=DRV,\"V\",1,WIN9X",                // tag of another system
        "REGENTER=DRV,\"V\",1,BUILD32",              // a 64-bit build is not BUILD32
    };
    for (const char* line : dropped) {
        // The bad line stands before a good one, so finding "Other" proves that parsing went on.
        // "Other" also keeps the list from being emptied for having no entries at all.
        const auto list = Parse("[Install]\n" + kPath + line + "\nREGENTER=DRV,\"Other\",1\n");
        EXPECT_EQ(list.Find(kKey, u"V"), nullptr) << line;
        EXPECT_NE(list.Find(kKey, u"Other"), nullptr) << line;  // the rest of the file still counts
    }
}

TEST(PrinterMonitorDataParse, RegPathNeedsAQuotedKeyWithTheExactPrefix) {
    // In turn: a key without quotes, the root in small letters, a root with nothing behind it, and
    // no name.
    const char* paths[] = {
        "REGPATH=DRV,HKEY_LOCAL_MACHINE\\Software\\Vornak\\QVM3\\Driver\\Sample",
        "REGPATH=DRV,\"hkey_local_machine\\Software\\Vornak\\QVM3\\Driver\\Sample\"",
        "REGPATH=DRV,\"HKEY_LOCAL_MACHINE\\\"",
        "REGPATH=,\"HKEY_LOCAL_MACHINE\\Software\\Vornak\\QVM3\\Driver\\Sample\"",
    };
    for (const char* path : paths) {
        const auto list = Parse(std::string("[Install]\n") + path + "\nREGENTER=DRV,\"V\",1\n");
        EXPECT_TRUE(list.RegPaths().empty()) << path;
        // The REGENTER line is valid in itself, but without one usable REGPATH it is discarded
        // too.
        EXPECT_TRUE(list.RegEnters().empty()) << path;
    }
}

TEST(PrinterMonitorDataParse, EntryWithoutItsRegPathIsNeverFound) {
    const auto list = Parse("[Install]\n" + kPath + "REGENTER=OTHER,\"V\",1\nREGENTER=DRV,\"W\",2\n");
    // No REGPATH declares OTHER, so no key leads to this entry, while its neighbour under DRV is
    // unaffected.
    EXPECT_EQ(list.Find(kKey, u"V"), nullptr);
    EXPECT_EQ(NumberOf(list, u"W"), 2);
}

TEST(PrinterMonitorDataParse, ConsecutiveLinesForOneValueKeepTheLastThatApplies) {
    // One per system family: on NT the WINNT line is the one used.
    auto list = Parse("[Install]\n" + kPath + "REGENTER=DRV,\"V\",1,WIN9X\nREGENTER=DRV,\"V\",2,WINNT\n");
    EXPECT_EQ(NumberOf(list, u"V"), 2);
    // On NT 5.0 both lines apply: consecutive, the second replaces the first...
    list = Parse("[Install]\n" + kPath + "REGENTER=DRV,\"V\",1,WINNT\nREGENTER=DRV,\"V\",2,WIN2000\n", Context(5, 0));
    EXPECT_EQ(NumberOf(list, u"V"), 2);
    // A size of 1 shows that the first entry was really replaced and not just passed over by the
    // lookup.
    EXPECT_EQ(list.RegEnters().size(), 1u);
    // ...separated by another entry, both stay and the first is found.
    list = Parse("[Install]\n" + kPath +
                     "REGENTER=DRV,\"V\",1,WINNT\nREGENTER=DRV,\"X\",0\nREGENTER=DRV,\"V\",2,WIN2000\n",
                 Context(5, 0));
    // Find returns the first match, so 1 wins although 2 comes later. The three entries are V=1,
    // X=0 and V=2.
    EXPECT_EQ(NumberOf(list, u"V"), 1);
    EXPECT_EQ(list.RegEnters().size(), 3u);
}

TEST(PrinterMonitorDataParse, CommentsCutLinesEvenInsideQuotes) {
    // Cutting at the semicolon comes before any look at quotes: "a;b" shrinks to an opening quote
    // and a. The section header is cut as well and must still be recognised, or nothing would be
    // read.
    const auto list = Parse("[Install] ; the monitor's values\n" + kPath +
                            "REGENTER=DRV,\"V\",5 ; five minutes\n"
                            "REGENTER=DRV,\"T\",\"a;b\"\n"
                            "; REGENTER=DRV,\"C\",1\n");
    EXPECT_EQ(NumberOf(list, u"V"), 5);
    EXPECT_EQ(list.Find(kKey, u"T"), nullptr);  // the cut leaves an unclosed quote
    EXPECT_EQ(list.Find(kKey, u"C"), nullptr);
}

TEST(PrinterMonitorDataParse, ReadsOnlyTheInstallSection) {
    // Section and key names ignore case and blanks around them, and lines that are no key lines
    // are skipped without ending the section.
    const auto list = Parse("[Other]\nREGENTER=DRV,\"Before\",1\n[install]\n" + kPath +
                            "  regenter = DRV,\"V\",1  \n\nnot a key line\n=1\n"
                            "[Next]\nREGENTER=DRV,\"After\",1\n");
    EXPECT_EQ(NumberOf(list, u"V"), 1);
    EXPECT_EQ(list.Find(kKey, u"Before"), nullptr);
    // This entry uses the declared name DRV, so it would be found if the parser read on past
    // [Next].
    EXPECT_EQ(list.Find(kKey, u"After"), nullptr);
}

TEST(PrinterMonitorDataParse, LoadFailsWithoutEntriesOrDriverFolder) {
    // A REGPATH without entries counts as a failed load, and the result is an empty list, not a
    // half-filled one.
    EXPECT_TRUE(Parse("[Install]\n" + kPath).RegPaths().empty());
    EXPECT_TRUE(Parse("").RegPaths().empty());
    MonitorDataContext noFolder = Context();
    noFolder.driverFolder.clear();
    // The value 1 uses no folder, yet the missing driver folder alone empties the whole result.
    EXPECT_TRUE(Parse("[Install]\n" + kPath + "REGENTER=DRV,\"V\",1\n", noFolder).RegPaths().empty());
}

TEST(PrinterMonitorDataParse, SplitsFieldsWithQuotes) {
    // A comma inside quotes does not split. Blanks around a field go, but its quotes stay, so
    // later steps can still tell a quoted field from a bare one.
    EXPECT_EQ(SplitFields("a, \"b,c\" ,d"), (std::vector<std::string>{"a", "\"b,c\"", "d"}));
    // The outer quotes stay and each doubled quote inside becomes one: three quotes on either side
    // of x turn into two.
    EXPECT_EQ(SplitFields("a,\"\"\"x\"\"\",b"), (std::vector<std::string>{"a", "\"\"x\"\"", "b"}));
    // An unclosed quote loses its own field and the rest of the line, which leaves a REGENTER line
    // short of fields.
    EXPECT_EQ(SplitFields("a,\"open,b"), (std::vector<std::string>{"a"}));
    // An empty field keeps its place, so the fields after it do not move up.
    EXPECT_EQ(SplitFields("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Unquote("\"x\""), "x");
    EXPECT_EQ(Unquote("x"), "");
    // A lone quote cannot be both the opening and the closing one.
    EXPECT_EQ(Unquote("\""), "");
}

TEST(PrinterMonitorDataParse, SystemTags) {
    // The members are, in order: NT family, major version, minor version, 64-bit build.
    const SystemTagTarget nt10 = {true, 10, 0, true};
    const SystemTagTarget nt50 = {true, 5, 0, false};
    const SystemTagTarget nt51 = {true, 5, 1, false};
    const SystemTagTarget nt40 = {true, 4, 0, false};
    // Windows 98 is 4.10 and shares its major version with NT 4.0, so the family flag has to tell
    // them apart.
    const SystemTagTarget win98 = {false, 4, 10, false};
    // Tags ignore case. WIN2KLATER starts after 5.0: it refuses 5.0 itself and accepts 5.1. An
    // unknown tag such as WINXP matches nothing, so its line is dropped and not applied
    // everywhere.
    struct Case {
        const char16_t* tag;
        SystemTagTarget system;
        bool matches;
    } cases[] = {
        {u"all", win98, true},        {u"WIN9X", win98, true},       {u"win9x", nt10, false},
        {u"WINNT", nt40, true},       {u"WINNT", win98, false},      {u"WINNT40", nt40, true},
        {u"WINNT40", nt50, false},    {u"WIN2000", nt50, true},      {u"WIN2000", nt40, false},
        {u"WIN2KLATER", nt50, false}, {u"WIN2KLATER", nt51, true},   {u"Win2kLater", nt10, true},
        {u"BUILD64", nt10, true},     {u"BUILD32", nt10, false},     {u"BUILD32", nt50, true},
        {u"BUILD64", nt50, false},    {u"WINXP", nt10, false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesSystemTag(c.tag, c.system), c.matches) << text::ToUtf8(c.tag);
}

TEST(PrinterMonitorDataParse, ArbitraryBytesNeverBreakIt) {
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    // Made from the characters of the format, so that random texts often hit its brackets, quotes
    // and separators.
    const std::string alphabet = "[]=,;\"\r\n \tREGPATHENTERInstallDRIVERDIR+SYSTEMDIR0x\\HKEY_LOCAL_MACHINE\xff";
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(random() % 200);
        // Two bytes in three, on average, come from the alphabet; the others may have any value.
        for (auto& b : bytes) b = random() % 3 ? static_cast<uint8_t>(alphabet[random() % alphabet.size()])
                                               : static_cast<uint8_t>(random());
        // The valid start puts the random bytes inside a section with a declared key, past the
        // first checks. The second parse below takes the same bytes without it.
        std::string text = "[Install]\n" + kPath;
        text.append(bytes.begin(), bytes.end());
        const auto list = Parse(text);
        // Entries that survive must have a name; beyond that, the test only has to run through
        // without a crash.
        for (const auto& e : list.RegEnters()) EXPECT_FALSE(e.m_csName.empty());
        ParseMonitorData(bytes, Context());
    }
}

// ---- the reader over the sample package

class PrinterMonitorDataReaderTest : public testing::PrinterTest {};

TEST_F(PrinterMonitorDataReaderTest, AnswersTheSamplePackagesInstallValues) {
    const auto printer = Install();
    // The key is given without its root, as the parser stores it, and ends in the driver's name.
    const std::u16string driverKey = u"Software\\Vornak\\QVM3\\Driver\\" + printer.driverName;
    const std::u16string folder = Wide(printer.driverFolder);
    CQVMDatReader reader;
    EXPECT_EQ(reader.GetDatDword(printer.printerName, driverKey, u"HvuMonitoring"), 1);
    EXPECT_EQ(reader.GetDatDword(printer.printerName, driverKey, u"InvTimer"), 60);
    EXPECT_EQ(reader.GetDatString(printer.printerName, driverKey, u"InvExe"), folder + u"/eregistration");
    EXPECT_EQ(reader.GetDatStringByDriver(printer.driverName, driverKey, u"Profile"), folder + u"/VKPROF.INI");
    EXPECT_EQ(reader.GetDatStringByDriver(printer.driverName, driverKey, u"InstallPath"), folder);
    EXPECT_EQ(reader.GetDatDwordByDriver(u"Vornak PX-200 Series", u"Software\\Vornak\\QVM3\\Driver\\Vornak PX-200 Series",
                                         u"InvTimer"),
              30);
    // The wrong type, a missing value and missing arguments give the defaults.
    EXPECT_EQ(reader.GetDatString(printer.printerName, driverKey, u"InvTimer"), u"");
    // -1 stands for "no answer", so a stored -1 would look the same to a caller.
    EXPECT_EQ(reader.GetDatDword(printer.printerName, driverKey, u"Missing"), -1);
    EXPECT_EQ(reader.GetDatDword(u"", driverKey, u"InvTimer"), -1);
    EXPECT_EQ(reader.GetDatDword(u"No such printer", driverKey, u"InvTimer"), -1);
    // Drivers are matched by exact name.
    EXPECT_EQ(reader.GetDatDwordByDriver(u"vornak px-100 series", driverKey, u"InvTimer"), -1);
}

TEST_F(PrinterMonitorDataReaderTest, OlderSystemsTakeTheirOwnLine) {
    const auto printer = Install();
    // Platform 1 with major version 4 is the 9x family, so lines tagged for NT no longer count.
    platform::SetMachineSetting("os_platform", "1");
    platform::SetMachineSetting("os_major", "4");
    // The 9x family names its monitor data file through key "52" of the driver section.
    const auto vif = printer.driverInfoFile;
    // The leading newline keeps the section header on a line of its own even if the file does not
    // end with one.
    const std::string extra = "\n[" + text::ToUtf8(printer.driverName) + "]\n52=VKSADAT.DAT,1\n";
    testing::WriteWholeFile(vif, testing::ReadFile(vif) + extra);
    CQVMDatReader reader;
    // The same value now lies in the system folder; on the default system it lies in the driver
    // folder.
    EXPECT_EQ(reader.GetDatString(printer.printerName, u"Software\\Vornak\\QVM3\\Driver\\" + printer.driverName,
                                  u"InvExe"),
              SystemFolder() + u"/eregistration");
}

TEST_F(PrinterMonitorDataReaderTest, LocatesTheDriverFiles) {
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.relativeDataFile = true; }));
    CQvmProfileName locator;
    const std::u16string folder = Wide(printer.driverFolder);
    EXPECT_EQ(locator.GetDriverDir(printer.printerName), folder);
    // The full path is expected even with the relative data file option set.
    EXPECT_EQ(locator.GetDataFile(printer.printerName), folder + u"/VKPX100.VIF");
    EXPECT_EQ(locator.GetDatFile(printer.printerName), folder + u"/VKSADAT.DAT");
    const auto [driverFolder, dataFile] = locator.GetDriverFiles(printer.driverName);
    EXPECT_EQ(driverFolder, folder);
    EXPECT_EQ(dataFile, folder + u"/VKPX100.VIF");
    // An unknown driver gives no path at all, whereas FindDriverDataLibrary falls back to a bare
    // file name.
    EXPECT_EQ(locator.GetDatFileByDriver(u"Unknown driver"), u"");
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

// Replacing the previous line needs the same name and value name as written; a lookup
// then still ignores case and finds the first.
TEST(PrinterMonitorDataParse, ConsecutiveDuplicatesCompareNamesExactly) {
    // The second line differs from the first in its value name, the third from the second in both
    // names, so none is replaced and the lookup returns the first, 1.
    auto list = Parse("[Install]\n" + kPath + "REGENTER=DRV,\"V\",1\nREGENTER=DRV,\"v\",2\nREGENTER=drv,\"V\",3\n");
    EXPECT_EQ(list.RegEnters().size(), 3u);
    EXPECT_EQ(NumberOf(list, u"V"), 1);
    // Both lines say drv as written, so the second replaces the first. kPath declares DRV, and the
    // entry is still found: the link between name and key ignores case, although the replacing
    // does not.
    list = Parse("[Install]\n" + kPath + "REGENTER=drv,\"V\",3\nREGENTER=drv,\"V\",4\n");
    EXPECT_EQ(list.RegEnters().size(), 1u);
    EXPECT_EQ(NumberOf(list, u"v"), 4);
}

}  // namespace
}  // namespace inkpopup::printer
