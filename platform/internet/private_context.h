// The main context of one transfer. Requests are made on worker threads and on the UI
// thread, whose default main context is GTK's: a transfer never iterates that one, nor
// attaches anything to it. Its I/O, time limits and callbacks all run on a context of its
// own, pushed as the thread's default for the length of each call and iterated only while
// the call waits.
#pragma once

#include <glib.h>
#include <gio/gio.h>

namespace inkpopup::platform::internet {

class PrivateContext {
public:
    PrivateContext() : context_(g_main_context_new()) {}
    ~PrivateContext() { g_main_context_unref(context_); }
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;

    GMainContext* get() const { return context_; }

    // Dispatches the context's events, blocking in poll between them, until `done` answers
    // true.
    template <class Done>
    void RunUntil(Done done) {
        while (!done()) {
            g_main_context_iteration(context_, TRUE);
        }
    }
    // Dispatches what is ready now (the last callbacks of objects just cancelled), without
    // waiting.
    void RunPending() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
    }

private:
    GMainContext* context_;
};

// The context is the calling thread's default while this lives.
class ThreadDefault {
public:
    explicit ThreadDefault(PrivateContext& context) : context_(context.get()) {
        g_main_context_push_thread_default(context_);
    }
    ~ThreadDefault() { g_main_context_pop_thread_default(context_); }
    ThreadDefault(const ThreadDefault&) = delete;
    ThreadDefault& operator=(const ThreadDefault&) = delete;

private:
    GMainContext* context_;
};

// One asynchronous operation waited for on a private context: pass Callback() and this as
// its callback and data, then Wait() for its result (kept until this goes).
class AsyncWait {
public:
    AsyncWait() = default;
    ~AsyncWait() {
        if (result_ != nullptr) {
            g_object_unref(result_);
        }
    }
    AsyncWait(const AsyncWait&) = delete;
    AsyncWait& operator=(const AsyncWait&) = delete;

    static GAsyncReadyCallback Callback() { return &AsyncWait::Done; }

    GAsyncResult* Wait(PrivateContext& context) {
        context.RunUntil([this] { return result_ != nullptr; });
        return result_;
    }

private:
    static void Done(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<AsyncWait*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }
    GAsyncResult* result_ = nullptr;
};

}  // namespace inkpopup::platform::internet
