// Runs the built status monitor stand-in as the tests see it: a child process with the
// test's environment (INKPOPUP_ROOT included), its output caught in files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace inkpopup::testing {

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args`; its output goes to files in `folder`. `environment`
// changes the program's environment: "NAME=value" sets, "NAME" removes. Font and GLib
// caches that live as long as the process are kept out of its leak check.
HostRun RunHost(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {});

inline bool Contains(const HostRun& run, const std::string& text) { return run.out.find(text) != std::string::npos; }

}  // namespace inkpopup::testing
