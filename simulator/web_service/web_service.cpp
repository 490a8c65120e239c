/*
 * Connects the loopback HTTP server to the page builders. The server hands each request to Handle,
 * which logs the target, turns away what it cannot serve, and passes the rest through ParseTarget
 * and RespondTo. Handle runs on the server's side while Requested may be called from elsewhere, so
 * the log is shared under a mutex; the options are const and need none.
 */
#include "simulator/web_service/web_service.h"

#include <stdexcept>

namespace inkpopup::simulator {

namespace {

// The answer to a request the pages never see.
HttpResponse Refusal(int status, const char* reason) {
    return HttpResponse{status, "text/plain; charset=utf-8", std::string(reason) + "\n", {{"Cache-Control", "no-cache"}}};
}

}  // namespace

WebService::WebService(WebServiceOptions options) : options_(options) {
    try {
        server_ = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& request) { return Handle(request); },
                                                       options.port);
    } catch (const std::runtime_error& e) {
        // Keeps the exception type the header promises and puts the source of the failure in front
        // of the reason.
        throw std::runtime_error(std::string("web service: ") + e.what());
    }
    port_ = server_->Port();
}

WebService::~WebService() = default;

std::string WebService::BaseUrl() const { return Url("/banner"); }

std::string WebService::Url(const std::string& target) const { return server_->Url(target); }

std::vector<std::string> WebService::Requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied while the lock is held, so the caller's list is unaffected by later requests.
    return requested_;
}

HttpResponse WebService::Handle(const HttpRequest& http) {
    {
        // Held just for the append, so pages are built without blocking other requests. Logging
        // comes first, so refused requests are listed too, with their targets still undecoded.
        std::lock_guard<std::mutex> lock(mutex_);
        requested_.push_back(http.target);
    }
    if (http.method != "GET" && http.method != "HEAD") return Refusal(405, "Method Not Allowed");
    WebRequest request;
    request.method = http.method;
    if (!ParseTarget(http.target, request)) return Refusal(400, "Bad Request");
    const WebResponse page = RespondTo(request, options_, Today());
    return HttpResponse{page.status, page.contentType, page.body, {{"Cache-Control", "no-cache"}}};
}

}  // namespace inkpopup::simulator
