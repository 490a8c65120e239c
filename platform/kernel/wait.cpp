/*
 * Blocks a thread on a descriptor with poll(), optionally alongside a wake source that is served
 * in between. The deadline is fixed once at entry and each pass polls for what is left of it, so
 * signals and served events do not restart the limit. An unlimited wait passes -1 to poll and ends
 * only on the descriptor or an error.
 */
#include "platform/kernel/wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace inkpopup::platform::kernel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up so a wait never ends early.
int RemainingMs(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // poll takes an int, so a longer wait runs in slices: a zero return with time still left just
    // goes round again.
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

DWORD WaitForFd(int fd, DWORD timeoutMs, const WakeSource* wake) {
    if (fd < 0) {
        return WAIT_FAILED;
    }
    const bool unlimited = timeoutMs == INFINITE;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    const bool withWake = wake != nullptr && wake->fd >= 0 && wake->serve;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {withWake ? wake->fd : -1, POLLIN, 0}};
        const int timeout = unlimited ? -1 : RemainingMs(deadline);
        const int n = ::poll(fds, withWake ? 2 : 1, timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WAIT_FAILED;
        }
        if (fds[0].revents & POLLNVAL) {
            return WAIT_FAILED;
        }
        // The awaited descriptor is tested before the wake source, so it wins when both are ready;
        // a hang-up or error counts as signalled.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            return WAIT_OBJECT_0;
        }
        if (withWake && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            wake->serve();
            continue;
        }
        if (n == 0 && !unlimited && RemainingMs(deadline) == 0) {
            return WAIT_TIMEOUT;
        }
    }
}

void Sleep(DWORD ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace inkpopup::platform::kernel
