#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/internet/curl_easy.h"
#include "platform/internet/internet.h"
#include "platform/profile/text_file.h"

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

    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        auto* file = static_cast<TemporaryFile*>(self);
        const size_t total = size * count;
        if (file->Abandoned()) {
            return 0;
        }
        if (file->limits_.maxBytes > 0 && file->written_ + total > file->limits_.maxBytes) {
            file->tooLarge_ = true;
            return 0;  // a body longer than its Content-Length said, or one without it
        }
        file->written_ += total;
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

    // libcurl's progress callback: a non-zero answer ends the transfer. libcurl calls it
    // at least once a second, also while nothing arrives.
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<TemporaryFile*>(self)->Abandoned() ? 1 : 0;
    }

    bool Abandoned() const { return limits_.abandon != nullptr && limits_.abandon->load(); }
    bool writeFailed() const { return writeFailed_; }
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
    bool writeFailed_ = false;
    bool tooLarge_ = false;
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
    CurlEasy easy(url, timeouts, schemes);
    if (!easy.valid()) {
        return fail(easy.badUrl() ? INET_E_INVALID_URL : E_FAIL, easy.SetupError());
    }
    if (limits.abandon != nullptr && limits.abandon->load()) {
        return fail(E_ABORT, "abandoned");
    }
    TemporaryFile temporary(file, limits);
    if (!temporary.ok()) {
        return fail(E_FAIL, "cannot create a file beside " + file.string() + ": " + std::strerror(errno));
    }
    easy.Set(CURLOPT_WRITEFUNCTION, &TemporaryFile::OnData);
    easy.Set(CURLOPT_WRITEDATA, &temporary);
    if (limits.maxBytes > 0) {
        // A response that announces a longer body is refused before any of it arrives.
        easy.Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    }
    if (limits.abandon != nullptr) {
        easy.Set(CURLOPT_XFERINFOFUNCTION, &TemporaryFile::OnProgress);
        easy.Set(CURLOPT_XFERINFODATA, &temporary);
        easy.Set(CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode code = easy.curl().easy_perform(easy.get());
    if (code != CURLE_OK) {
        if (temporary.Abandoned()) {
            return fail(E_ABORT, "abandoned");
        }
        if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && temporary.tooLarge())) {
            return fail(INET_E_DOWNLOAD_FAILURE, "larger than " + std::to_string(limits.maxBytes) + " bytes");
        }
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
