/*
 * Tests how res: addresses are split and then read. SplitResourceAddress is checked on its own for
 * the module, type and name candidates it returns. ReadResourceAddress is checked against a lookup
 * that the fixture installs in place of real modules, covering the MIME type and the bytes added
 * to pages and bitmaps. That lookup is shared state outside the fixture, so it is installed before
 * each fixture test and cleared afterwards.
 */
#include <gtest/gtest.h>

#include "platform/browser/browser_control.h"
#include "platform/text/text.h"

namespace inkpopup::platform::browser {
namespace {

struct SplitCase {
    std::u16string url;
    std::u16string module, type, name;  // the first candidate
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << text::ToUtf8(c.url); }

class SplitResourceAddressTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitResourceAddressTest, FirstCandidate) {
    auto got = SplitResourceAddress(GetParam().url);
    // Has to be an ASSERT: it stops the test before `got[0]` is read from an empty result.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].modulePath, GetParam().module);
    EXPECT_EQ(got[0].type, GetParam().type);
    EXPECT_EQ(got[0].name, GetParam().name);
}

// The rows cover an address with a type, one without (which expects type #23), an upper-case
// scheme with an escaped space, and a module without a leading slash.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitResourceAddressTest,
    ::testing::Values(SplitCase{u"res:///opt/v/sbrisvob.dll/#10/#17601", u"/opt/v/sbrisvob.dll", u"#10", u"#17601"},
                      SplitCase{u"res:///opt/v/sbrisvos.dll/17555", u"/opt/v/sbrisvos.dll", u"#23", u"17555"},
                      SplitCase{u"RES:///opt/a%20b/m.dll/#2/logo", u"/opt/a b/m.dll", u"#2", u"logo"},
                      SplitCase{u"res://m.dll/#23/#5", u"m.dll", u"#23", u"#5"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return "case" + std::to_string(info.index); });

// The address is ambiguous: HTML may be the last part of the module's path or the resource type.
// Both readings are expected, the longer path first.
TEST(SplitResourceAddress, NameWithoutTypeAlsoTriesATypedSplit) {
    auto got = SplitResourceAddress(u"res:///opt/m.dll/HTML/page");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].modulePath, u"/opt/m.dll/HTML");
    EXPECT_EQ(got[1].modulePath, u"/opt/m.dll");
    EXPECT_EQ(got[1].type, u"HTML");
}

// The second address ends in a slash with no name after it, and the third has no slash after the
// module at all.
TEST(SplitResourceAddress, RejectsOtherSchemesAndMissingNames) {
    EXPECT_TRUE(SplitResourceAddress(u"file:///etc/passwd").empty());
    EXPECT_TRUE(SplitResourceAddress(u"res:///opt/m.dll/").empty());
    EXPECT_TRUE(SplitResourceAddress(u"res://nothing").empty());
}

class ReadResourceAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceLookup([this](const ResourceAddress& a) -> std::optional<std::vector<uint8_t>> {
            asked.push_back(a.modulePath + u"|" + a.type + u"|" + a.name);
            if (a.modulePath != u"/m.dll") return std::nullopt;
            if (a.type == u"#23" && a.name == u"#1") return std::vector<uint8_t>{'<', 'p', '>'};
            // "<html>" as little-endian UTF-16, two bytes per character and without a byte order
            // mark.
            if (a.type == u"#23" && a.name == u"#2") return std::vector<uint8_t>{'<', 0, 'h', 0, 't', 0, 'm', 0, 'l', 0, '>', 0};
            if (a.type == u"#10" && a.name == u"#3") return std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1};
            if (a.type == u"#2" && a.name == u"#4") {
                // 40 bytes of header, two palette entries of 4 bytes and 4 bytes of pixels make
                // 52. There is no bitmap file header, as is usual for a bitmap kept as a resource.
                std::vector<uint8_t> dib(40 + 4 * 2 + 4, 0);
                dib[0] = 40;
                dib[14] = 1;  // 1 bit per pixel: a two-colour palette
                return dib;
            }
            return std::nullopt;
        });
    }
    // The lookup captures `this`, so it must not outlive the fixture. The test without a lookup at
    // the end also relies on this.
    void TearDown() override { SetResourceLookup(nullptr); }
    std::vector<std::u16string> asked;
};

TEST_F(ReadResourceAddressTest, ServesOnlyWhatTheLookupHas) {
    auto page = ReadResourceAddress(u"res:///m.dll/#1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mimeType, "text/html");
    EXPECT_EQ(page->bytes, (std::vector<uint8_t>{'<', 'p', '>'}));
    // The first address fails on its module, the second on a name the known module lacks.
    EXPECT_FALSE(ReadResourceAddress(u"res:///other.dll/#1"));
    EXPECT_FALSE(ReadResourceAddress(u"res:///m.dll/#9"));
}

TEST_F(ReadResourceAddressTest, UnmarkedUtf16PageGetsItsByteOrderMark) {
    auto page = ReadResourceAddress(u"res:///m.dll/#23/#2");
    ASSERT_TRUE(page);
    // Stops the test before the two bytes are read from a page that is too short.
    ASSERT_GE(page->bytes.size(), 2u);
    EXPECT_EQ(page->bytes[0], 0xFF);
    EXPECT_EQ(page->bytes[1], 0xFE);
}

// The type in the address does not name the format for the first image: #10 comes back as PNG
// because of its leading bytes.
TEST_F(ReadResourceAddressTest, ImagesByTheirBytes) {
    auto png = ReadResourceAddress(u"res:///m.dll/#10/#3");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->mimeType, "image/png");
    auto bmp = ReadResourceAddress(u"res:///m.dll/#2/#4");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->mimeType, "image/bmp");
    // The 52 bytes from the lookup gain a 14-byte file header in front, which makes 66.
    ASSERT_EQ(bmp->bytes.size(), 14u + 52u);
    EXPECT_EQ(bmp->bytes[0], 'B');
    // Byte 10 is the low byte of the file header's little-endian pixel offset, here 62.
    EXPECT_EQ(bmp->bytes[10], 14 + 40 + 8);  // pixels start after the header and palette
}

TEST(ReadResourceAddress, NothingWithoutALookup) { EXPECT_FALSE(ReadResourceAddress(u"res:///m.dll/#1")); }

}  // namespace
}  // namespace inkpopup::platform::browser
