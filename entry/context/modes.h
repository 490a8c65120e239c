// Popup modes and the marker names that let callers find a running popup.
//
// A mode text is upper-cased before use and compared whole. A marker name is both the
// name of a machine-wide mutex and the name of a window property on the popup window,
// whose value is the window itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inkpopup::entry {

inline constexpr int32_t kModeNone = -1;
inline constexpr int32_t kModeMenu = 10;
inline constexpr int32_t kModeInvite = 20;

class CModeChecker {
public:
    CModeChecker() = default;
    virtual ~CModeChecker() = default;

    // "AUTO20" 1, "AUTO10" 2, "AUTO05" 3, "AUTO00" 4, "MENU" 10, "INVITE" 20; anything
    // else (also "CLOSE" and the empty text) -1. Exact comparison.
    int32_t GetModeValue(std::u16string_view mode) const;
    // The text of a value; empty for any other value.
    std::u16string GetModeText(int32_t value) const;
};

inline constexpr char16_t kInkMarkerPrefix[] = u"K_R72MWQ_";
inline constexpr char16_t kInviteMarkerSuffix[] = u"_INVITE";
inline constexpr char16_t kWastePadMarkerPrefix[] = u"WASTEPAD_FY11_";

// "K_R72MWQ_" + friendly name with every backslash made an underscore, then `suffix`.
std::u16string InkMarkerName(std::u16string_view friendlyName, std::u16string_view suffix);
// "_INVITE" when the upper-cased mode begins with "INVITE", else empty.
std::u16string InkMarkerSuffix(std::u16string_view upperMode);
// "WASTEPAD_FY11_" + friendly name, backslashes made underscores.
std::u16string WastePadMarkerName(std::u16string_view friendlyName);

}  // namespace inkpopup::entry
