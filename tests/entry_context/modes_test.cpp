/*
 * Checks the mapping between mode texts and numbers in both directions, then the marker names
 * built from a printer name and a mode suffix.
 */
#include <gtest/gtest.h>

#include "entry/context/modes.h"
#include "platform/text/text.h"

namespace inkpopup::testing {
namespace {

using entry::CModeChecker;

TEST(ContextModes, ValuesAndTextsBothWays) {
    CModeChecker modes;
    struct Case {
        const char16_t* text;
        int32_t value;
    };
    for (Case c : {Case{u"AUTO20", 1}, Case{u"AUTO10", 2}, Case{u"AUTO05", 3}, Case{u"AUTO00", 4}, Case{u"MENU", 10},
                   Case{u"INVITE", 20}}) {
        EXPECT_EQ(modes.GetModeValue(c.text), c.value) << text::ToUtf8(c.text);
        EXPECT_EQ(modes.GetModeText(c.value), c.text);
    }
    // Lookup takes the whole text, case included: a lower-case, longer, shortened or space-led
    // variant gives -1.
    for (const char16_t* other : {u"CLOSE", u"", u"menu", u"INVITEX", u"AUTO1", u" MENU"}) {
        EXPECT_EQ(modes.GetModeValue(other), -1) << text::ToUtf8(other);
    }
    for (int32_t other : {-1, 0, 5, 11, 21}) EXPECT_EQ(modes.GetModeText(other), u"") << other;
}

TEST(ContextModes, MarkerNames) {
    // Each backslash turns into one underscore, so the two leading ones join the prefix's own to
    // make three.
    EXPECT_EQ(entry::InkMarkerName(u"\\\\srv\\prn", u""), u"K_R72MWQ___srv_prn");
    EXPECT_EQ(entry::WastePadMarkerName(u"\\\\srv\\prn"), u"WASTEPAD_FY11___srv_prn");
    struct Case {
        const char16_t* mode;
        const char16_t* suffix;
        int32_t value;
    };
    CModeChecker modes;
    // The suffix depends only on how the mode begins, the value on all of it: INVITEX gets _INVITE
    // yet -1.
    for (Case c : {Case{u"invite", u"_INVITE", 20}, Case{u"INVITEX", u"_INVITE", -1}, Case{u"XINVITE", u"", -1},
                   Case{u"AUTO10", u"", 2}}) {
        // Upper-cased first because the value lookup is case-sensitive.
        std::u16string upper = text::ToUpper(c.mode);
        EXPECT_EQ(entry::InkMarkerSuffix(upper), c.suffix) << text::ToUtf8(c.mode);
        EXPECT_EQ(modes.GetModeValue(upper), c.value) << text::ToUtf8(c.mode);
    }
    // The suffix is added after the backslashes are replaced.
    EXPECT_EQ(entry::InkMarkerName(u"a\\b", u"_INVITE"), u"K_R72MWQ_a_b_INVITE");
}

}  // namespace
}  // namespace inkpopup::testing
