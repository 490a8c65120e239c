/*
 * Sends the monitor's IPP requests and turns each reply, or the lack of one, into an outcome, a
 * value and a problem text. Queue reads go through the shared platform helper, while the
 * subscription calls build their message here and send it on a libcups connection opened for that
 * one request. Sort judges a reply and Unreachable stands for none, so the outcome has to be
 * checked before the value is used. Nothing is remembered between calls: the caller keeps the
 * subscription id and passes it back to renew or cancel.
 */
#include "monitor/cups_client.h"

#include <cups/cups.h>

#include <cmath>
#include <memory>

#include "platform/cups/ipp_client.h"

namespace inkpopup::monitor {

namespace {

// unique_ptr runs its deleter only for a non-null pointer, so a failed connect closes nothing,
// while an open connection is closed on each way out.
struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

constexpr int kNotFound = 0x0406;  // client-error-not-found

template <class T>
void Unreachable(CupsAnswer<T>& answer) {
    answer.outcome = CupsOutcome::Unreachable;
    answer.problem = "cannot connect to the CUPS server " + CupsClient::ServerName() + ", or it did not answer";
}

template <class T>
void Sort(int status, CupsAnswer<T>& answer) {
    // IPP keeps the codes up to 0x00FF for success, so 0x0001 (some attributes ignored) is still
    // Ok. 0x0406 becomes NotFound and 0x0500 becomes Refused.
    if (status <= 0x00FF) {
        answer.outcome = CupsOutcome::Ok;
        return;
    }
    answer.outcome = status == kNotFound ? CupsOutcome::NotFound : CupsOutcome::Refused;
    answer.problem = std::string("the CUPS server ") + CupsClient::ServerName() +
                     " answered: " + ippErrorString(static_cast<ipp_status_t>(status));
}

// The subscription operations carry integer and subscription attributes, so they are
// made here with libcups, on a connection of their own with the same time limit.
template <class T>
Ipp SendSubscriptionRequest(ipp_t* request, CupsAnswer<T>& answer) {
    // Ownership is taken at once, so the request is freed even when the connection cannot be made.
    Ipp owned(request);
    const platform::cups::ServerAddress server = platform::cups::Server();
    // The shared limit is in seconds and httpConnect2 wants milliseconds: 2.5 becomes 2500.
    const int timeoutMs = static_cast<int>(std::lround(platform::cups::RequestTimeout() * 1000));
    Http http(httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs,
                           nullptr));
    if (!http) {
        Unreachable(answer);
        return nullptr;
    }
    // The limit given to httpConnect2 covers only connecting; this one bounds the waits for data
    // once the connection is open.
    httpSetTimeout(http.get(), platform::cups::RequestTimeout(), nullptr, nullptr);
    // cupsDoRequest frees the request itself, so ownership is released to it; keeping it in owned
    // would free it twice.
    Ipp response(cupsDoRequest(http.get(), owned.release(), "/"));
    if (!response) {
        Unreachable(answer);
        return nullptr;
    }
    Sort(ippGetStatusCode(response.get()), answer);
    // A reply with an error status is freed here and the caller gets null, with the reason already
    // in the answer.
    return answer.ok() ? std::move(response) : nullptr;
}

ipp_t* SubscriptionRequest(ipp_op_t operation) {
    ipp_t* request = ippNewRequest(operation);
    // This URI names the server as a whole rather than one queue. It does not choose the machine:
    // the connection is made to the address from platform::cups::Server().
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

std::string CupsClient::ServerName() {
    const std::string host = platform::cups::Server().host;
    return host.empty() ? "localhost" : host;
}

CupsAnswer<std::vector<cups::PrinterStatus>> CupsClient::ListQueues() const {
    CupsAnswer<std::vector<cups::PrinterStatus>> answer;
    platform::cups::Request request;
    request.operation = IPP_OP_CUPS_GET_PRINTERS;
    request.requested = cups::StatusAttributes();
    const auto reply = platform::cups::Ask(request);
    if (!reply) {
        Unreachable(answer);
        return answer;
    }
    // CUPS answers "not found" when it has no queue at all.
    Sort(reply->status == kNotFound ? 0 : reply->status, answer);
    for (const auto& printer : reply->printers) {
        cups::PrinterStatus status = cups::StatusFrom(printer);
        // An entry without a queue name is left out, since the remembered stages are looked up by
        // that name.
        if (!status.queue.empty()) answer.value.push_back(std::move(status));
    }
    return answer;
}

CupsAnswer<cups::PrinterStatus> CupsClient::GetQueue(const std::string& name) const {
    CupsAnswer<cups::PrinterStatus> answer;
    platform::cups::Request request;
    request.operation = IPP_OP_GET_PRINTER_ATTRIBUTES;
    request.printerUri = platform::cups::PrinterUri(name);
    request.requested = cups::StatusAttributes();
    // An empty URI means none could be made from the name, so the answer is given without asking
    // the server.
    if (request.printerUri.empty()) {
        answer.outcome = CupsOutcome::NotFound;
        answer.problem = "\"" + name + "\" cannot be the name of a CUPS queue";
        return answer;
    }
    const auto reply = platform::cups::Ask(request);
    if (!reply) {
        Unreachable(answer);
        return answer;
    }
    Sort(reply->status, answer);
    // A successful reply may still hold no printer. Turning that into NotFound here also ensures
    // that front() below has an element to return.
    if (answer.ok() && reply->printers.empty()) {
        answer.outcome = CupsOutcome::NotFound;
        answer.problem = "the CUPS server " + ServerName() + " has no queue \"" + name + "\"";
    }
    if (!answer.ok()) return answer;
    answer.value = cups::StatusFrom(reply->printers.front());
    if (answer.value.queue.empty()) answer.value.queue = name;
    return answer;
}

CupsAnswer<int> CupsClient::CreateSubscription(int leaseSeconds) const {
    CupsAnswer<int> answer;
    ipp_t* request = SubscriptionRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr, "dbus://");
    // The pointers borrow from the static event list, which outlives this call, so they stay valid
    // while ippAddStrings reads them.
    std::vector<const char*> events;
    for (const std::string& event : SubscribedEvents()) events.push_back(event.c_str());
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", static_cast<int>(events.size()),
                  nullptr, events.data());
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
    Ipp response = SendSubscriptionRequest(request, answer);
    if (!response) return answer;
    ipp_attribute_t* id = ippFindAttribute(response.get(), "notify-subscription-id", IPP_TAG_INTEGER);
    // Without an id there is nothing to renew or cancel later, so even a reply with a success
    // status ends as Refused.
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
    // The id belongs to the operation group and the lease to the subscription group, and IPP wants
    // the operation group first, so the two lines keep this order.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
    SendSubscriptionRequest(request, answer);
    answer.value = id;
    return answer;
}

CupsAnswer<int> CupsClient::CancelSubscription(int id) const {
    CupsAnswer<int> answer;
    ipp_t* request = SubscriptionRequest(IPP_OP_CANCEL_SUBSCRIPTION);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
    SendSubscriptionRequest(request, answer);
    // The value is the id passed in, even after a failure; only the outcome tells whether the
    // server cancelled it.
    answer.value = id;
    return answer;
}

}  // namespace inkpopup::monitor
