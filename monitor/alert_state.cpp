/*
 * Turns a queue's supply readings into stages, compares them with the stages remembered for that
 * queue and answers with a popup mode when some entry got worse. The remembered map is filled from
 * the state file once, in the constructor; after that the map in memory leads and the file is
 * rewritten from it. Observe and Forget change the map first and save second, so after a failed
 * save the new stages still hold for this process, and the problem text tells why the file lags
 * behind.
 */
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


namespace inkpopup::monitor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader = "inkpopup-monitor alerts 1";

// 1 low, 2 at most 10 %, 3 at most 5 %, 4 empty; a level that is not known counts as low.
int StageOfLow(int level) {
    // The tighter range lies inside the wider one, so it has to be tested first: level 4 gives 3,
    // level 8 gives 2, and level 60 or -1 gives 1.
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
        // The character after a backslash is consumed with it, so an escaped backslash followed by
        // t reads back as those two characters, not as a tab. A lone backslash at the end of the
        // text is kept.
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
        // Empty fields are kept: a line that ends in a tab still gives three fields, which is how
        // the entry with the empty name survives a reload.
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

Stages CurrentStages(const cups::PrinterStatus& queue) {
    Stages stages;
    // The cartridges as the popup would show them; a printer that reports no ink or toner
    // levels has no ink popup to show, whatever its state reasons say.
    const std::vector<cups::CartridgeReading> cartridges = cups::CartridgeReadings(queue);
    if (cartridges.empty()) return stages;
    for (const cups::CartridgeReading& cartridge : cartridges) {
        int stage = 0;
        if (cartridge.condition == cups::kConditionEmpty) stage = 4;
        else if (cartridge.condition == cups::kConditionLow) stage = StageOfLow(cartridge.level);
        // Markers may share a name, and then the worst stage counts. Supplies that are fine get no
        // entry at all, so a missing entry means stage 0.
        if (stage > 0) stages[cartridge.name] = std::max(stages[cartridge.name], stage);
    }
    int reported = 0;
    for (const std::string& reason : queue.reasons) {
        const cups::SupplyReason kind = cups::KindOfReason(reason);
        if (kind == cups::SupplyReason::Empty) reported = 4;
        else if (kind == cups::SupplyReason::Low) reported = std::max(reported, 1);
    }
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
    // A relative XDG_STATE_HOME is ignored, so the file's place never depends on the working
    // directory through it.
    if (state && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".local" / "state";
    }
    return base / "inkpopup" / "monitor-alerts";
}

std::optional<std::string> AlertState::Observe(const cups::PrinterStatus& queue) {
    const Stages now = CurrentStages(queue);
    auto it = queues_.find(queue.queue);
    // A queue not seen before counts as having no stages, so a supply that is already low at the
    // first look raises a popup.
    const Stages before = it == queues_.end() ? Stages() : it->second;
    int raise = 0;
    for (const auto& [entry, stage] : now) {
        auto was = before.find(entry);
        if (was == before.end() || stage > was->second) raise = std::max(raise, stage);
    }
    // A drop must be stored too: with 3 remembered and 1 now nothing is raised, but a later 2
    // raises only if the 1 was kept.
    if (now != before) {
        if (now.empty()) queues_.erase(queue.queue);
        else queues_[queue.queue] = now;
        Save();
    }
    if (raise == 0) return std::nullopt;
    // The mode tells the popup how bad it is overall, not only the entry that changed.
    int worst = 0;
    // If one entry goes from 0 to 1 while another stays at 4, the popup is raised for the first
    // but asks for AUTO00.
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
        // atoi gives 0 for text that is not a number, so the range check below drops such a line
        // as well.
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
    // An error here is not reported by itself; if the folder is missing, mkstemp below fails and
    // sets the problem text.
    fs::create_directories(file_.parent_path(), ec);
    // The temporary file sits in the same folder because rename can replace a file in one step
    // only within one file system. mkstemp puts the real name over the X characters, so this
    // string is what rename and unlink need later.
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
    // The data is flushed to disk before the rename, so the final name does not come to point at
    // contents that are still unwritten. errno is kept on the next line because close may change
    // it.
    const bool complete = written == bytes.size() && fsync(fd) == 0;
    const int savedErrno = errno;
    close(fd);
    if (!complete || rename(temporary.c_str(), file_.c_str()) != 0) {
        saveProblem_ = "cannot write " + file_.string() + ": " + std::strerror(complete ? errno : savedErrno);
        unlink(temporary.c_str());
    }
}

}  // namespace inkpopup::monitor
