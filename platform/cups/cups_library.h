// libcups, opened on the first request rather than linked with the module (see
// platform/core/system_library.h): the functions the IPP client calls.
#pragma once

#include <cups/cups.h>

#include <string>

#include "platform/core/system_library.h"

namespace inkpopup::platform::cups {

// The library's soname: the one ABI of the CUPS 2 headers.
inline constexpr char kCupsLibrary[] = "libcups.so.2";

#define INKPOPUP_CUPS_FUNCTIONS(X)                                                                                \
    X(cupsServer) X(cupsUser) X(cupsDoRequest) X(ippPort) X(httpConnect2) X(httpSetTimeout) X(httpClose)      \
    X(httpAssembleURIf) X(ippNewRequest) X(ippAddString) X(ippAddStrings) X(ippDelete) X(ippGetStatusCode)    \
    X(ippFirstAttribute) X(ippNextAttribute) X(ippGetGroupTag) X(ippGetName) X(ippGetValueTag) X(ippGetCount) \
    X(ippGetInteger) X(ippGetBoolean) X(ippGetString)

struct CupsFunctions {
#define INKPOPUP_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    INKPOPUP_CUPS_FUNCTIONS(INKPOPUP_CUPS_MEMBER)
#undef INKPOPUP_CUPS_MEMBER
};

// The functions of the library named `soname`, or the reason there are none (no such
// library, or one that lacks a function). Tests open other libraries with it.
LoadedFunctions<CupsFunctions> OpenCups(const char* soname);

// libcups for this process: opened by the first call, once; callers on other threads
// meanwhile wait for it. Null when it cannot be opened, with *error saying why; every
// later call answers the same.
const CupsFunctions* Cups(std::string* error = nullptr);

}  // namespace inkpopup::platform::cups
