/*
 * Runs a GET through a libsoup session on a private main context. Open sends the request and
 * follows redirects itself, checking each target; once it has succeeded, ReadSome pulls the final
 * body piece by piece. Each asynchronous step is waited for by iterating the context, where the
 * timers run too and can cancel it. Failures are kept in error_, and the timers' recorded reason
 * takes precedence over the GError of the operation they cancelled.
 */
#include "platform/internet/web_transfer.h"

#include "platform/internet/environment_proxies.h"

namespace inkpopup::platform::internet {

namespace {

constexpr int kMaxRedirects = 10;

// Other 3xx statuses, such as 304, are final answers.
bool IsRedirect(guint status) {
    switch (status) {
    case SOUP_STATUS_MULTIPLE_CHOICES:
    case SOUP_STATUS_MOVED_PERMANENTLY:
    case SOUP_STATUS_FOUND:
    case SOUP_STATUS_SEE_OTHER:
    case SOUP_STATUS_TEMPORARY_REDIRECT:
    case SOUP_STATUS_PERMANENT_REDIRECT:
        return true;
    default:
        return false;
    }
}

// What a GIO or libsoup error means to the caller.
Failure Classify(const GError* error) {
    // Any resolver error counts, a temporary lookup failure as much as an unknown name.
    if (error->domain == G_RESOLVER_ERROR) {
        return Failure::NotResolved;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_HOST_NOT_FOUND:
            return Failure::NotResolved;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
            return Failure::CannotConnect;
        case G_IO_ERROR_TIMED_OUT:
            return Failure::TimedOut;
        default:
            break;
        }
    }
    // TLS errors have a domain of their own and so end up here.
    return Failure::Broken;
}

std::string Text(GUri* uri) {
    char* text = g_uri_to_string(uri);
    std::string copy = text;
    g_free(text);
    return copy;
}

}  // namespace

WebTransfer::WebTransfer(const Timeouts& timeouts, const std::atomic<bool>* abandon) {
    // The session takes the thread's default context as its own.
    ThreadDefault scope(context_);
    cancellable_ = g_cancellable_new();
    // The total limit starts here, before Open, and is not renewed per request: redirects and body
    // share it.
    timers_ = std::make_unique<TransferTimers>(context_.get(), cancellable_, timeouts, abandon);
    GProxyResolver* proxies = NewProxyResolver(ReadEnvironmentProxies());
    session_ = soup_session_new_with_options("proxy-resolver", proxies, "user-agent", "inkpopup", nullptr);
    // The session holds its own reference to the resolver; this drops the one NewProxyResolver
    // gave.
    g_object_unref(proxies);
}

WebTransfer::~WebTransfer() {
    ThreadDefault scope(context_);
    // Whatever is still under way (a body not read to its end) ends now, so closing the
    // stream has nothing left to wait for.
    g_cancellable_cancel(cancellable_);
    soup_session_abort(session_);
    g_clear_object(&body_);
    // The signal handler uses timers_, so it is disconnected before the timers go.
    ReleaseMessage();
    g_object_unref(session_);
    // The timers' sources must be gone before the context runs again below, and they hold a plain
    // pointer to the cancellable, which is therefore released last.
    timers_.reset();
    context_.RunPending();
    g_object_unref(cancellable_);
}

bool WebTransfer::Open(GUri* url) {
    // GIO delivers a result to the context that was the thread's default when the operation began.
    // Without this push, the callback would go to another context and the wait on context_ would
    // not see it.
    ThreadDefault scope(context_);
    UriPtr current(g_uri_ref(url));
    for (int redirects = 0;; ++redirects) {
        if (!Send(current.get())) {
            return false;
        }
        const guint status = soup_message_get_status(message_);
        const char* location =
            IsRedirect(status) ? soup_message_headers_get_one(soup_message_get_response_headers(message_), "Location")
                               : nullptr;
        // A redirect status without a Location has nowhere to go, so it is handed over as the
        // final response.
        if (location == nullptr) {
            return true;
        }
        // Counts from 0, so the tenth redirect is still followed; an eleventh request may be sent,
        // but a redirect in its answer fails.
        if (redirects == kMaxRedirects) {
            Fail(Failure::Broken, "more than " + std::to_string(kMaxRedirects) + " redirects");
            return false;
        }
        GError* error = nullptr;
        // Location may be relative: from path /a/b, "c" leads to /a/c. It is resolved against the
        // latest address, not the first.
        UriPtr next(g_uri_parse_relative(current.get(), location, kWebUriFlags, &error));
        if (!next) {
            Fail(Failure::InvalidUrl, "redirected to a malformed URL (" + std::string(error->message) + ")");
            g_error_free(error);
            return false;
        }
        // A server must never send a request to a local file.
        if (!IsWebAddress(next.get())) {
            Fail(Failure::InvalidUrl, "redirected to a URL other than http or https: " + Text(next.get()));
            return false;
        }
        // Send overwrites body_ and message_, so both must be released before the next round.
        if (!CloseBody()) {
            return false;
        }
        ReleaseMessage();
        current = std::move(next);
    }
}

bool WebTransfer::Send(GUri* url) {
    // Redirects inside libsoup are switched off by the flag below, so that Open sees each one and
    // checks its target before anything is sent there.
    message_ = soup_message_new_from_uri(SOUP_METHOD_GET, url);
    // Metrics for the count of body bytes received, which tells a cut-off body (below).
    soup_message_add_flags(message_, static_cast<SoupMessageFlags>(SOUP_MESSAGE_NO_REDIRECT | SOUP_MESSAGE_COLLECT_METRICS));
    g_signal_connect(message_, "network-event", G_CALLBACK(&WebTransfer::OnNetworkEvent), this);
    // The callback writes into this stack object, so it must outlive the operation; Wait returns
    // only after the callback has run, also when the operation was cancelled.
    AsyncWait sent;
    soup_session_send_async(session_, message_, G_PRIORITY_DEFAULT, cancellable_, AsyncWait::Callback(), &sent);
    GError* error = nullptr;
    body_ = soup_session_send_finish(session_, sent.Wait(context_), &error);
    if (body_ == nullptr) {
        Fail(error);
        g_error_free(error);
        return false;
    }
    // The response headers are in, so the connecting limit must not run on into the body, whatever
    // network events were seen.
    timers_->Connected();
    timers_->Progress();
    return true;
}

bool WebTransfer::CloseBody() {
    AsyncWait closed;
    // Closed asynchronously, so the time limits and the abandon flag still work while the close is
    // waited for.
    g_input_stream_close_async(body_, G_PRIORITY_DEFAULT, cancellable_, AsyncWait::Callback(), &closed);
    GError* error = nullptr;
    if (!g_input_stream_close_finish(body_, closed.Wait(context_), &error)) {
        Fail(error);
        g_error_free(error);
        return false;
    }
    g_clear_object(&body_);
    return true;
}

void WebTransfer::ReleaseMessage() {
    if (message_ != nullptr) {
        // The session may still hold the message; without the handler it cannot call into a
        // transfer that has let go of it.
        g_signal_handlers_disconnect_by_data(message_, this);
        g_clear_object(&message_);
    }
}

std::optional<size_t> WebTransfer::ReadSome(void* buffer, size_t size) {
    // A failure is final: later reads fail again and error_ keeps the first reason.
    if (error_.kind != Failure::None) {
        return std::nullopt;
    }
    // Answered before the stream is asked, since a count of 0 below would be taken for the end of
    // the body.
    if (size == 0) {
        return 0;
    }
    ThreadDefault scope(context_);
    AsyncWait read;
    g_input_stream_read_async(body_, buffer, size, G_PRIORITY_DEFAULT, cancellable_, AsyncWait::Callback(), &read);
    GError* error = nullptr;
    const gssize count = g_input_stream_read_finish(body_, read.Wait(context_), &error);
    if (count < 0) {
        Fail(error);
        g_error_free(error);
        return std::nullopt;
    }
    if (count > 0) {
        timers_->Progress();
    } else if (const auto missing = MissingBodyBytes(); missing > 0) {
        Fail(Failure::Broken, "the connection closed " + std::to_string(missing) + " bytes before the body's end");
        return std::nullopt;
    }
    return static_cast<size_t>(count);
}

// The status belongs to the latest request sent, which after a successful Open is the final
// response.
long WebTransfer::HttpStatus() const { return message_ != nullptr ? soup_message_get_status(message_) : 0; }

std::optional<uint64_t> WebTransfer::AnnouncedLength() const {
    SoupMessageHeaders* headers = message_ != nullptr ? soup_message_get_response_headers(message_) : nullptr;
    // A chunked body, or one that ends with the connection, announces no length.
    if (headers == nullptr || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
}

uint64_t WebTransfer::MissingBodyBytes() const {
    // libsoup ends a body at the connection's close even when its Content-Length promised
    // more; the bytes received (before any content decoding) tell.
    const std::optional<uint64_t> announced = AnnouncedLength();
    SoupMessageMetrics* metrics = soup_message_get_metrics(message_);
    if (!announced || metrics == nullptr) {
        return 0;
    }
    const uint64_t received = soup_message_metrics_get_response_body_bytes_received(metrics);
    // With 1000 bytes announced and 600 received, 400 are missing. The comparison comes first
    // because the unsigned difference would wrap if more arrived than announced.
    return received < *announced ? *announced - received : 0;
}

void WebTransfer::Fail(const GError* error) {
    // A cancelled operation was ended by a time limit or the abandon flag: that is the reason.
    if (timers_->expired().kind != Failure::None) {
        error_ = timers_->expired();
    } else {
        error_ = {Classify(error), error->message};
    }
}

void WebTransfer::Fail(Failure kind, const std::string& text) { error_ = {kind, text}; }

// Runs while Send waits. Each new name lookup restarts the connecting limit, so a redirect to
// another host gets the full time again; COMPLETE comes after the TLS handshake. Every event, not
// just received data, also restarts the stall limit.
void WebTransfer::OnNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer self) {
    TransferTimers& timers = *static_cast<WebTransfer*>(self)->timers_;
    if (event == G_SOCKET_CLIENT_RESOLVING) {
        timers.Connecting();
    } else if (event == G_SOCKET_CLIENT_COMPLETE) {
        timers.Connected();
    }
    timers.Progress();
}

}  // namespace inkpopup::platform::internet
