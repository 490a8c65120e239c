#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup::text {
namespace {

TEST(Utf8, RoundTripsAllPlanesAndReplacesBrokenInput) {
    std::u16string wide = u"A\u00e9\u05d0\u20ac\U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(wide)), wide);
    EXPECT_EQ(ToUtf8(u"\u05d0"), "\xd7\x90");
    // A truncated sequence, an overlong form and a lone surrogate never pass through.
    EXPECT_EQ(FromUtf8("a\xe2\x82"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

class AnsiTest : public inkpopup::testing::SandboxTest {};

TEST_F(AnsiTest, ConvertsThroughTheMachineCodePage) {
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "CP1252"));
    EXPECT_EQ(AnsiCodePageName(), "CP1252");
    EXPECT_EQ(FromAnsi("Caf\xe9 \x80"), std::optional<std::u16string>(u"Caf\u00e9 \u20ac"));
    EXPECT_EQ(ToAnsi(u"Caf\u00e9"), std::optional<std::string>("Caf\xe9"));
    // Hebrew has no place in CP1252: the conversion fails instead of guessing.
    EXPECT_EQ(ToAnsi(u"\u05d0"), std::nullopt);
    // An undefined byte of the code page fails too.
    EXPECT_EQ(FromAnsi("\x81"), std::nullopt);
}

TEST_F(AnsiTest, UnknownCodePageFailsEveryConversion) {
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "NO-SUCH-CODESET"));
    EXPECT_EQ(FromAnsi("abc"), std::nullopt);
    EXPECT_EQ(ToAnsi(u"abc"), std::nullopt);
}

TEST(CaseFolding, LatinGreekCyrillicAndFullWidth) {
    EXPECT_EQ(ToUpper(std::u16string_view(u"about:blank")), u"ABOUT:BLANK");
    EXPECT_EQ(ToUpper(std::u16string_view(u"\u00e9\u00ff\u0101\u013a\u017e\u03c3\u03c2\u0436\u0451\uff41")),
              u"\u00c9\u0178\u0100\u0139\u017d\u03a3\u03a3\u0416\u0401\uff21");
    EXPECT_EQ(ToLower(std::u16string_view(u"\u00c9\u0178\u0100\u0139\u017d\u03a3\u0416\u0401\uff21")),
              u"\u00e9\u00ff\u0101\u013a\u017e\u03c3\u0436\u0451\uff41");
    EXPECT_EQ(ToUpper(u'\u00f7'), u'\u00f7');  // division sign has no case
    EXPECT_TRUE(EqualsNoCase(std::u16string_view(u"\\\\Srv\\Prn \u00e9"), std::u16string_view(u"\\\\SRV\\prn \u00c9")));
    EXPECT_FALSE(EqualsNoCase(std::u16string_view(u"abc"), std::u16string_view(u"abcd")));
    EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_TRUE(EqualsNoCase(std::string_view("Install"), std::string_view("INSTALL")));
}

TEST(CaseFolding, FollowsTheSystemTablesBeyondLatin) {
    struct Case {
        char16_t lower, upper;
    } pairs[] = {
        {u'\u03ac', u'\u0386'},  // Greek alpha with tonos
        {u'\u03cd', u'\u038e'},  // upsilon with tonos
        {u'\u03d9', u'\u03d8'},  // archaic koppa
        {u'\u03e3', u'\u03e2'},  // Coptic shei
        {u'\u0461', u'\u0460'},  // Cyrillic omega
        {u'\u0491', u'\u0490'},  // ghe with upturn
        {u'\u04cf', u'\u04c0'},  // palochka
        {u'\u04ff', u'\u04fe'},
        {u'\u0561', u'\u0531'},  // Armenian ayb
        {u'\u1e01', u'\u1e00'},  // Latin Extended Additional
        {u'\u0180', u'\u0243'},  // Latin Extended-B
        {u'\u1f00', u'\u1f08'},  // Greek Extended
    };
    for (const Case& c : pairs) {
        EXPECT_EQ(ToUpper(c.lower), c.upper) << std::hex << static_cast<int>(c.lower);
        EXPECT_EQ(ToLower(c.upper), c.lower) << std::hex << static_cast<int>(c.upper);
    }
    // Kept as they are.
    const char16_t kept[] = {
        u'\u0131', u'\u0130', u'\u017f', u'\u00b5',  // dotless i, dotted I, long s, micro sign
        u'\u10d0', u'\u1c90', u'\uab70',              // Georgian, Georgian capital, Cherokee small letter
        u'\u0345',                                     // a combining mark
        static_cast<char16_t>(0xD801),                 // half of a character
    };
    for (char16_t c : kept) {
        EXPECT_EQ(ToUpper(c), c) << std::hex << static_cast<int>(c);
        EXPECT_EQ(ToLower(c), c) << std::hex << static_cast<int>(c);
    }
    EXPECT_FALSE(EqualsNoCase(std::u16string_view(u"\u0131"), std::u16string_view(u"I")));
    EXPECT_FALSE(EqualsNoCase(std::u16string_view(u"\u017f"), std::u16string_view(u"s")));
    EXPECT_TRUE(EqualsNoCase(std::u16string_view(u"\u0418\u0417\u0414\u0410\u0404\u0460"),
                             std::u16string_view(u"\u0438\u0437\u0434\u0430\u0454\u0461")));
}

struct FormatCase {
    std::u16string expected;
    std::u16string actual;
};

TEST(Format, DirectivesOfTheTraceLines) {
    const char16_t* nullText = nullptr;
    const FormatCase cases[] = {
        {u"enter FY07BrisvoPopup.\n", Format(u"enter FY07BrisvoPopup.\n")},
        {u"FriendlyName(\"Printer A\").\n", Format(u"FriendlyName(\"%s\").\n", u"Printer A")},
        {u"exit X. (-3)\n", Format(u"exit X. (%ld)\n", -3)},
        {u"00012345: ", Format(u"%08ld: ", 12345u)},
        // A tick count at or above 2^31 prints negative, as a 32-bit long does.
        {u"-2147483648: ", Format(u"%08ld: ", 2147483648u)},
        {u"-0000001", Format(u"%08ld", -1)},
        {u"0000ABCD : ", Format(u"%08X : ", 0xABCDu)},
        {u"0A ", Format(u"%02X ", 10)},
        {u"FFFFFFFF", Format(u"%X", -1)},
        {u"4294967295", Format(u"%u", -1)},
        {u"\u200e", Format(u"%c", u'\u200e')},
        {u"1.500000", Format(u"%f", 1.5)},
        {u"100%", Format(u"%d%%", 100)},
        {u"[ab   ]", Format(u"[%-5s]", u"ab")},
        {u"[   ab]", Format(u"[%5s]", std::u16string(u"ab"))},
        {u"[abc]", Format(u"[%.3s]", u"abcdef")},
        {u"(null)", Format(u"%s", nullText)},
        {u"64-bit 4294967296", Format(u"64-bit %lld", int64_t{4294967296})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, MismatchedOrUnknownDirectivesNeverCrash) {
    EXPECT_EQ(Format(u"%s and %d", 42), u"42 and ");           // missing argument prints nothing
    EXPECT_EQ(Format(u"%d", u"text"), u"0");                    // a string where a number is wanted
    EXPECT_EQ(Format(u"%q %w", 1), u"%q %w");                   // unknown directives stay as they are
    EXPECT_EQ(Format(u"tail %"), u"tail %");                    // a directive cut short
    EXPECT_EQ(Format(u"%*d|%-*d|", 4, 7, 3, 1), u"   7|1  |");  // widths from arguments
    const std::u16string huge = Format(u"%999999999d", 1);        // absurd widths are bounded
    EXPECT_EQ(huge.size(), 100000u);
    EXPECT_EQ(huge.back(), u'1');
}

}  // namespace
}  // namespace inkpopup::text
