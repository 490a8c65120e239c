// The body of a file URL, read from the file itself: libsoup reads only the web.
#pragma once

#include <string>

#include "platform/internet/body_source.h"

namespace inkpopup::platform::internet {

class FileBody final : public BodySource {
public:
    // ok() is false when the file cannot be opened (error() says why: NotFound when it is
    // not there, Broken for anything else, a folder among them).
    explicit FileBody(const std::string& path);
    ~FileBody() override;
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::optional<size_t> ReadSome(void* buffer, size_t size) override;
    long HttpStatus() const override { return 0; }
    std::optional<uint64_t> AnnouncedLength() const override { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    std::optional<uint64_t> size_;
};

}  // namespace inkpopup::platform::internet
