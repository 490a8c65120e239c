#include "platform/core/root.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <sys/stat.h>
#include <time.h>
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

std::vector<SettingsLine> ParseSettings(std::istream& in) {
    std::vector<SettingsLine> lines;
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

std::vector<SettingsLine> ReadSettings(const fs::path& file) {
    std::ifstream in(file);
    return ParseSettings(in);
}

// What identifies one version of the settings file. Writers rename a new file into place,
// so a changed file has a new inode even when its size and time look the same; the file
// the cached settings came from is kept open, so its inode is not given to another file
// while the cache holds it.
struct SettingsStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const SettingsStamp&) const = default;
};

SettingsStamp StampOf(const struct stat& st) {
    return SettingsStamp{st.st_dev, st.st_ino, st.st_size,
                         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                         static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// The settings of the file last read, parsed once; looked at again only when a stat of
// the file shows another version (or another file, when the sandbox root changed).
class SettingsCache {
public:
    std::optional<std::string> Lookup(const fs::path& file, const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            Forget();
            return std::nullopt;
        }
        if (!valid_ || racy_ || file != file_ || !(StampOf(st) == stamp_)) Reload(file);
        if (!valid_) return std::nullopt;
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (it->key == key) return it->value;  // the last line of a key wins
        return std::nullopt;
    }

private:
    void Forget() {
        valid_ = false;
        lines_.clear();
        held_.reset();
    }

    void Reload(const fs::path& file) {
        Forget();
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0) return;
        if (fstat(fd, &st) != 0) {
            ::close(fd);
            return;
        }
        held_ = std::shared_ptr<int>(new int(fd), [](int* held) {
            ::close(*held);
            delete held;
        });
        // Read from the very descriptor that was stamped, so stamp and text are one version.
        std::string text;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Forget();
                return;
            }
            if (n == 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        std::istringstream in(text);
        lines_ = ParseSettings(in);
        file_ = file;
        stamp_ = StampOf(st);
        valid_ = true;
        // File times advance in clock ticks of a few milliseconds: a file changed in the
        // same tick as it was read would keep its stamp. One changed that recently is
        // read again next time, until it has been quiet for longer than any tick.
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
        racy_ = nowNs - std::max(stamp_.mtimeNs, stamp_.ctimeNs) < kQuietNs;
    }

    static constexpr int64_t kQuietNs = 100'000'000;

    std::mutex mutex_;
    bool valid_ = false;
    bool racy_ = false;
    fs::path file_;
    SettingsStamp stamp_;
    std::shared_ptr<int> held_;
    std::vector<SettingsLine> lines_;
};

// A static object rather than a leaked one: a library that links this and is unloaded
// again (the printer library is, after every question) takes its cache and the file it
// holds open with it.
SettingsCache& Settings() {
    static SettingsCache cache;
    return cache;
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
    return Settings().Lookup(MachineSettingsFile(), key);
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
