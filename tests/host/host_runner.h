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

// Another program, run the same way; its output goes to files named after it.
HostRun RunProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                   const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// The same program left running while the test goes on: started like RunHost, its
// output caught in files of `folder` named after `name`.
class HostProcess {
public:
    HostProcess(const std::filesystem::path& folder, const std::string& name, const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {});
    // A program still running is killed.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits at most `limitMs` for the program to end; true once it has (its run is then
    // complete).
    bool WaitFor(int limitMs);
    const HostRun& Run() const { return run_; }

private:
    std::string outFile_, errFile_;
    int pid_ = -1;
    int pidFd_ = -1;
    bool ended_ = false;
    HostRun run_;
};

inline bool Contains(const HostRun& run, const std::string& text) { return run.out.find(text) != std::string::npos; }

}  // namespace inkpopup::testing
