#include "simulator/web_service/web_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace inkpopup::simulator {

namespace {

constexpr size_t kMaxRequestHead = 16 * 1024;
// A client that sends nothing for this long is dropped.
constexpr int kIdleMs = 10000;

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

bool SendAll(int socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Waits until the socket can be read or the idle limit passes.
bool WaitReadable(int socket) {
    pollfd p{socket, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, kIdleMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// Reads the request head (request line and header fields). 0 when complete, else the
// status of the error answer to give (or -1: no answer, the client is gone).
int ReadHead(int client, std::string& head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        if (head.size() > kMaxRequestHead) return 431;
        if (!WaitReadable(client)) return -1;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return head.empty() ? -1 : 400;
        head.append(buffer, static_cast<size_t>(n));
    }
    return 0;
}

std::string Answer(const WebResponse& response, bool withBody, const std::string& version) {
    std::string out = version + " " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
    if (withBody) out += response.body;
    return out;
}

}  // namespace

WebService::WebService(WebServiceOptions options) : options_(options) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("web service: no socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options.port);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        ::close(listener_);
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
        throw std::runtime_error("web service: cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + why);
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

WebService::~WebService() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Wakes connections that wait for their client.
        for (Connection& c : connections_)
            if (!c.finished) ::shutdown(c.socket, SHUT_RDWR);
    }
    const char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
    // No new connection after the accept loop ended: the list only shrinks now.
    for (Connection& c : connections_) c.thread.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string WebService::BaseUrl() const { return Url("/banner"); }

std::string WebService::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<std::string> WebService::Requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

void WebService::AcceptLoop() {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(waits, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (waits[1].revents & POLLIN)) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ReapFinished();
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(client);
            return;
        }
        connections_.emplace_back();
        Connection& connection = connections_.back();
        connection.socket = client;
        connection.thread = std::thread([this, client] { Serve(client); });
    }
}

// Joins the threads of connections that have ended, so a long-running service keeps
// no thread it does not need.
void WebService::ReapFinished() {
    std::list<Connection> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (it->finished) done.splice(done.end(), connections_, it);
            it = next;
        }
    }
    for (Connection& c : done) c.thread.join();
}

void WebService::Serve(int client) {
    std::string head;
    int status = ReadHead(client, head);
    std::string version = "HTTP/1.1";
    WebRequest request;
    WebResponse response;
    if (status == 0) {
        const std::string line = head.substr(0, head.find_first_of("\r\n"));
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        if (second == std::string::npos) {
            status = 400;
        } else {
            request.method = line.substr(0, first);
            const std::string target = line.substr(first + 1, second - first - 1);
            if (line.compare(second + 1, std::string::npos, "HTTP/1.0") == 0) version = "HTTP/1.0";
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requested_.push_back(target);
            }
            if (request.method != "GET" && request.method != "HEAD") status = 405;
            else if (!ParseTarget(target, request)) status = 400;
            else response = RespondTo(request, options_, Today());
        }
    }
    if (status > 0) {
        response = WebResponse{};
        response.status = status;
        response.contentType = "text/plain; charset=utf-8";
        response.body = std::string(Reason(status)) + "\n";
    }
    if (status >= 0 && SendAll(client, Answer(response, request.method != "HEAD", version))) {
        // Let the client read the whole answer before the connection goes: close our
        // side, then wait for theirs (bounded), so unread request bytes cause no reset.
        ::shutdown(client, SHUT_WR);
        char sink[1024];
        while (WaitReadable(client) && ::recv(client, sink, sizeof sink, 0) > 0) {
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(client);
    for (Connection& c : connections_)
        if (c.socket == client && !c.finished) {
            c.finished = true;
            c.socket = -1;
            break;
        }
}

}  // namespace inkpopup::simulator
