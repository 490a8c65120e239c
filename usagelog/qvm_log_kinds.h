// The log kinds of the usage counter log and the names of the counters this module
// counts. Shared with the simulated log library, which names the counters in its files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace inkpopup::usagelog {

enum class LogKind : int32_t { None = 0, Detail = 1, Preferences = 2, TrayIcon = 3 };

// An inclusive range of counter indices.
struct IndexRange {
    int32_t first;
    int32_t last;
};

struct LogKindInfo {
    LogKind kind;
    std::u16string_view filePrefix;
    int32_t counterCount;
    // The entries a write hands to IncrementMultiLog; the others reach the file only when
    // it is created.
    std::span<const IndexRange> sentEntries;
    // The entries taken over from a log file of an older version.
    std::span<const IndexRange> mergedEntries;
};

inline constexpr IndexRange kDetailSent[] = {{0, 74}};
inline constexpr IndexRange kDetailMerged[] = {{0, 56}};
inline constexpr IndexRange kPreferencesEntries[] = {{0, 0}, {17, 23}};
inline constexpr IndexRange kTrayIconEntries[] = {{0, 13}};

inline constexpr std::array<LogKindInfo, 3> kLogKinds = {{
    {LogKind::Detail, u"QVM_Detail_", 76, kDetailSent, kDetailMerged},
    {LogKind::Preferences, u"QVM_Preferences_", 26, kPreferencesEntries, kPreferencesEntries},
    {LogKind::TrayIcon, u"QVM_TrayIcon_", 14, kTrayIconEntries, kTrayIconEntries},
}};

// The kind table's row for a kind value; null for values outside 1 to 3.
constexpr const LogKindInfo* FindLogKind(int32_t kind) {
    for (const auto& info : kLogKinds)
        if (static_cast<int32_t>(info.kind) == kind) return &info;
    return nullptr;
}

constexpr bool InRanges(std::span<const IndexRange> ranges, int32_t index) {
    for (const auto& r : ranges)
        if (index >= r.first && index <= r.last) return true;
    return false;
}

// Counters of kind Detail that the module increments.
enum DetailCounter : int32_t {
    LogFileCreateNum = 0,
    WastPadBannerPopupNum = 47,
    WastPadPageShownNum = 48,
    BuyVornakInkClickNum = 52,
    PrintThisWindowClickNum = 53,
    CellPhoneDeInkClickNum = 54,
    GoVornakResolveNum = 55,
    GoVornakBadLinkNum = 56,
};

struct CounterName {
    int32_t index;
    std::u16string_view name;
};

inline constexpr CounterName kDetailCounterNames[] = {
    {LogFileCreateNum, u"LogFileCreateNum"},
    {WastPadBannerPopupNum, u"WastPadBannerPopupNum"},
    {WastPadPageShownNum, u"WastPadPageShownNum"},
    {BuyVornakInkClickNum, u"BuyVornakInkClickNum"},
    {PrintThisWindowClickNum, u"PrintThisWindowClickNum"},
    {CellPhoneDeInkClickNum, u"CellPhoneDeInkClickNum"},
    {GoVornakResolveNum, u"GoVornakResolveNum"},
    {GoVornakBadLinkNum, u"GoVornakBadLinkNum"},
};

// The name of a Detail counter; empty for the entries this module does not count.
constexpr std::u16string_view DetailCounterName(int32_t index) {
    for (const auto& n : kDetailCounterNames)
        if (n.index == index) return n.name;
    return {};
}

}  // namespace inkpopup::usagelog
