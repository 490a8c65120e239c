// What a CUPS queue says about its supplies (IPP Get-Printer-Attributes), and how each
// marker becomes one cartridge of the ink popup: its gauge colour code, its level and its
// condition. Used by the IPP printer library and by status monitors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkpopup/inkpopup.h"

namespace inkpopup::platform::cups {
class AttributeGroup;
}

namespace inkpopup::cups {

// marker-levels values below 0.
constexpr int kLevelUnavailable = -1;
constexpr int kLevelUnknown = -2;
constexpr int kLevelSomeRemaining = -3;

struct Marker {
    std::string name;   // marker-names
    std::string color;  // marker-colors: "#RRGGBB", several joined ("#00FFFF#FF00FF"), or "none"
    std::string type;   // marker-types: "ink-cartridge", "toner", "waste-ink" ...
    int level = kLevelUnknown;  // marker-levels: percent, or one of the values above
    int lowLevel = -1;          // marker-low-levels; -1 when not given
    int highLevel = 100;        // marker-high-levels
};

struct PrinterStatus {
    std::string queue;         // printer-name
    std::string makeAndModel;  // printer-make-and-model
    std::string deviceId;      // printer-device-id (IEEE 1284)
    std::string uuid;          // printer-uuid
    int state = 3;             // printer-state: 3 idle, 4 processing, 5 stopped
    std::vector<std::string> reasons;  // printer-state-reasons ("none" left out)
    std::vector<Marker> markers;       // in the printer's order; lists of unequal length are cut
};

// Get-Printer-Attributes of the queue on the CUPS server (bounded, see
// platform/cups/ipp_client.h); nullopt when there is no such queue or no answer.
std::optional<PrinterStatus> ReadPrinterStatus(std::string_view queue);
PrinterStatus StatusFrom(const platform::cups::AttributeGroup& printer);
// The attributes ReadPrinterStatus asks for.
const std::vector<std::string>& StatusAttributes();

enum class SupplyReason { None, Low, Empty };
// A reason about a colourant running low or out: marker-supply-low-warning,
// toner-low-report, marker-ink-almost-empty-warning ... (Low), marker-supply-empty-error,
// toner-empty-warning, ink-empty-error ... (Empty). Media and waste reasons are None.
SupplyReason KindOfReason(std::string_view reason);

// The gauge colour code (1 to 15) nearest to a marker colour: the first "#RRGGBB" of the
// value, by distance in RGB; a marker without a colour ("none", unreadable) by the colour
// words of its name; black (1) when nothing tells.
int GaugeColourCode(std::string_view markerColor, std::string_view markerName = {});

// Markers that hold ink or toner: waste containers, drums, fusers and the like are not
// cartridges.
bool IsColourant(const Marker& marker);

// Cartridge conditions of the popup's request record.
constexpr uint8_t kConditionNormal = 0;
constexpr uint8_t kConditionLow = 1;
constexpr uint8_t kConditionEmpty = 2;
constexpr uint8_t kConditionLevelUnknown = 7;  // no level: the popup shows "not known", never 0

struct CartridgeReading {
    std::string name;
    uint8_t colorCode = 1;
    uint8_t level = 0;  // 0..100; 0 also for a level that is not known (see condition)
    uint8_t condition = kConditionNormal;
};

// One reading per colourant marker, in the printer's order. A known level at or below its
// low level is Low, 0 is Empty; an unknown level (-1, -2, -3) is LevelUnknown, or Empty
// when the printer reports a supply empty and no marker with a known level explains it.
std::vector<CartridgeReading> CartridgeReadings(const PrinterStatus& status);

// The popup request's record of one reading (m1, m2 and m3 all the level). `name` is what
// pszName points at: it must outlive the record.
CartridgeInfo ToCartridgeInfo(const CartridgeReading& reading, const std::u16string& name);

// The serial number: SN: of the device ID, else the printer's UUID (without "urn:uuid:").
// `fromDevice` tells which.
std::string SerialNumber(const PrinterStatus& status, bool* fromDevice = nullptr);
// The model: MDL: of the device ID, else the make-and-model.
std::string ModelId(const PrinterStatus& status);

}  // namespace inkpopup::cups
