// Waiting on kernel objects. Every waitable object of this service (a thread's end, a
// process's end) is a file descriptor that becomes readable when the object is signalled,
// so a wait is one blocking poll(), never a polling loop, and a caller with its own event
// source (the window system's message queue) can wait on both at once.
#pragma once

#include <cstdint>
#include <functional>

namespace inkpopup::platform::kernel {

using DWORD = uint32_t;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// GetExitCodeProcess / GetExitCodeThread answer while the process or thread still runs.
constexpr DWORD STILL_ACTIVE = 259;

// Something else the waiting thread must keep serving while it waits: when `fd` becomes
// readable, `serve` runs on the waiting thread and the wait goes on with the time that is
// left. The window system plugs its queue in here so a UI thread that waits for a worker
// still answers the messages that worker sends to it.
struct WakeSource {
    int fd = -1;
    std::function<void()> serve;
};

// Blocks until `fd` is readable (WAIT_OBJECT_0), `timeoutMs` has passed (WAIT_TIMEOUT;
// INFINITE waits without limit) or the descriptor is bad (WAIT_FAILED). With a wake source,
// its `serve` runs each time its descriptor is readable; it must drain that descriptor.
// Signals interrupting the wait are absorbed; the time limit is measured on the monotonic
// clock, not the (injectable) clock of clock.h.
DWORD WaitForFd(int fd, DWORD timeoutMs, const WakeSource* wake = nullptr);

// Sleep: suspends the calling thread for at least `ms` milliseconds (0 yields).
void Sleep(DWORD ms);

}  // namespace inkpopup::platform::kernel
