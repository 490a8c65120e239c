// A small HTTP/1.1 server on the loopback interface for browser tests: fixed answers by
// path, every request recorded (method, path, body). It runs on a thread of its own and
// closes each connection after one answer;
// each connection is served by a thread of its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkpopup::testing {

class LoopbackServer {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string body;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Paths without an answer get 404 with a short page.
    void Serve(const std::string& path, Answer answer);
    void Serve(const std::string& path, const std::string& html) { Serve(path, Answer{200, "text/html; charset=utf-8", html}); }
    std::string Url(const std::string& path) const;
    uint16_t port() const { return port_; }
    std::vector<Request> Requests() const;

    // A loopback port that nothing listens on (bound, then closed).
    static uint16_t ClosedPort();

private:
    void Run();
    void Handle(int client);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    std::thread thread_;
    std::vector<std::thread> workers_;
};

}  // namespace inkpopup::testing
