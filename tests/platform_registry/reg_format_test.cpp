/*
 * Checks the registry editor text format in memory, without any hive file. The first tests build a
 * KeyNode tree, turn it into text with Write() and read it back with Parse(), comparing both the
 * exact text and the resulting statements. Others give Parse() and SplitPath() malformed input, or
 * run damaged copies of a good file through the round trip of the fuzz target. The last ones
 * exercise the containers inside KeyNode: lookup without regard to case, order, removal and
 * copying.
 */
#include "platform/registry/reg_format.h"

#include <gtest/gtest.h>

#include "platform/profile/text_file.h"
#include "platform/text/text.h"
#include "tests/platform_profile/fuzz/mutate.h"
#include "tests/platform_registry/fuzz/exercise.h"

namespace inkpopup::platform::registry::format {
namespace {

TEST(RegFormatTest, LongBinaryValuesWrapWithinEightyColumns) {
    KeyNode root;
    KeyNode& key = root.SubKey(u"Software");
    key.values.push_back(Value{u"Big", 3, std::vector<uint8_t>(100, 0xAB)});
    std::u16string text = Write(u"HKEY_CURRENT_USER", root);
    size_t lines = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(u"\r\n", start);
        // Has to be an ASSERT: with npos, the next start would be computed from a wrapped number
        // and the loop would go astray.
        ASSERT_NE(end, std::u16string::npos) << "every line ends with CR LF";
        std::u16string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << text::ToUtf8(line);
        if (line.starts_with(u"  ")) ++lines;
        start = end + 2;
    }
    // 100 bytes need 299 characters as two-digit pairs with commas, and three lines of 80 hold
    // 240, so at least three lines must follow the first.
    EXPECT_GE(lines, 3u) << "100 bytes take several continued lines";
    ParseResult parsed = Parse(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The statements are the root key, the Software key and the value, in that order, hence index
    // 2 below.
    ASSERT_EQ(parsed.statements.size(), 3u);
    EXPECT_EQ(parsed.statements[2].value.data, std::vector<uint8_t>(100, 0xAB));
}

// Where a binary value's lines break, exactly as the registry editor breaks them: within 78
// columns and the continuation's ",\", and before the first byte when the name leaves no
// room for one.
TEST(RegFormatTest, BinaryValuesBreakWhereTheRegistryEditorBreaksThem) {
    struct Case {
        std::u16string name;
        size_t bytes;
        std::u16string expected;
    };
    // In the first case `"n"=hex:` takes 8 columns and 23 bytes take 68 more, which ends at 76; a
    // 24th byte would end at 79, past 78. The 75-letter name already reaches column 82 with
    // `=hex:`, so its line ends in a bare backslash. The empty value shows that no continuation is
    // written when there is nothing to continue.
    const Case cases[] = {
        {u"n", 30,
         u"\"n\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
         u"  17,18,19,1a,1b,1c,1d\r\n"},
        {std::u16string(75, u'x'), 2, u"\"" + std::u16string(75, u'x') + u"\"=hex:\\\r\n  00,01\r\n"},
        {u"e", 0, u"\"e\"=hex:\r\n"},
    };
    for (const Case& c : cases) {
        KeyNode root;
        std::vector<uint8_t> data(c.bytes);
        // Each byte equals its index, so a lost or repeated byte at a line break shows up in the
        // expected text.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
        root.values.push_back(Value{c.name, 3, data});
        const std::u16string text = Write(u"HKEY_CURRENT_USER", root);
        const std::u16string head = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n";
        // The additional line end is the blank line that closes a key's section.
        EXPECT_EQ(text, head + c.expected + u"\r\n") << text::ToUtf8(text);
        const ParseResult parsed = Parse(text);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.statements.back().value.data, data);
    }
}

TEST(RegFormatTest, WriteThenParseKeepsNamesTypesAndBytes) {
    KeyNode root;
    // The bracket and the quote belong to the key name, so the reader must not end the name at the
    // first `]`.
    KeyNode& key = root.SubKey(u"Soft]ware\"s");
    // The empty name stands for the default value, which the file writes as `@` without quotes.
    key.values.push_back(Value{u"", 1, StringAsData(u"default")});
    // The semicolon sits inside a quoted string, where it must not start a comment.
    key.values.push_back(Value{u"quote\"and\\slash", 1, StringAsData(u"a\"b\\c;d")});
    key.values.push_back(Value{u"line", 1, StringAsData(u"two\r\nlines")});
    key.values.push_back(Value{u"expand", 2, StringAsData(u"%TEMP%")});
    key.values.push_back(Value{u"none", 0, {}});
    std::u16string text = Write(u"HKEY_LOCAL_MACHINE", root);
    EXPECT_NE(text.find(u"@=\"default\"\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"\"quote\\\"and\\\\slash\"=\"a\\\"b\\\\c;d\"\r\n"), std::u16string::npos);
    // A type 2 string is written as its UTF-16LE bytes, not as quoted text: `%` is 25,00 and `T`
    // is 54,00.
    EXPECT_NE(text.find(u"\"expand\"=hex(2):25,00,54,00"), std::u16string::npos);
    EXPECT_NE(text.find(u"\"none\"=hex(0):\r\n"), std::u16string::npos);
    ParseResult parsed = Parse(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    std::vector<Value> values;
    // Key lines are statements too and are filtered out, so the values line up by index with those
    // put in.
    for (const Statement& st : parsed.statements)
        if (st.kind == Statement::Kind::SetValue) values.push_back(st.value);
    ASSERT_EQ(values.size(), key.values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, key.values[i].name);
        EXPECT_EQ(values[i].type, key.values[i].type);
        EXPECT_EQ(values[i].data, key.values[i].data);
    }
    // Statement 0 is the hive's root, so the subkey is statement 1. Its path leaves out the hive
    // name.
    EXPECT_EQ(parsed.statements[1].path, (std::vector<std::u16string>{u"Soft]ware\"s"}));
}

TEST(RegFormatTest, RejectsWhatIsNotARegistryFile) {
    // Each text has one thing wrong: nothing at all, no header line, a value before any key, an
    // unclosed bracket, an empty path part, nine dword digits, a digit that is not hexadecimal, a
    // continuation with no next line, a name without its closing quote, and a name without quotes.
    const char16_t* bad[] = {
        u"",
        u"[HKEY_CURRENT_USER\\Software]\r\n",
        u"REGEDIT4\r\n\"v\"=dword:1\r\n",
        u"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\r\n",
        u"REGEDIT4\r\n[HKEY_CURRENT_USER\\\\Software]\r\n",
        u"REGEDIT4\r\n[HKEY_CURRENT_USER]\r\n\"v\"=dword:123456789\r\n",
        u"REGEDIT4\r\n[HKEY_CURRENT_USER]\r\n\"v\"=hex:1g\r\n",
        u"REGEDIT4\r\n[HKEY_CURRENT_USER]\r\n\"v\"=hex:01,\\",
        u"REGEDIT4\r\n[HKEY_CURRENT_USER]\r\n\"v=\"x\"\r\n",
        u"REGEDIT4\r\n[HKEY_CURRENT_USER]\r\nv=1\r\n",
    };
    for (const char16_t* text : bad) EXPECT_FALSE(Parse(text).ok) << text::ToUtf8(text);
    // The liberties the parser does allow: bare LF line ends, a dword with fewer than eight
    // digits, a comment after a value and a trailing comma in a hex list.
    ParseResult good = Parse(u"REGEDIT4\n[HKEY_CURRENT_USER]\n\"v\"=dword:1 ; one\n\"w\"=hex(b):01,02,\n");
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.statements[1].value.data, (std::vector<uint8_t>{1, 0, 0, 0}));
    // The type in parentheses is hexadecimal, so `b` is 11.
    EXPECT_EQ(good.statements[2].value.type, 11u);
}

// One trailing backslash is tolerated and an empty path is valid with zero parts, which differs
// from nullopt. Leading and doubled backslashes would make an empty part and are refused.
TEST(RegFormatTest, SplitPath) {
    EXPECT_EQ(SplitPath(u"a\\b\\"), (std::optional<std::vector<std::u16string>>({u"a", u"b"})));
    EXPECT_EQ(SplitPath(u""), (std::optional<std::vector<std::u16string>>(std::vector<std::u16string>{})));
    EXPECT_EQ(SplitPath(u"\\a"), std::nullopt);
    EXPECT_EQ(SplitPath(u"a\\\\b"), std::nullopt);
}

TEST(RegFormatTest, DamagedFilesParseOrFailButNeverLoseARoundTrip) {
    KeyNode root;
    KeyNode& key = root.SubKey(u"Software").SubKey(u"VORNAK");
    key.values.push_back(Value{u"", 1, StringAsData(u"default")});
    key.values.push_back(Value{u"log", 4, {1, 0, 0, 0}});
    key.values.push_back(Value{u"XP_100_ABC123", 3, std::vector<uint8_t>(40, 0x5A)});
    key.values.push_back(Value{u"Path \\ \"q\"", 2, StringAsData(u"%TEMP%\\x")});
    // A key without values, so that the round trip also covers an empty section.
    root.SubKey(u"Other");
    const std::u16string text = Write(u"HKEY_CURRENT_USER", root);
    const std::string wide = profile::EncodeUtf16LeWithBom(text);
    const std::string utf8 = "\xEF\xBB\xBF" + text::ToUtf8(text);
    // The fixed seed gives the same random sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20261222);
    // Both encodings are damaged, because the same text takes another way through DecodeText() in
    // each of them.
    for (const std::string& original : {wide, utf8}) {
        for (int round = 0; round < 500; ++round) {
            std::string copy = testing::Damage(original, random);
            EXPECT_TRUE(testing::ExerciseRegistryFormat({reinterpret_cast<const uint8_t*>(copy.data()), copy.size()}))
                << "round " << round;
        }
    }
}


// Values are found by name without regard to case however many a key holds, keep the
// order they were first written in, and stay findable after others are removed.
TEST(RegFormatTest, ValuesOfALargeKeyAreFoundByNameInAnyCase) {
    KeyNode key;
    constexpr int kCount = 3000;
    for (int i = 0; i < kCount; ++i) {
        std::u16string name = text::FromUtf8("Printer_" + std::to_string(i) + "_ab\xc3\xa9");
        // Two bytes hold the whole index, as 3000 does not fit in one.
        key.values.Set(Value{name, 3, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}});
    }
    key.values.Set(Value{u"PRINTER_7_AB\u00C9", 4, {1, 2, 3, 4}});  // the same name, upper-cased
    // The count stays at 3000: setting an upper-cased name replaced type and data in place and
    // added no entry.
    ASSERT_EQ(key.values.size(), static_cast<size_t>(kCount));
    const Value* seven = key.FindValue(u"printer_7_AB\u00e9");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->name, u"Printer_7_ab\u00e9") << "the first spelling stays";
    EXPECT_EQ(seven->type, 4u);
    EXPECT_EQ(seven->data, (std::vector<uint8_t>{1, 2, 3, 4}));

    EXPECT_TRUE(key.values.Remove(u"PRINTER_0_AB\u00c9"));
    EXPECT_FALSE(key.values.Remove(u"Printer_0_ab\u00e9")) << "already gone";
    EXPECT_TRUE(key.values.Remove(u"printer_1500_ab\u00e9"));
    EXPECT_EQ(key.FindValue(u"Printer_1500_ab\u00e9"), nullptr);
    ASSERT_EQ(key.values.size(), static_cast<size_t>(kCount - 2));
    // Removing the first value moves the next one to the front, so positions shift although the
    // order stays.
    EXPECT_EQ(key.values[0].name, u"Printer_1_ab\u00e9");
    // The first and last values left and both neighbours of the removed 1500, where an index not
    // adjusted after a removal would go wrong first.
    for (int i : {1, 1499, 1501, kCount - 1}) {
        const Value* v = key.FindValue(text::FromUtf8("PRINTER_" + std::to_string(i) + "_AB\xc3\x89"));
        ASSERT_NE(v, nullptr) << i;
        // The first byte is the low one: 1499 is 0x05DB, so 0xDB is expected.
        EXPECT_EQ(v->data[0], static_cast<uint8_t>(i)) << i;
    }
    key.values.Set(Value{u"new", 1, {}});
    EXPECT_EQ(key.values[key.values.size() - 1].name, u"new") << "a new name goes to the end";
}

// A copy of a key has an index of its own: values set in one are not found in the other.
TEST(RegFormatTest, ACopiedKeyKeepsItsOwnValues) {
    KeyNode key;
    key.values.Reserve(40);
    for (int i = 0; i < 40; ++i) key.values.Set(Value{text::FromUtf8("v" + std::to_string(i)), 4, {1, 0, 0, 0}});
    // Copied after the values are in, so the lookup index has content which the copy must not
    // share.
    KeyNode copy = key;
    copy.values.Set(Value{u"V3", 4, {9, 0, 0, 0}});
    copy.values.Set(Value{u"extra", 1, {}});
    EXPECT_TRUE(copy.values.Remove(u"v0"));
    EXPECT_EQ(key.FindValue(u"v3")->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(key.FindValue(u"extra"), nullptr);
    EXPECT_NE(key.FindValue(u"v0"), nullptr);
    EXPECT_EQ(copy.FindValue(u"v3")->data, (std::vector<uint8_t>{9, 0, 0, 0}));
    EXPECT_NE(copy.FindValue(u"EXTRA"), nullptr);
    EXPECT_EQ(copy.FindValue(u"v0"), nullptr);
    // Forty values, plus `extra`, minus `v0`; `V3` only replaced `v3`.
    EXPECT_EQ(copy.values.size(), 40u);
}

TEST(RegFormatTest, SubkeysStaySortedAndAreFoundInAnyCase) {
    KeyNode root;
    for (const char16_t* name : {u"b", u"A", u"c", u"\u00c9t\u00e9", u"aa", u"B2"}) root.SubKey(name);
    // Starts as true, so the false checked below must come from the call itself.
    bool created = true;
    root.SubKey(u"AA", &created);
    EXPECT_FALSE(created);
    std::vector<std::u16string> names;
    for (const KeyNode& k : root.subkeys) names.push_back(k.name);
    // A plain comparison of code units would put `B2` before `aa`. Here case is ignored, a shorter
    // name precedes its extensions, and the first spelling of `aa` is kept.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"aa", u"b", u"B2", u"c", u"\u00c9t\u00e9"}));
    for (const char16_t* name : {u"a", u"AA", u"B", u"b2", u"C", u"\u00e9T\u00c9"})
        EXPECT_NE(root.FindSubKey(name), nullptr) << text::ToUtf8(name);
    // This name would sort between `aa` and `b`; a search must report it missing instead of
    // returning a neighbour.
    EXPECT_EQ(root.FindSubKey(u"ab"), nullptr);
    // Removes `b` alone: `B2` begins with the same letter and has to stay.
    EXPECT_TRUE(root.RemoveSubKey(u"B"));
    EXPECT_EQ(root.FindSubKey(u"b"), nullptr);
    EXPECT_NE(root.FindSubKey(u"b2"), nullptr);
}

}  // namespace
}  // namespace inkpopup::platform::registry::format
