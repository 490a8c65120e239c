// A library of the system that only some of the module's calls need (CUPS
// requests), opened by the first of them instead of being linked: a host that loads the
// module and never makes such a call never maps the library, nor the many libraries it
// brings along (their relocated data alone is dirty memory of every process that maps
// them).
#pragma once

#include <optional>
#include <string>

namespace inkpopup::platform {

class SystemLibrary {
public:
    // Opens the library by its soname ("libcups.so.2"), where the dynamic loader looks for
    // the libraries a program links; every symbol is bound now and kept to the library.
    // ok() is false when it cannot be opened, and Error() says why.
    explicit SystemLibrary(const char* soname);
    // Closes the library unless Keep() was called.
    ~SystemLibrary();
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }

    // Sets `function` to the library's function `name`. False when the library is not open
    // or lacks it (Error() names the function then).
    template <class F>
    bool Bind(const char* name, F& function) {
        function = reinterpret_cast<F>(Symbol(name));
        return function != nullptr;
    }

    // Leaves the library loaded for the rest of the process: once a library like libcups
    // has been set up, its handlers may run on other threads and at exit.
    void Keep() { kept_ = true; }

private:
    void* Symbol(const char* name);

    void* handle_ = nullptr;
    bool kept_ = false;
    std::string soname_;
    std::string error_;
};

// The functions of a library, or why there are none.
template <class Functions>
struct LoadedFunctions {
    std::optional<Functions> functions;
    std::string error;

    // The functions, or null with *why set.
    const Functions* Get(std::string* why) const {
        if (!functions && why != nullptr) {
            *why = error;
        }
        return functions ? &*functions : nullptr;
    }
};

// Opens the library `soname` and fills its table of functions with
// bind(SystemLibrary&, Functions&), which answers false when the library lacks one. A library
// whose functions are all there stays loaded; any other is closed again.
template <class Functions, class Bind>
LoadedFunctions<Functions> OpenFunctions(const char* soname, Bind bind) {
    LoadedFunctions<Functions> loaded;
    SystemLibrary library(soname);
    Functions functions;
    if (library.ok() && bind(library, functions)) {
        library.Keep();
        loaded.functions = functions;
    } else {
        loaded.error = library.Error();
    }
    return loaded;
}

}  // namespace inkpopup::platform
