// libcurl, opened on the first transfer rather than linked with the module (see
// platform/core/system_library.h): the functions this service calls, taken from the
// library of the ABI its header describes.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/core/system_library.h"

namespace inkpopup::platform::internet {

// The library's soname: the one ABI of libcurl's header.
inline constexpr char kCurlLibrary[] = "libcurl.so.4";

// Each function as curl_<name> (curl_easy_init is easy_init here: the header defines
// curl_easy_setopt and curl_easy_getinfo as macros, which a call of a member of that name
// would set off).
#define INKPOPUP_CURL_FUNCTIONS(X)                                                                               \
    X(global_init) X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_perform) X(easy_pause) X(easy_cleanup) \
    X(easy_strerror) X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)               \
    X(multi_info_read) X(multi_poll) X(multi_cleanup)

struct CurlFunctions {
#define INKPOPUP_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    INKPOPUP_CURL_FUNCTIONS(INKPOPUP_CURL_MEMBER)
#undef INKPOPUP_CURL_MEMBER
};

// The functions of the library named `soname`, or the reason there are none (no such
// library, or one that lacks a function). Tests open other libraries with it.
LoadedFunctions<CurlFunctions> OpenCurl(const char* soname);

// libcurl for this process: opened and set up (curl_global_init) by the first call, once;
// callers on other threads meanwhile wait for it. Null when it cannot be opened, with
// *error saying why; every later call answers the same.
const CurlFunctions* Curl(std::string* error = nullptr);

}  // namespace inkpopup::platform::internet
