// The proxies the environment names, read the way curl and most command-line tools read
// them, and the proxy resolver every session of this service is given: it is built from
// these variables alone, never from the desktop's proxy settings, so a request goes the way
// the host's own environment says.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace inkpopup::platform::internet {

struct EnvironmentProxies {
    // http_proxy (only the lower-case name: HTTP_PROXY can be set from outside by a
    // request's "Proxy:" header in CGI programs).
    std::string http;
    // https_proxy, else HTTPS_PROXY.
    std::string https;
    // For any scheme without its own: all_proxy, else ALL_PROXY.
    std::string all;
    // no_proxy, else NO_PROXY, split at commas: hosts (and their subdomains), addresses and
    // address ranges reached directly.
    std::vector<std::string> direct;
    // no_proxy is "*": no request uses a proxy.
    bool directForAll = false;

    // Some request would go through a proxy.
    bool Any() const;
};

EnvironmentProxies ReadEnvironmentProxies();

// A resolver (a GSimpleProxyResolver) that sends requests through `proxies`; a proxy named
// without a scheme is an HTTP proxy, and socks5h is socks5. The caller owns the reference.
GProxyResolver* NewProxyResolver(const EnvironmentProxies& proxies);

}  // namespace inkpopup::platform::internet
