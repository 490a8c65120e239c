// How a CUPS queue's markers become the cartridge readings of an ink popup: the nearest
// gauge colour code for a marker colour, a condition from the level and the low level,
// and the levels a printer cannot tell (unavailable, unknown, "some remaining") as the
// popup's unknown and unavailable states rather than as empty cartridges. Shared by
// everything that turns IPP marker attributes into cartridge records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/queue_status.h"

namespace inkpopup::monitor {

// The gauges' colour codes 1 to 15 and their colours (0xRRGGBB).
struct GaugeColour {
    uint8_t code;
    uint32_t rgb;
};
const std::vector<GaugeColour>& GaugeColours();

// The code whose colour is nearest (in RGB distance) to `rgb`; the lower code on a tie.
uint8_t NearestGaugeColour(uint32_t rgb);

// The first colour of a marker-colors text ("#RRGGBB", or several joined for a
// multi-colour marker); nullopt for "none", an empty or a malformed text.
std::optional<uint32_t> ParseMarkerColour(std::string_view text);

// Waste boxes and the like report how full they are, not how much is left; they never
// count as low ink and get no gauge.
bool IsSupplyMarker(const Marker& marker);

// What the printer-state-reasons say about the supplies, the strongest of them
// (marker-supply-low/-empty, toner-low/-empty, marker-ink-almost-empty, with any of the
// -report, -warning and -error suffixes).
enum class SupplyAlarm { None, Low, Empty };
SupplyAlarm AlarmFromReasons(const std::vector<std::string>& reasons);

// A marker at or below its low level (or at 0) is low; at 0 it is empty.
SupplyAlarm MarkerAlarm(const Marker& marker);

// Cartridge conditions of the popup request.
constexpr uint8_t kConditionNormal = 0;
constexpr uint8_t kConditionLow = 1;
constexpr uint8_t kConditionEnd = 2;
constexpr uint8_t kConditionLevelUnknown = 7;  // any value above 6: "level not known"
// dwExtra of the first cartridge: no levels can be shown at all.
constexpr uint32_t kExtraLevelsUnavailable = 2;

// One cartridge record's content.
struct CartridgeReading {
    std::string name;
    uint8_t colorCode = 1;
    uint8_t level = 0;  // m3: 0 to 100
    uint8_t condition = kConditionNormal;
    uint32_t extra = 0;
    bool operator==(const CartridgeReading&) const = default;
};

// The queue's supply markers in order. When the state reasons report a low or empty
// supply that no marker's own level shows, the marker with the lowest known level gets
// that condition (the printer said something is low; that is the likeliest one).
std::vector<CartridgeReading> CartridgesFromMarkers(const QueueStatus& queue);

}  // namespace inkpopup::monitor
