/*
 * Answers HTTP requests on a loopback port the kernel picks. Run accepts connections on one thread
 * and hands each to a worker running Handle, which reads one request, records it, looks up its
 * answer and writes it back. The mutex guards the answers and the recorded requests, which the
 * test's thread and the workers share. A wake pipe, polled beside the sockets, ends the threads
 * when the server is destroyed.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace inkpopup::testing {
namespace {

int BindLoopback(uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
    // Port 0 in the bind lets the kernel choose a free port, so the real number has to be read
    // back.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

LoopbackServer::LoopbackServer() {
    listener_ = BindLoopback(port_);
    listen(listener_, 16);
    if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, because Run polls both the listener and the wake pipe.
    thread_ = std::thread([this] { Run(); });
}

// The byte is never read, so the pipe stays readable and this one write wakes Run and each worker
// still waiting for a request. Run is joined first because it adds to `workers_`. The descriptors
// are closed only when no thread can poll them any more.
LoopbackServer::~LoopbackServer() {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
    for (auto& w : workers_) w.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

// Replaces an earlier answer for the same path. Give the path without a query, because Handle cuts
// the query off before the lookup.
void LoopbackServer::Serve(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

std::string LoopbackServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackServer::Request> LoopbackServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

uint16_t LoopbackServer::ClosedPort() {
    uint16_t port = 0;
    int fd = BindLoopback(port);
    close(fd);
    return port;
}

void LoopbackServer::Run() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Checked before the listener, so stopping wins over a connection that arrives at the same
        // time.
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // One thread per connection: the engine opens connections ahead of need and
            // may send nothing on them for a long time.
            if (client >= 0) {
                std::lock_guard lock(mutex_);
                workers_.emplace_back([this, client] {
                    Handle(client);
                    close(client);
                });
            }
        }
    }
}

void LoopbackServer::Handle(int client) {
    std::string data;
    char buf[4096];
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    for (;;) {
        // The 4 is the length of the blank-line separator. With the headers ending at offset 100
        // and a content length of 5, the request is complete at 109 bytes.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
        ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) return;
        data.append(buf, static_cast<size_t>(n));
        // Searches all the data so far, so a separator split over two reads is still found.
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::string head = data.substr(0, headerEnd);
            // Header names ignore case. Only this copy is lowered; the recorded request keeps its
            // spelling.
            for (auto& c : head) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            size_t at = head.find("\r\ncontent-length:");
            // 17 is the length of the search text, line break included; stoul skips the space
            // after the colon and stops at the line's end.
            if (at != std::string::npos) contentLength = std::stoul(head.substr(at + 17));
        }
    }
    Request request;
    const size_t sp1 = data.find(' ');
    const size_t sp2 = data.find(' ', sp1 + 1);
    request.method = data.substr(0, sp1);
    request.path = data.substr(sp1 + 1, sp2 - sp1 - 1);
    request.body = data.substr(headerEnd + 4, contentLength);
    Answer answer{404, "text/html", "<html><head><title>Not here</title></head><body>nothing</body></html>"};
    {
        // Recorded before the answer goes out, so a test that has seen the page also finds its
        // request. Requests that get a 404 are recorded too.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        std::string key = request.path.substr(0, request.path.find('?'));
        if (auto it = answers_.find(key); it != answers_.end()) answer = it->second;
    }
    // no-store makes the browser ask again on a repeated load instead of using its cache, so that
    // load shows up in the record.
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                      "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                      "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + answer.body;
    size_t sent = 0;
    // A write may take only part of the data, so it continues from what was sent.
    while (sent < out.size()) {
        ssize_t n = write(client, out.data() + sent, out.size() - sent);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace inkpopup::testing
