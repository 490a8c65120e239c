#include <algorithm>
#include <cstring>

#include "platform/internet/curl_easy.h"
#include "platform/internet/internet.h"

namespace inkpopup::platform::internet {

namespace {
// Above this much unread data the transfer pauses until the reader catches up.
constexpr size_t kMaxBuffered = 256 * 1024;
// Longest single sleep in curl_multi_poll; libcurl shortens it to its own next deadline.
constexpr int kPollMs = 1000;
}  // namespace

struct UrlReader::Transfer {
    Transfer(std::u16string_view url, const Timeouts& timeouts) : easy(url, timeouts) {}
    ~Transfer() {
        if (multi != nullptr) {
            if (added) {
                easy.curl().multi_remove_handle(multi, easy.get());
            }
            easy.curl().multi_cleanup(multi);
        }
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->Buffered() >= kMaxBuffered) {
            transfer->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        transfer->buffer.append(data, size * count);
        return size * count;
    }

    size_t Buffered() const { return buffer.size() - consumed; }

    bool Start() {
        if (!easy.valid()) {
            error = easy.SetupError();
            return false;
        }
        multi = easy.curl().multi_init();
        if (multi == nullptr) {
            error = "libcurl could not be set up";
            return false;
        }
        easy.Set(CURLOPT_WRITEFUNCTION, &Transfer::OnData);
        easy.Set(CURLOPT_WRITEDATA, this);
        if (easy.curl().multi_add_handle(multi, easy.get()) != CURLM_OK) {
            error = "libcurl could not start the transfer";
            return false;
        }
        added = true;
        return true;
    }

    // Runs the transfer until `wanted` bytes are buffered or it has ended, blocking in
    // curl_multi_poll between steps.
    void Drive(size_t wanted) {
        while (!done && Buffered() < wanted) {
            if (paused && Buffered() < kMaxBuffered) {
                paused = false;
                easy.curl().easy_pause(easy.get(), CURLPAUSE_CONT);
                continue;
            }
            int running = 0;
            if (easy.curl().multi_perform(multi, &running) != CURLM_OK) {
                Finish(CURLE_FAILED_INIT);
                return;
            }
            int queued = 0;
            while (CURLMsg* message = easy.curl().multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    Finish(message->data.result);
                }
            }
            if (done || Buffered() >= wanted || running == 0) {
                if (running == 0 && !done) {
                    Finish(CURLE_OK);
                }
                return;
            }
            easy.curl().multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        }
    }

    void Finish(CURLcode code) {
        done = true;
        result = code;
        if (code != CURLE_OK) {
            error = easy.Describe(code);
        }
    }

    CurlEasy easy;
    CURLM* multi = nullptr;
    bool added = false;
    bool paused = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::string buffer;
    size_t consumed = 0;
    std::string error;
};

std::unique_ptr<UrlReader> UrlReader::Open(std::u16string_view url, const Timeouts& timeouts, std::string* error) {
    auto transfer = std::make_unique<Transfer>(url, timeouts);
    auto fail = [&](const std::string& why) -> std::unique_ptr<UrlReader> {
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    };
    if (url.empty()) {
        return fail("no URL");
    }
    if (!transfer->Start()) {
        return fail(transfer->error);
    }
    // The response has begun once its first byte is here (or it ended, successfully).
    transfer->Drive(1);
    if (transfer->done && transfer->result != CURLE_OK && transfer->Buffered() == 0) {
        return fail(transfer->error);
    }
    return std::unique_ptr<UrlReader>(new UrlReader(std::move(transfer)));
}

UrlReader::UrlReader(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

UrlReader::~UrlReader() = default;

bool UrlReader::Read(void* buffer, size_t size, size_t& read) {
    read = 0;
    Transfer& t = *transfer_;
    auto* out = static_cast<char*>(buffer);
    while (read < size) {
        if (t.Buffered() == 0) {
            t.buffer.clear();
            t.consumed = 0;
            t.Drive(std::min(size - read, kMaxBuffered));
            if (t.Buffered() == 0) {
                break;
            }
        }
        const size_t n = std::min(size - read, t.Buffered());
        std::memcpy(out + read, t.buffer.data() + t.consumed, n);
        t.consumed += n;
        read += n;
    }
    return read == size || !t.done || t.result == CURLE_OK;
}

long UrlReader::HttpStatus() const { return transfer_->easy.HttpStatus(); }

const std::string& UrlReader::ErrorText() const { return transfer_->error; }

}  // namespace inkpopup::platform::internet
