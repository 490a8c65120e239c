/*
 * Gives a test a folder of its own through INKPOPUP_ROOT, and helps it start other programs.
 * Sandbox changes the variable for the whole process and puts the earlier value back at its end,
 * so nested sandboxes must end in reverse order. ChildEnvironment builds an environment as
 * strings, which ExecArray turns into the pointer array that exec calls take. SpawnWithOutputPipe
 * uses ExecArray for its arguments but passes on this process's environment unchanged.
 */
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

extern char** environ;

namespace inkpopup::testing {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
    if (const char* prev = std::getenv("INKPOPUP_ROOT")) {
        previous_ = prev;
        hadPrevious_ = true;
    }
    std::string pattern = (fs::temp_directory_path() / "inkpopup-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    // On failure root_ stays empty and INKPOPUP_ROOT keeps its old value; the destructor then has
    // no folder to remove.
    if (!made) {
        ADD_FAILURE() << "cannot create a sandbox folder";
        return;
    }
    root_ = made;
    setenv("INKPOPUP_ROOT", root_.c_str(), 1);
}

Sandbox::~Sandbox() {
    if (hadPrevious_)
        setenv("INKPOPUP_ROOT", previous_.c_str(), 1);
    else
        unsetenv("INKPOPUP_ROOT");
    if (!root_.empty() && !std::getenv("INKPOPUP_KEEP_SANDBOX")) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

fs::path Sandbox::Path(const std::string& relative) const {
    // The argument must be relative: joining an absolute path would replace root_ and lead out of
    // the sandbox.
    fs::path p = root_ / relative;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    return p;
}

fs::path Sandbox::WriteFile(const std::string& relative, const std::string& bytes) const {
    fs::path p = Path(relative);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path BuildRoot() { return INKPOPUP_BUILD_ROOT; }
fs::path SourceRoot() { return INKPOPUP_SOURCE_ROOT; }

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::string> changes = {"LSAN_OPTIONS=suppressions=" +
                                        (SourceRoot() / "tests/platform_browser/lsan.supp").string()};
    changes.insert(changes.end(), environment.begin(), environment.end());
    // An entry without "=" is its own name, as find returns npos. So the change "TZ" drops an
    // inherited "TZ=UTC" below, and the last loop does not add it back.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool changed = false;
        for (const std::string& change : changes) changed = changed || nameOf(entry) == nameOf(change);
        if (!changed) env.push_back(entry);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos) env.push_back(change);
    return env;
}

std::vector<char*> ExecArray(std::vector<std::string>& strings) {
    std::vector<char*> array;
    for (std::string& s : strings) array.push_back(s.data());
    array.push_back(nullptr);
    return array;
}

pid_t SpawnWithOutputPipe(std::vector<std::string> argv, int& output) {
    output = -1;
    int fds[2];
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec in the child; the duplicate made here does not carry that flag,
    // so standard output stays open.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args = ExecArray(argv);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the writing end, a reader would never see end of file after the
    // child exits.
    close(fds[1]);
    // Set even when the spawn failed, so the caller has to close it whenever it is not -1,
    // whatever the returned number.
    output = fds[0];
    return pid;
}

}  // namespace inkpopup::testing
