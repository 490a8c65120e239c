/*
 * Prepares a libcurl easy handle for one transfer. The constructor checks the URL, gets the shared
 * function table, creates the handle and sets its options, stopping at the first step that fails;
 * easy_ then stays null and SetupError() tells which step it was. The query methods cope with a
 * null handle, so callers may use them after a failed setup.
 */
#include "platform/internet/curl_easy.h"

#include "platform/text/text.h"

namespace inkpopup::platform::internet {

namespace {

// "scheme:" at the start, as RFC 3986 spells a scheme.
bool HasScheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The first character must be a letter; digits, "+", "-" and "." count from the second on.
        // So "file:" passes, while "3d:" fails at index 0.
        if (!letter && (i == 0 || !other)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CurlEasy::CurlEasy(std::u16string_view url, const Timeouts& timeouts, Schemes schemes) : url_(text::ToUtf8(url)) {
    if (!HasScheme(url_)) {
        badUrl_ = true;
        return;
    }
    curl_ = Curl(&loadError_);
    if (curl_ == nullptr) {
        return;
    }
    easy_ = curl_->easy_init();
    if (easy_ == nullptr) {
        return;
    }
    Set(CURLOPT_URL, url_.c_str());
    // libcurl keeps this pointer and writes to it during the transfer, so the buffer must stay in
    // place as long as the handle lives; the class is not copyable.
    Set(CURLOPT_ERRORBUFFER, errorBuffer_);
    Set(CURLOPT_PROTOCOLS_STR, schemes == Schemes::WebOnly ? "http,https" : "http,https,file");
    // A server must never send us to a local file.
    Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_FOLLOWLOCATION, 1L);
    Set(CURLOPT_MAXREDIRS, 10L);
    Set(CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
    Set(CURLOPT_TIMEOUT_MS, timeouts.totalMs);
    // Together with the next option: a transfer slower than 1 byte per second for stallSeconds is
    // ended.
    Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    Set(CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds);
    // No signals: we run inside the host's process, on any of its threads.
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_ACCEPT_ENCODING, "");
    Set(CURLOPT_USERAGENT, "inkpopup");
}

CurlEasy::~CurlEasy() {
    if (easy_ != nullptr) {
        curl_->easy_cleanup(easy_);
    }
}

std::string CurlEasy::SetupError() const {
    if (badUrl_) {
        return "not a URL: " + url_;
    }
    // An empty loadError_ here means the library did load but easy_init gave no handle.
    return loadError_.empty() ? "libcurl could not be set up" : loadError_;
}

long CurlEasy::HttpStatus() const {
    long status = 0;
    if (easy_ != nullptr) {
        curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    }
    return status;
}

bool CurlEasy::IsHttp() const {
    const char* scheme = nullptr;
    if (easy_ == nullptr || curl_->easy_getinfo(easy_, CURLINFO_SCHEME, &scheme) != CURLE_OK || scheme == nullptr) {
        return false;
    }
    // libcurl may report the scheme in capitals, hence the comparison without case.
    return text::EqualsNoCase(std::string_view(scheme), "http") || text::EqualsNoCase(std::string_view(scheme), "https");
}

std::string CurlEasy::Describe(CURLcode code) const {
    std::string message = curl_ != nullptr ? curl_->easy_strerror(code) : "libcurl could not be loaded";
    if (errorBuffer_[0] != '\0') {
        message += ": ";
        message += errorBuffer_;
    }
    return message;
}

}  // namespace inkpopup::platform::internet
