#include "monitor/alert_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "monitor/marker_cartridges.h"

namespace inkpopup::monitor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader = "inkpopup-monitor alerts 1";

int StageOfAlarm(SupplyAlarm alarm, int level) {
    if (alarm == SupplyAlarm::Empty) return 4;
    if (alarm == SupplyAlarm::None) return 0;
    if (level >= 0 && level <= 5) return 3;
    if (level >= 0 && level <= 10) return 2;
    return 1;
}

// Names are written with \\, \t and \n escaped, so any name fits on one line.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

Stages CurrentStages(const QueueStatus& queue) {
    Stages stages;
    // A printer that reports no supply levels has no ink popup to show, whatever its
    // state reasons say.
    if (std::none_of(queue.markers.begin(), queue.markers.end(), IsSupplyMarker)) return stages;
    for (const Marker& marker : queue.markers) {
        const int stage = StageOfAlarm(MarkerAlarm(marker), marker.level);
        if (stage > 0) stages[marker.name] = std::max(stages[marker.name], stage);
    }
    const int reported = StageOfAlarm(AlarmFromReasons(queue.stateReasons), -1);
    if (reported > 0) stages[""] = reported;
    return stages;
}

std::string ModeForStage(int stage) {
    switch (stage) {
        case 1: return "AUTO20";
        case 2: return "AUTO10";
        case 3: return "AUTO05";
        case 4: return "AUTO00";
        default: return "";
    }
}

AlertState::AlertState(fs::path file) : file_(std::move(file)) { Load(); }

fs::path AlertState::DefaultFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path base;
    if (state && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".local" / "state";
    }
    return base / "inkpopup" / "monitor-alerts";
}

std::optional<std::string> AlertState::Observe(const QueueStatus& queue) {
    const Stages now = CurrentStages(queue);
    auto it = queues_.find(queue.name);
    const Stages before = it == queues_.end() ? Stages() : it->second;
    int raise = 0;
    for (const auto& [entry, stage] : now) {
        auto was = before.find(entry);
        if (was == before.end() || stage > was->second) raise = std::max(raise, stage);
    }
    if (now != before) {
        if (now.empty()) queues_.erase(queue.name);
        else queues_[queue.name] = now;
        Save();
    }
    if (raise == 0) return std::nullopt;
    // The mode tells the popup how bad it is overall, not only the entry that changed.
    int worst = 0;
    for (const auto& entry : now) worst = std::max(worst, entry.second);
    return ModeForStage(worst);
}

void AlertState::Forget(const std::string& queue) {
    if (queues_.erase(queue)) Save();
}

void AlertState::Load() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() != 3) continue;
        const int stage = std::atoi(fields[0].c_str());
        if (stage < 1 || stage > 4) continue;
        queues_[Unescape(fields[1])][Unescape(fields[2])] = stage;
    }
}

void AlertState::Save() {
    saveProblem_.clear();
    std::ostringstream text;
    text << kHeader << "\n";
    for (const auto& [queue, stages] : queues_)
        for (const auto& [entry, stage] : stages) text << stage << "\t" << Escape(queue) << "\t" << Escape(entry) << "\n";
    const std::string bytes = text.str();

    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    std::string temporary = (file_.parent_path() / (file_.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        saveProblem_ = "cannot create a file next to " + file_.string() + ": " + std::strerror(errno);
        return;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool complete = written == bytes.size() && fsync(fd) == 0;
    const int savedErrno = errno;
    close(fd);
    if (!complete || rename(temporary.c_str(), file_.c_str()) != 0) {
        saveProblem_ = "cannot write " + file_.string() + ": " + std::strerror(complete ? errno : savedErrno);
        unlink(temporary.c_str());
    }
}

}  // namespace inkpopup::monitor
