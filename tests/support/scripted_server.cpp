/*
 * Plays back prepared raw replies on a loopback port, including ones that break off, reset the
 * connection or go silent. A single thread accepts clients in Run and handles each to its end in
 * Serve, which reads the request head, records its first line and sends the reply stored for that
 * exact target. On may change the replies meanwhile, so they and the recorded lines are guarded by
 * mutex_. Waits for a connection or for client data go through WaitReadable, which also watches
 * stopFd_, so the destructor can interrupt them.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace inkpopup::testing {

namespace {

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Returns a listening descriptor the caller must close, or -1 with the port untouched. Port 0 asks
// the kernel for a free one, which getsockname reads back.
int ListenOnLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// Each line in extraHeaders must end with its own "\r\n", as in "Location: /b\r\n", because the
// blank line that ends the head follows directly. Content-Length counts the whole body even if
// dropAfter later cuts the reply short.
ScriptedServer::Reply ScriptedServer::Http(int status, const std::string& body, const std::string& extraHeaders) {
    Reply reply;
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                  "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    return reply;
}

ScriptedServer::ScriptedServer() {
    listener_ = ListenOnLoopback(port_);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // The destructor does not run when a constructor throws, so whichever descriptor was opened is
    // closed here.
    if (listener_ < 0 || stopFd_ < 0) {
        if (listener_ >= 0) ::close(listener_);
        if (stopFd_ >= 0) ::close(stopFd_);
        throw std::runtime_error("scripted server: no loopback port");
    }
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    const uint64_t one = 1;
    // Nobody reads the eventfd, so it stays readable and each later WaitReadable returns false as
    // well, however deep in Serve the thread is.
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(listener_);
    ::close(stopFd_);
}

void ScriptedServer::On(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[target] = std::move(reply);
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedServer::RequestLines() const {
    std::lock_guard lock(mutex_);
    return requestLines_;
}

uint16_t ClosedLoopbackPort() {
    uint16_t port = 0;
    const int fd = ListenOnLoopback(port);
    if (fd < 0) throw std::runtime_error("no loopback port");
    ::close(fd);
    return port;
}

// False means stop, even if fd has data too, or that poll failed. A hang-up or error on fd alone
// gives true, and the following recv reports it.
bool ScriptedServer::WaitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        return (fds[1].revents & POLLIN) == 0;
    }
}

void ScriptedServer::Run() {
    while (WaitReadable(listener_)) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            Serve(client);
            ::close(client);
        }
    }
}

void ScriptedServer::Serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (!WaitReadable(client)) {
            return;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        request.append(buffer, static_cast<size_t>(n));
    }
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4: "/a?x=1". The query is part of the key, so On must be given it as well.
    const std::string line = request.substr(0, request.find("\r\n"));
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    const std::string target = line.substr(first + 1, second - first - 1);
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        requestLines_.push_back(line);
        auto found = replies_.find(target);
        // Copied, so that On can replace the entry while this reply is still being sent.
        reply = found != replies_.end() ? found->second : Http(404, "<html>missing</html>");
    }
    // A reply of 100 bytes with dropAfter 40 sends 40; a dropAfter beyond the size sends it all.
    const size_t length = std::min(reply.bytes.size(), reply.dropAfter);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(client, reply.bytes.data() + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
    // Checked before the stall, so a reply with both flags set resets at once.
    if (reply.resetOnDrop) {
        // A zero linger time makes the close that follows send a reset.
        const linger abort{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
    }
    if (reply.stallAfterwards) {
        // Until the client gives up (EOF or reset) or the server stops.
        while (WaitReadable(client) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
    }
}

}  // namespace inkpopup::testing
