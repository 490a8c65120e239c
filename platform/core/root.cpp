#include "platform/core/root.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace inkpopup::platform {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// /tmp/inkpopup-<uid>, made private to this user. Another user could have made the
// folder first to watch or plant files; such a folder is never used, and the user's
// home takes its place.
fs::path PrivateTmpFolder() {
    const uid_t uid = getuid();
    fs::path folder = fs::path("/tmp") / ("inkpopup-" + std::to_string(uid));
    mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0)
        return folder;
    std::string home = Env("HOME");
    return (home.empty() ? fs::path("/") : fs::path(home)) / ".cache" / "inkpopup";
}

fs::path ConfigHome() {
    std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty()) return fs::path(xdg);
    std::string home = Env("HOME");
    if (!home.empty()) return fs::path(home) / ".config";
    return PrivateTmpFolder() / "config";
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The settings file as ordered (key, value) pairs; unknown lines are kept as they stand
// so that a rewrite never loses a hand-written comment.
struct SettingsLine {
    std::string raw;
    std::string key;  // empty for comments and blank lines
    std::string value;
};

std::vector<SettingsLine> ReadSettings(const fs::path& file) {
    std::vector<SettingsLine> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        SettingsLine l{line, {}, {}};
        std::string t = Trim(line);
        if (!t.empty() && t[0] != '#') {
            size_t eq = t.find('=');
            if (eq != std::string::npos) {
                l.key = Trim(t.substr(0, eq));
                l.value = Trim(t.substr(eq + 1));
            }
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace

fs::path SandboxRoot() {
    std::string root = Env("INKPOPUP_ROOT");
    return root.empty() ? fs::path() : fs::path(root);
}

fs::path RegistryFolder() {
    fs::path root = SandboxRoot();
    return root.empty() ? ConfigHome() / "inkpopup" / "registry" : root / "registry";
}

fs::path CommonAppDataFolder() {
    fs::path root = SandboxRoot();
    return root.empty() ? fs::path("/var/lib/inkpopup") : root / "ProgramData";
}

fs::path TempFolder() {
    fs::path root = SandboxRoot();
    if (!root.empty()) return root / "tmp";
    std::string tmp = Env("TMPDIR");
    return tmp.empty() ? fs::path("/tmp") : fs::path(tmp);
}

fs::path SpoolerFolder() {
    fs::path root = SandboxRoot();
    return root.empty() ? ConfigHome() / "inkpopup" / "spool" : root / "spool";
}

fs::path RuntimeFolder() {
    fs::path root = SandboxRoot();
    if (!root.empty()) return root / "run";
    std::string xdg = Env("XDG_RUNTIME_DIR");
    if (!xdg.empty()) return fs::path(xdg) / "inkpopup";
    return PrivateTmpFolder();
}

fs::path MachineSettingsFile() {
    fs::path root = SandboxRoot();
    return root.empty() ? ConfigHome() / "inkpopup" / "machine.conf" : root / "machine.conf";
}

std::optional<std::string> MachineSetting(const std::string& key) {
    std::optional<std::string> found;
    for (const SettingsLine& l : ReadSettings(MachineSettingsFile()))
        if (l.key == key) found = l.value;  // the last line of a key wins
    return found;
}

bool SetMachineSetting(const std::string& key, const std::string& value) {
    fs::path file = MachineSettingsFile();
    if (!EnsureFolder(file.parent_path())) return false;
    std::vector<SettingsLine> lines = ReadSettings(file);
    bool replaced = false;
    std::ostringstream out;
    for (const SettingsLine& l : lines) {
        if (l.key == key) {
            if (!replaced) out << key << '=' << value << '\n';
            replaced = true;
        } else {
            out << l.raw << '\n';
        }
    }
    if (!replaced) out << key << '=' << value << '\n';
    // Written beside the file and renamed, so a reader never sees half a file.
    fs::path tmp = file;
    tmp += ".tmp" + std::to_string(getpid());
    {
        std::ofstream f(tmp, std::ios::trunc);
        if (!f) return false;
        f << out.str();
        if (!f.flush()) return false;
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

bool EnsureFolder(const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

}  // namespace inkpopup::platform
