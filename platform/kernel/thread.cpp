#include "platform/kernel/thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace inkpopup::platform::kernel {

namespace {
// What Windows reports for a thread ended by an uncaught C++ exception.
constexpr DWORD kUncaughtExceptionCode = 0xE06D7363;
}  // namespace

DWORD CurrentThreadId() { return static_cast<DWORD>(::gettid()); }

struct Thread::State {
    State() : endFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (endFd >= 0) {
            ::close(endFd);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    int endFd;
    std::atomic<bool> ended{false};
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::mutex m;
    std::condition_variable idKnown;
    DWORD tid = 0;
    std::thread thread;
};

std::unique_ptr<Thread> Thread::Start(std::function<DWORD()> body) {
    auto state = std::make_shared<State>();
    if (state->endFd < 0 || !body) {
        return nullptr;
    }
    try {
        state->thread = std::thread([state, body = std::move(body)]() mutable {
            {
                std::lock_guard lock(state->m);
                state->tid = CurrentThreadId();
            }
            state->idKnown.notify_all();
            DWORD code = kUncaughtExceptionCode;
            try {
                code = body();
            } catch (...) {
            }
            // Drop whatever the body captured before the end is announced, so a waiter
            // may safely destroy what the body referred to.
            body = nullptr;
            state->exitCode.store(code);
            state->ended.store(true);
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = ::write(state->endFd, &one, sizeof one);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock lock(state->m);
    state->idKnown.wait(lock, [&] { return state->tid != 0; });
    lock.unlock();
    return std::unique_ptr<Thread>(new Thread(std::move(state)));
}

Thread::Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}

Thread::~Thread() {
    if (!state_->thread.joinable()) {
        return;
    }
    if (state_->ended.load()) {
        state_->thread.join();  // it has only the last few instructions left
    } else {
        state_->thread.detach();
    }
}

DWORD Thread::Wait(DWORD timeoutMs, const WakeSource* wake) {
    if (state_->ended.load()) {
        return WAIT_OBJECT_0;
    }
    const DWORD result = WaitForFd(state_->endFd, timeoutMs, wake);
    // The descriptor only wakes the waiter, it orders no memory: reading the end flag the
    // body set before it is what makes everything the body did visible to the caller.
    if (result == WAIT_OBJECT_0) {
        state_->ended.load();
    }
    return result;
}

bool Thread::IsRunning() const { return !state_->ended.load(); }

DWORD Thread::ExitCode() const { return state_->ended.load() ? state_->exitCode.load() : STILL_ACTIVE; }

DWORD Thread::id() const { return state_->tid; }

int Thread::EndFd() const { return state_->endFd; }

}  // namespace inkpopup::platform::kernel
