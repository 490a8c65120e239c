// The tests' web pages: fixed answers by path on the project's loopback HTTP server, every
// request recorded. Paths without an answer get a 404 page. Answers are matched on the
// path alone (the query is ignored); the record keeps the whole target.
//
//   PageServer pages;
//   pages.Serve("/banner", "<html><title>Low Ink</title></html>");
//   Download(pages.Url("/banner?code=7"));
//   EXPECT_EQ(pages.Requested(), std::vector<std::string>{"/banner?code=7"});
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "simulator/http_server/loopback_http_server.h"

namespace inkpopup::testing {

class PageServer {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers = {};  // e.g. {"Location", "/new"}
        // A large body served without copies (instead of `body` when set).
        std::shared_ptr<const std::string> sharedBody = nullptr;
    };
    struct Request {
        std::string method;
        std::string target;  // path and query as sent
        std::string body;
    };

    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void Serve(const std::string& path, Answer answer);
    void Serve(const std::string& path, const std::string& html) { Serve(path, Answer{200, "text/html; charset=utf-8", html}); }
    // "http://127.0.0.1:<port><path>"
    std::string Url(const std::string& path) const { return server_.Url(path); }
    uint16_t port() const { return server_.Port(); }
    std::vector<Request> Requests() const;
    // The targets of the requests, in order of arrival.
    std::vector<std::string> Requested() const;

private:
    simulator::HttpResponse Handle(const simulator::HttpRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    // Last: stops calling Handle before the members above go.
    simulator::LoopbackHttpServer server_;
};

}  // namespace inkpopup::testing
