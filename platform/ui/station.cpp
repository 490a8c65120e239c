// The window station: how processes see each other's top-level windows.
//
// Each process that has top-level windows keeps, in <runtime>/winsta/:
//   <pid>.lock  held with an exclusive flock for the life of the process, so a reader can
//               tell a live publisher from the leftovers of a dead one;
//   <pid>.win   its top-level windows and their properties, and the property names it has
//               announced for windows still on their way, replaced atomically on change.
// It answers requests (post, send, show, foreground) on an abstract Unix-domain socket
// named after the runtime folder and its pid (abstract names vanish with the process and
// have no path-length limit). A sender waits for the answer at most
// kCrossProcessSendTimeoutMs, serving messages sent to its own thread meanwhile.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/core/root.h"
#include "platform/text/text.h"
#include "platform/ui/internal.h"

namespace inkpopup::win::detail::station {

std::filesystem::path Folder() { return platform::RuntimeFolder() / "winsta"; }

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

enum class Op : uint32_t { Post = 1, Send = 2, Show = 3, Foreground = 4 };

struct Request {
    uint32_t op = 0;
    uint32_t msg = 0;
    uint64_t hwnd = 0;
    uint64_t wp = 0;
    int64_t lp = 0;
};
struct Reply {
    int64_t result = 0;
    uint32_t ok = 0;
    uint32_t pad = 0;
};

std::string SocketName(const std::filesystem::path& folder, uint32_t pid) {
    size_t h = std::hash<std::string>{}(folder.string());
    std::ostringstream s;
    s << "inkpopup-winsta-" << std::hex << h << "-" << std::dec << pid;
    return s.str();
}

sockaddr_un Address(const std::string& name, socklen_t* len) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    size_t n = std::min(name.size(), sizeof(a.sun_path) - 2);
    std::memcpy(a.sun_path + 1, name.data(), n);  // leading NUL: the abstract namespace
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return a;
}

bool ReadAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
    auto* p = static_cast<const char*>(buf);
    while (n) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

std::string Escape(std::u16string_view s) {
    std::string u = text::ToUtf8(s);
    std::string out;
    for (char c : u) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::u16string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return text::FromUtf8(out);
}

// This process's side: the publication and the request server.
class LocalStation {
public:
    void Publish() {
        std::lock_guard<std::mutex> lock(m_);
        std::string content = Snapshot();
        if (published_ && content == last_) return;
        auto folder = Folder();
        if (folder != folder_) {
            // The sandbox changed (tests): start over in the new runtime folder.
            StopLocked();
            folder_ = folder;
        }
        if (!StartLocked()) return;
        auto file = folder_ / (std::to_string(getpid()) + ".win");
        auto tmp = folder_ / (std::to_string(getpid()) + ".win.tmp");
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << content;
            if (!out) return;
        }
        std::error_code ec;
        std::filesystem::rename(tmp, file, ec);
        if (ec) return;
        last_ = content;
        published_ = true;
    }

    void Announce(std::u16string_view name) {
        {
            std::lock_guard<std::mutex> lock(m_);
            announced_.emplace(name);
        }
        Publish();
    }

    void Withdraw(std::u16string_view name) {
        {
            std::lock_guard<std::mutex> lock(m_);
            auto it = announced_.find(std::u16string(name));
            if (it == announced_.end()) return;
            announced_.erase(it);
        }
        Publish();
    }

    bool IsAnnounced(const std::function<bool(std::u16string_view)>& match) {
        std::lock_guard<std::mutex> lock(m_);
        for (const std::u16string& name : announced_)
            if (match(name)) return true;
        return false;
    }

    void RemovePublication() {
        std::unique_lock<std::mutex> lock(m_, std::try_to_lock);
        if (!lock.owns_lock() || listenFd_ < 0) return;
        std::error_code ec;
        std::filesystem::remove(folder_ / (std::to_string(getpid()) + ".win"), ec);
        std::filesystem::remove(folder_ / (std::to_string(getpid()) + ".lock"), ec);
    }

private:
    // Called with m_ held (for the announcements).
    std::string Snapshot() const {
        std::ostringstream s;
        for (const std::u16string& name : announced_) s << "A " << Escape(name) << "\n";
        Lock lock(S().lock);
        for (HWND h : S().topLevels) {
            auto w = Find(h);
            if (!w) continue;
            s << "W " << std::hex << reinterpret_cast<uintptr_t>(h) << " " << std::dec << ((w->style & WS_VISIBLE) ? 1 : 0)
              << "\n";
            for (auto& [name, value] : w->props)
                s << "P " << std::hex << reinterpret_cast<uintptr_t>(h) << " " << reinterpret_cast<uintptr_t>(value) << std::dec
                  << " " << Escape(name) << "\n";
        }
        return s.str();
    }

    bool StartLocked() {
        if (listenFd_ >= 0) return true;
        if (!platform::EnsureFolder(folder_)) return false;
        lockFd_ = TakeLockFile(folder_ / (std::to_string(getpid()) + ".lock"));
        if (lockFd_ < 0) return false;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        socklen_t len;
        sockaddr_un a = Address(SocketName(folder_, static_cast<uint32_t>(getpid())), &len);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return false;
        }
        listenFd_ = fd;
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([fd, stop = stopFd_] { Serve(fd, stop); });
        return true;
    }

    void StopLocked() {
        if (listenFd_ < 0) return;
        uint64_t one = 1;
        ssize_t r = ::write(stopFd_, &one, sizeof(one));
        (void)r;
        if (thread_.joinable()) thread_.join();
        ::close(listenFd_);
        ::close(stopFd_);
        listenFd_ = stopFd_ = -1;
        std::error_code ec;
        std::filesystem::remove(folder_ / (std::to_string(getpid()) + ".win"), ec);
        std::filesystem::remove(folder_ / (std::to_string(getpid()) + ".lock"), ec);
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        published_ = false;
        last_.clear();
    }

    static void Serve(int listenFd, int stopFd) {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            Request rq;
            Reply rp;
            if (ReadAll(c, &rq, sizeof(rq))) {
                rp = Handle(rq);
                WriteAll(c, &rp, sizeof(rp));
            }
            ::close(c);
        }
    }

    static Reply Handle(const Request& rq) {
        Reply rp;
        auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(rq.hwnd));
        if (!IsLocal(hwnd) || !Find(hwnd)) return rp;
        switch (static_cast<Op>(rq.op)) {
            case Op::Post:
                rp.ok = PostMessageW(hwnd, rq.msg, static_cast<WPARAM>(rq.wp), static_cast<LPARAM>(rq.lp)) ? 1 : 0;
                break;
            case Op::Send: {
                bool ok = false;
                rp.result = Send(hwnd, rq.msg, static_cast<WPARAM>(rq.wp), static_cast<LPARAM>(rq.lp), false, -1, &ok);
                rp.ok = ok ? 1 : 0;
                break;
            }
            case Op::Show: {
                int cmd = static_cast<int>(rq.wp);
                rp.result = RunOnWindowThread(hwnd, [hwnd, cmd] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); });
                rp.ok = 1;
                break;
            }
            case Op::Foreground:
                rp.result = RunOnWindowThread(hwnd, [hwnd] {
                    ShowWindow(hwnd, SW_SHOWNA);
                    return static_cast<LRESULT>(SetForegroundWindow(hwnd));
                });
                rp.ok = 1;
                break;
        }
        return rp;
    }

    // Holds the lock file of this process. The file is made and locked under another name
    // and then renamed into place, so a "<pid>.lock" is locked from the moment it exists
    // and a reader that can take its lock knows for certain that its process has gone.
    static int TakeLockFile(const std::filesystem::path& path) {
        const std::filesystem::path made = path.string() + ".tmp";
        for (int attempt = 0; attempt < 10; ++attempt) {
            int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return -1;
            int rc;
            do {
                rc = ::flock(fd, LOCK_EX);  // a sweeper holds it only for a moment
            } while (rc != 0 && errno == EINTR);
            // A sweeper that took the unlocked file for a dead process's may have removed
            // it meanwhile: then the rename fails and a new file is made.
            if (rc == 0 && ::rename(made.c_str(), path.c_str()) == 0) return fd;
            ::close(fd);
            if (rc != 0) return -1;
        }
        return -1;
    }

    std::mutex m_;
    std::multiset<std::u16string> announced_;
    std::filesystem::path folder_;
    std::string last_;
    bool published_ = false;
    int listenFd_ = -1;
    int stopFd_ = -1;
    int lockFd_ = -1;
    std::thread thread_;
};

// Never destroyed: at process exit the server thread may still be inside a send to a
// thread that hangs, and joining it would hang the exit. The exit handler only removes the
// publication; the lock goes with the process.
LocalStation& Local() {
    static LocalStation* station = [] {
        std::atexit([] { Local().RemovePublication(); });
        return new LocalStation();
    }();
    return *station;
}

// ---------------------------------------------------------------------------------------
// Other processes

// A process's lock file is held exclusively for its whole life (it is locked before it gets
// its name). A reader that can take the lock knows the publisher has gone, and removes the
// leftovers while it holds the lock, so it never removes a live one's files.
bool PublisherAlive(const std::filesystem::path& folder, uint32_t pid) {
    auto lockPath = folder / (std::to_string(pid) + ".lock");
    auto removeLeftovers = [&] {
        std::error_code ec;
        std::filesystem::remove(folder / (std::to_string(pid) + ".win"), ec);
        std::filesystem::remove(folder / (std::to_string(pid) + ".win.tmp"), ec);
        // A lock file not yet renamed into place: its maker holds it locked while it lives.
        const auto made = folder / (std::to_string(pid) + ".lock.tmp");
        int madeFd = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
        if (madeFd >= 0) {
            if (::flock(madeFd, LOCK_EX | LOCK_NB) == 0) ::unlink(made.c_str());
            ::close(madeFd);
        }
    };
    int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A publication is written only while its lock is held: without a lock file its
        // process has gone.
        if (errno == ENOENT) removeLeftovers();
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }
    struct stat locked {}, named {};
    if (::fstat(fd, &locked) == 0 && ::stat(lockPath.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
        locked.st_dev == named.st_dev) {
        removeLeftovers();
        ::unlink(lockPath.c_str());
    }
    ::close(fd);
    return false;
}

struct Published {
    std::vector<std::pair<HWND, bool>> windows;
    std::vector<std::tuple<HWND, HANDLE, std::u16string>> props;
    std::vector<std::u16string> announced;
};

Published ReadPublication(uint32_t pid) {
    Published p;
    auto folder = Folder();
    if (!PublisherAlive(folder, pid)) return p;
    std::ifstream in(folder / (std::to_string(pid) + ".win"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "A") {
            std::string rest;
            std::getline(s, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            p.announced.push_back(Unescape(rest));
            continue;
        }
        uintptr_t h = 0;
        s >> std::hex >> h;
        if (WindowHandleProcess(reinterpret_cast<HWND>(h)) != pid) continue;  // only its own windows
        if (kind == "W") {
            int visible = 0;
            s >> std::dec >> visible;
            p.windows.emplace_back(reinterpret_cast<HWND>(h), visible != 0);
        } else if (kind == "P") {
            uintptr_t v = 0;
            s >> std::hex >> v;
            std::string rest;
            std::getline(s, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            p.props.emplace_back(reinterpret_cast<HWND>(h), reinterpret_cast<HANDLE>(v), Unescape(rest));
        }
    }
    return p;
}

// One request to the process owning hwnd; false when it cannot be reached or does not
// answer in time.
bool Ask(HWND hwnd, const Request& rq, Reply* rp, int timeoutMs) {
    uint32_t pid = WindowHandleProcess(hwnd);
    auto folder = Folder();
    if (!PublisherAlive(folder, pid)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    socklen_t len;
    sockaddr_un a = Address(SocketName(folder, pid), &len);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && WriteAll(fd, &rq, sizeof(rq));
    if (ok) {
        DWORD limit = timeoutMs < 0 ? kCrossProcessSendTimeoutMs : static_cast<DWORD>(timeoutMs);
        ok = WaitForFdServingMessages(fd, limit) == WAIT_OBJECT_0 && ReadAll(fd, rp, sizeof(*rp));
    }
    ::close(fd);
    return ok;
}

// The process id a station file belongs to ("<pid>.win", "<pid>.lock" and their ".tmp").
std::optional<uint32_t> FileProcess(const std::string& name) {
    if (name.empty() || name[0] < '0' || name[0] > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(name.c_str(), &end, 10);
    const std::string rest = end;
    if (rest != ".win" && rest != ".lock" && rest != ".win.tmp" && rest != ".lock.tmp") return std::nullopt;
    return static_cast<uint32_t>(pid);
}

// Other processes with a publication (live or not: the readers tell).
std::vector<uint32_t> OtherPublishers() {
    std::vector<uint32_t> out;
    std::error_code ec;
    const uint32_t self = static_cast<uint32_t>(getpid());
    for (auto& entry : std::filesystem::directory_iterator(Folder(), ec)) {
        if (entry.path().extension() != ".win") continue;
        const auto pid = FileProcess(entry.path().filename().string());
        if (pid && *pid != self) out.push_back(*pid);
    }
    return out;
}

}  // namespace

void Publish() { Local().Publish(); }

void Announce(std::u16string_view name) { Local().Announce(name); }

void Withdraw(std::u16string_view name) { Local().Withdraw(name); }

bool IsAnnounced(const std::function<bool(std::u16string_view)>& match) {
    if (Local().IsAnnounced(match)) return true;
    for (uint32_t pid : OtherPublishers())
        for (const std::u16string& name : ReadPublication(pid).announced)
            if (match(name)) return true;
    return false;
}

void Sweep() {
    const auto folder = Folder();
    const uint32_t self = static_cast<uint32_t>(getpid());
    std::set<uint32_t> seen;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto pid = FileProcess(entry.path().filename().string());
        if (pid && *pid != self) seen.insert(*pid);
    }
    // A dead process's files go with the liveness check; a live one keeps them.
    for (uint32_t pid : seen) PublisherAlive(folder, pid);
}

bool RemotePost(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Request rq{static_cast<uint32_t>(Op::Post), msg, reinterpret_cast<uintptr_t>(hwnd), wp, lp};
    Reply rp;
    return Ask(hwnd, rq, &rp, -1) && rp.ok;
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int timeoutMs, bool* ok) {
    Request rq{static_cast<uint32_t>(Op::Send), msg, reinterpret_cast<uintptr_t>(hwnd), wp, lp};
    Reply rp;
    int limit = timeoutMs < 0 ? static_cast<int>(kCrossProcessSendTimeoutMs)
                              : std::min(timeoutMs, static_cast<int>(kCrossProcessSendTimeoutMs));
    bool answered = Ask(hwnd, rq, &rp, limit) && rp.ok;
    if (ok) *ok = answered;
    return answered ? static_cast<LRESULT>(rp.result) : 0;
}

bool RemoteShow(HWND hwnd, int cmd) {
    Request rq{static_cast<uint32_t>(Op::Show), 0, reinterpret_cast<uintptr_t>(hwnd), static_cast<uint64_t>(cmd), 0};
    Reply rp;
    return Ask(hwnd, rq, &rp, -1) && rp.result != 0;
}

bool RemoteForeground(HWND hwnd) {
    Request rq{static_cast<uint32_t>(Op::Foreground), 0, reinterpret_cast<uintptr_t>(hwnd), 0, 0};
    Reply rp;
    return Ask(hwnd, rq, &rp, -1) && rp.result != 0;
}

bool RemoteIsWindow(HWND hwnd) {
    for (auto& [h, visible] : ReadPublication(WindowHandleProcess(hwnd)).windows) {
        (void)visible;
        if (h == hwnd) return true;
    }
    return false;
}

bool RemoteIsVisible(HWND hwnd) {
    for (auto& [h, visible] : ReadPublication(WindowHandleProcess(hwnd)).windows)
        if (h == hwnd) return visible;
    return false;
}

std::vector<HWND> RemoteTopLevels() {
    std::vector<HWND> out;
    for (uint32_t pid : OtherPublishers()) {
        for (auto& [h, visible] : ReadPublication(pid).windows) {
            (void)visible;
            out.push_back(h);
        }
    }
    return out;
}

std::vector<std::pair<std::u16string, HANDLE>> RemoteProps(HWND hwnd) {
    std::vector<std::pair<std::u16string, HANDLE>> out;
    for (auto& [h, value, name] : ReadPublication(WindowHandleProcess(hwnd)).props)
        if (h == hwnd) out.emplace_back(name, value);
    return out;
}

}  // namespace inkpopup::win::detail::station

namespace inkpopup::win {

void AnnounceWindowProperty(std::u16string_view name) { detail::station::Announce(name); }

void WithdrawWindowProperty(std::u16string_view name) { detail::station::Withdraw(name); }

bool IsWindowPropertyAnnounced(const std::function<bool(std::u16string_view)>& match) {
    return detail::station::IsAnnounced(match);
}

void SweepWindowStation() { detail::station::Sweep(); }

// Every publication is renamed into the folder, and leftovers are removed from it: a
// watch on the folder sees every change. Without inotify the watch is a plain timed wait.
WindowStationWatch::WindowStationWatch() {
    const auto folder = detail::station::Folder();
    platform::EnsureFolder(folder);
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WindowStationWatch::~WindowStationWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void WindowStationWatch::Wait(DWORD timeoutMs) {
    if (fd_ < 0) {
        // Only when the kernel gave neither a watch nor an event descriptor: there is
        // nothing to wait on, and the callers look again after this bounded pause, which
        // still answers the messages other threads send meanwhile.
        PauseServingMessages(timeoutMs == INFINITE ? 1000 : timeoutMs);
        return;
    }
    if (WaitForFdServingMessages(fd_, timeoutMs) != WAIT_OBJECT_0) return;
    // What happened does not matter, only that something did: drop the events read.
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace inkpopup::win
