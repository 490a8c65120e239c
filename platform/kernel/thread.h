// Worker threads whose end can be awaited with a time limit (CreateThread /
// WaitForSingleObject / GetExitCodeThread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/kernel/wait.h"

namespace inkpopup::platform::kernel {

// The calling thread's system-wide id (gettid), never 0.
DWORD CurrentThreadId();

class Thread {
public:
    // Starts `body` on a new thread; its answer becomes the exit code. Null when the
    // system cannot start a thread. An exception escaping `body` ends the thread with
    // exit code 0xE06D7363 (the code Windows reports for an uncaught C++ exception)
    // instead of ending the process.
    static std::unique_ptr<Thread> Start(std::function<DWORD()> body);

    // Destroying the object while the thread still runs closes the handle only (as
    // CloseHandle does): the thread runs on, detached, and cleans up after itself.
    // Whatever the body uses must therefore outlive it or be owned by it.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // WAIT_OBJECT_0 once the body has returned, WAIT_TIMEOUT after `timeoutMs`.
    DWORD Wait(DWORD timeoutMs, const WakeSource* wake = nullptr);
    bool IsRunning() const;
    // STILL_ACTIVE while running, then the body's answer.
    DWORD ExitCode() const;
    DWORD id() const;
    // Readable once the body has returned: for callers that wait on several sources
    // (the window system's WaitForFdServingMessages). The descriptor only wakes the
    // waiter; after it, Wait(0) (or IsRunning) is what makes everything the body did
    // visible to the caller.
    int EndFd() const;

    struct State;

private:
    explicit Thread(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace inkpopup::platform::kernel
