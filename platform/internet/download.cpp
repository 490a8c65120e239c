#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/internet/curl_easy.h"
#include "platform/internet/internet.h"

namespace inkpopup::platform::internet {

namespace {

// The body goes to a temporary file beside the target; removed unless handed over.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        std::string pattern =
            (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()).string() + "/." +
            target.filename().string() + ".XXXXXX.part";
        fd_ = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
        if (fd_ >= 0) {
            path_ = pattern;
            ::fchmod(fd_, 0644);
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        auto* file = static_cast<TemporaryFile*>(self);
        const size_t total = size * count;
        size_t done = 0;
        while (done < total) {
            const ssize_t n = ::write(file->fd_, data + done, total - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                file->writeFailed_ = true;
                return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
            }
            done += static_cast<size_t>(n);
        }
        return total;
    }

    bool writeFailed() const { return writeFailed_; }

    // Flushes the data to disk and renames the file over the target.
    bool MoveTo(const std::filesystem::path& target) {
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!synced || !closed) {
            return false;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        path_.clear();
        return true;
    }

private:
    int fd_ = -1;
    std::string path_;
    bool writeFailed_ = false;
};

HRESULT FromCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return INET_E_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return INET_E_RESOURCE_NOT_FOUND;
    case CURLE_COULDNT_CONNECT:
        return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return INET_E_CONNECTION_TIMEOUT;
    case CURLE_FILE_COULDNT_READ_FILE:
        return INET_E_OBJECT_NOT_FOUND;
    default:
        return INET_E_DOWNLOAD_FAILURE;
    }
}

}  // namespace

HRESULT DownloadToFile(std::u16string_view url, const std::filesystem::path& file, const Timeouts& timeouts,
                       std::string* error, Schemes schemes) {
    auto fail = [&](HRESULT result, const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return result;
    };
    if (url.empty() || file.empty() || file.filename().empty()) {
        return fail(E_INVALIDARG, "no URL or no file name");
    }
    CurlEasy easy(url, timeouts, schemes);
    if (!easy.valid()) {
        return fail(easy.badUrl() ? INET_E_INVALID_URL : E_FAIL, easy.SetupError());
    }
    TemporaryFile temporary(file);
    if (!temporary.ok()) {
        return fail(E_FAIL, "cannot create a file beside " + file.string() + ": " + std::strerror(errno));
    }
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &TemporaryFile::OnData);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &temporary);
    const CURLcode code = curl_easy_perform(easy.get());
    if (code != CURLE_OK) {
        if (code == CURLE_WRITE_ERROR && temporary.writeFailed()) {
            return fail(E_FAIL, "cannot write " + temporary.path());
        }
        return fail(FromCurlCode(code), easy.Describe(code));
    }
    if (easy.IsHttp()) {
        const long status = easy.HttpStatus();
        if (status == 404 || status == 410) {
            return fail(INET_E_OBJECT_NOT_FOUND, "HTTP status " + std::to_string(status));
        }
        if (status < 200 || status >= 300) {
            return fail(INET_E_DOWNLOAD_FAILURE, "HTTP status " + std::to_string(status));
        }
    }
    if (!temporary.MoveTo(file)) {
        return fail(E_FAIL, "cannot store " + file.string() + ": " + std::strerror(errno));
    }
    return S_OK;
}

}  // namespace inkpopup::platform::internet
