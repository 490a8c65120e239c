/*
 * Translates fribidi's bidirectional types into CT_CTYPE2 values through one switch; the text
 * overload joins surrogate pairs before asking it, and both right-to-left tests compare its
 * results with C2_RIGHTTOLEFT.
 */
#include "platform/chartype/chartype.h"

#include <fribidi.h>

namespace inkpopup::platform::chartype {

WORD Ctype2(char32_t c) {
    switch (fribidi_get_bidi_type(static_cast<FriBidiChar>(c))) {
    case FRIBIDI_TYPE_LTR:
        return C2_LEFTTORIGHT;
    case FRIBIDI_TYPE_RTL:
    case FRIBIDI_TYPE_AL:
        return C2_RIGHTTOLEFT;
    case FRIBIDI_TYPE_EN:
        return C2_EUROPENUMBER;
    case FRIBIDI_TYPE_ES:
        return C2_EUROPESEPARATOR;
    case FRIBIDI_TYPE_ET:
        return C2_EUROPETERMINATOR;
    case FRIBIDI_TYPE_AN:
        return C2_ARABICNUMBER;
    case FRIBIDI_TYPE_CS:
        return C2_COMMONSEPARATOR;
    case FRIBIDI_TYPE_BS:
        return C2_BLOCKSEPARATOR;
    case FRIBIDI_TYPE_SS:
        return C2_SEGMENTSEPARATOR;
    case FRIBIDI_TYPE_WS:
        return C2_WHITESPACE;
    case FRIBIDI_TYPE_ON:
        return C2_OTHERNEUTRAL;
    default:  // marks, boundary neutrals, explicit embeddings and isolates
        return C2_NOTAPPLICABLE;
    }
}

bool IsRightToLeft(char32_t c) { return Ctype2(c) == C2_RIGHTTOLEFT; }

std::vector<WORD> Ctype2(std::u16string_view text) {
    // A lone surrogate matches neither branch of the loop and so keeps this initial value.
    std::vector<WORD> classes(text.size(), C2_NOTAPPLICABLE);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; both units get that
            // character's class, keeping the result aligned with the text's indices.
            const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                               (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            classes[i] = classes[i + 1] = Ctype2(c);
            ++i;
        } else if (!high && !low) {
            classes[i] = Ctype2(static_cast<char32_t>(unit));
        }
    }
    return classes;
}

bool ContainsRightToLeft(std::u16string_view text) {
    // The whole text is classified before the first comparison, so an early match saves no
    // classification work; an empty text gives false.
    for (WORD c : Ctype2(text)) {
        if (c == C2_RIGHTTOLEFT) {
            return true;
        }
    }
    return false;
}

}  // namespace inkpopup::platform::chartype
