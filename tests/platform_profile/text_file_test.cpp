#include "platform/profile/text_file.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace inkpopup::platform::profile {
namespace {

class TextFileTest : public testing::SandboxTest {};

TEST_F(TextFileTest, ReplaceFileLeavesNoTemporaryFiles) {
    auto file = sandbox_.Path("f/data.txt");
    ASSERT_TRUE(ReplaceFile(file, "first"));
    ASSERT_TRUE(ReplaceFile(file, "second"));
    EXPECT_EQ(testing::ReadFile(file), "second");
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(ReplaceFile(sandbox_.root() / "missing-folder" / "x", "y"));
}

TEST_F(TextFileTest, DecodeTextByByteOrderMark) {
    TextEncoding e;
    EXPECT_EQ(DecodeText(std::string("\xFF\xFE" "A\0\xAC\x20", 6), &e), u"A\u20AC");
    EXPECT_EQ(e, TextEncoding::Utf16LeBom);
    EXPECT_EQ(DecodeText(std::string("\xFE\xFF\0A\x20\xAC" "x", 7), &e), u"A\u20AC") << "odd byte dropped";
    EXPECT_EQ(e, TextEncoding::Utf16BeBom);
    EXPECT_EQ(DecodeText("\xEF\xBB\xBFok", &e), u"ok");
    EXPECT_EQ(e, TextEncoding::Utf8Bom);
    EXPECT_EQ(EncodeUtf16LeWithBom(u"A"), std::string("\xFF\xFE" "A\0", 4));
}

}  // namespace
}  // namespace inkpopup::platform::profile
