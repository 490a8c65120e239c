// A sandbox root for a fuzz target's whole run: a fresh temporary folder named by
// INKPOPUP_ROOT before anything reads it, so no input ever reaches the real home,
// registry or spooler, and removed when the run ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace inkpopup::testing {

inline const std::filesystem::path& FuzzRoot() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "inkpopup-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("INKPOPUP_ROOT", pattern.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzRoot(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return root;
}

// Stops the run with a finding when a property of the code under test does not hold.
inline void Require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace inkpopup::testing
