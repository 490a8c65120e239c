// When the monitor raises an ink popup for a queue, and which automatic mode it asks for.
//
// Every supply marker (and the printer's own low/empty state reasons, as one more entry)
// has a stage: 0 fine, 1 low ("AUTO20"), 2 at most 10 % ("AUTO10"), 3 at most 5 %
// ("AUTO05"), 4 empty ("AUTO00"). A popup is raised when some entry's stage is above the
// stage it had when the queue was last looked at; the stages seen are then remembered.
// So a cartridge that stays low raises no second popup, one that gets lower raises one
// for its new stage, and one that is replaced (its level rises) is remembered at its new
// lower stage, so that running low again raises a popup again.
//
// The remembered stages are kept in a small text file under XDG_STATE_HOME, replaced as a
// whole (written to a temporary file, then renamed), so a restart of the monitor neither
// repeats popups nor loses them, and a crash never leaves half a file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cups/printer_status/printer_status.h"

namespace inkpopup::monitor {

// Stage of one queue: entry (marker name, or "" for the state reasons) -> stage 1..4.
using Stages = std::map<std::string, int>;

// The current stages of a queue's supplies.
Stages CurrentStages(const cups::PrinterStatus& queue);

// "AUTO20", "AUTO10", "AUTO05", "AUTO00" for stages 1 to 4.
std::string ModeForStage(int stage);

class AlertState {
public:
    // Reads the file (a missing or unreadable file is an empty state).
    explicit AlertState(std::filesystem::path file);

    // The queue as seen now: the popup mode to raise, or nullopt. Remembers the stages
    // and saves the file when they changed.
    std::optional<std::string> Observe(const cups::PrinterStatus& queue);
    // A queue that was deleted: its stages are dropped.
    void Forget(const std::string& queue);

    const std::map<std::string, Stages>& queues() const { return queues_; }
    // The last save failed: why (empty when it worked).
    const std::string& SaveProblem() const { return saveProblem_; }

    // $XDG_STATE_HOME/inkpopup/monitor-alerts, or ~/.local/state/... without it.
    static std::filesystem::path DefaultFile();

private:
    void Load();
    void Save();

    std::filesystem::path file_;
    std::map<std::string, Stages> queues_;
    std::string saveProblem_;
};

}  // namespace inkpopup::monitor
