/*
 * Picks the reader for an already parsed URL, web or file, and opens it before handing it over.
 * The caller gets a source ready to read, or null with the reader's error copied out before that
 * reader is destroyed.
 */
#include "platform/internet/body_source.h"

#include "platform/internet/file_body.h"
#include "platform/internet/web_transfer.h"

namespace inkpopup::platform::internet {

std::unique_ptr<BodySource> OpenBody(const RequestUrl& url, const Timeouts& timeouts, const std::atomic<bool>* abandon,
                                     TransferError& error) {
    if (url.web) {
        auto web = std::make_unique<WebTransfer>(timeouts, abandon);
        if (!web->Open(url.web.get())) {
            error = web->error();
            return nullptr;
        }
        return web;
    }
    auto file = std::make_unique<FileBody>(url.filePath);
    if (!file->ok()) {
        error = file->error();
        return nullptr;
    }
    return file;
}

}  // namespace inkpopup::platform::internet
