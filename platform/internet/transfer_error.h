// Why a request failed, in the terms the callers tell apart, whichever way the body was
// to come (a web server or a local file).
#pragma once

#include <string>

#include "platform/internet/internet.h"

namespace inkpopup::platform::internet {

enum class Failure {
    None,
    InvalidUrl,     // malformed, another scheme, or a redirect to one
    NotResolved,    // the host name (or the proxy's) is unknown
    CannotConnect,  // refused, unreachable, or the proxy would not connect us
    TimedOut,       // one of the Timeouts ran out
    NotFound,       // a local file that is not there
    Abandoned,      // DownloadLimits::abandon was set
    Broken,         // anything else: a broken response, a connection lost half way, TLS
};

struct TransferError {
    Failure kind = Failure::None;
    std::string text;
};

// DownloadToFile's result for a failed request.
inline HRESULT ResultOf(Failure kind) {
    switch (kind) {
    case Failure::None:
        return S_OK;
    case Failure::InvalidUrl:
        return INET_E_INVALID_URL;
    case Failure::NotResolved:
        return INET_E_RESOURCE_NOT_FOUND;
    case Failure::CannotConnect:
        return INET_E_CANNOT_CONNECT;
    case Failure::TimedOut:
        return INET_E_CONNECTION_TIMEOUT;
    case Failure::NotFound:
        return INET_E_OBJECT_NOT_FOUND;
    case Failure::Abandoned:
        return E_ABORT;
    case Failure::Broken:
        break;
    }
    return INET_E_DOWNLOAD_FAILURE;
}

}  // namespace inkpopup::platform::internet
