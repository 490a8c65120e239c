/*
 * Exercises the simulated log library through its loaded entry points, then the version comparison
 * and the XML reader and writer in its sources. LogLibraryTest loads the library for each test and
 * wraps create, increment and read for one device, with one default file name. Tests also call the
 * loglib functions directly to prepare or inspect what lies in the log folder. Much of the
 * checking is on the answer codes, which tell a caller whether to create the file, merge it or
 * give up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "simulator/log_library/log_store.h"
#include "simulator/log_library/xml_lite.h"
#include "tests/usagelog/log_library_fixture.h"

namespace inkpopup::testing {
namespace {

using namespace usagelog;
namespace loglib = sim::loglib;

constexpr char16_t kDevice[] = u"VKDEV_XP_100";
constexpr char16_t kFile[] = u"QVM_Detail_ABC123.xml";
constexpr char16_t kVersion[] = u"1.0.0.1";

class LogLibraryTest : public SandboxTest {
protected:
    // The assertion is fatal, so when an entry point is missing the test body does not run and no
    // null pointer is called.
    void SetUp() override { ASSERT_TRUE(lib_.complete()) << SimLogLibraryPath(); }

    int32_t Create(std::vector<int32_t> values, const char16_t* version = kVersion, const char16_t* file = kFile) {
        return lib_.create(kDevice, file, static_cast<int32_t>(values.size()), values.data(), version,
                           kLogInterfaceLevel, kCreateReplace);
    }
    int32_t Increment(std::vector<int32_t> values, const char16_t* version = kVersion) {
        return lib_.increment(kDevice, kFile, static_cast<int32_t>(values.size()), values.data(), version,
                              kLogInterfaceLevel);
    }
    // Asks twice: without a buffer to learn the count, then with one of that size. An empty vector
    // stands for a failure in either call, so a comparison with expected values fails too.
    std::vector<int32_t> Read() {
        int32_t count = 0;
        LogReadRecord record{};
        if (lib_.read(kDevice, kFile, &count, nullptr, &record, kLogInterfaceLevel) != kLogMoreData) return {};
        std::vector<int32_t> values(static_cast<size_t>(count));
        if (lib_.read(kDevice, kFile, &count, values.data(), &record, kLogInterfaceLevel) != kLogDone) return {};
        values.resize(static_cast<size_t>(count));
        return values;
    }

    LoadedLogLibrary lib_;
};

TEST_F(LogLibraryTest, DeviceIdAsksForItsBufferThenCopies) {
    int32_t length = 0;
    EXPECT_EQ(lib_.getDeviceId(u"XP 100", nullptr, &length), kLogMoreData);
    EXPECT_EQ(length, 13);  // "VKDEV_XP_100" and the terminator
    // The filler shows that the terminator is copied: without it the last of the 13 characters
    // would stay '#' and the comparison below would fail.
    std::u16string buffer(static_cast<size_t>(length), u'#');
    EXPECT_EQ(lib_.getDeviceId(u"XP 100", buffer.data(), &length), kLogDone);
    EXPECT_EQ(std::u16string(buffer.c_str()), u"VKDEV_XP_100");

    // Set under a lower case name and found under "XP 100", so printer names match without regard
    // to case. The 7 characters of "1284-ID" and the terminator make the 8 below.
    ASSERT_TRUE(loglib::SetDeviceIdFor(u"xp 100", std::u16string(u"1284-ID")));
    length = 0;
    EXPECT_EQ(lib_.getDeviceId(u"XP 100", nullptr, &length), kLogMoreData);
    EXPECT_EQ(length, 8);
    ASSERT_TRUE(loglib::SetDeviceIdFor(u"XP 100", std::nullopt));
    EXPECT_EQ(lib_.getDeviceId(u"XP 100", nullptr, &length), kLogFailed);
    EXPECT_EQ(lib_.getDeviceId(nullptr, nullptr, &length), kLogFailed);
}

TEST_F(LogLibraryTest, FirstUseThenCreateThenAdd) {
    // An unknown device is answered with kLogFirstUse and no file is written, so the caller has to
    // create it with its counts. The later increment adds entry by entry: 1+1, 2+0 and 3+5 give 2,
    // 2 and 8.
    EXPECT_EQ(Increment({1, 2, 3}), kLogFirstUse);
    EXPECT_FALSE(std::filesystem::exists(loglib::LogFilePath(kFile)));
    EXPECT_EQ(Create({1, 2, 3}), kLogDone);
    EXPECT_EQ(Increment({1, 0, 5}), kLogDone);
    EXPECT_EQ(Read(), (std::vector<int32_t>{2, 2, 8}));
    // Only the log file and the library's own state remain: no temporary files.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(loglib::LogFolder()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".loglib.lock", "QVM_Detail_ABC123.xml", "loglib-state.xml"}));
}

TEST_F(LogLibraryTest, FileIsWellFormedWithNamedCounters) {
    std::vector<int32_t> values(76, 0);
    values[52] = 4;
    ASSERT_EQ(Create(values), kLogDone);
    auto root = sim::xml::Parse(ReadFile(loglib::LogFilePath(kFile)));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "QvmLog");
    EXPECT_EQ(root->Attribute("version"), "1.0.0.1");
    EXPECT_EQ(root->Attribute("deviceId"), "VKDEV_XP_100");
    EXPECT_EQ(root->Attribute("kind"), "Detail");
    ASSERT_EQ(root->children.size(), 76u);
    EXPECT_EQ(root->children[52].Attribute("name"), "BuyVornakInkClickNum");
    EXPECT_EQ(root->children[52].Attribute("value"), "4");
    EXPECT_EQ(root->children[75].Attribute("name"), "Entry75");
}

// The device is remembered apart from its log file. Deleting the file therefore gives kLogNoFile,
// and the same call answers kLogFirstUse again only after ForgetDevice.
TEST_F(LogLibraryTest, MissingFileOfAKnownDeviceIsNoFile) {
    ASSERT_EQ(Create({1}), kLogDone);
    std::filesystem::remove(loglib::LogFilePath(kFile));
    EXPECT_EQ(Increment({1}), kLogNoFile);
    int32_t count = 0;
    EXPECT_EQ(lib_.read(kDevice, kFile, &count, nullptr, nullptr, kLogInterfaceLevel), kLogNoFile);
    ASSERT_TRUE(loglib::ForgetDevice(kDevice));
    EXPECT_EQ(Increment({1}), kLogFirstUse);
}

TEST_F(LogLibraryTest, OlderVersionAsksForAMergeAndReadsBack) {
    ASSERT_EQ(Create({7, 8}, u"1.0.0.0"), kLogDone);
    // The refused increment adds nothing: the file still reads 7 and 8. Merging is left to the
    // caller, played here by creating the file again with 7+1 and 8+1, after which an increment
    // gives 9 and 10.
    EXPECT_EQ(Increment({1, 1}), kLogOlderVersion);
    int32_t count = 0;
    LogReadRecord record{};
    EXPECT_EQ(lib_.read(kDevice, kFile, &count, nullptr, &record, kLogInterfaceLevel), kLogMoreData);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(record.entryCount, 2);
    EXPECT_EQ(record.version[3], 0);
    EXPECT_EQ(Read(), (std::vector<int32_t>{7, 8}));
    ASSERT_EQ(Create({8, 9}), kLogDone);
    EXPECT_EQ(Increment({1, 1}), kLogDone);
    EXPECT_EQ(Read(), (std::vector<int32_t>{9, 10}));
    // A newer file takes the counts of an older writer.
    EXPECT_EQ(Increment({1, 1}, u"1.0.0.0"), kLogDone);
}

TEST_F(LogLibraryTest, ReadLogWantsABufferLargeEnough) {
    ASSERT_EQ(Create({1, 2, 3}), kLogDone);
    // The count goes in as the room in the buffer, 2, and comes back as the number of entries, 3.
    // kLogMoreData tells the caller to try again with that size.
    int32_t count = 2;
    int32_t small[2] = {};
    EXPECT_EQ(lib_.read(kDevice, kFile, &count, small, nullptr, kLogInterfaceLevel), kLogMoreData);
    EXPECT_EQ(count, 3);
}

TEST_F(LogLibraryTest, AnotherDevicesOrADamagedFile) {
    ASSERT_EQ(lib_.create(u"OTHER", kFile, 1, std::vector<int32_t>{1}.data(), kVersion, kLogInterfaceLevel, 0), kLogDone);
    EXPECT_EQ(Increment({1}), kLogOtherDevice);
    int32_t count = 0;
    EXPECT_EQ(lib_.read(kDevice, kFile, &count, nullptr, nullptr, kLogInterfaceLevel), kLogOtherDevice);

    std::string text = ReadFile(loglib::LogFilePath(kFile));
    // WriteFile takes a path below the sandbox root, hence the relative path. Half of the text
    // leaves the root element open, so the file no longer parses, but Create can still replace it.
    sandbox_.WriteFile(std::filesystem::relative(loglib::LogFilePath(kFile), sandbox_.root()).string(),
                       text.substr(0, text.size() / 2));
    EXPECT_EQ(Increment({1}), kLogDamaged);
    EXPECT_EQ(lib_.read(kDevice, kFile, &count, nullptr, nullptr, kLogInterfaceLevel), kLogDamaged);
    EXPECT_EQ(Create({5}), kLogDone);
    EXPECT_EQ(Read(), (std::vector<int32_t>{5}));
}

TEST_F(LogLibraryTest, SetMultiLogValueSetsARangeByAbsoluteIndex) {
    ASSERT_EQ(Create(std::vector<int32_t>(26, 1), kVersion), kLogDone);
    std::vector<int32_t> values(26);
    // Each value carries its own index, which shows where it was taken from: entry 1 receives
    // values[1], 101, and not values[0]. The array must therefore reach up to the last entry set,
    // even though its start is skipped.
    for (int32_t i = 0; i < 26; ++i) values[static_cast<size_t>(i)] = 100 + i;
    EXPECT_EQ(lib_.setValues(kDevice, kFile, 1, 16, values.data(), kVersion, kLogInterfaceLevel), kLogDone);
    auto stored = Read();
    ASSERT_EQ(stored.size(), 26u);
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[1], 101);
    EXPECT_EQ(stored[16], 116);
    EXPECT_EQ(stored[17], 1);
    EXPECT_EQ(lib_.setValues(kDevice, u"QVM_Preferences_X.xml", 1, 16, values.data(), kVersion, kLogInterfaceLevel),
              kLogNoFile);
}

TEST_F(LogLibraryTest, RefusesNamesOutsideItsFolderAndBadArguments) {
    int32_t one[] = {1};
    for (const char16_t* name : {u"../escape.xml", u"sub/x.xml", u".xml", u".hidden.xml", u"x.txt", u"", u"a b.xml"}) {
        EXPECT_EQ(lib_.create(kDevice, name, 1, one, kVersion, kLogInterfaceLevel, 0), kLogFailed) << text::ToUtf8(name);
        EXPECT_EQ(lib_.increment(kDevice, name, 1, one, kVersion, kLogInterfaceLevel), kLogFailed);
    }
    // This is where "../escape.xml" would have landed had the name simply been joined to the
    // folder.
    EXPECT_FALSE(std::filesystem::exists(loglib::LogFolder().parent_path() / "escape.xml"));
    // Each create call below spoils a single argument and keeps the rest usable, so a refusal can
    // be traced to that argument.
    EXPECT_EQ(lib_.create(kDevice, kFile, 1, one, kVersion, 99, 0), kLogFailed);
    EXPECT_EQ(lib_.create(kDevice, kFile, 1, one, kVersion, kLogInterfaceLevel, 1), kLogFailed);
    EXPECT_EQ(lib_.create(kDevice, kFile, -1, one, kVersion, kLogInterfaceLevel, 0), kLogFailed);
    EXPECT_EQ(lib_.create(kDevice, kFile, 1, nullptr, kVersion, kLogInterfaceLevel, 0), kLogFailed);
    EXPECT_EQ(lib_.create(u"", kFile, 1, one, kVersion, kLogInterfaceLevel, 0), kLogFailed);
    EXPECT_EQ(lib_.setValues(kDevice, kFile, 4090, 16, one, kVersion, kLogInterfaceLevel), kLogFailed);
}

TEST_F(LogLibraryTest, ConcurrentWritersLoseNoCount) {
    ASSERT_EQ(Create({0, 0}), kLogDone);
    // Each increment reads the stored counts, adds to them and writes them back, so two writers at
    // once could overwrite each other's result. Four threads of 25 calls must give exactly 100 and
    // 200.
    constexpr int kThreads = 4;
    constexpr int kIncrements = 25;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i)
                if (Increment({1, 2}) != kLogDone) ++failures;
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Read(), (std::vector<int32_t>{kThreads * kIncrements, 2 * kThreads * kIncrements}));
}

TEST(LogLibraryVersions, ComparePartByPartAsNumbers) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"1.0.0.1", u"1.0.0.1", 0}, {u"1.0.0.0", u"1.0.0.1", -1}, {u"1.0.0.10", u"1.0.0.9", 1},
        {u"1.0", u"1.0.0.0", 0},     {u"", u"0.0.0.1", -1},       {u"2", u"1.9.9.9", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(loglib::CompareVersions(c.a, c.b), c.expected) << text::ToUtf8(c.a);
}

TEST(XmlLite, RoundTripsEscapedAttributes) {
    sim::xml::Element root;
    root.name = "R";
    root.Set("a", "x&<>\"'\ty");
    root.Add(sim::xml::Element{"C", {{"i", "1"}}, {}});
    auto parsed = sim::xml::Parse(sim::xml::Serialize(root));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Attribute("a"), "x&<>\"'\ty");
    ASSERT_EQ(parsed->children.size(), 1u);
    EXPECT_EQ(parsed->children[0].Attribute("i"), "1");
}

TEST(XmlLite, RefusesWhatIsNotWellFormed) {
    for (const char* doc : {"", "<a>", "<a></b>", "<a/><b/>", "<a>text</a>", "<a x=\"1\" x=\"2\"/>",
                            "<a x=\"&bogus;\"/>", "<a x=\"1\"", "<a x=1/>", "<!-- open <a/>", "<a x=\"&#0;\"/>",
                            "<a x=\"<\"/>", "<ax=\"1\"/>"}) {
        EXPECT_FALSE(sim::xml::Parse(doc)) << doc;
    }
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<a>";
    EXPECT_FALSE(sim::xml::Parse(deep));
    EXPECT_TRUE(sim::xml::Parse("<?xml version=\"1.0\"?>\n<!-- c --><a x='&#x41;&amp;'><b/></a>\n"));
}

// Forms the XML reader itself lets through, which this subset refuses all the same; a
// byte order mark and trailing comments stay acceptable.
TEST(XmlLite, RefusesWhatTheReaderWouldTolerate) {
    // The number 1114112 is 0x110000, one past the last Unicode code point, and 0xD800 is half of
    // a surrogate pair, so neither reference names a character.
    for (const char* doc : {"<a/><b/>", "<a>text</a>", "<a><![CDATA[x]]></a>", "<!DOCTYPE a><a/>", "<a><?pi x?></a>",
                            "<a/><?pi?>", "<a x=\"1\" x=\"2\"/>", "<a x=\"&bogus;\"/>", "<a x=\"&#xD800;\"/>",
                            "<a x=\"&#1114112;\"/>", "<a x=\"<\"/>", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>"}) {
        EXPECT_FALSE(sim::xml::Parse(doc)) << doc;
    }
    // The length is given because the text holds a zero byte, at which the constructor would
    // otherwise stop. That byte is one of the 11 characters.
    EXPECT_FALSE(sim::xml::Parse(std::string("<a x=\"1\0\"/>", 11)));
    EXPECT_TRUE(sim::xml::Parse("\xEF\xBB\xBF<a/>\n<!-- end -->\n"));
    auto tab = sim::xml::Parse("<a x=\"a&#9;b\"/>");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->Attribute("x"), "a\tb");
}

TEST(XmlLite, AnyBytesAreEitherADocumentOrRefused) {
    sim::xml::Element root;
    root.name = "QvmLog";
    root.Set("version", "1.0.0.1").Set("deviceId", "A&B");
    for (int i = 0; i < 3; ++i) root.Add(sim::xml::Element{"Counter", {{"index", std::to_string(i)}, {"value", "7"}}, {}});
    const std::string valid = sim::xml::Serialize(root);
    // A truncated file is refused (only the final line end may go), and pseudo-random byte
    // changes with a fixed seed never crash the reader.
    for (size_t n = 0; n < valid.size(); ++n)
        EXPECT_EQ(sim::xml::Parse(valid.substr(0, n)).has_value(), n + 1 == valid.size()) << n;
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string mutated = valid;
        for (int k = 0; k < 3; ++k)
            mutated[random() % mutated.size()] = static_cast<char>(random() % 256);
        (void)sim::xml::Parse(mutated);
    }
}

TEST_F(LogLibraryTest, DamagedContentsAreRefusedNotMisread) {
    ASSERT_EQ(Create({1, 2, 3}), kLogDone);
    const std::string good = ReadFile(loglib::LogFilePath(kFile));
    // Changes the first match in a fresh copy of the good text. If the text is not found, replace
    // throws because npos lies past the end, so a change in the written format cannot leave a case
    // undamaged unnoticed.
    auto replaceOnce = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string relative = std::filesystem::relative(loglib::LogFilePath(kFile), sandbox_.root()).string();
    // The first five stay well-formed XML with contents that cannot be right: 2 entries announced
    // for 3 counters, index 0 twice, a value that is no number, one too large for int32_t, and a
    // negative count. The last renames only the opening tag, so the closing tag no longer matches
    // it.
    for (const std::string& damaged :
         {replaceOnce("entries=\"3\"", "entries=\"2\""), replaceOnce("index=\"1\"", "index=\"0\""),
          replaceOnce("value=\"2\"", "value=\"two\""), replaceOnce("value=\"2\"", "value=\"99999999999\""),
          replaceOnce("entries=\"3\"", "entries=\"-1\""), replaceOnce("<QvmLog", "<Other")}) {
        sandbox_.WriteFile(relative, damaged);
        int32_t count = 0;
        EXPECT_EQ(lib_.read(kDevice, kFile, &count, nullptr, nullptr, kLogInterfaceLevel), kLogDamaged) << damaged;
    }
}

}  // namespace
}  // namespace inkpopup::testing
