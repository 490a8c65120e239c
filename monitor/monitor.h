// The watching status monitor: learns of changes from CUPS as they happen and drives the
// popup module.
//
// Events: a server-wide CUPS subscription whose events cupsd's D-Bus notifier sends as
// org.cups.cupsd.Notifier signals on the system bus. A signal only says which queue to
// look at again: the monitor then reads that queue from CUPS itself (there is no marker
// event; a backend's new marker levels arrive as a state change), so a signal that
// anyone else on the bus sends can do no more than cause one more read. ServerStarted
// (cupsd came back) makes it read every queue again. The subscription is renewed before
// its lease runs out and made anew when cupsd has forgotten it.
//
// When CUPS cannot be reached the popups of every queue are asked to close, and the
// monitor tries again after 1, 2, 4 ... up to 60 seconds; once it answers, every queue
// is read again. Nothing else wakes the monitor: idle, it waits in poll().
//
// Popups: each one runs in a process of its own (this program with --once), because a
// popup call is modal and synchronous and the module takes one call at a time per
// process. The watching process stays free for events, a second popup for the same
// queue is refused by the module and tells the running one about the new mode, and
// every popup ends with its process, which is what the module's close protocol waits for.
// Closing (FY07BrisvoCloseExW when a queue is deleted or CUPS is gone, FY07BrisvoClose
// at exit) runs on a thread of its own, one call after the other.
#pragma once

#include <string>
#include <vector>

#include "monitor/alert_state.h"
#include "monitor/cups_client.h"
#include "monitor/inkpopup_module.h"

namespace inkpopup::monitor {

struct MonitorOptions {
    // How this program is started again for one popup: the program and the arguments
    // that go before "--once QUEUE --mode MODE".
    std::vector<std::string> popupCommand;
    int leaseSeconds = 3600;
};

// Runs until SIGINT or SIGTERM; the exit status (0 after a clean stop, 1 when the system
// bus cannot be reached at all).
int RunMonitor(const MonitorOptions& options, InkpopupModule& module, AlertState& alerts);

}  // namespace inkpopup::monitor
