// Carrying calls to the thread that owns a GTK object.
//
// The owner thread is the one that serves the default GLib main context (the UI thread).
// A call from any other thread is queued on that context and the caller blocks until the
// owner has run it; the owner runs it whenever it serves the context: in the window
// system's message wait, in a wait for a worker, or in a nested loop of a synchronous
// query. The owner must not wait for the calling worker without serving the context.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace inkpopup::platform::browser {

// How a call reaches the UI thread. By default it is queued on the default GLib main
// context. A window system whose waits (for a worker, for a sent message) serve only its
// own queues installs a carrier that runs the task on the UI thread through those queues
// (a message sent to a window of that thread), so a UI thread waiting for a worker still
// answers the worker's calls. The carrier may return before or after the task has run.
using UiCallCarrier = std::function<void(const std::function<void()>& task)>;
void SetUiCallCarrier(UiCallCarrier carrier);

class UiThreadCaller {
public:
    UiThreadCaller() : owner_(std::this_thread::get_id()) {}

    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

    template <class F>
    auto Call(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (OnOwnerThread()) return f();
        Waiter waiter;
        if constexpr (std::is_void_v<R>) {
            std::function<void()> task = [&] { RunCatching(waiter, [&] { f(); }); };
            Post(task);
            waiter.Wait();
            if (waiter.error) std::rethrow_exception(waiter.error);
        } else {
            std::optional<R> result;
            std::function<void()> task = [&] { RunCatching(waiter, [&] { result.emplace(f()); }); };
            Post(task);
            waiter.Wait();
            if (waiter.error) std::rethrow_exception(waiter.error);
            return std::move(*result);
        }
    }

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        void Wait() {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return done; });
        }
        void Finish() {
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
        }
    };
    template <class G>
    static void RunCatching(Waiter& waiter, G&& g) {
        try {
            g();
        } catch (...) {
            waiter.error = std::current_exception();
        }
        waiter.Finish();
    }
    // Hands the task to the carrier, or queues a copy on the default main context. The
    // task stays alive until the caller's wait ends.
    static void Post(const std::function<void()>& task);

    std::thread::id owner_;
};

}  // namespace inkpopup::platform::browser
