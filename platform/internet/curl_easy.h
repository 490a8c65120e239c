// One libcurl transfer handle set up the way every request of this service is made:
// time limits, allowed schemes, redirects, proxies from the environment.
#pragma once

#include <string>
#include <string_view>

#include "platform/internet/curl_library.h"
#include "platform/internet/internet.h"

namespace inkpopup::platform::internet {

class CurlEasy {
public:
    CurlEasy(std::u16string_view url, const Timeouts& timeouts, Schemes schemes = Schemes::WebAndFile);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return easy_; }
    bool valid() const { return easy_ != nullptr; }
    // libcurl's functions; only while valid().
    const CurlFunctions& curl() const { return *curl_; }
    // curl_easy_setopt on this handle; only while valid().
    template <class T>
    void Set(CURLoption option, T value) const {
        curl_->easy_setopt(easy_, option, value);
    }
    // Why there is no handle: the URL names no scheme (libcurl would guess one, which
    // the Windows calls never do), libcurl could not be loaded, or it could not be set up.
    bool badUrl() const { return badUrl_; }
    std::string SetupError() const;
    // The last HTTP status (0 when none, e.g. for file URLs).
    long HttpStatus() const;
    // The scheme of the effective URL is HTTP(S).
    bool IsHttp() const;
    // libcurl's detailed message for `code` (its error buffer when it has one).
    std::string Describe(CURLcode code) const;

private:
    const CurlFunctions* curl_ = nullptr;
    CURL* easy_ = nullptr;
    bool badUrl_ = false;
    std::string url_;
    std::string loadError_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace inkpopup::platform::internet
