#include "platform/cups/cups_library.h"

namespace inkpopup::platform::cups {

LoadedFunctions<CupsFunctions> OpenCups(const char* soname) {
    return OpenFunctions<CupsFunctions>(soname, [](SystemLibrary& library, CupsFunctions& functions) {
        return true
#define INKPOPUP_CUPS_BIND(name) &&library.Bind(#name, functions.name)
            INKPOPUP_CUPS_FUNCTIONS(INKPOPUP_CUPS_BIND)
#undef INKPOPUP_CUPS_BIND
            ;
    });
}

const CupsFunctions* Cups(std::string* error) {
    // Opened by the first caller; C++ makes callers on other threads wait until it is done.
    static const LoadedFunctions<CupsFunctions> cups = [] {
        LoadedFunctions<CupsFunctions> opened = OpenCups(kCupsLibrary);
        if (!opened.functions) opened.error = "libcups could not be loaded (" + opened.error + ")";
        return opened;
    }();
    return cups.Get(error);
}

}  // namespace inkpopup::platform::cups
