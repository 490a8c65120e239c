/*
 * Checks, one test instance per table row, which Windows virtual-key code a GDK key value is
 * translated to.
 */
#include <gtest/gtest.h>

#include "platform/browser/gdk_keys.h"

namespace inkpopup::platform::browser {
namespace {

struct KeyCase {
    guint keyval;
    UINT vk;
};
// GoogleTest finds this by argument-dependent lookup, so a failing row is reported by its keyval
// number instead of as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.keyval; }

class VirtualKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeyTest, FromKeyval) { EXPECT_EQ(VirtualKeyFromKeyval(GetParam().keyval), GetParam().vk); }

// Letters expect the upper-case code in either case, function keys count up from 0x70 (F10 is 0x70
// + 9 = 0x79), and a dead accent expects 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeyTest,
    ::testing::Values(KeyCase{GDK_KEY_a, 'A'}, KeyCase{GDK_KEY_N, 'N'}, KeyCase{GDK_KEY_7, '7'},
                      KeyCase{GDK_KEY_BackSpace, 0x08}, KeyCase{GDK_KEY_ISO_Left_Tab, 0x09},
                      KeyCase{GDK_KEY_KP_Enter, 0x0D}, KeyCase{GDK_KEY_Escape, 0x1B}, KeyCase{GDK_KEY_Left, 0x25},
                      KeyCase{GDK_KEY_Right, 0x27}, KeyCase{GDK_KEY_F1, 0x70}, KeyCase{GDK_KEY_F10, 0x79},
                      KeyCase{GDK_KEY_KP_3, 0x63}, KeyCase{GDK_KEY_Alt_L, 0x12}, KeyCase{GDK_KEY_comma, 0xBC},
                      KeyCase{GDK_KEY_dead_acute, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return "key" + std::to_string(info.index); });

}  // namespace
}  // namespace inkpopup::platform::browser
