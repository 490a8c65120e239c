/*
 * Translates between mode texts and numbers through one table, and builds the marker names of ink
 * and waste-pad popups. Both kinds of name share one helper, so the same printer name is always
 * rewritten the same way.
 */
#include "entry/context/modes.h"

#include <algorithm>

namespace inkpopup::entry {
namespace {

struct ModeEntry {
    std::u16string_view text;
    int32_t value;
};

constexpr ModeEntry kModes[] = {
    {u"AUTO20", 1}, {u"AUTO10", 2}, {u"AUTO05", 3}, {u"AUTO00", 4}, {u"MENU", kModeMenu}, {u"INVITE", kModeInvite},
};

// In a Windows mutex name a backslash separates a namespace prefix, so each one is replaced:
// \\srv\ink becomes __srv_ink after the prefix.
std::u16string MarkerBase(std::u16string_view prefix, std::u16string_view friendlyName) {
    std::u16string name = std::u16string(prefix) + std::u16string(friendlyName);
    std::replace(name.begin(), name.end(), u'\\', u'_');
    return name;
}

}  // namespace

int32_t CModeChecker::GetModeValue(std::u16string_view mode) const {
    for (const ModeEntry& m : kModes) {
        if (m.text == mode) return m.value;
    }
    return kModeNone;
}

std::u16string CModeChecker::GetModeText(int32_t value) const {
    for (const ModeEntry& m : kModes) {
        if (m.value == value) return std::u16string(m.text);
    }
    return {};
}

std::u16string InkMarkerName(std::u16string_view friendlyName, std::u16string_view suffix) {
    return MarkerBase(kInkMarkerPrefix, friendlyName) + std::u16string(suffix);
}

// Only the beginning counts, and case matters: INVITE2 gets the suffix too, though GetModeValue
// answers -1 for it.
std::u16string InkMarkerSuffix(std::u16string_view upperMode) {
    return upperMode.starts_with(u"INVITE") ? std::u16string(kInviteMarkerSuffix) : std::u16string();
}

std::u16string WastePadMarkerName(std::u16string_view friendlyName) {
    return MarkerBase(kWastePadMarkerPrefix, friendlyName);
}

}  // namespace inkpopup::entry
