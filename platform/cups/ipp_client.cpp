/*
 * Sends IPP requests to a CUPS server and sorts the printer and job groups of the reply into maps
 * of attributes. Ask drives the path: it takes the libcups functions from Cups() and the address
 * from Server(), gives up at once during the server's quiet period, and otherwise connects, sends
 * and passes the reply to CollectGroups, which reads the values through ValuesOf. The record of
 * silent servers outlives a request and is shared by the process's threads under its own mutex; a
 * connection belongs to one call.
 */
#include "platform/cups/ipp_client.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/root.h"
#include "platform/cups/cups_library.h"

namespace inkpopup::platform::cups {

namespace {

constexpr double kDefaultTimeout = 10.0;

// The value tag decides which vector is filled and the other stays empty, so asking a text
// attribute for Number() gives nullopt.
Attribute ValuesOf(const CupsFunctions& cups, ipp_attribute_t* a) {
    Attribute out;
    const int count = cups.ippGetCount(a);
    switch (cups.ippGetValueTag(a)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        for (int i = 0; i < count; ++i) out.numbers.push_back(cups.ippGetInteger(a, i));
        break;
    case IPP_TAG_BOOLEAN:
        for (int i = 0; i < count; ++i) out.numbers.push_back(cups.ippGetBoolean(a, i) ? 1 : 0);
        break;
    default:
        // A value without a string form is dropped, so texts can be shorter than the attribute's
        // count.
        for (int i = 0; i < count; ++i)
            if (const char* s = cups.ippGetString(a, i, nullptr)) out.texts.push_back(s);
        break;
    }
    return out;
}

// The printer and job groups of an answer; consecutive groups of one kind are told apart
// by the separators between them.
void CollectGroups(const CupsFunctions& cups, ipp_t* ipp, Answer& answer) {
    AttributeGroup current;
    ipp_tag_t currentTag = IPP_TAG_ZERO;
    // Stores the group read so far if it has values and is a printer's or a job's; others, such as
    // the operation group, are dropped. The reset is needed because a moved-from map has no
    // specified content.
    auto finish = [&] {
        if (!current.values.empty()) {
            if (currentTag == IPP_TAG_PRINTER) answer.printers.push_back(std::move(current));
            else if (currentTag == IPP_TAG_JOB) answer.jobs.push_back(std::move(current));
        }
        current = AttributeGroup();
    };
    for (ipp_attribute_t* a = cups.ippFirstAttribute(ipp); a; a = cups.ippNextAttribute(ipp)) {
        const ipp_tag_t tag = cups.ippGetGroupTag(a);
        const char* name = cups.ippGetName(a);
        // A nameless attribute ends the group even if the tag is unchanged; otherwise a second
        // printer's values would overwrite the first's under the same names.
        if (tag != currentTag || !name) {
            finish();
            currentTag = tag;
        }
        if (name) current.values[name] = ValuesOf(cups, a);
    }
    finish();
}

// A server that let a request run out of time is left alone for a while: a popup looks its
// printer up many times, and each lookup would wait the whole timeout again. A server
// that refuses at once (not running, restarting) is asked again at once.
using Clock = std::chrono::steady_clock;
constexpr auto kQuietPeriod = std::chrono::seconds(30);

// Holds, per "host:port", the time until which the server is left alone. An entry goes when
// IsQuiet finds it expired or when a later attempt ends in anything but a timeout.
class SilentServers {
public:
    bool IsQuiet(const std::string& server) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = until_.find(server);
        if (it == until_.end()) return false;
        if (Clock::now() < it->second) return true;
        until_.erase(it);
        return false;
    }
    void Note(const std::string& server, bool ranOutOfTime) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ranOutOfTime) until_[server] = Clock::now() + kQuietPeriod;
        else until_.erase(server);
    }

private:
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> until_;
};

SilentServers& Silent() {
    static SilentServers servers;
    return servers;
}

bool IsDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

}  // namespace

// A missing attribute and one without texts both give an empty string; Has() tells them apart.
std::string AttributeGroup::Text(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() || it->second.texts.empty() ? std::string() : it->second.texts.front();
}

std::vector<std::string> AttributeGroup::Texts(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::vector<std::string>() : it->second.texts;
}

std::vector<int> AttributeGroup::Numbers(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::vector<int>() : it->second.numbers;
}

std::optional<int> AttributeGroup::Number(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.numbers.empty()) return std::nullopt;
    return it->second.numbers.front();
}

ServerAddress ParseServer(std::string_view text, int defaultPort) {
    ServerAddress address;
    address.port = defaultPort;
    if (text.empty()) return address;
    if (text.front() == '/' || text.front() == '~') {
        address.host = std::string(text);
        return address;
    }
    // "host/version=1.1" names a protocol version after the host.
    text = text.substr(0, text.find('/'));
    // The text did not begin with a slash, so at least one character is left here. The brackets
    // stay in the host: "[::1]:8631" gives host "[::1]" and port 8631.
    if (text.front() == '[') {
        const size_t close = text.find(']');
        address.host = std::string(text.substr(0, close == std::string_view::npos ? text.size() : close + 1));
        std::string_view rest = close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
        if (rest.size() > 1 && rest.front() == ':' && IsDigits(rest.substr(1))) address.port = std::atoi(std::string(rest.substr(1)).c_str());
        return address;
    }
    const size_t colon = text.rfind(':');
    // A port is split off after a lone colon followed by digits. A bare "::1" has two colons and
    // stays whole as the host, with the default port.
    if (colon != std::string_view::npos && text.find(':') == colon && IsDigits(text.substr(colon + 1))) {
        address.host = std::string(text.substr(0, colon));
        address.port = std::atoi(std::string(text.substr(colon + 1)).c_str());
    } else {
        address.host = std::string(text);
    }
    return address;
}

ServerAddress Server() {
    // Without libcups there is no server to ask (Ask fails), and none of its settings.
    const CupsFunctions* cups = Cups();
    const int port = cups ? cups->ippPort() : 631;
    const char* named = std::getenv("CUPS_SERVER");
    // An empty CUPS_SERVER counts as unset; a name without a port gets the one chosen above.
    if (named && *named) return ParseServer(named, port);
    const char* fallback = cups ? cups->cupsServer() : nullptr;
    return ParseServer(fallback ? fallback : "localhost", port);
}

bool IsLocalServer(const ServerAddress& server) {
    const std::string& h = server.host;
    if (h.empty() || h.front() == '/' || h.front() == '~') return true;
    return h == "localhost" || h == "localhost.localdomain" || h.rfind("127.", 0) == 0 || h == "::1" ||
           h == "[::1]";
}

double RequestTimeout() {
    if (std::optional<std::string> setting = MachineSetting("cups_timeout")) {
        char* end = nullptr;
        const double seconds = std::strtod(setting->c_str(), &end);
        // Text without a number, zero, negatives and 3600 or more fall back to the default; what
        // follows the number is ignored, so "2.5s" means 2.5.
        if (end != setting->c_str() && seconds > 0 && seconds < 3600) return seconds;
    }
    return kDefaultTimeout;
}

std::optional<Answer> Ask(const Request& request) {
    // A libcups that cannot be loaded is a server that cannot be reached.
    const CupsFunctions* cups = Cups();
    if (!cups) return std::nullopt;
    const ServerAddress server = Server();
    if (server.host.empty()) return std::nullopt;
    const std::string serverKey = server.host + ":" + std::to_string(server.port);
    if (Silent().IsQuiet(serverKey)) return std::nullopt;
    const double timeout = RequestTimeout();
    const Clock::time_point start = Clock::now();
    auto failed = [&]() -> std::optional<Answer> {
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        // The clock started before connecting, so connecting and waiting count together. Failing
        // after 90% of the limit is taken for a timeout: with 10 s, a failure at 9.2 s starts the
        // quiet period, while a refusal after 5 ms clears it.
        Silent().Note(serverKey, waited >= timeout * 0.9);
        return std::nullopt;
    };
    // The timeout goes in as milliseconds, 2.5 s as 2500. The reply is declared later, so it is
    // freed before this connection closes.
    std::unique_ptr<http_t, decltype(cups->httpClose)> http(
        cups->httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                           static_cast<int>(timeout * 1000), nullptr),
        cups->httpClose);
    if (!http) return failed();
    // Without a callback a read that waits longer than this gives up.
    cups->httpSetTimeout(http.get(), timeout, nullptr, nullptr);

    ipp_t* ipp = cups->ippNewRequest(static_cast<ipp_op_t>(request.operation));
    if (!request.printerUri.empty())
        cups->ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, request.printerUri.c_str());
    if (request.withUser)
        cups->ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups->cupsUser());
    for (const auto& [name, value] : request.keywords)
        cups->ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, name.c_str(), nullptr, value.c_str());
    if (!request.requested.empty()) {
        std::vector<const char*> names;
        for (const std::string& n : request.requested) names.push_back(n.c_str());
        cups->ippAddStrings(ipp, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                            static_cast<int>(names.size()), nullptr, names.data());
    }
    // cupsDoRequest frees the request.
    std::unique_ptr<ipp_t, decltype(cups->ippDelete)> reply(
        cups->cupsDoRequest(http.get(), ipp, request.resource.c_str()), cups->ippDelete);
    if (!reply) return failed();
    // Even an error status proves that the server answers, so its quiet mark is cleared; callers
    // judge the status with Ok().
    Silent().Note(serverKey, false);
    Answer answer;
    answer.status = cups->ippGetStatusCode(reply.get());
    CollectGroups(*cups, reply.get(), answer);
    return answer;
}

std::string PrinterUri(std::string_view queue) {
    if (queue.empty() || queue.size() > 127) return {};
    // The bytes must be unsigned: as signed chars, the UTF-8 bytes of the "ü" in "Büro" would be
    // negative and count as blanks.
    for (unsigned char c : queue)
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '#' || c == '?' || c == '\\') return {};
    // Without libcups no request can be made: a name of no queue.
    const CupsFunctions* cups = Cups();
    if (!cups) return {};
    char uri[1024];
    // A name of 127 bytes, at three characters each when percent-encoded, takes at most 381, so
    // the buffer has room to spare.
    if (cups->httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                               std::string(queue).c_str()) < HTTP_URI_STATUS_OK)
        return {};
    return uri;
}

}  // namespace inkpopup::platform::cups
