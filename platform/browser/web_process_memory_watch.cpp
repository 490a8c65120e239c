#include "platform/browser/web_process_memory_watch.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>
#include <utility>

namespace inkpopup::platform::browser {

namespace {

// The text of a small file of /proc (one read into a buffer on the stack for the files
// read each second; status and the children lists are far below its size).
std::string ReadProcFile(const std::string& path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

std::string ProcPath(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

std::string NameOf(pid_t pid) {
    std::string name = ReadProcFile(ProcPath(pid, "comm"));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The parent in /proc/<pid>/stat: "pid (name) state ppid ...", where the name may hold
// blanks and parentheses.
std::optional<pid_t> ParentOf(pid_t pid) {
    const std::string stat = ReadProcFile(ProcPath(pid, "stat"));
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
    const char* first = stat.data() + close + 4;  // past ") S "
    pid_t parent = 0;
    if (std::from_chars(first, stat.data() + stat.size(), parent).ec != std::errc()) return std::nullopt;
    return parent;
}

// The number of kilobytes after "<key>:" at the start of a line of a status text.
std::optional<uint64_t> KilobytesOf(std::string_view status, std::string_view key) {
    for (size_t at = 0; at < status.size();) {
        const size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        uint64_t kb = 0;
        if (std::from_chars(line.data(), line.data() + line.size(), kb).ec != std::errc()) return std::nullopt;
        return kb;
    }
    return std::nullopt;
}

// The process numbers of a children list ("12 345 ").
void AppendChildren(const std::string& list, std::vector<pid_t>& children) {
    const char* p = list.data();
    const char* end = p + list.size();
    while (p < end) {
        pid_t child = 0;
        const auto [next, ec] = std::from_chars(p, end, child);
        if (ec == std::errc()) children.push_back(child);
        p = next == p ? p + 1 : next;
    }
}

// The children one thread of a process started (a child belongs to the thread that
// started it).
std::vector<pid_t> ChildrenOfThread(pid_t pid, pid_t thread) {
    std::vector<pid_t> children;
    AppendChildren(ReadProcFile(ProcPath(pid, "task/") + std::to_string(thread) + "/children"), children);
    return children;
}

// The children every thread of a process started.
std::vector<pid_t> ChildrenOfAllThreads(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = ProcPath(pid, "task");
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return children;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        AppendChildren(ReadProcFile(tasks + "/" + entry->d_name + "/children"), children);
    }
    closedir(dir);
    return children;
}

// Through the system calls themselves: the C library's declarations of these two lack C
// linkage in some releases (Debian 12's), so a C++ program cannot link them.
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u)); }
bool KillByPidfd(int pidfd) { return syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u) == 0; }

// WebKit's sandbox puts two of its helpers between the starting process and a web process.
constexpr int kDepth = 3;

}  // namespace

std::optional<uint64_t> OwnMemoryFromStatus(std::string_view status) {
    const auto anonymous = KilobytesOf(status, "RssAnon");
    if (!anonymous) return std::nullopt;
    // Without swap the line says 0; a status without the line has none to count.
    return (*anonymous + KilobytesOf(status, "VmSwap").value_or(0)) * 1024;
}

std::optional<uint64_t> OwnMemoryBytes(pid_t pid) { return OwnMemoryFromStatus(ReadProcFile(ProcPath(pid, "status"))); }

bool HasMountPoint(std::string_view mountinfo, std::string_view path) {
    for (size_t at = 0; at < mountinfo.size();) {
        const size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        std::string_view line = mountinfo.substr(at, end - at);
        at = end + 1;
        // "id parent major:minor root mount-point options ..."
        for (int field = 0; field < 4 && !line.empty(); ++field) {
            const size_t blank = line.find(' ');
            line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        }
        const std::string_view escaped = line.substr(0, line.find(' '));
        std::string point;
        for (size_t i = 0; i < escaped.size(); ++i) {
            // Blanks, tabs, line ends and backslashes stand as three octal digits.
            if (escaped[i] == '\\' && i + 3 < escaped.size() &&
                escaped.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
                point += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0'));
                i += 3;
            } else {
                point += escaped[i];
            }
        }
        if (!point.empty() && point == path) return true;
    }
    return false;
}

std::vector<pid_t> WebProcessMemoryWatch::WebProcesses() const {
    std::vector<pid_t> found;
    // Where the engine starts them first (a dozen small reads); every thread's children
    // (three reads per thread of the host) only when none is there.
    CollectFrom(ChildrenOfThread(root_, starter_), kDepth, found);
    if (found.empty()) CollectFrom(ChildrenOfAllThreads(root_), kDepth, found);
    return found;
}

void WebProcessMemoryWatch::CollectFrom(const std::vector<pid_t>& children, int depth,
                                        std::vector<pid_t>& found) const {
    for (const pid_t child : children) {
        const std::string name = NameOf(child);
        if (name == kWebProcessName) found.push_back(child);
        // The sandbox's helpers start their child from their one thread.
        else if (name == kSandboxName && depth > 1) CollectFrom(ChildrenOfThread(child, child), depth - 1, found);
    }
}

std::vector<pid_t> WebProcessMemoryWatch::EndOversizedProcesses() const {
    std::vector<pid_t> ended;
    for (const pid_t pid : WebProcesses()) {
        const auto bytes = OwnMemoryBytes(pid);
        if (!bytes || *bytes <= limitBytes_) continue;
        // Held by a descriptor of its own, then checked again: the number cannot go to
        // another process between the check and the signal.
        const int handle = OpenPidfd(pid);
        if (handle < 0) continue;
        const auto parent = ParentOf(pid);
        const bool still = NameOf(pid) == kWebProcessName && parent &&
                           (*parent == root_ || NameOf(*parent) == kSandboxName);
        if (still && Ours(pid) && KillByPidfd(handle)) ended.push_back(pid);
        close(handle);
    }
    return ended;
}

// Read only for a process above the limit: its mounts are a longer text than the figures
// read each second.
bool WebProcessMemoryWatch::Ours(pid_t pid) const {
    return !mark_ || HasMountPoint(ReadProcFile(ProcPath(pid, "mountinfo")), *mark_);
}

MemoryWatchRunner::MemoryWatchRunner(WebProcessMemoryWatch watch, std::chrono::milliseconds interval)
    : watch_(std::move(watch)), interval_(interval), thread_([this] { Run(); }) {}

MemoryWatchRunner::~MemoryWatchRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MemoryWatchRunner::Run() {
    pthread_setname_np(pthread_self(), "web memory");
    std::unique_lock lock(mutex_);
    for (;;) {
        if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
        lock.unlock();
        watch_.EndOversizedProcesses();
        lock.lock();
    }
}

}  // namespace inkpopup::platform::browser
