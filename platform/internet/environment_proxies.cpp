/*
 * Reads the proxy settings that curl users keep in environment variables and turns them into a GIO
 * proxy resolver. ReadEnvironmentProxies() gathers the trimmed values as written;
 * NewProxyResolver() converts them to the URIs GIO expects. Any() decides between the two
 * outcomes: with no proxy set, or with "*" among the exceptions, the resolver sends everything
 * directly.
 */
#include "platform/internet/environment_proxies.h"

#include <cstdlib>

namespace inkpopup::platform::internet {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string FirstSet(const char* first, const char* second) {
    std::string value = Variable(first);
    // A variable that is set but empty counts as unset, so the second name is then tried.
    return value.empty() ? Variable(second) : value;
}

std::string Trimmed(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) {
        return "";
    }
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// GIO wants a proxy as a URI; curl takes "host:port" as an HTTP proxy. curl's "socks5h"
// (the proxy resolves the host name) is GIO's "socks5", which always hands the proxy the
// name.
std::string ProxyUri(const std::string& proxy) {
    if (proxy.find("://") == std::string::npos) {
        return "http://" + proxy;
    }
    if (g_ascii_strncasecmp(proxy.c_str(), "socks5h://", 10) == 0) {
        return "socks5://" + proxy.substr(10);
    }
    return proxy;
}

}  // namespace

bool EnvironmentProxies::Any() const { return !directForAll && (!http.empty() || !https.empty() || !all.empty()); }

EnvironmentProxies ReadEnvironmentProxies() {
    EnvironmentProxies proxies;
    // Read in lower case alone, as libcurl does for this variable; the others fall back to
    // capitals.
    proxies.http = Trimmed(Variable("http_proxy"));
    proxies.https = Trimmed(FirstSet("https_proxy", "HTTPS_PROXY"));
    proxies.all = Trimmed(FirstSet("all_proxy", "ALL_PROXY"));
    const std::string direct = FirstSet("no_proxy", "NO_PROXY");
    // For "localhost, *" (12 characters) the comma at 9 ends the first entry, the second runs from
    // 10 to 12 and sets directForAll, and from becomes 13, which ends the loop. Empty entries are
    // skipped.
    for (size_t from = 0; from <= direct.size();) {
        size_t comma = direct.find(',', from);
        if (comma == std::string::npos) {
            comma = direct.size();
        }
        const std::string entry = Trimmed(direct.substr(from, comma - from));
        if (entry == "*") {
            proxies.directForAll = true;
        } else if (!entry.empty()) {
            proxies.direct.push_back(entry);
        }
        from = comma + 1;
    }
    return proxies;
}

GProxyResolver* NewProxyResolver(const EnvironmentProxies& proxies) {
    if (!proxies.Any()) {
        // Nothing configured: every request goes directly ("direct://").
        return g_simple_proxy_resolver_new(nullptr, nullptr);
    }
    // These pointers borrow the strings in proxies.direct, and GLib finds the end of the list by
    // the closing null. The resolver makes its own copies, so nothing here has to outlive the
    // call.
    std::vector<const char*> direct;
    for (const std::string& entry : proxies.direct) {
        direct.push_back(entry.c_str());
    }
    direct.push_back(nullptr);
    const std::string all = proxies.all.empty() ? "" : ProxyUri(proxies.all);
    GProxyResolver* resolver =
        g_simple_proxy_resolver_new(all.empty() ? nullptr : all.c_str(), const_cast<char**>(direct.data()));
    // A proxy set for a scheme goes before the default given above, so all_proxy serves the
    // schemes that have none of their own.
    auto* simple = G_SIMPLE_PROXY_RESOLVER(resolver);
    if (!proxies.http.empty()) {
        g_simple_proxy_resolver_set_uri_proxy(simple, "http", ProxyUri(proxies.http).c_str());
    }
    if (!proxies.https.empty()) {
        g_simple_proxy_resolver_set_uri_proxy(simple, "https", ProxyUri(proxies.https).c_str());
    }
    return resolver;
}

}  // namespace inkpopup::platform::internet
