// Character type classes (GetStringTypeExW with CT_CTYPE2): the bidirectional class of a
// character, from the Unicode data that fribidi carries (never a hand-made table).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace inkpopup::platform::chartype {

using WORD = uint16_t;

// CT_CTYPE2 classes, with their Windows values.
constexpr WORD C2_NOTAPPLICABLE = 0x0000;
constexpr WORD C2_LEFTTORIGHT = 0x0001;
constexpr WORD C2_RIGHTTOLEFT = 0x0002;
constexpr WORD C2_EUROPENUMBER = 0x0003;
constexpr WORD C2_EUROPESEPARATOR = 0x0004;
constexpr WORD C2_EUROPETERMINATOR = 0x0005;
constexpr WORD C2_ARABICNUMBER = 0x0006;
constexpr WORD C2_COMMONSEPARATOR = 0x0007;
constexpr WORD C2_BLOCKSEPARATOR = 0x0008;
constexpr WORD C2_SEGMENTSEPARATOR = 0x0009;
constexpr WORD C2_WHITESPACE = 0x000A;
constexpr WORD C2_OTHERNEUTRAL = 0x000B;

// The class of one code point. Strong right-to-left letters (Hebrew, Arabic, Syriac,
// Thaana, N'Ko, ...: bidi types R and AL) are C2_RIGHTTOLEFT; marks, formatting and
// boundary-neutral characters are C2_NOTAPPLICABLE.
WORD Ctype2(char32_t c);
bool IsRightToLeft(char32_t c);

// The class of every code unit of a UTF-16 text (both halves of a surrogate pair get the
// pair's class; a lone surrogate is C2_NOTAPPLICABLE), one entry per code unit.
std::vector<WORD> Ctype2(std::u16string_view text);
// Whether any character of the text is C2_RIGHTTOLEFT.
bool ContainsRightToLeft(std::u16string_view text);

}  // namespace inkpopup::platform::chartype
