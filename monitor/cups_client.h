// The monitor's requests to the CUPS server that libcups names (CUPS_SERVER, client.conf,
// else the local scheduler): listing the queues with their markers, reading one queue,
// and its event subscription. Every request has a bounded timeout on a connection of its
// own (platform/cups/ipp_client.h's timeout), so a server that accepts and never answers
// makes a request fail, never hang.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cups/printer_status/printer_status.h"

namespace inkpopup::monitor {

// How a request ended.
enum class CupsOutcome {
    Ok,
    NotFound,     // the server answered: no such queue (or subscription)
    Unreachable,  // no answer: no server, a refused connection, a timeout
    Refused,      // the server answered with another error
};

template <class T>
struct CupsAnswer {
    CupsOutcome outcome = CupsOutcome::Unreachable;
    T value{};
    std::string problem;  // what went wrong, for the user
    bool ok() const { return outcome == CupsOutcome::Ok; }
};

// The events the monitor subscribes to: what changes a queue's state, markers or
// existence, and the scheduler starting (which follows a restart).
const std::vector<std::string>& SubscribedEvents();

class CupsClient {
public:
    // The server requests go to, as a person would recognise it.
    static std::string ServerName();

    // Every queue (CUPS-Get-Printers), in the server's order.
    CupsAnswer<std::vector<cups::PrinterStatus>> ListQueues() const;
    // One queue (Get-Printer-Attributes); NotFound for a queue the server does not have.
    CupsAnswer<cups::PrinterStatus> GetQueue(const std::string& name) const;

    // A server-wide subscription whose events the D-Bus notifier sends on the system bus
    // (notify-recipient-uri dbus://); its id.
    CupsAnswer<int> CreateSubscription(int leaseSeconds) const;
    // Renew-Subscription; NotFound once it has expired or was cancelled.
    CupsAnswer<int> RenewSubscription(int id, int leaseSeconds) const;
    CupsAnswer<int> CancelSubscription(int id) const;
};

}  // namespace inkpopup::monitor
