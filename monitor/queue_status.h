// What the monitor knows of one CUPS queue at one moment: its state and the markers
// (cartridges, toner, waste boxes) its printer reports, in the printer's order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace inkpopup::monitor {

// Marker levels below 0 are not percentages: the printer cannot tell the level.
constexpr int kLevelUnavailable = -1;
constexpr int kLevelUnknown = -2;
constexpr int kLevelSomeRemaining = -3;

struct Marker {
    std::string name;
    std::string color;  // "#RRGGBB", several joined ("#00FFFF#FF00FF"), "none" or empty
    std::string type;   // "ink-cartridge", "toner", "waste-ink" ...; may be empty
    int level = kLevelUnknown;
    std::optional<int> lowLevel;   // missing when the printer does not say
    std::optional<int> highLevel;
    bool operator==(const Marker&) const = default;
};

// printer-state: 3 idle, 4 processing, 5 stopped.
enum class QueueState { Idle = 3, Processing = 4, Stopped = 5, Unknown = 0 };

struct QueueStatus {
    std::string name;
    QueueState state = QueueState::Unknown;
    std::vector<std::string> stateReasons;  // "none" left out
    bool accepting = true;
    std::vector<Marker> markers;
    bool operator==(const QueueStatus&) const = default;
};

// "idle", "processing", "stopped" or "unknown".
std::string StateName(QueueState state);

// A marker level as a person reads it: "40%", "unavailable", "unknown", "some remaining".
std::string LevelText(int level);

// One line of `--list`: name, state, then each marker's name and level, separated by
// tabs ("PX100\tidle\tBlack 40%\tCyan 80%"); a queue whose printer reports no markers
// ends with "no markers".
std::string ListLine(const QueueStatus& queue);

}  // namespace inkpopup::monitor
