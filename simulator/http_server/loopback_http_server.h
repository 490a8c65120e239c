// An HTTP/1.1 server on 127.0.0.1 built on libsoup's server: it runs on a thread of its
// own with a main context of its own, so it serves whatever the calling thread does
// (blocking downloads, a GTK main loop, a test waiting for a signal).
//
//   LoopbackHttpServer server([](const HttpRequest& request) {
//       return HttpResponse{200, "text/plain", "hello " + request.target};
//   });
//   Download(server.Url("/page"));
//
// The handler is called on the server's thread, one request at a time, after the whole
// request (body included) has arrived; connections are served side by side, so a client
// that stalls half way through its request holds nobody else up. HEAD requests get the
// headers of the GET answer without the body.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace inkpopup::simulator {

struct HttpRequest {
    std::string method;
    // The request target in normal form: the path percent-encoded where it must be (dot
    // segments resolved), then '?' and the query exactly as sent:
    // "/banner?code=7&option=CLK%3D2". (An HTTP/1.0 request without a Host field gets
    // its query back decoded and encoded again: "%3D" then reads "=".)
    std::string target;
    std::string path;   // the path, decoded: "/a b" for "/a%20b"
    std::string query;  // the text after '?', still percent-encoded; empty when none
    std::string body;
    bool http10 = false;  // the client spoke HTTP/1.0
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // more header fields
    // A large body served without being copied (instead of `body` when set).
    std::shared_ptr<const std::string> sharedBody = nullptr;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listens on 127.0.0.1:port (0: any free port) and serves at once; with a certificate
    // and its private key (PEM), it speaks https. Throws std::runtime_error naming the
    // address and the reason when it cannot listen.
    explicit LoopbackHttpServer(Handler handler, uint16_t port = 0, std::string tlsCertificatePem = {});
    // Stops listening, closes every open connection and ends the server's thread; the
    // handler is not called again once this returns.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" + target ("https://" with a certificate).
    std::string Url(const std::string& target) const;

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
    uint16_t port_ = 0;
};

}  // namespace inkpopup::simulator
