// Raw sockets on the loopback interface, for what a real HTTP server never does and never
// shows: answers scripted byte for byte, cut off half way (the connection dropped) or
// stalling afterwards, the literal request lines a proxy receives, and a port that refuses
// connections. Ordinary pages come from PageServer (page_server.h). One connection at a
// time, on a thread of its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkpopup::testing {

// A loopback port nothing listens on (bound, then closed).
uint16_t ClosedLoopbackPort();

class ScriptedServer {
public:
    struct Reply {
        std::string bytes;               // sent as they stand
        size_t dropAfter = std::string::npos;  // close the connection after this many bytes
        bool stallAfterwards = false;    // then keep the connection open, sending nothing
        bool resetOnDrop = false;        // end the connection with a reset, not a normal close
    };
    // A complete response with Content-Length.
    static Reply Http(int status, const std::string& body, const std::string& extraHeaders = "");

    // Throws std::runtime_error when no loopback port can be had.
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // The reply for a request target ("/page", or an absolute URL when used as a proxy);
    // targets without one get a 404.
    void On(const std::string& target, Reply reply);
    std::string Url(const std::string& path) const;
    uint16_t port() const { return port_; }
    // The request lines received ("GET /page HTTP/1.1"), in order.
    std::vector<std::string> RequestLines() const;

private:
    void Run();
    void Serve(int client);
    // Waits until `fd` is readable or the server stops; false when stopping.
    bool WaitReadable(int fd) const;

    int listener_ = -1;
    int stopFd_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> requestLines_;
    std::thread thread_;
};

}  // namespace inkpopup::testing
