/*
 * Turns a printer status read from CUPS into text: state and level numbers become words, and two
 * builders join them with the marker names into a tab-separated or a comma-separated line. Nothing
 * is kept between calls.
 */
#include "monitor/queue_status.h"

namespace inkpopup::monitor {

std::string StateName(int state) {
    switch (state) {
        case 3: return "idle";
        case 4: return "processing";
        case 5: return "stopped";
        default: return "unknown";
    }
}

std::string LevelText(int level) {
    // Zero is a real level and reads "0%"; negative values are codes, and one without a case below
    // reads "unknown".
    if (level >= 0) return std::to_string(level) + "%";
    switch (level) {
        case cups::kLevelUnavailable: return "unavailable";
        case cups::kLevelSomeRemaining: return "some remaining";
        default: return "unknown";
    }
}

// The caller keeps index below the marker count, as both loops below do; index 0 without a name
// gives "Marker 1".
std::string MarkerName(const cups::PrinterStatus& queue, size_t index) {
    const std::string& name = queue.markers[index].name;
    return name.empty() ? "Marker " + std::to_string(index + 1) : name;
}

std::string ListLine(const cups::PrinterStatus& queue) {
    std::string line = queue.queue + "\t" + StateName(queue.state);
    if (queue.markers.empty()) return line + "\tno markers";
    for (size_t i = 0; i < queue.markers.size(); ++i)
        line += "\t" + MarkerName(queue, i) + " " + LevelText(queue.markers[i].level);
    return line;
}

std::string LevelsLine(const cups::PrinterStatus& queue) {
    std::string text;
    for (size_t i = 0; i < queue.markers.size(); ++i) {
        if (!text.empty()) text += ", ";
        text += MarkerName(queue, i) + " " + LevelText(queue.markers[i].level);
    }
    return text.empty() ? "no markers" : text;
}

}  // namespace inkpopup::monitor
