/*
 * Turns a table of prepared answers into responses of the loopback server it owns. The server
 * calls Handle with each parsed request; Handle records it, looks up its path and fills in the
 * response. Serve, Requests and Requested may run on the test's thread meanwhile, so table and
 * record share one mutex.
 */
#include "tests/support/page_server.h"

namespace inkpopup::testing {

PageServer::PageServer() : server_([this](const simulator::HttpRequest& request) { return Handle(request); }) {}

PageServer::~PageServer() = default;

void PageServer::Serve(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

std::vector<PageServer::Request> PageServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> PageServer::Requested() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> targets;
    for (const Request& r : requests_) targets.push_back(r.target);
    return targets;
}

simulator::HttpResponse PageServer::Handle(const simulator::HttpRequest& request) {
    // Never cached, so a test that serves a path anew sees the new answer.
    simulator::HttpResponse response{404, "text/html; charset=utf-8",
                                     "<html><head><title>Not here</title></head><body>nothing</body></html>",
                                     {{"Cache-Control", "no-store"}}};
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so requests that end in a 404 are listed too.
    requests_.push_back(Request{request.method, request.target, request.body});
    if (auto it = answers_.find(request.path); it != answers_.end()) {
        response.status = it->second.status;
        response.contentType = it->second.contentType;
        response.body = it->second.body;
        response.sharedBody = it->second.sharedBody;
        // Appended after the no-store header, which therefore stays in the response whatever
        // headers the answer brings.
        response.headers.insert(response.headers.end(), it->second.headers.begin(), it->second.headers.end());
    }
    return response;
}

}  // namespace inkpopup::testing
