// A minimal HTTP/1.0 server on the loopback interface for tests that download pages: fixed
// bodies by path (anything else is 404), one connection at a time, every path asked
// for recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkpopup::testing {

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void Serve(const std::string& path, const std::string& body);
    // "http://127.0.0.1:<port><path>"
    std::string Url(const std::string& path) const;
    std::vector<std::string> Requested() const;

private:
    void Run();
    void Answer(int client);

    int listener_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::vector<std::string> requested_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace inkpopup::testing
