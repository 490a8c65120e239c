// A request's address, checked before anything is sent: it needs a scheme (a URL without
// one is never guessed at), which must be http or https, or file where the caller allows
// local files.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/internet/internet.h"
#include "platform/internet/transfer_error.h"

namespace inkpopup::platform::internet {

// How libsoup parses its own addresses: the path and query stay as written.
inline constexpr GUriFlags kWebUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct RequestUrl {
    UriPtr web;            // http or https; null for a local file
    std::string filePath;  // a file URL's path, decoded
};

// The parsed address, or false with *error saying why (Failure::InvalidUrl).
bool ParseRequestUrl(std::string_view url, Schemes schemes, RequestUrl& parsed, TransferError& error);

// An absolute http or https address with a host: where a request, or a redirect, may go.
bool IsWebAddress(GUri* uri);

}  // namespace inkpopup::platform::internet
