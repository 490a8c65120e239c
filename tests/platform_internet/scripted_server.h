// An HTTP server on the loopback interface whose every answer is scripted byte for byte:
// complete responses, responses cut off half way (the connection dropped), and responses
// that stall. One connection at a time, on a thread of its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkpopup::testing {

class ScriptedServer {
public:
    struct Reply {
        std::string bytes;               // sent as they stand
        size_t dropAfter = std::string::npos;  // close the connection after this many bytes
        bool stallAfterwards = false;    // then keep the connection open, sending nothing
    };
    // A complete response with Content-Length.
    static Reply Http(int status, const std::string& body, const std::string& extraHeaders = "");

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

    // A loopback port nothing listens on.
    static uint16_t ClosedPort();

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
