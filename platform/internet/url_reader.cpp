/*
 * Gives callers a blocking read over a body source, be it web or file. Open checks the URL and
 * then waits for OpenBody; Read loops over the source's partial reads to fill the caller's buffer.
 * Transfer remembers how the body ended, so later calls do not ask a finished source again.
 */
#include "platform/internet/body_source.h"
#include "platform/internet/internet.h"
#include "platform/internet/request_url.h"
#include "platform/text/text.h"

namespace inkpopup::platform::internet {

struct UrlReader::Transfer {
    std::unique_ptr<BodySource> body;
    // The body has ended, or failed: nothing more is asked of the source.
    bool ended = false;
    // Kept apart from ended, so that further reads after a failure still answer false instead of
    // looking like a normal end.
    bool failed = false;
    std::string error;
};

std::unique_ptr<UrlReader> UrlReader::Open(std::u16string_view url, const Timeouts& timeouts, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<UrlReader> {
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    };
    if (url.empty()) {
        return fail("no URL");
    }
    RequestUrl request;
    TransferError why;
    if (!ParseRequestUrl(text::ToUtf8(url), Schemes::WebAndFile, request, why)) {
        return fail(why.text);
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->body = OpenBody(request, timeouts, nullptr, why);
    if (!transfer->body) {
        return fail(why.text);
    }
    return std::unique_ptr<UrlReader>(new UrlReader(std::move(transfer)));
}

UrlReader::UrlReader(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

UrlReader::~UrlReader() = default;

bool UrlReader::Read(void* buffer, size_t size, size_t& read) {
    read = 0;
    Transfer& t = *transfer_;
    auto* out = static_cast<char*>(buffer);
    // With size 10 and a source giving 4 bytes and then 0, read is 4 and the answer true; if the
    // source fails after the 4, read is still 4 but the answer is false.
    while (read < size && !t.ended) {
        const std::optional<size_t> count = t.body->ReadSome(out + read, size - read);
        if (!count) {
            t.ended = t.failed = true;
            t.error = t.body->error().text;
        } else if (*count == 0) {
            t.ended = true;
        }
        read += count.value_or(0);
    }
    // The first test decides only for a size of 0, which succeeds even after a failure.
    return read == size || !t.failed;
}

long UrlReader::HttpStatus() const { return transfer_->body->HttpStatus(); }

const std::string& UrlReader::ErrorText() const { return transfer_->error; }

}  // namespace inkpopup::platform::internet
