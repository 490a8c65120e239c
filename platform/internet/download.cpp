#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/internet/body_source.h"
#include "platform/internet/internet.h"
#include "platform/internet/request_url.h"
#include "platform/profile/text_file.h"
#include "platform/text/text.h"

namespace inkpopup::platform::internet {

namespace {

// The temporary file's name beside a target: ".<name>.XXXXXX.part".
constexpr char kPartSuffix[] = ".part";
constexpr int kPartSuffixLength = sizeof(kPartSuffix) - 1;
constexpr size_t kRandomLength = 6;

bool IsPartName(const std::string& name) {
    // "." + at least one character + "." + six random characters + ".part"
    const size_t tail = 1 + kRandomLength + kPartSuffixLength;
    return name.size() >= 2 + tail && name[0] == '.' && name[name.size() - tail] == '.' &&
           name.compare(name.size() - kPartSuffixLength, kPartSuffixLength, kPartSuffix) == 0;
}

// The body goes to a temporary file beside the target; removed unless handed over. It is
// held locked while it is written (as the shared file replacement holds its own), so a
// sweep of the folder can tell it from the file of a download whose process died.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& target, const DownloadLimits& limits) : limits_(limits) {
        const std::string pattern =
            (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()).string() + "/." +
            target.filename().string() + ".XXXXXX" + kPartSuffix;
        fd_ = profile::MakeLockedTemporary(path_, pattern, kPartSuffixLength);
        if (fd_ >= 0) {
            ::fchmod(fd_, 0644);
        } else {
            path_.clear();
        }
    }
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());  // before the lock goes with the descriptor
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Appends a piece of the body. False when it takes the body over limits.maxBytes
    // (tooLarge()) or cannot be written (errno says why).
    bool Write(const char* data, size_t size) {
        if (limits_.maxBytes > 0 && written_ + size > limits_.maxBytes) {
            tooLarge_ = true;
            return false;  // a body longer than its Content-Length said, or one without it
        }
        written_ += size;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool Abandoned() const { return limits_.abandon != nullptr && limits_.abandon->load(); }
    bool tooLarge() const { return tooLarge_; }

    // Flushes the data to disk and renames the file over the target.
    // The file stays open (and locked) until it has its final name.
    bool MoveTo(const std::filesystem::path& target) {
        if (::fsync(fd_) != 0) {
            return false;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        path_.clear();
        ::close(fd_);  // after fsync a close has nothing left to fail on
        fd_ = -1;
        return true;
    }

private:
    const DownloadLimits& limits_;
    int fd_ = -1;
    std::string path_;
    uint64_t written_ = 0;
    bool tooLarge_ = false;
};

// The body is copied in pieces of this size.
constexpr size_t kChunk = 64 * 1024;

}  // namespace

HRESULT DownloadToFile(std::u16string_view url, const std::filesystem::path& file, const Timeouts& timeouts,
                       std::string* error, Schemes schemes, const DownloadLimits& limits) {
    auto fail = [&](HRESULT result, const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return result;
    };
    if (url.empty() || file.empty() || file.filename().empty()) {
        return fail(E_INVALIDARG, "no URL or no file name");
    }
    RequestUrl request;
    TransferError why;
    if (!ParseRequestUrl(text::ToUtf8(url), schemes, request, why)) {
        return fail(INET_E_INVALID_URL, why.text);
    }
    if (limits.abandon != nullptr && limits.abandon->load()) {
        return fail(E_ABORT, "abandoned");
    }
    TemporaryFile temporary(file, limits);
    if (!temporary.ok()) {
        return fail(E_FAIL, "cannot create a file beside " + file.string() + ": " + std::strerror(errno));
    }
    const std::unique_ptr<BodySource> body = OpenBody(request, timeouts, limits.abandon, why);
    if (!body) {
        return fail(ResultOf(why.kind), why.text);
    }
    // An error status fails the download without its body being read.
    if (const long status = body->HttpStatus(); request.web && (status < 200 || status >= 300)) {
        return fail(status == 404 || status == 410 ? INET_E_OBJECT_NOT_FOUND : INET_E_DOWNLOAD_FAILURE,
                    "HTTP status " + std::to_string(status));
    }
    const std::string tooLarge = "larger than " + std::to_string(limits.maxBytes) + " bytes";
    // A response that announces a longer body is refused before any of it is read.
    if (const auto announced = body->AnnouncedLength(); limits.maxBytes > 0 && announced && *announced > limits.maxBytes) {
        return fail(INET_E_DOWNLOAD_FAILURE, tooLarge);
    }
    std::vector<char> chunk(kChunk);
    for (;;) {
        const std::optional<size_t> count = body->ReadSome(chunk.data(), chunk.size());
        if (!count) {
            return fail(ResultOf(body->error().kind), body->error().text);
        }
        if (temporary.Abandoned()) {
            return fail(E_ABORT, "abandoned");
        }
        if (*count == 0) {
            break;
        }
        if (!temporary.Write(chunk.data(), *count)) {
            return temporary.tooLarge() ? fail(INET_E_DOWNLOAD_FAILURE, tooLarge)
                                        : fail(E_FAIL, "cannot write " + temporary.path() + ": " + std::strerror(errno));
        }
    }
    if (limits.accept && !limits.accept(temporary.path())) {
        return fail(INET_E_DOWNLOAD_FAILURE, "the content was refused");
    }
    if (!temporary.MoveTo(file)) {
        return fail(E_FAIL, "cannot store " + file.string() + ": " + std::strerror(errno));
    }
    return S_OK;
}

void RemoveAbandonedDownloads(const std::filesystem::path& folder) {
    profile::RemoveUnheldTemporaries(folder, IsPartName);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            profile::RemoveUnheldTemporaries(it->path(), IsPartName);
        }
    }
}

}  // namespace inkpopup::platform::internet
