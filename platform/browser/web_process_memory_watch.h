// A cheap watch of the memory of this process's WebKit web processes.
//
// The engine's own memory check measures a web process by reading its whole memory map
// with the page counts of every mapping, which for a process of a thousand mappings costs
// about 12 ms of processor time each time: once a second, that would be most of an idle
// popup's processor use. This watch reads two counters the kernel keeps per process (its resident anonymous
// memory and its swap) instead, from outside the process, so the limit holds once a second
// at any time (however long after its page loaded a process grows) for next to nothing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace inkpopup::platform::browser {

// The memory a process holds of its own, in bytes: its resident anonymous pages (heap,
// pictures decoded, script objects; not the shared libraries' pages, which the kernel can
// drop and share) and what of it is in swap. From the text of its /proc status file;
// nothing when the text lacks the figures.
std::optional<uint64_t> OwnMemoryFromStatus(std::string_view status);
std::optional<uint64_t> OwnMemoryBytes(pid_t pid);

// Whether a mount point of a /proc mountinfo text is `path` (its fifth field, with the
// kernel's escapes of blanks and backslashes read back).
bool HasMountPoint(std::string_view mountinfo, std::string_view path);

// Finds the web processes below one process (WebKit starts them directly or through the
// processes of its sandbox) and ends those that hold more than a limit of their own. A
// look costs a fraction of a millisecond: the children of the thread that starts the
// engine's processes, the names of those, the sandbox helpers' children and the web
// processes' status; the children of every other thread of the process only when that
// thread has no web process.
class WebProcessMemoryWatch {
public:
    // The name the kernel gives a WebKit web process (its file name, cut to 15 bytes).
    static constexpr std::string_view kWebProcessName = "WebKitWebProces";
    // The sandbox's helper, between the process that starts a web process and the web process.
    static constexpr std::string_view kSandboxName = "bwrap";

    // `starter` is the thread of the root that starts the engine's processes (its UI thread).
    // `mark` is a folder the engine mounts into the sandbox of our web processes only: the
    // program that loaded us may show pages of its own, whose web processes are children
    // of the same process and none of ours to end (an empty mark: none is ours). Without a
    // mark, every web process below the root is ours.
    WebProcessMemoryWatch(pid_t root, pid_t starter, uint64_t limitBytes, std::optional<std::string> mark = {})
        : root_(root), starter_(starter), limitBytes_(limitBytes), mark_(std::move(mark)) {}

    // The web processes below the root now.
    std::vector<pid_t> WebProcesses() const;
    // Looks at each of them once and ends (kills) those of ours above the limit; returns
    // them. The control of the page hears of its process's end as of a crash.
    std::vector<pid_t> EndOversizedProcesses() const;

private:
    void CollectFrom(const std::vector<pid_t>& children, int depth, std::vector<pid_t>& found) const;

    bool Ours(pid_t pid) const;

    pid_t root_;
    pid_t starter_;
    uint64_t limitBytes_;
    std::optional<std::string> mark_;
};

// Runs a watch once per interval on a thread of its own (asleep in between: a wait that
// only the interval or the runner's end wakes), from construction until destruction.
class MemoryWatchRunner {
public:
    MemoryWatchRunner(WebProcessMemoryWatch watch, std::chrono::milliseconds interval);
    ~MemoryWatchRunner();
    MemoryWatchRunner(const MemoryWatchRunner&) = delete;
    MemoryWatchRunner& operator=(const MemoryWatchRunner&) = delete;

private:
    void Run();

    WebProcessMemoryWatch watch_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace inkpopup::platform::browser
