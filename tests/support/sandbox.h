// A fresh sandbox root for one test: INKPOPUP_ROOT points at a new empty folder for the
// lifetime of the object and is removed afterwards (unless INKPOPUP_KEEP_SANDBOX is set).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace inkpopup::testing {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // A path below the root (parents created).
    std::filesystem::path Path(const std::string& relative) const;
    // Writes a file below the root (parents created) and returns its path.
    std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path root_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A fixture whose every test runs in a fresh sandbox.
class SandboxTest : public ::testing::Test {
protected:
    Sandbox sandbox_;
};

// Reads a whole file (empty when missing).
std::string ReadFile(const std::filesystem::path& path);

// The folder holding the project's built artefacts (simulator libraries, helpers):
// the build tree's root, known at configure time.
std::filesystem::path BuildRoot();
std::filesystem::path SourceRoot();

// The environment of a program a test starts: this process's, changed by `changes`
// ("NAME=value" sets, "NAME" removes), with the suppressions that keep the font and GLib
// caches of a program that shows windows out of its leak check.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes);
// The strings as the null-terminated array of pointers that exec and posix_spawn take;
// valid while `strings` lives unchanged.
std::vector<char*> ExecArray(std::vector<std::string>& strings);
// Starts argv[0] (with this process's environment) with its standard output going into a
// pipe whose reading end it puts in `output`. The child's number, or -1 when it did not
// start.
pid_t SpawnWithOutputPipe(std::vector<std::string> argv, int& output);

}  // namespace inkpopup::testing
