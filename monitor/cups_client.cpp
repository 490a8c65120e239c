#include "monitor/cups_client.h"

#include <cups/cups.h>

#include <memory>

namespace inkpopup::monitor {

namespace {

const char* const kQueueAttributes[] = {
    "printer-name",   "printer-state",      "printer-state-reasons", "printer-is-accepting-jobs",
    "marker-names",   "marker-colors",      "marker-types",          "marker-levels",
    "marker-low-levels", "marker-high-levels",
};

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// A connection of its own for one request; its reads and writes time out after
// `timeoutSeconds` (libcups' default would wait about a minute per step).
Http Connect(int timeoutSeconds, std::string& problem) {
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                timeoutSeconds * 1000, nullptr);
    if (!http) {
        problem = "cannot connect to the CUPS server " + CupsClient::ServerName() + ": " + cupsLastErrorString();
        return nullptr;
    }
    httpSetTimeout(http, timeoutSeconds, nullptr, nullptr);
    return Http(http);
}

std::string PrinterUri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    return uri;
}

// Sends the request (which it takes over) and sorts the answer.
template <class T>
Ipp Send(int timeoutSeconds, ipp_t* request, const char* resource, CupsAnswer<T>& answer) {
    Ipp owned(request);
    Http http = Connect(timeoutSeconds, answer.problem);
    if (!http) {
        answer.outcome = CupsOutcome::Unreachable;
        return nullptr;
    }
    Ipp response(cupsDoRequest(http.get(), owned.release(), resource));
    const ipp_status_t status = response ? ippGetStatusCode(response.get()) : cupsLastError();
    if (response && status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        answer.outcome = CupsOutcome::Ok;
        return response;
    }
    answer.problem = std::string("the CUPS server ") + CupsClient::ServerName() + " answered: " +
                     (response ? ippErrorString(status) : cupsLastErrorString());
    if (status == IPP_STATUS_ERROR_NOT_FOUND) answer.outcome = CupsOutcome::NotFound;
    else if (!response || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) answer.outcome = CupsOutcome::Unreachable;
    else answer.outcome = CupsOutcome::Refused;
    return nullptr;
}

std::vector<std::string> Texts(ipp_attribute_t* attribute) {
    std::vector<std::string> texts;
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
        const char* text = ippGetString(attribute, i, nullptr);
        texts.push_back(text ? text : "");
    }
    return texts;
}

std::vector<int> Integers(ipp_attribute_t* attribute) {
    std::vector<int> values;
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) values.push_back(ippGetInteger(attribute, i));
    return values;
}

// The markers from the parallel marker-* lists; marker-levels decides how many there are
// (a printer that reports names but no levels has nothing to show).
std::vector<Marker> MarkersOf(const std::vector<ipp_attribute_t*>& group) {
    auto find = [&](const char* name) -> ipp_attribute_t* {
        for (ipp_attribute_t* attribute : group)
            if (const char* n = ippGetName(attribute); n && std::string(n) == name) return attribute;
        return nullptr;
    };
    const std::vector<int> levels = Integers(find("marker-levels"));
    const std::vector<std::string> names = Texts(find("marker-names")), colors = Texts(find("marker-colors")),
                                   types = Texts(find("marker-types"));
    const std::vector<int> lows = Integers(find("marker-low-levels")), highs = Integers(find("marker-high-levels"));
    std::vector<Marker> markers;
    for (size_t i = 0; i < levels.size(); ++i) {
        Marker marker;
        marker.level = levels[i];
        marker.name = i < names.size() ? names[i] : "Marker " + std::to_string(i + 1);
        if (i < colors.size()) marker.color = colors[i];
        if (i < types.size()) marker.type = types[i];
        if (i < lows.size()) marker.lowLevel = lows[i];
        if (i < highs.size()) marker.highLevel = highs[i];
        markers.push_back(marker);
    }
    return markers;
}

QueueStatus QueueOf(const std::vector<ipp_attribute_t*>& group) {
    QueueStatus queue;
    for (ipp_attribute_t* attribute : group) {
        const char* name = ippGetName(attribute);
        if (!name) continue;
        const std::string n = name;
        if (n == "printer-name") queue.name = ippGetString(attribute, 0, nullptr);
        else if (n == "printer-state") queue.state = static_cast<QueueState>(ippGetInteger(attribute, 0));
        else if (n == "printer-is-accepting-jobs") queue.accepting = ippGetBoolean(attribute, 0) != 0;
        else if (n == "printer-state-reasons")
            for (const std::string& reason : Texts(attribute))
                if (reason != "none") queue.stateReasons.push_back(reason);
    }
    if (queue.state != QueueState::Idle && queue.state != QueueState::Processing && queue.state != QueueState::Stopped)
        queue.state = QueueState::Unknown;
    queue.markers = MarkersOf(group);
    return queue;
}

// The printer groups of an answer, each as its list of attributes.
std::vector<std::vector<ipp_attribute_t*>> Groups(ipp_t* response, ipp_tag_t tag) {
    std::vector<std::vector<ipp_attribute_t*>> groups;
    bool inGroup = false;
    for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute; attribute = ippNextAttribute(response)) {
        if (ippGetGroupTag(attribute) != tag) {
            inGroup = false;
            continue;
        }
        if (!ippGetName(attribute)) {  // a separator between two groups of the same kind
            inGroup = false;
            continue;
        }
        if (!inGroup) groups.emplace_back();
        inGroup = true;
        groups.back().push_back(attribute);
    }
    return groups;
}

void AddQueueAttributes(ipp_t* request) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
}

ipp_t* SubscriptionRequest(ipp_op_t operation) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

}  // namespace

const std::vector<std::string>& SubscribedEvents() {
    static const std::vector<std::string> events = {
        "printer-added",   "printer-deleted", "printer-modified", "printer-state-changed",
        "printer-stopped", "job-completed",   "server-started",   "server-restarted",
    };
    return events;
}

CupsClient::CupsClient(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

std::string CupsClient::ServerName() {
    const char* server = cupsServer();
    return server && *server ? server : "localhost";
}

CupsAnswer<std::vector<QueueStatus>> CupsClient::ListQueues() const {
    CupsAnswer<std::vector<QueueStatus>> answer;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    AddQueueAttributes(request);
    Ipp response = Send(timeoutSeconds_, request, "/", answer);
    if (answer.outcome == CupsOutcome::NotFound) {
        // CUPS answers "not found" when it has no queue at all.
        answer.outcome = CupsOutcome::Ok;
        answer.problem.clear();
        return answer;
    }
    if (!response) return answer;
    for (const auto& group : Groups(response.get(), IPP_TAG_PRINTER)) {
        QueueStatus queue = QueueOf(group);
        if (!queue.name.empty()) answer.value.push_back(std::move(queue));
    }
    return answer;
}

CupsAnswer<QueueStatus> CupsClient::GetQueue(const std::string& name) const {
    CupsAnswer<QueueStatus> answer;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(name).c_str());
    AddQueueAttributes(request);
    Ipp response = Send(timeoutSeconds_, request, "/", answer);
    if (!response) return answer;
    const auto groups = Groups(response.get(), IPP_TAG_PRINTER);
    if (groups.empty()) {
        answer.outcome = CupsOutcome::NotFound;
        answer.problem = "the CUPS server " + ServerName() + " has no queue \"" + name + "\"";
        return answer;
    }
    answer.value = QueueOf(groups.front());
    if (answer.value.name.empty()) answer.value.name = name;
    return answer;
}

CupsAnswer<int> CupsClient::CreateSubscription(int leaseSeconds) const {
    CupsAnswer<int> answer;
    ipp_t* request = SubscriptionRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr, "dbus://");
    std::vector<const char*> events;
    for (const std::string& event : SubscribedEvents()) events.push_back(event.c_str());
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", static_cast<int>(events.size()),
                  nullptr, events.data());
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
    Ipp response = Send(timeoutSeconds_, request, "/", answer);
    if (!response) return answer;
    ipp_attribute_t* id = ippFindAttribute(response.get(), "notify-subscription-id", IPP_TAG_INTEGER);
    if (!id) {
        answer.outcome = CupsOutcome::Refused;
        answer.problem = "the CUPS server " + ServerName() + " made no subscription";
        return answer;
    }
    answer.value = ippGetInteger(id, 0);
    return answer;
}

CupsAnswer<int> CupsClient::RenewSubscription(int id, int leaseSeconds) const {
    CupsAnswer<int> answer;
    ipp_t* request = SubscriptionRequest(IPP_OP_RENEW_SUBSCRIPTION);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
    Send(timeoutSeconds_, request, "/", answer);
    answer.value = id;
    return answer;
}

CupsAnswer<int> CupsClient::CancelSubscription(int id) const {
    CupsAnswer<int> answer;
    ipp_t* request = SubscriptionRequest(IPP_OP_CANCEL_SUBSCRIPTION);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
    Send(timeoutSeconds_, request, "/", answer);
    answer.value = id;
    return answer;
}

}  // namespace inkpopup::monitor
