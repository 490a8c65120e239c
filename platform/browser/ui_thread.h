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
            Post([&] {
                RunCatching(waiter, [&] { f(); });
            });
            waiter.Wait();
            if (waiter.error) std::rethrow_exception(waiter.error);
        } else {
            std::optional<R> result;
            Post([&] {
                RunCatching(waiter, [&] { result.emplace(f()); });
            });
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
    // Queues the task on the default main context (thread-safe).
    static void Post(std::function<void()> task);

    std::thread::id owner_;
};

}  // namespace inkpopup::platform::browser
