/*
 * Checks the profile reading calls against small files written into a sandbox. Most tests write
 * bytes, then read them back through the fixture's Read, which also checks the count, the
 * terminator and the space after the buffer on each call. Other tests cover integers, name lists,
 * encodings and wide file names. The last one damages the shared sample text at random and passes
 * it to ExerciseProfileReader, which checks the parse without knowing the expected values.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/profile/text_file.h"
#include "platform/text/text.h"
#include "tests/platform_profile/fuzz/exercise.h"
#include "tests/platform_profile/fuzz/mutate.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::profile {
namespace {

using testing::SandboxTest;

std::string Utf16Le(std::u16string_view s) { return EncodeUtf16LeWithBom(s); }

class ProfileTest : public SandboxTest {
protected:
    // The path is the same on each call, so a second Write in a test replaces the content that the
    // first path refers to.
    std::filesystem::path Write(const std::string& bytes) { return sandbox_.WriteFile("data/test.ini", bytes); }

    // GetPrivateProfileString into a buffer of `size`, answering (count, text).
    std::pair<uint32_t, std::u16string> Read(const std::filesystem::path& file, const char16_t* section,
                                             const char16_t* key, const char16_t* def, uint32_t size = 128) {
        // The four extra characters keep buffer[size] inside the string even for size 0, and their
        // '#' shows whether the call wrote too far.
        std::u16string buffer(size + 4, u'#');
        uint32_t n = GetPrivateProfileString(section, key, def, buffer.data(), size, file);
        // The count leaves out the terminator, so it can reach size - 1 at most; size 0 is handled
        // apart because 0 - 1 would wrap to a huge unsigned value.
        EXPECT_LE(n, size == 0 ? 0 : size - 1);
        if (size > 0) {
            EXPECT_EQ(buffer[n], u'\0') << "the copy is terminated";
        }
        EXPECT_EQ(buffer[size], u'#') << "nothing is written past the buffer";
        return {n, buffer.substr(0, n)};
    }
};

// Nearly every line stands for one parsing rule, and tests look the keys up by name, so changing a
// line changes what they expect. DamagedFilesKeepTheParserWhole also uses this text as its
// starting point.
const char kDriverInfo[] =
    "; driver information\r\n"
    "[User Mode Printer Driver Information]\r\n"
    "ModelNameI = VORNAK XP-100 \r\n"
    "SADatI=K_XP100.SAD\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"x'\r\n"
    "LoneQuote=\"\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Comment=a ; not a comment\r\n"
    "  [ CommonDrvInfo ]  trailing text\r\n"
    "ModelName=Second\r\n"
    "Steps=\t 42abc\r\n"
    "Negative=-7\r\n"
    "Letters=abc\r\n"
    "Blank=   \r\n";

// Names match without regard to case. One pair of equal quotes around a value is removed and the
// blanks inside it stay, while Mismatched and LoneQuote keep their quotes because no matching pair
// encloses them. A semicolon starts a comment only at the start of a line, so the one inside the
// value of Comment is kept.
TEST_F(ProfileTest, StringReadsFollowTheProfileRules) {
    auto file = Write(kDriverInfo);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        std::u16string expected;
    } cases[] = {
        {u"User Mode Printer Driver Information", u"ModelNameI", u"VORNAK XP-100"},
        {u"user mode printer driver information", u"MODELNAMEI", u"VORNAK XP-100"},
        {u"User Mode Printer Driver Information", u"Quoted", u"  spaced  "},
        {u"User Mode Printer Driver Information", u"Single", u"x"},
        {u"User Mode Printer Driver Information", u"Mismatched", u"\"x'"},
        {u"User Mode Printer Driver Information", u"LoneQuote", u"\""},
        {u"User Mode Printer Driver Information", u"Empty", u""},
        {u"User Mode Printer Driver Information", u"NoEquals", u"dflt"},  // a line without "=" is no key
        {u"  CommonDrvInfo\t", u" ModelName ", u"Second"},                 // names are asked without blanks
        {u"User Mode Printer Driver Information", u"Comment", u"a ; not a comment"},
        {u"CommonDrvInfo", u"ModelName", u"Second"},
        {u"CommonDrvInfo", u"ModelNameI", u"dflt"},
        {u"Missing", u"ModelName", u"dflt"},
        {u"User Mode Printer Driver Information", u"; driver information", u"dflt"},
    };
    for (const Case& c : cases) {
        auto [n, value] = Read(file, c.section, c.key, u"dflt");
        EXPECT_EQ(value, c.expected) << text::ToUtf8(c.section) << " / " << text::ToUtf8(c.key);
        // No value here comes near the 128 characters of the default buffer, so the count must
        // equal the full length.
        EXPECT_EQ(n, c.expected.size());
    }
}

// Only the end of the default is trimmed: "  de fault  " keeps its two leading blanks. A null
// default acts as an empty one.
TEST_F(ProfileTest, MissingFileOrKeyGivesTheDefaultWithoutTrailingBlanks) {
    auto missing = sandbox_.Path("data/none.ini");
    EXPECT_EQ(Read(missing, u"s", u"k", u"  de fault  ").second, u"  de fault");
    EXPECT_EQ(Read(missing, u"s", u"k", nullptr), std::make_pair(0u, std::u16string()));
}

// One place always goes to the terminator: size 4 leaves room for "abc", size 9 fits all eight
// letters exactly, and size 1 holds the terminator alone. A default is cut in the same way,
// "default" becoming "def".
TEST_F(ProfileTest, TruncatesToBufferSizeMinusOne) {
    auto file = Write("[s]\nk=abcdefgh\n");
    EXPECT_EQ(Read(file, u"s", u"k", u"", 4), std::make_pair(3u, std::u16string(u"abc")));
    EXPECT_EQ(Read(file, u"s", u"k", u"", 9), std::make_pair(8u, std::u16string(u"abcdefgh")));
    EXPECT_EQ(Read(file, u"s", u"missing", u"default", 4), std::make_pair(3u, std::u16string(u"def")));
    EXPECT_EQ(Read(file, u"s", u"k", u"", 1), std::make_pair(0u, std::u16string()));
    // With size 0 not even a terminator may be written, so the character must keep its '#'. A null
    // buffer answers 0 whatever size is given.
    char16_t untouched = u'#';
    EXPECT_EQ(GetPrivateProfileString(u"s", u"k", u"", &untouched, 0, file), 0u);
    EXPECT_EQ(untouched, u'#');
    EXPECT_EQ(GetPrivateProfileString(u"s", u"k", u"", nullptr, 10, file), 0u);
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "\t
// 42abc" gives 42. Text without digits gives 0, not the default; the default of 99 is for a
// missing file, a missing key or an empty value.
TEST_F(ProfileTest, IntegersTakeTheLeadingNumber) {
    auto file = Write(kDriverInfo);
    struct Case {
        const char16_t* key;
        uint32_t expected;
    } cases[] = {
        {u"Steps", 42u},
        {u"Negative", static_cast<uint32_t>(-7)},
        {u"Letters", 0u},
        {u"Blank", 99u},  // an empty value is no value
        {u"Missing", 99u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileInt(u"CommonDrvInfo", c.key, 99, file), c.expected) << text::ToUtf8(c.key);
    EXPECT_EQ(GetPrivateProfileInt(u"CommonDrvInfo", u"Steps", 99, sandbox_.Path("none.ini")), 99u);
    // A prefix selects the base and the digits end at the first one outside it: 0b1012 reads 101
    // and gives 5, and 0xZ has no digit and gives 0. A leading zero alone does not mean octal, so
    // 012 is 12.
    auto bases = Write("[s]\nhex=0x1F\nupper=0XfFz\noctal=0o17\nbinary=0b1012\nbadhex=0xZ\nnegative=-0x10\n"
                       "decimal=012\nzero=0\n");
    const std::pair<const char16_t*, uint32_t> prefixed[] = {
        {u"hex", 31u}, {u"upper", 255u}, {u"octal", 15u}, {u"binary", 5u}, {u"badhex", 0u},
        {u"negative", static_cast<uint32_t>(-16)}, {u"decimal", 12u}, {u"zero", 0u},
    };
    for (const auto& [key, expected] : prefixed)
        EXPECT_EQ(GetPrivateProfileInt(u"s", key, 99, bases), expected) << text::ToUtf8(key);
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1.
    auto big = Write("[s]\nk=4294967297\n");
    EXPECT_EQ(GetPrivateProfileInt(u"s", u"k", 0, big), 1u) << "wraps at 32 bits";
}

// The same section and name in four byte forms, all of which must read alike. The last one also
// ends without a line end. Literals are split before the "e" because a hex escape would otherwise
// take that letter as another digit.
TEST_F(ProfileTest, LineEndsAndEncodings) {
    const std::u16string body = u"[Install]\r\nName=Gr\u00FC\u00DFe \u05E9\u05DC\u05D5\u05DD\r\n";
    struct Case {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"utf-16le bom", Utf16Le(body)},
        {"utf-8 bom", "\xEF\xBB\xBF" + text::ToUtf8(body)},
        {"lf only", "\xEF\xBB\xBF[Install]\nName=Gr\xC3\xBC\xC3\x9F" "e \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n"},
        {"cr only", "\xEF\xBB\xBF[Install]\rName=Gr\xC3\xBC\xC3\x9F" "e \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    };
    for (const Case& c : cases) {
        auto file = Write(c.bytes);
        EXPECT_EQ(Read(file, u"install", u"name", u"").second, u"Gr\u00FC\u00DFe \u05E9\u05DC\u05D5\u05DD") << c.label;
    }
}

TEST_F(ProfileTest, AnsiFilesUseTheMachineCodePage) {
    // The code page has to be set before the read, as these bytes carry no byte order mark to
    // decide the encoding. In CP1252, E9 is U+00E9 and 80 is the euro sign.
    ASSERT_TRUE(SetMachineSetting("ansi_codepage", "CP1252"));
    auto file = Write("[s]\r\nk=Caf\xE9 \x80\r\n");
    EXPECT_EQ(Read(file, u"s", u"k", u"").second, u"Caf\u00E9 \u20AC");
    ASSERT_TRUE(SetMachineSetting("ansi_codepage", "UTF-8"));
    // Not UTF-8: the bad line keeps its ASCII, the other lines read normally.
    file = Write("[s]\r\nbad=Caf\xE9\r\ngood=yes\r\n");
    // E9 opens a three-byte UTF-8 sequence that the line end breaks off, so it becomes one U+FFFD.
    EXPECT_EQ(Read(file, u"s", u"bad", u"").second, u"Caf\uFFFD");
    EXPECT_EQ(Read(file, u"s", u"good", u"").second, u"yes");
}

// [A] and [a] are one name, and the first section wins as a whole: x is 1, and z, found only in
// the later section, is not merged in. The name lists follow the same rule and show the first
// spelling once.
TEST_F(ProfileTest, ASectionNameGivenTwiceIsReadFromItsFirstSection) {
    auto file = Write("early=before any section\n[A]\nx=1\n[b]\ny=2\n[a]\nx=3\nz=4\n");
    EXPECT_EQ(Read(file, u"a", u"x", u"").second, u"1");
    EXPECT_EQ(Read(file, u"A", u"z", u"dflt").second, u"dflt");
    EXPECT_EQ(SectionNames(file), (std::vector<std::u16string>{u"A", u"b"}));
    EXPECT_EQ(KeyNames(file, u"a"), (std::vector<std::u16string>{u"x"}));
    EXPECT_EQ(ReadString(file, u"B", u"Y"), std::optional<std::u16string>(u"2"));
    EXPECT_EQ(ReadString(file, u"B", u"missing"), std::nullopt);
    // Keys before the first section belong to none.
    EXPECT_EQ(Read(file, u"", u"early", u"dflt").second, u"dflt");
}

TEST_F(ProfileTest, NameListsEndWithTwoNullsAndAreCutToFit) {
    auto file = Write("[one]\na=1\nnot a key\nbb=2\n[two]\n");
    // A null key asks for the key names and a null section for the section names. The buffer has
    // exactly the given size, and any '#' left in it marks places the call did not touch.
    auto list = [&](const char16_t* section, uint32_t size) {
        std::u16string buffer(size, u'#');
        uint32_t n = GetPrivateProfileString(section, nullptr, u"ignored", buffer.data(), size, file);
        return std::make_pair(n, buffer);
    };
    // The count takes in the null after each name but not the last one that closes the list:
    // "one", null, "two", null make 8, the closing null sits at index 8 and index 9 stays '#'.
    EXPECT_EQ(list(nullptr, 10), std::make_pair(8u, std::u16string(u"one\0two\0\0#", 10)));
    // A list that does not fit is cut to size - 2 characters and closed with two nulls. Size 6
    // keeps "one" and its null, so 4; below, size 5 cuts "bb" in half and answers 3.
    EXPECT_EQ(list(nullptr, 6), std::make_pair(4u, std::u16string(u"one\0\0\0", 6)));
    EXPECT_EQ(list(u"ONE", 6), std::make_pair(5u, std::u16string(u"a\0bb\0\0", 6)));
    EXPECT_EQ(list(u"ONE", 5), std::make_pair(3u, std::u16string(u"a\0b\0\0", 5)));
    // A section without keys gives the same empty list as a section that does not exist: two nulls
    // and a count of 0. With size 1 there is room for a single null only.
    EXPECT_EQ(list(u"two", 3), std::make_pair(0u, std::u16string(u"\0\0#", 3)));
    EXPECT_EQ(list(u"none", 2), std::make_pair(0u, std::u16string(u"\0\0", 2)));
    EXPECT_EQ(list(u"ONE", 2), std::make_pair(0u, std::u16string(u"\0\0", 2)));
    EXPECT_EQ(list(u"ONE", 1), std::make_pair(0u, std::u16string(u"\0", 1)));
}

// The name is written to disk as UTF-8 and passed to the calls as UTF-16, so the reads must
// convert it to reach the file.
TEST_F(ProfileTest, WideFileNames) {
    auto file = sandbox_.WriteFile("Caf\xC3\xA9/d.ini", "[s]\nk=v\n");
    std::u16string wide = text::FromUtf8(file.string());
    char16_t buffer[8];
    EXPECT_EQ(GetPrivateProfileString(u"s", u"k", u"", buffer, 8, std::u16string_view(wide)), 1u);
    EXPECT_EQ(GetPrivateProfileInt(u"s", u"missing", 5, std::u16string_view(wide)), 5u);
}

}  // namespace
}  // namespace inkpopup::platform::profile

namespace inkpopup::platform::profile {
namespace {

TEST(ProfileParserTest, DamagedFilesKeepTheParserWhole) {
    // The fixed seed makes each run damage the text in the same way. Both encodings draw from this
    // one generator, so the copies made in the wide rounds depend on the rounds before them.
    std::mt19937 random(20261222);
    const std::string ansi(kDriverInfo);
    const std::string wide = EncodeUtf16LeWithBom(text::FromUtf8(ansi));
    for (const std::string& original : {ansi, wide}) {
        for (int round = 0; round < 500; ++round) {
            std::string copy = testing::Damage(original, random);
            // The length is passed along because damaged and UTF-16 copies can hold zero bytes.
            EXPECT_TRUE(testing::ExerciseProfileReader({reinterpret_cast<const uint8_t*>(copy.data()), copy.size()}))
                << "round " << round;
        }
    }
}

}  // namespace
}  // namespace inkpopup::platform::profile
