#include "platform/internet/curl_library.h"

namespace inkpopup::platform::internet {

LoadedFunctions<CurlFunctions> OpenCurl(const char* soname) {
    return OpenFunctions<CurlFunctions>(soname, [](SystemLibrary& library, CurlFunctions& functions) {
        return true
#define INKPOPUP_CURL_BIND(name) &&library.Bind("curl_" #name, functions.name)
            INKPOPUP_CURL_FUNCTIONS(INKPOPUP_CURL_BIND)
#undef INKPOPUP_CURL_BIND
            ;
    });
}

const CurlFunctions* Curl(std::string* error) {
    // Opened by the first caller; C++ makes callers on other threads wait until it is done.
    static const LoadedFunctions<CurlFunctions> curl = [] {
        LoadedFunctions<CurlFunctions> opened = OpenCurl(kCurlLibrary);
        if (opened.functions) {
            // Not thread-safe in libcurl, hence here, once for the process.
            opened.functions->global_init(CURL_GLOBAL_DEFAULT);
        } else {
            opened.error = "libcurl could not be loaded (" + opened.error + ")";
        }
        return opened;
    }();
    return curl.Get(error);
}

}  // namespace inkpopup::platform::internet
