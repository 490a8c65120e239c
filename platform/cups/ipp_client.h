// IPP requests to the CUPS server, each on a connection of its own and bounded in time:
// a server that accepts but never answers makes a request fail after RequestTimeout(),
// never hang its caller (libcups' shared connection and cupsGetDests2 wait a minute or two).
//
// The server is the one libcups clients use: CUPS_SERVER when set (a Unix socket path,
// "host", "host:port" or "[v6addr]:port"), otherwise what libcups reads from client.conf.
// Both are read on every request, so a changed CUPS_SERVER takes effect at once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inkpopup::platform::cups {

struct ServerAddress {
    std::string host;  // a host name, an address, or the path of a Unix socket
    int port = 631;
};
// CUPS_SERVER (or libcups' default) split into host and port.
ServerAddress Server();
ServerAddress ParseServer(std::string_view text, int defaultPort);

// True for a server on this machine: a Unix socket, "localhost", 127.x.x.x or ::1.
bool IsLocalServer(const ServerAddress& server);

// Seconds one request may take, connecting included: the machine setting cups_timeout
// (a decimal number of seconds), else 10.
double RequestTimeout();

// One attribute's values: texts for string-like values (keywords, names, URIs ...),
// numbers for integers, enums and booleans (0/1).
struct Attribute {
    std::vector<std::string> texts;
    std::vector<int> numbers;
};

// One group of an answer: one printer, one job.
class AttributeGroup {
public:
    std::map<std::string, Attribute> values;

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    // The first text, or empty.
    std::string Text(const std::string& name) const;
    std::vector<std::string> Texts(const std::string& name) const;
    std::vector<int> Numbers(const std::string& name) const;
    std::optional<int> Number(const std::string& name) const;
};

struct Answer {
    int status = 0;  // the IPP status code
    std::vector<AttributeGroup> printers;
    std::vector<AttributeGroup> jobs;
    bool Ok() const { return status <= 0x00FF; }
};

struct Request {
    int operation = 0;          // IPP_OP_...
    std::string resource = "/";
    std::string printerUri;     // operation attribute printer-uri, when not empty
    std::vector<std::string> requested;  // requested-attributes
    std::vector<std::pair<std::string, std::string>> keywords;  // further keyword operation attributes
    bool withUser = false;      // requesting-user-name (the current user)
};

// Sends one request. nullopt when the server cannot be reached or does not answer in time.
// A server that ran out of time is not asked again for 30 s (its requests fail at once),
// so a silent server costs one timeout, not one per lookup; one that refuses is asked
// again at once.
std::optional<Answer> Ask(const Request& request);

// "ipp://localhost/printers/<queue>" with the name percent-encoded; empty for a name that
// cannot be a queue's (empty, or holding "/", "#", "?", blanks or control characters).
// cupsd goes by the path alone, so the host part does not matter, remote servers included.
std::string PrinterUri(std::string_view queue);

}  // namespace inkpopup::platform::cups
