/*
 * Follows a growing text file and lets a thread wait until its contents satisfy a condition.
 * WaitFor alternates ReadNew, which appends new bytes to text_, with WaitChange, which sleeps in
 * poll until the folder changes, the deadline passes or Stop writes to the eventfd.
 */
#include "host/trace_follower.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace inkpopup::host {

TraceFollower::TraceFollower(std::filesystem::path file) : file_(std::move(file)) {
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Watching the folder lets the file appear later.
    if (inotify_ < 0 || stop_ < 0 ||
        inotify_add_watch(inotify_, file_.parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) <
            0) {
        // Saved before the close calls can change errno.
        const std::string why = std::strerror(errno);
        if (inotify_ >= 0) ::close(inotify_);
        if (stop_ >= 0) ::close(stop_);
        throw std::runtime_error("cannot watch " + file_.parent_path().string() + ": " + why);
    }
}

TraceFollower::~TraceFollower() {
    ::close(inotify_);
    ::close(stop_);
}

void TraceFollower::Stop() {
    stopped_ = true;
    const uint64_t one = 1;
    while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TraceFollower::ReadNew() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    // The length of text_ doubles as the read offset, so the file is expected only to grow.
    in.seekg(static_cast<std::streamoff>(text_.size()));
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text_.append(buffer, static_cast<size_t>(in.gcount()));
}

bool TraceFollower::WaitChange(Clock::time_point deadline, bool endOnChange) {
    for (;;) {
        if (stopped_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd waits[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || stopped_) return false;
        if (waits[0].revents & POLLIN) {
            // Emptied completely, or poll would return at once next time; the non-blocking
            // descriptor ends the loop.
            char events[4096];
            while (::read(inotify_, events, sizeof events) > 0) {
            }
            if (endOnChange) return true;
        }
    }
}

bool TraceFollower::WaitFor(const std::function<bool(const std::string&)>& holds, Clock::time_point deadline) {
    for (;;) {
        ReadNew();
        if (holds(text_)) return true;
        if (!WaitChange(deadline, true)) {
            // Catches text written just before the deadline.
            ReadNew();
            return !stopped_ && holds(text_);
        }
    }
}

bool TraceFollower::SleepUntil(Clock::time_point deadline) {
    // Discarding events here is harmless, as WaitFor reads the file before it waits.
    WaitChange(deadline, false);
    return !stopped_;
}

}  // namespace inkpopup::host
