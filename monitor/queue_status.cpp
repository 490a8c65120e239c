#include "monitor/queue_status.h"

namespace inkpopup::monitor {

std::string StateName(QueueState state) {
    switch (state) {
        case QueueState::Idle: return "idle";
        case QueueState::Processing: return "processing";
        case QueueState::Stopped: return "stopped";
        case QueueState::Unknown: break;
    }
    return "unknown";
}

std::string LevelText(int level) {
    if (level >= 0) return std::to_string(level) + "%";
    switch (level) {
        case kLevelUnavailable: return "unavailable";
        case kLevelSomeRemaining: return "some remaining";
        default: return "unknown";
    }
}

std::string ListLine(const QueueStatus& queue) {
    std::string line = queue.name + "\t" + StateName(queue.state);
    if (queue.markers.empty()) return line + "\tno markers";
    for (const Marker& marker : queue.markers) line += "\t" + marker.name + " " + LevelText(marker.level);
    return line;
}

}  // namespace inkpopup::monitor
