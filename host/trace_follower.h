// Follows the module's trace file while a popup runs: the host's watcher waits on it for
// lines the module writes (a banner shown, a worker ended) without polling, woken by
// each change of the file (inotify on its folder) or by Stop from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace inkpopup::host {

class TraceFollower {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when the folder of `file` cannot be watched.
    explicit TraceFollower(std::filesystem::path file);
    ~TraceFollower();
    TraceFollower(const TraceFollower&) = delete;
    TraceFollower& operator=(const TraceFollower&) = delete;

    // Blocks until `holds` answers true for the text written so far (CR LF line ends
    // kept), Stop is called or the deadline passes; true only in the first case.
    bool WaitFor(const std::function<bool(const std::string&)>& holds, Clock::time_point deadline);
    // Blocks until the deadline or Stop; false when stopped.
    bool SleepUntil(Clock::time_point deadline);
    // Wakes every wait, now and later (any thread).
    void Stop();
    bool Stopped() const { return stopped_; }
    const std::string& Text() const { return text_; }

private:
    void ReadNew();
    // Waits until the deadline or Stop, or with endOnChange until the file changes; true
    // only for a change.
    bool WaitChange(Clock::time_point deadline, bool endOnChange);

    std::filesystem::path file_;
    int inotify_ = -1;
    int stop_ = -1;  // eventfd
    std::atomic<bool> stopped_{false};
    std::string text_;
};

}  // namespace inkpopup::host
