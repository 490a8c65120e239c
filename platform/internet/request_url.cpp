/*
 * Turns the text of a URL into either a parsed web address or a decoded local path, and refuses
 * the rest with a reason. The web test is shared, so a redirect's target can be held to the same
 * rule as a first request.
 */
#include "platform/internet/request_url.h"

namespace inkpopup::platform::internet {

namespace {

bool SchemeIs(GUri* uri, const char* scheme) { return g_ascii_strcasecmp(g_uri_get_scheme(uri), scheme) == 0; }

bool IsLocalHost(const char* host) { return host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0; }

}  // namespace

bool IsWebAddress(GUri* uri) {
    const char* host = g_uri_get_host(uri);
    return (SchemeIs(uri, "http") || SchemeIs(uri, "https")) && host != nullptr && *host != '\0';
}

bool ParseRequestUrl(std::string_view url, Schemes schemes, RequestUrl& parsed, TransferError& error) {
    // g_uri_parse needs a terminated string, which a string_view does not promise.
    const std::string text(url);
    auto invalid = [&](const std::string& why) {
        error = {Failure::InvalidUrl, why + ": " + text};
        return false;
    };
    GError* parseError = nullptr;
    UriPtr uri(g_uri_parse(text.c_str(), kWebUriFlags, &parseError));
    if (!uri) {
        const std::string why = parseError->message;
        g_error_free(parseError);
        return invalid("not a URL (" + why + ")");
    }
    if (IsWebAddress(uri.get())) {
        parsed.web = std::move(uri);
        return true;
    }
    // The scheme is right here, so only the host can have failed IsWebAddress.
    if (SchemeIs(uri.get(), "http") || SchemeIs(uri.get(), "https")) {
        return invalid("no host in the URL");
    }
    if (!SchemeIs(uri.get(), "file") || schemes == Schemes::WebOnly) {
        return invalid("unsupported scheme " + std::string(g_uri_get_scheme(uri.get())));
    }
    if (!IsLocalHost(g_uri_get_host(uri.get()))) {
        return invalid("a file URL names another host");
    }
    // Decoded; an encoded NUL character makes no path.
    char* path = g_uri_unescape_string(g_uri_get_path(uri.get()), nullptr);
    if (path == nullptr || *path != '/') {
        g_free(path);
        return invalid("a file URL without an absolute path");
    }
    // The parser left the path encoded, so /tmp/a%20b becomes "/tmp/a b" here, once. parsed.web
    // stays untouched.
    parsed.filePath = path;
    g_free(path);
    return true;
}

}  // namespace inkpopup::platform::internet
