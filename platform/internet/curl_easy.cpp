#include "platform/internet/curl_easy.h"

#include <mutex>

#include "platform/text/text.h"

namespace inkpopup::platform::internet {

namespace {

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    InitialiseCurlOnce();
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        return;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, schemes == Schemes::WebOnly ? "http,https" : "http,https,file");
    // A server must never send us to a local file.
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, timeouts.totalMs);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds);
    // No signals: we run inside the host's process, on any of its threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "inkpopup");
}

CurlEasy::~CurlEasy() {
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
    }
}

std::string CurlEasy::SetupError() const {
    return badUrl_ ? "not a URL: " + url_ : "libcurl could not be set up";
}

long CurlEasy::HttpStatus() const {
    long status = 0;
    if (easy_ != nullptr) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    }
    return status;
}

bool CurlEasy::IsHttp() const {
    const char* scheme = nullptr;
    if (easy_ == nullptr || curl_easy_getinfo(easy_, CURLINFO_SCHEME, &scheme) != CURLE_OK || scheme == nullptr) {
        return false;
    }
    return text::EqualsNoCase(std::string_view(scheme), "http") || text::EqualsNoCase(std::string_view(scheme), "https");
}

std::string CurlEasy::Describe(CURLcode code) const {
    std::string message = curl_easy_strerror(code);
    if (errorBuffer_[0] != '\0') {
        message += ": ";
        message += errorBuffer_;
    }
    return message;
}

}  // namespace inkpopup::platform::internet
