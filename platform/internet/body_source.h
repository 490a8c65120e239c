// Where a response's body comes from: a web server (web_transfer.h) or a local file
// (file_body.h), behind one interface for the URL reader and the download.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/internet/internet.h"
#include "platform/internet/request_url.h"
#include "platform/internet/transfer_error.h"

namespace inkpopup::platform::internet {

class BodySource {
public:
    virtual ~BodySource() = default;

    // Up to `size` bytes of the body as they come: how many (0 at its end), or nullopt when
    // the transfer failed (error() says why).
    virtual std::optional<size_t> ReadSome(void* buffer, size_t size) = 0;
    // The final response's HTTP status; 0 for a file.
    virtual long HttpStatus() const = 0;
    // The body's length as the response announced it (for a file, its size).
    virtual std::optional<uint64_t> AnnouncedLength() const = 0;

    const TransferError& error() const { return error_; }

protected:
    TransferError error_;
};

// Opens `url`: for the web, sends the request and waits for the final response's headers
// (redirects followed); for a file, opens it. Null on failure, with `error` saying why.
// `abandon`, when given, ends the transfer once it is set.
std::unique_ptr<BodySource> OpenBody(const RequestUrl& url, const Timeouts& timeouts,
                                     const std::atomic<bool>* abandon, TransferError& error);

}  // namespace inkpopup::platform::internet
