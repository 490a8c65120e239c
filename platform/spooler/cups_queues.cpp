/*
 * Answers printer, driver and job queries by sending IPP requests to the CUPS server and
 * translating the attribute groups that come back into spooler records. Lookups of a single queue
 * go through AskPrinter, which also sets the caller's error code; Jobs first resolves the queue
 * with Find and then sends a second request. Driver data comes from the installed driver packages,
 * matched by the queue's device id and its make and model. Nothing is cached between calls here.
 */
#include "platform/spooler/cups_queues.h"

#include <cups/ipp.h>

#include <algorithm>

#include "platform/cups/ipp_client.h"
#include "platform/spooler/driver_packages.h"
#include "platform/text/text.h"

namespace inkpopup::platform::spooler::cups_queues {

namespace {

namespace ipp = platform::cups;

// printer-type bit of a queue that lives on another server.
constexpr int kCupsPrinterRemote = 0x0002;

// Requested by both Printer and Driver. PrinterFrom reads these attributes, so one it newly needs
// must be added here too, or the server is not asked for it and the field falls back to its
// default.
const std::vector<std::string> kPrinterAttributes = {
    "printer-name",           "device-uri",      "printer-uri-supported", "printer-is-shared",
    "printer-info",           "printer-location", "printer-make-and-model", "printer-device-id",
    "printer-type",           "printer-state",   "queued-job-count",
};

// Fetches one queue's record. The error is set to "invalid name" up front so that each early
// return reports it, and changes to success only once a record is in hand. A name that yields no
// URI, a missing answer, a failed status and an empty printer list therefore all look the same to
// the caller.
std::optional<ipp::AttributeGroup> AskPrinter(std::u16string_view name, const std::vector<std::string>& requested,
                                              DWORD* error) {
    *error = ERROR_INVALID_PRINTER_NAME;
    const std::string uri = ipp::PrinterUri(text::ToUtf8(name));
    if (uri.empty()) return std::nullopt;
    ipp::Request request;
    request.operation = IPP_OP_GET_PRINTER_ATTRIBUTES;
    request.printerUri = uri;
    request.requested = requested;
    std::optional<ipp::Answer> answer = ipp::Ask(request);
    if (!answer || !answer->Ok() || answer->printers.empty()) return std::nullopt;
    *error = ERROR_SUCCESS;
    return std::move(answer->printers.front());
}

std::u16string Wide(const std::string& s) { return text::FromUtf8(s); }

// Both bounds are compared as signed ints, so a negative value becomes low instead of turning into
// a huge DWORD. That requires low and high to fit in an int. For the range 1 to 99, 0 gives 1 and
// 150 gives 99.
DWORD Clamp(int value, DWORD low, DWORD high) {
    if (value < static_cast<int>(low)) return low;
    if (value > static_cast<int>(high)) return high;
    return static_cast<DWORD>(value);
}

PrinterInfo2 PrinterFrom(const ipp::AttributeGroup& g, const std::vector<DriverPackage>& packages) {
    PrinterInfo2 p;
    p.printerName = Wide(g.Text("printer-name"));
    // A remote server may keep the device URI to itself: the queue's own URI is the port then.
    p.portName = Wide(!g.Text("device-uri").empty() ? g.Text("device-uri") : g.Text("printer-uri-supported"));
    if (p.portName.empty()) p.portName = Wide(ipp::PrinterUri(g.Text("printer-name")));
    const std::string makeAndModel = g.Text("printer-make-and-model");
    const DriverPackage* package = MatchDriverPackage(packages, g.Text("printer-device-id"), makeAndModel);
    // Without a matching package the server's make and model text serves as the driver name, so
    // the printer is still reported. Driver treats the same case as an error.
    p.driverName = package ? package->driver.name : Wide(makeAndModel);
    p.comment = Wide(g.Text("printer-info"));
    p.location = Wide(g.Text("printer-location"));
    p.printProcessor = u"WinPrint";
    p.datatype = u"RAW";
    // A queue of this machine's server is a local, queued printer, shared or not. A queue
    // reached on another machine (through a remote server, or one this server took over
    // from another) is that machine's shared printer: SHARED alone, which is how the
    // module tells a shared network printer.
    const bool remote = (g.Number("printer-type").value_or(0) & kCupsPrinterRemote) || !ipp::IsLocalServer(ipp::Server());
    if (remote) {
        p.attributes = PRINTER_ATTRIBUTE_SHARED;
    } else {
        p.attributes = PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL;
        // A missing attribute counts as not shared.
        if (g.Number("printer-is-shared").value_or(0)) p.attributes |= PRINTER_ATTRIBUTE_SHARED;
    }
    // A queue that reports no state is taken as idle, and idle leaves the status at its initial
    // value.
    const int state = g.Number("printer-state").value_or(IPP_PSTATE_IDLE);
    if (state == IPP_PSTATE_STOPPED) p.status = PRINTER_STATUS_PAUSED;
    else if (state == IPP_PSTATE_PROCESSING) p.status = PRINTER_STATUS_PRINTING;
    p.jobs = Clamp(g.Number("queued-job-count").value_or(0), 0, 0x7FFFFFFF);
    return p;
}

// Only held, processing and stopped jobs get status bits. A stopped job is marked both paused and
// in error, which sets it apart from one that is merely held.
DWORD JobStatusFrom(int state) {
    switch (state) {
    case IPP_JSTATE_HELD: return JOB_STATUS_PAUSED;
    case IPP_JSTATE_PROCESSING: return JOB_STATUS_PRINTING;
    case IPP_JSTATE_STOPPED: return JOB_STATUS_PAUSED | JOB_STATUS_ERROR;
    default: return 0;  // pending
    }
}

}  // namespace

std::optional<std::u16string> Find(std::u16string_view name, DWORD* error) {
    std::optional<ipp::AttributeGroup> g = AskPrinter(name, {"printer-name"}, error);
    // AskPrinter has already reported success if a record came back with a blank name, so the
    // error has to be set again here.
    if (!g || g->Text("printer-name").empty()) {
        *error = ERROR_INVALID_PRINTER_NAME;
        return std::nullopt;
    }
    return Wide(g->Text("printer-name"));
}

std::optional<PrinterInfo2> Printer(std::u16string_view name, DWORD* error) {
    std::optional<ipp::AttributeGroup> g = AskPrinter(name, kPrinterAttributes, error);
    if (!g) return std::nullopt;
    return PrinterFrom(*g, InstalledDriverPackages());
}

std::optional<DriverInfo3> Driver(std::u16string_view name, DWORD* error) {
    std::optional<ipp::AttributeGroup> g = AskPrinter(name, kPrinterAttributes, error);
    if (!g) return std::nullopt;
    // Kept in a local so the list outlives the pointer MatchDriverPackage returns, until the
    // driver record has been copied out.
    const std::vector<DriverPackage> packages = InstalledDriverPackages();
    const DriverPackage* package = MatchDriverPackage(packages, g->Text("printer-device-id"),
                                                      g->Text("printer-make-and-model"));
    if (!package) {
        *error = ERROR_UNKNOWN_PRINTER_DRIVER;
        return std::nullopt;
    }
    return package->driver;
}

// Returns up to count jobs after skipping the first ones. The error is success whenever a list is
// returned, even an empty one.
std::optional<std::vector<JobInfo1>> Jobs(std::u16string_view name, DWORD first, DWORD count, DWORD* error) {
    // Confirms that the queue exists and gives the server's spelling, which goes into the job
    // request and into each record. It also leaves the error at success, which the not-found
    // return below depends on.
    std::optional<std::u16string> queue = Find(name, error);
    if (!queue) return std::nullopt;
    ipp::Request request;
    request.operation = IPP_OP_GET_JOBS;
    request.printerUri = ipp::PrinterUri(text::ToUtf8(*queue));
    request.keywords = {{"which-jobs", "not-completed"}};
    // Without the requesting user cupsd leaves out the job names and users.
    request.withUser = true;
    request.requested = {"job-id",           "job-name",  "job-originating-user-name", "job-originating-host-name",
                         "job-state",        "job-priority", "job-printer-state-message", "job-impressions",
                         "job-impressions-completed", "document-format"};
    std::optional<ipp::Answer> answer = ipp::Ask(request);
    if (!answer || !answer->Ok()) {
        // No jobs at all is an answer of its own (not-found) on some servers.
        if (answer && answer->status == IPP_STATUS_ERROR_NOT_FOUND) return std::vector<JobInfo1>();
        *error = ERROR_INVALID_PRINTER_NAME;
        return std::nullopt;
    }
    std::vector<JobInfo1> jobs;
    DWORD position = 0;
    for (const ipp::AttributeGroup& g : answer->jobs) {
        // Counts skipped jobs too, so a position is the place in the whole queue. With first = 2
        // and count = 3, positions 1 and 2 are passed over, 3 to 5 are returned, and the loop
        // stops at 6.
        ++position;
        if (position <= first) continue;
        if (jobs.size() >= count) break;
        JobInfo1 j;
        j.jobId = Clamp(g.Number("job-id").value_or(0), 0, 0x7FFFFFFF);
        j.printerName = *queue;
        j.machineName = Wide(g.Text("job-originating-host-name"));
        j.userName = Wide(g.Text("job-originating-user-name"));
        j.document = Wide(g.Text("job-name"));
        j.datatype = u"RAW";
        j.statusText = Wide(g.Text("job-printer-state-message"));
        j.status = JobStatusFrom(g.Number("job-state").value_or(IPP_JSTATE_PENDING));
        // IPP priorities run from 1 to 100, so 100 is reported as 99. A job without one gets the
        // middle value, 50.
        j.priority = Clamp(g.Number("job-priority").value_or(50), 1, 99);
        j.position = position;
        j.totalPages = Clamp(g.Number("job-impressions").value_or(0), 0, 0x7FFFFFFF);
        j.pagesPrinted = Clamp(g.Number("job-impressions-completed").value_or(0), 0, 0x7FFFFFFF);
        jobs.push_back(std::move(j));
    }
    *error = ERROR_SUCCESS;
    return jobs;
}

// A failed request gives an empty list, which callers cannot tell from a server without queues.
std::vector<std::u16string> Names() {
    ipp::Request request;
    request.operation = IPP_OP_CUPS_GET_PRINTERS;
    request.requested = {"printer-name"};
    std::vector<std::u16string> names;
    std::optional<ipp::Answer> answer = ipp::Ask(request);
    if (!answer || !answer->Ok()) return names;
    for (const ipp::AttributeGroup& g : answer->printers)
        if (!g.Text("printer-name").empty()) names.push_back(Wide(g.Text("printer-name")));
    // Sorted without regard to case, so the order does not depend on how the server lists its
    // queues.
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return text::CompareNoCase(a, b) < 0; });
    return names;
}

// Lists the drivers of all installed packages, whether or not a queue uses them; no request goes
// to the server.
std::vector<DriverInfo3> Drivers() {
    std::vector<DriverInfo3> drivers;
    for (DriverPackage& p : InstalledDriverPackages()) drivers.push_back(std::move(p.driver));
    return drivers;
}

}  // namespace inkpopup::platform::spooler::cups_queues
