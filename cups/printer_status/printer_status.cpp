/*
 * Asks the CUPS server for one queue's attributes and turns the answer into supply readings for
 * the popup. ReadPrinterStatus sends the request and StatusFrom copies the answer into a
 * PrinterStatus, which the remaining functions take as plain data without asking the server again.
 * CartridgeReadings filters the markers, then derives a colour code, a percentage and a condition
 * for each, using the state reasons to settle levels the printer does not give. ToCartridgeInfo
 * then packs one reading into the popup's record. The code keeps no state between calls apart from
 * constant tables.
 */
#include "cups/printer_status/printer_status.h"

#include <cups/ipp.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/cups/ipp_client.h"
#include "platform/spooler/driver_packages.h"

namespace inkpopup::cups {

namespace {

// Signed components, so the differences taken in GaugeColourCode can go below zero before they are
// squared.
struct Rgb {
    int r, g, b;
};

// The gauge colours by code.
constexpr Rgb kGaugeColours[] = {
    {0, 0, 0},       {0, 255, 255},   {255, 0, 255},   {255, 255, 0},   {128, 255, 255},
    {255, 128, 255}, {128, 128, 0},   {128, 128, 128}, {255, 0, 80},    {80, 0, 255},
    {192, 192, 192}, {196, 196, 196}, {255, 150, 0},   {60, 255, 0},    {187, 167, 85},
};

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    // The size test must come first. With a tail longer than s the subtraction would wrap and
    // substr would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Returns 0 to 15, or -1 for a character that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<Rgb> ParseColour(std::string_view text) {
    // Only the first seven characters are read, so "#00FFFF#FF00FF" gives 0, 255, 255. Shorter
    // text such as "none" is refused here, before any digit is indexed.
    if (text.size() < 7 || text[0] != '#') return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = HexDigit(text[1 + i])) < 0) return std::nullopt;
    return Rgb{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

int ColourCodeOfName(std::string_view name) {
    const std::string n = Lower(name);
    // Longer words first: "light cyan" is not cyan.
    static const std::pair<const char*, int> words[] = {
        {"light cyan", 5}, {"photo cyan", 5},    {"light magenta", 6}, {"photo magenta", 6}, {"dark yellow", 7},
        {"cyan", 2},       {"magenta", 3},       {"yellow", 4},        {"black", 1},         {"light gray", 11},
        {"light grey", 11}, {"gray", 8},         {"grey", 8},          {"red", 9},           {"blue", 10},
        {"orange", 13},    {"green", 14},
    };
    // The first hit in table order wins and a word may stand anywhere in the name: "Photo Cyan
    // Ink" gives 5, while "Cyan Ink" falls through to 2.
    for (const auto& [word, code] : words)
        if (n.find(word) != std::string::npos) return code;
    return 1;
}

}  // namespace

// Holds every attribute StatusFrom reads; one read there but not listed here would not be
// requested. The list is built once, so the returned reference stays valid between calls.
const std::vector<std::string>& StatusAttributes() {
    static const std::vector<std::string> names = {
        "printer-name",   "printer-make-and-model", "printer-device-id", "printer-uuid",
        "printer-state",  "printer-state-reasons",  "marker-names",      "marker-colors",
        "marker-types",   "marker-levels",          "marker-low-levels", "marker-high-levels",
    };
    return names;
}

PrinterStatus StatusFrom(const platform::cups::AttributeGroup& g) {
    PrinterStatus s;
    s.queue = g.Text("printer-name");
    s.makeAndModel = g.Text("printer-make-and-model");
    s.deviceId = g.Text("printer-device-id");
    s.uuid = g.Text("printer-uuid");
    // An answer without a state counts as idle.
    s.state = g.Number("printer-state").value_or(IPP_PSTATE_IDLE);
    for (const std::string& r : g.Texts("printer-state-reasons"))
        if (r != "none") s.reasons.push_back(r);
    const std::vector<int> levels = g.Numbers("marker-levels");
    const std::vector<std::string> names = g.Texts("marker-names");
    const std::vector<std::string> colors = g.Texts("marker-colors");
    const std::vector<std::string> types = g.Texts("marker-types");
    const std::vector<int> lows = g.Numbers("marker-low-levels");
    const std::vector<int> highs = g.Numbers("marker-high-levels");
    // A marker is known by its level; names without levels tell nothing to show.
    for (size_t i = 0; i < levels.size(); ++i) {
        Marker m;
        m.level = levels[i];
        // The lists are matched by position. Where one is shorter than the levels, the marker
        // keeps its default: with four levels and three low levels, the fourth marker has lowLevel
        // -1.
        if (i < names.size()) m.name = names[i];
        if (i < colors.size()) m.color = colors[i];
        if (i < types.size()) m.type = types[i];
        if (i < lows.size()) m.lowLevel = lows[i];
        if (i < highs.size()) m.highLevel = highs[i];
        s.markers.push_back(std::move(m));
    }
    return s;
}

std::optional<PrinterStatus> ReadPrinterStatus(std::string_view queue) {
    platform::cups::Request request;
    request.operation = IPP_OP_GET_PRINTER_ATTRIBUTES;
    request.printerUri = platform::cups::PrinterUri(queue);
    if (request.printerUri.empty()) return std::nullopt;
    request.requested = StatusAttributes();
    std::optional<platform::cups::Answer> answer = platform::cups::Ask(request);
    // Failure to get an answer, an error status and an answer without a printer all end the same
    // way, so callers cannot tell them apart.
    if (!answer || !answer->Ok() || answer->printers.empty()) return std::nullopt;
    return StatusFrom(answer->printers.front());
}

SupplyReason KindOfReason(std::string_view reason) {
    std::string r = Lower(reason);
    // At most one severity suffix is removed, so the tests below see the bare reason:
    // "toner-low-report" becomes "toner-low".
    for (const char* suffix : {"-error", "-warning", "-report"})
        if (EndsWith(r, suffix)) {
            r.resize(r.size() - std::string_view(suffix).size());
            break;
        }
    const bool colourant = r.starts_with("marker-supply") || r.starts_with("marker-ink") ||
                           r.starts_with("marker-toner") || r.starts_with("toner") || r.starts_with("ink");
    if (!colourant) return SupplyReason::None;
    // Must precede the "-empty" test, because "almost-empty" also ends in "-empty" and would be
    // taken for Empty.
    if (EndsWith(r, "-low") || EndsWith(r, "almost-empty")) return SupplyReason::Low;
    if (EndsWith(r, "-empty")) return SupplyReason::Empty;
    return SupplyReason::None;
}

int GaugeColourCode(std::string_view markerColor, std::string_view markerName) {
    const std::optional<Rgb> rgb = ParseColour(markerColor);
    if (!rgb) return ColourCodeOfName(markerName);
    int best = 1;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < static_cast<int>(std::size(kGaugeColours)); ++i) {
        const Rgb& c = kGaugeColours[i];
        const long d = static_cast<long>(c.r - rgb->r) * (c.r - rgb->r) +
                       static_cast<long>(c.g - rgb->g) * (c.g - rgb->g) +
                       static_cast<long>(c.b - rgb->b) * (c.b - rgb->b);
        // The strict comparison gives a tie to the lower code. Codes are table index plus one:
        // "#0000FF" is nearest to {80, 0, 255} at index 9, distance 6400, so the result is 10.
        if (d < bestDistance) {
            bestDistance = d;
            best = i + 1;
        }
    }
    return best;
}

bool IsColourant(const Marker& marker) {
    const std::string type = Lower(marker.type);
    // A marker that gives no type is kept rather than dropped from the readings.
    if (type.empty()) return true;
    // Has to run before the search below, since "waste-ink" contains "ink".
    if (type.starts_with("waste")) return false;
    return type.find("ink") != std::string::npos || type.find("toner") != std::string::npos;
}

std::vector<CartridgeReading> CartridgeReadings(const PrinterStatus& status) {
    // A low warning without levels leaves the levels unknown; an empty one makes them empty.
    const bool emptyReported = std::any_of(status.reasons.begin(), status.reasons.end(), [](const std::string& r) {
        return KindOfReason(r) == SupplyReason::Empty;
    });
    std::vector<CartridgeReading> readings;
    bool knownEmpty = false;
    for (const Marker& m : status.markers) {
        if (!IsColourant(m)) continue;
        CartridgeReading r;
        r.name = m.name;
        r.colorCode = static_cast<uint8_t>(GaugeColourCode(m.color, m.name));
        if (m.level < 0) {
            r.condition = kConditionLevelUnknown;
        } else {
            // Levels are percent of the high level.
            const int high = m.highLevel > 0 ? m.highLevel : 100;
            // A level of 30 with a high level of 60 gives 50. The clamp keeps a level above the
            // high level at 100, so the value fits the byte.
            const int percent = std::clamp(m.level * 100 / high, 0, 100);
            r.level = static_cast<uint8_t>(percent);
            // The conditions use the raw level, not the percentage: level 1 of 200 rounds down to
            // 0 percent but is not Empty. Zero is tested first, otherwise it would count as Low
            // whenever a low level is given.
            if (m.level == 0) r.condition = kConditionEmpty;
            else if (m.lowLevel >= 0 && m.level <= m.lowLevel) r.condition = kConditionLow;
            knownEmpty = knownEmpty || m.level == 0;
        }
        readings.push_back(std::move(r));
    }
    // The reason text is not matched to a particular marker, so when no marker reads 0, all those
    // with an unknown level become Empty. This needs a pass of its own, because knownEmpty is
    // settled only after the last marker.
    if (emptyReported && !knownEmpty)
        for (CartridgeReading& r : readings)
            if (r.condition == kConditionLevelUnknown) r.condition = kConditionEmpty;
    return readings;
}

CartridgeInfo ToCartridgeInfo(const CartridgeReading& reading, const std::u16string& name) {
    // Value-initialised, so fields not set below are zero.
    CartridgeInfo info{};
    info.m1 = reading.level;
    info.m2 = reading.level;
    info.m3 = reading.level;
    // Code 0 is replaced by 1, black.
    info.nNotyfyColor = reading.colorCode ? reading.colorCode : 1;
    info.byCondition = reading.condition;
    info.pszName = name.c_str();
    return info;
}

std::string SerialNumber(const PrinterStatus& status, bool* fromDevice) {
    std::string serial = platform::spooler::DeviceIdField(status.deviceId, "SN");
    // Set before either return, so it is false for a UUID and also when the result is empty.
    if (fromDevice) *fromDevice = !serial.empty();
    if (!serial.empty()) return serial;
    std::string uuid = status.uuid;
    // The prefix is matched in any letter case and is nine characters long; the rest keeps its
    // original case.
    if (Lower(uuid).starts_with("urn:uuid:")) uuid = uuid.substr(9);
    return uuid;
}

std::string ModelId(const PrinterStatus& status) {
    std::string model = platform::spooler::DeviceIdField(status.deviceId, "MDL");
    return model.empty() ? status.makeAndModel : model;
}

}  // namespace inkpopup::cups
