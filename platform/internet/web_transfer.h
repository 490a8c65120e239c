// One request to a web server with libsoup, on a session and a main context of its own
// (private_context.h): GET, redirects followed here rather than by libsoup (at most 10,
// to http and https only, relative ones resolved against the address that sent them),
// proxies from the environment (environment_proxies.h), the time limits and the abandon
// flag as sources on the context (transfer_timers.h). Certificates are checked as libsoup
// checks them by default, against the system's trusted authorities.
//
// Made, used and destroyed on one thread (libsoup lets only the sending calls of a session
// come from other threads); each call pushes the transfer's context as the thread's
// default while it runs.
#pragma once

#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "platform/internet/body_source.h"
#include "platform/internet/private_context.h"
#include "platform/internet/transfer_timers.h"

namespace inkpopup::platform::internet {

class WebTransfer final : public BodySource {
public:
    WebTransfer(const Timeouts& timeouts, const std::atomic<bool>* abandon);
    ~WebTransfer() override;
    WebTransfer(const WebTransfer&) = delete;
    WebTransfer& operator=(const WebTransfer&) = delete;

    // Sends the request and follows redirects; true once the final response's headers are
    // here (an HTTP error status included).
    bool Open(GUri* url);

    std::optional<size_t> ReadSome(void* buffer, size_t size) override;
    long HttpStatus() const override;
    std::optional<uint64_t> AnnouncedLength() const override;

private:
    // One request of the chain: true with the response's headers and its body stream.
    bool Send(GUri* url);
    // Reads the rest of a redirect's body, so its connection can take the next request.
    bool CloseBody();
    void ReleaseMessage();
    // How much of the announced body never came (0 when none was announced).
    uint64_t MissingBodyBytes() const;
    void Fail(const GError* error);
    void Fail(Failure kind, const std::string& text);
    static void OnNetworkEvent(SoupMessage* message, GSocketClientEvent event, GIOStream* connection, gpointer self);

    PrivateContext context_;
    GCancellable* cancellable_ = nullptr;
    std::unique_ptr<TransferTimers> timers_;
    SoupSession* session_ = nullptr;
    SoupMessage* message_ = nullptr;
    GInputStream* body_ = nullptr;
};

}  // namespace inkpopup::platform::internet
