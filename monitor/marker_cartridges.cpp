/*
 * Turns a queue's markers into cartridge readings, one per supply marker and in marker order, each
 * with a colour code and a condition, and with a level where one is known. The levels decide the
 * conditions first; the printer's state reasons are read afterwards and can only worsen one
 * cartridge, the one with the lowest level. Both sources are weighed on the SupplyAlarm scale,
 * whose values must rise from None through Low to Empty for the comparisons to hold.
 */
#include "monitor/marker_cartridges.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace inkpopup::monitor {

const std::vector<GaugeColour>& GaugeColours() {
    static const std::vector<GaugeColour> colours = {
        {1, 0x000000},  {2, 0x00FFFF},  {3, 0xFF00FF},  {4, 0xFFFF00},  {5, 0x80FFFF},
        {6, 0xFF80FF},  {7, 0x808000},  {8, 0x808080},  {9, 0xFF0050},  {10, 0x5000FF},
        {11, 0xC0C0C0}, {12, 0xC4C4C4}, {13, 0xFF9600}, {14, 0x3CFF00}, {15, 0xBBA755},
    };
    return colours;
}

uint8_t NearestGaugeColour(uint32_t rgb) {
    auto channel = [](uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); };
    // The nearest colour has the smallest sum of squared channel differences, and a tie keeps the
    // earlier table entry. Pure red 0xFF0000 gets code 9 at 80 * 80 = 6400, ahead of code 13 at
    // 150 * 150 = 22500. A distance of -1 means that nothing has been compared yet.
    uint8_t best = 1;
    long bestDistance = -1;
    for (const GaugeColour& candidate : GaugeColours()) {
        long distance = 0;
        for (int shift : {16, 8, 0}) {
            const long d = channel(rgb, shift) - channel(candidate.rgb, shift);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = candidate.code;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<uint32_t> ParseMarkerColour(std::string_view text) {
    if (text.size() < 7 || text[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        rgb = rgb * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    // A single colour is exactly seven characters; more must start the next colour.
    if (text.size() > 7 && text[7] != '#') return std::nullopt;
    // For several colours in a row the first one counts: #00FFFF#FF00FF gives 0x00FFFF, and the
    // text after the second # is not checked.
    return rgb;
}

// rfind from position 0 can match only at the start, so "waste-" further inside a type does not
// exclude the marker.
bool IsSupplyMarker(const Marker& marker) { return marker.type.rfind("waste-", 0) != 0; }

namespace {

// The reason without its severity suffix.
std::string_view Keyword(std::string_view reason) {
    for (std::string_view suffix : {"-report", "-warning", "-error"}) {
        // "toner-low-warning" becomes "toner-low", while a reason that is nothing but a suffix
        // stays whole. The result is a view into the caller's text and must not outlive it.
        if (reason.size() > suffix.size() && reason.substr(reason.size() - suffix.size()) == suffix)
            return reason.substr(0, reason.size() - suffix.size());
    }
    return reason;
}

}  // namespace

SupplyAlarm AlarmFromReasons(const std::vector<std::string>& reasons) {
    SupplyAlarm alarm = SupplyAlarm::None;
    for (const std::string& reason : reasons) {
        const std::string_view keyword = Keyword(reason);
        // Empty is the worst alarm, so the search can stop there; after Low it goes on, because a
        // later reason may still say Empty.
        if (keyword == "marker-supply-empty" || keyword == "toner-empty") return SupplyAlarm::Empty;
        if (keyword == "marker-supply-low" || keyword == "toner-low" || keyword == "marker-ink-almost-empty")
            alarm = SupplyAlarm::Low;
    }
    return alarm;
}

SupplyAlarm MarkerAlarm(const Marker& marker) {
    if (!IsSupplyMarker(marker) || marker.level < 0) return SupplyAlarm::None;
    if (marker.level == 0) return SupplyAlarm::Empty;
    // The limit itself counts as low: with a low level of 10, 10 is Low and 11 is None. A marker
    // without a low level gets an alarm only at 0.
    if (marker.lowLevel && marker.level <= *marker.lowLevel) return SupplyAlarm::Low;
    return SupplyAlarm::None;
}

std::vector<CartridgeReading> CartridgesFromMarkers(const QueueStatus& queue) {
    std::vector<CartridgeReading> cartridges;
    bool allUnavailable = true;
    SupplyAlarm shownByLevels = SupplyAlarm::None;
    std::optional<size_t> lowest;
    for (const Marker& marker : queue.markers) {
        if (!IsSupplyMarker(marker)) continue;
        CartridgeReading reading;
        reading.name = marker.name;
        const auto rgb = ParseMarkerColour(marker.color);
        // A marker without a colour (a "none" toner, say) is drawn grey.
        reading.colorCode = rgb ? NearestGaugeColour(*rgb) : 8;
        if (marker.level >= 0) {
            // The level is capped before it is narrowed to eight bits; otherwise 300 would wrap
            // round to 44.
            reading.level = static_cast<uint8_t>(std::min(marker.level, 100));
            const SupplyAlarm alarm = MarkerAlarm(marker);
            reading.condition = alarm == SupplyAlarm::Empty ? kConditionEnd
                                : alarm == SupplyAlarm::Low ? kConditionLow
                                                            : kConditionNormal;
            shownByLevels = std::max(shownByLevels, alarm);
            // The index is taken before push_back, so it is the place this reading is about to
            // get. Of equal levels the first stays: 40, 5, 5 gives index 1.
            if (!lowest || marker.level < static_cast<int>(cartridges[*lowest].level)) lowest = cartridges.size();
        } else {
            reading.condition = kConditionLevelUnknown;
        }
        if (marker.level != kLevelUnavailable) allUnavailable = false;
        cartridges.push_back(reading);
    }
    if (cartridges.empty()) return cartridges;
    const SupplyAlarm reported = AlarmFromReasons(queue.stateReasons);
    // With levels 40 and 15, no low limits and the reason toner-low, the second cartridge becomes
    // low. Nothing changes if a level already shows an alarm as bad, or if no level is known to
    // pick a cartridge by.
    if (reported > shownByLevels && lowest) {
        cartridges[*lowest].condition = reported == SupplyAlarm::Empty ? kConditionEnd : kConditionLow;
    }
    // One flag on the first reading speaks for the whole set, and a single marker with any other
    // level value prevents it.
    if (allUnavailable) cartridges.front().extra = kExtraLevelsUnavailable;
    return cartridges;
}

}  // namespace inkpopup::monitor
