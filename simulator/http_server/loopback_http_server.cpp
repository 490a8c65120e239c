#include "simulator/http_server/loopback_http_server.h"

#include <libsoup/soup.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace inkpopup::simulator {

// Everything the server's thread owns. The SoupServer is made, used and destroyed on that
// thread only, with `context` as its thread-default main context.
struct LoopbackHttpServer::Loop {
    Handler handler;
    std::string tlsCertificatePem;
    GMainContext* context = g_main_context_new();
    std::atomic<bool> stopping{false};
    std::thread thread;

    // The start-up report from the thread to the constructor.
    std::mutex mutex;
    std::condition_variable started;
    bool reported = false;
    uint16_t port = 0;
    std::string error;

    ~Loop() { g_main_context_unref(context); }

    void Report(uint16_t boundPort, std::string why) {
        std::lock_guard lock(mutex);
        port = boundPort;
        error = std::move(why);
        reported = true;
        started.notify_all();
    }

    void Run(uint16_t requestedPort);
};

namespace {

HttpRequest RequestOf(SoupServerMessage* message) {
    HttpRequest request;
    request.method = soup_server_message_get_method(message);
    GUri* uri = soup_server_message_get_uri(message);
    // The server hands the path over decoded; the target encodes it again, so that a '?'
    // or '%' that was sent encoded stays part of the path for whoever splits the target.
    request.path = g_uri_get_path(uri);
    std::string query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
    // Without a Host field (HTTP/1.0 allows that) the server decodes the whole target as
    // the path, query included; the first '?' is taken as the query's start again. Text
    // encoded in such a query arrives decoded (a raw client's request, never a browser's).
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    if (!soup_message_headers_get_one(headers, "Host") && query.empty()) {
        if (const size_t mark = request.path.find('?'); mark != std::string::npos) {
            gchar* encoded = g_uri_escape_string(request.path.c_str() + mark + 1, "!$&'()*+,;=:@/?", FALSE);
            query = encoded;
            g_free(encoded);
            request.path.resize(mark);
        }
    }
    gchar* encodedPath = g_uri_escape_string(request.path.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, FALSE);
    request.target = encodedPath;
    g_free(encodedPath);
    if (!query.empty()) {
        request.query = query;
        request.target += '?';
        request.target += query;
    }
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body && body->data && body->length > 0) request.body.assign(body->data, static_cast<size_t>(body->length));
    request.http10 = soup_server_message_get_http_version(message) == SOUP_HTTP_1_0;
    return request;
}

void Answer(SoupServerMessage* message, const HttpResponse& response) {
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (response.sharedBody) {
        // The bytes stay the caller's; the message keeps them alive until it is sent.
        auto* owner = new std::shared_ptr<const std::string>(response.sharedBody);
        GBytes* bytes = g_bytes_new_with_free_func(
            (*owner)->data(), (*owner)->size(),
            [](gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }, owner);
        if (!response.contentType.empty()) soup_message_headers_set_content_type(headers, response.contentType.c_str(), nullptr);
        soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
        g_bytes_unref(bytes);
        return;
    }
    soup_server_message_set_response(message, response.contentType.empty() ? nullptr : response.contentType.c_str(),
                                     SOUP_MEMORY_COPY, response.body.data(), response.body.size());
}

void OnRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* handler = static_cast<LoopbackHttpServer::Handler*>(data);
    HttpResponse response;
    try {
        response = (*handler)(RequestOf(message));
    } catch (const std::exception& e) {
        // A handler's failure is the client's 500, never the end of the server's thread.
        response = HttpResponse{500, "text/plain; charset=utf-8", std::string("server error: ") + e.what() + "\n", {}};
    }
    Answer(message, response);
}

uint16_t BoundPort(SoupServer* server) {
    uint16_t port = 0;
    GSList* uris = soup_server_get_uris(server);
    if (uris) port = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
}

}  // namespace

void LoopbackHttpServer::Loop::Run(uint16_t requestedPort) {
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GTlsCertificate* certificate = nullptr;
    if (!tlsCertificatePem.empty()) {
        certificate = g_tls_certificate_new_from_pem(tlsCertificatePem.c_str(), -1, &error);
        if (certificate == nullptr) {
            std::string why = std::string("no certificate: ") + error->message;
            g_clear_error(&error);
            g_main_context_pop_thread_default(context);
            Report(0, std::move(why));
            return;
        }
    }
    SoupServer* server = soup_server_new("tls-certificate", certificate, nullptr);
    if (certificate != nullptr) g_object_unref(certificate);
    soup_server_add_handler(server, nullptr, OnRequest, &handler, nullptr);
    const auto options = static_cast<SoupServerListenOptions>(
        SOUP_SERVER_LISTEN_IPV4_ONLY | (tlsCertificatePem.empty() ? 0 : SOUP_SERVER_LISTEN_HTTPS));
    if (!soup_server_listen_local(server, requestedPort, options, &error)) {
        std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(server);
        g_main_context_pop_thread_default(context);
        Report(0, std::move(why));
        return;
    }
    Report(BoundPort(server), {});
    // The destructor sets `stopping` and wakes the context, so this blocks until there is
    // work or the end; no polling.
    while (!stopping.load()) g_main_context_iteration(context, TRUE);
    soup_server_disconnect(server);
    g_object_unref(server);
    // Lets the closed connections finish what they had queued on this context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, uint16_t port, std::string tlsCertificatePem)
    : loop_(std::make_unique<Loop>()) {
    loop_->handler = std::move(handler);
    loop_->tlsCertificatePem = std::move(tlsCertificatePem);
    loop_->thread = std::thread([loop = loop_.get(), port] { loop->Run(port); });
    std::unique_lock lock(loop_->mutex);
    loop_->started.wait(lock, [&] { return loop_->reported; });
    if (!loop_->error.empty()) {
        const std::string why = loop_->error;
        lock.unlock();
        loop_->thread.join();
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    port_ = loop_->port;
}

LoopbackHttpServer::~LoopbackHttpServer() {
    loop_->stopping.store(true);
    g_main_context_wakeup(loop_->context);
    loop_->thread.join();
}

std::string LoopbackHttpServer::Url(const std::string& target) const {
    return (loop_->tlsCertificatePem.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_) +
           target;
}

}  // namespace inkpopup::simulator
