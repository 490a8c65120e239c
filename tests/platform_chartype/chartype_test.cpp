/*
 * Checks the classifier three ways: one code point at a time from a table, a whole UTF-16 text
 * that must give one class per code unit, and a search that says whether a text holds a
 * right-to-left character. The table also holds the yes-or-no test for one character to the same
 * answers. Numbers, formatting marks and broken surrogates appear because they must not count as
 * right-to-left.
 */
#include "platform/chartype/chartype.h"

#include <gtest/gtest.h>

namespace chartype = inkpopup::platform::chartype;

namespace {

TEST(Ctype2, ClassifiesCharactersByTheirBidirectionalType) {
    struct Case {
        char32_t c;
        chartype::WORD type;
    } cases[] = {
        {U'A', chartype::C2_LEFTTORIGHT},        {U'\u00e9', chartype::C2_LEFTTORIGHT},
        {U'\u05d0', chartype::C2_RIGHTTOLEFT},   // Hebrew alef
        {U'\u0627', chartype::C2_RIGHTTOLEFT},   // Arabic alef (an Arabic letter)
        {U'\u0710', chartype::C2_RIGHTTOLEFT},   // Syriac
        {U'\u0780', chartype::C2_RIGHTTOLEFT},   // Thaana
        {U'\u07ca', chartype::C2_RIGHTTOLEFT},   // N'Ko
        {U'\u200f', chartype::C2_RIGHTTOLEFT},   // right-to-left mark
        {U'\u200e', chartype::C2_LEFTTORIGHT},   // left-to-right mark
        {U'\U00010900', chartype::C2_RIGHTTOLEFT},  // Phoenician, beyond the BMP
        {U'7', chartype::C2_EUROPENUMBER},       {U'+', chartype::C2_EUROPESEPARATOR},
        {U'%', chartype::C2_EUROPETERMINATOR},   {U'\u0661', chartype::C2_ARABICNUMBER},
        {U',', chartype::C2_COMMONSEPARATOR},    {U'\n', chartype::C2_BLOCKSEPARATOR},
        {U'\t', chartype::C2_SEGMENTSEPARATOR},  {U' ', chartype::C2_WHITESPACE},
        {U'!', chartype::C2_OTHERNEUTRAL},       {U'\u0301', chartype::C2_NOTAPPLICABLE},  // combining mark
        {U'\u202b', chartype::C2_NOTAPPLICABLE},  // right-to-left embedding: formatting only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chartype::Ctype2(c.c), c.type) << std::hex << static_cast<uint32_t>(c.c);
        // The two functions must agree on each row, so the Arabic digit U+0661 and the embedding
        // mark U+202B have to answer false.
        EXPECT_EQ(chartype::IsRightToLeft(c.c), c.type == chartype::C2_RIGHTTOLEFT) << std::hex
                                                                                     << static_cast<uint32_t>(c.c);
    }
}

TEST(Ctype2, GivesOneClassPerCodeUnitOfAText) {
    // Six code units: U+10900 takes two (D802 DD00), each classed as right-to-left, while the
    // unpaired D800 has no class. The hex escape ends at '!' because that is not a hex digit.
    const std::u16string text = u"a\u05d0\U00010900\xD800!";
    const std::vector<chartype::WORD> expected = {chartype::C2_LEFTTORIGHT, chartype::C2_RIGHTTOLEFT,
                                                  chartype::C2_RIGHTTOLEFT, chartype::C2_RIGHTTOLEFT,
                                                  chartype::C2_NOTAPPLICABLE, chartype::C2_OTHERNEUTRAL};
    EXPECT_EQ(chartype::Ctype2(text), expected);
}

TEST(ContainsRightToLeft, FindsAnyRightToLeftCharacter) {
    EXPECT_TRUE(chartype::ContainsRightToLeft(u"Ink Jet 100 : \u05ea\u05d6\u05db\u05d5\u05e8\u05ea"));
    EXPECT_TRUE(chartype::ContainsRightToLeft(u"\u062a\u0630\u0643\u064a\u0631"));
    // Arabic-Indic digits have the class of Arabic numbers, so they alone do not make a text
    // right-to-left.
    EXPECT_FALSE(chartype::ContainsRightToLeft(u"Low Ink Reminder \u0661\u0662 (100%)"));
    EXPECT_FALSE(chartype::ContainsRightToLeft(u""));
    // A low surrogate before a high one forms no pair.
    EXPECT_FALSE(chartype::ContainsRightToLeft(u"\xDC00\xD800"));  // lone surrogates
}

}  // namespace
