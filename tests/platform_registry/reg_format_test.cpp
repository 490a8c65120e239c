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
        ASSERT_NE(end, std::u16string::npos) << "every line ends with CR LF";
        std::u16string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << text::ToUtf8(line);
        if (line.starts_with(u"  ")) ++lines;
        start = end + 2;
    }
    EXPECT_GE(lines, 3u) << "100 bytes take several continued lines";
    ParseResult parsed = Parse(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.statements.size(), 3u);
    EXPECT_EQ(parsed.statements[2].value.data, std::vector<uint8_t>(100, 0xAB));
}

TEST(RegFormatTest, WriteThenParseKeepsNamesTypesAndBytes) {
    KeyNode root;
    KeyNode& key = root.SubKey(u"Soft]ware\"s");
    key.values.push_back(Value{u"", 1, StringAsData(u"default")});
    key.values.push_back(Value{u"quote\"and\\slash", 1, StringAsData(u"a\"b\\c;d")});
    key.values.push_back(Value{u"line", 1, StringAsData(u"two\r\nlines")});
    key.values.push_back(Value{u"expand", 2, StringAsData(u"%TEMP%")});
    key.values.push_back(Value{u"none", 0, {}});
    std::u16string text = Write(u"HKEY_LOCAL_MACHINE", root);
    EXPECT_NE(text.find(u"@=\"default\"\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"\"quote\\\"and\\\\slash\"=\"a\\\"b\\\\c;d\"\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"\"expand\"=hex(2):25,00,54,00"), std::u16string::npos);
    EXPECT_NE(text.find(u"\"none\"=hex(0):\r\n"), std::u16string::npos);
    ParseResult parsed = Parse(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    std::vector<Value> values;
    for (const Statement& st : parsed.statements)
        if (st.kind == Statement::Kind::SetValue) values.push_back(st.value);
    ASSERT_EQ(values.size(), key.values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, key.values[i].name);
        EXPECT_EQ(values[i].type, key.values[i].type);
        EXPECT_EQ(values[i].data, key.values[i].data);
    }
    EXPECT_EQ(parsed.statements[1].path, (std::vector<std::u16string>{u"Soft]ware\"s"}));
}

TEST(RegFormatTest, RejectsWhatIsNotARegistryFile) {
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
    ParseResult good = Parse(u"REGEDIT4\n[HKEY_CURRENT_USER]\n\"v\"=dword:1 ; one\n\"w\"=hex(b):01,02,\n");
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.statements[1].value.data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(good.statements[2].value.type, 11u);
}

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
    root.SubKey(u"Other");
    const std::u16string text = Write(u"HKEY_CURRENT_USER", root);
    const std::string wide = profile::EncodeUtf16LeWithBom(text);
    const std::string utf8 = "\xEF\xBB\xBF" + text::ToUtf8(text);
    std::mt19937 random(20261222);
    for (const std::string& original : {wide, utf8}) {
        for (int round = 0; round < 500; ++round) {
            std::string copy = testing::Damage(original, random);
            EXPECT_TRUE(testing::ExerciseRegistryFormat({reinterpret_cast<const uint8_t*>(copy.data()), copy.size()}))
                << "round " << round;
        }
    }
}

}  // namespace
}  // namespace inkpopup::platform::registry::format
