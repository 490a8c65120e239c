/*
 * Exercises kernel::Thread, Sleep and WaitForFd through their public calls. The thread tests start
 * a lambda as the body, stop if no thread came back, then wait and read the exit code. Where a
 * test needs a body to be still running, a promise holds it at a known point and the test decides
 * when to release it, so the outcome does not hang on scheduling. Results written by the body are
 * read only after a wait has shown that it ended.
 */
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace kernel = inkpopup::platform::kernel;

namespace {

TEST(Thread, WaitReturnsOnceTheBodyHasReturnedWithItsExitCode) {
    // Atomic because the body writes it on its own thread while the test owns it.
    std::atomic<kernel::DWORD> bodyThread{0};
    auto thread = kernel::Thread::Start([&] {
        bodyThread = kernel::CurrentThreadId();
        return 42u;
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(thread->ExitCode(), 42u);
    EXPECT_EQ(thread->id(), bodyThread.load());
    EXPECT_NE(thread->id(), kernel::CurrentThreadId());
    // The earlier wait did not use up the ended state, so a wait with no time at all still
    // succeeds.
    EXPECT_EQ(thread->Wait(0), kernel::WAIT_OBJECT_0) << "stays signalled";
}

TEST(Thread, AWaitWithATimeLimitEndsWhileTheBodyStillRuns) {
    std::promise<void> release;
    auto released = release.get_future();
    auto thread = kernel::Thread::Start([&] {
        // The body cannot pass this line before release is set, so the limited wait below can end
        // only by its time limit.
        released.wait();
        return 7u;
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Wait(20), kernel::WAIT_TIMEOUT);
    EXPECT_TRUE(thread->IsRunning());
    // Until the body has returned, ExitCode answers STILL_ACTIVE; the body's 7 shows up only after
    // the second wait.
    EXPECT_EQ(thread->ExitCode(), kernel::STILL_ACTIVE);
    release.set_value();
    EXPECT_EQ(thread->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(thread->ExitCode(), 7u);
}

TEST(Thread, AnEscapingExceptionEndsOnlyTheThread) {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    auto thread = kernel::Thread::Start([]() -> kernel::DWORD { throw std::runtime_error("worker failed"); });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    // With no returned value to report, the exit code is this fixed one; the wait itself ends just
    // as it does after a normal return.
    EXPECT_EQ(thread->ExitCode(), 0xE06D7363u);
}

// The worker needs the waiting thread to serve a request before it can finish: the wait
// completes only because the waiting thread serves its wake source meanwhile.
TEST(Thread, TheWaitingThreadServesItsWakeSourceWhileWaiting) {
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(wakeFd, 0);
    std::promise<kernel::DWORD> served;
    auto answer = served.get_future();
    kernel::DWORD servingThread = 0;
    // The handler has to read the eventfd: the read resets its counter to zero, and without it the
    // descriptor would stay readable.
    kernel::WakeSource wake{wakeFd, [&] {
                                uint64_t count = 0;
                                [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
                                servingThread = kernel::CurrentThreadId();
                                served.set_value(5);
                            }};
    auto thread = kernel::Thread::Start([&] {
        const uint64_t one = 1;
        // Adding one to the counter makes wakeFd readable, which is what brings the waiting thread
        // into the handler.
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
        return answer.get();  // blocks until the request was served
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Wait(kernel::INFINITE, &wake), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(thread->ExitCode(), 5u);
    // A plain variable is enough for servingThread, since the handler runs on the thread that
    // waits and then checks it.
    EXPECT_EQ(servingThread, kernel::CurrentThreadId());
    ::close(wakeFd);
}

TEST(Thread, ClosingTheHandleLetsTheBodyRunToItsEnd) {
    // Held by shared_ptr so that the body owns a share of the promise, and the future is shared so
    // that the lambda can keep its own copy.
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    std::promise<void> release;
    auto released = release.get_future().share();
    {
        auto thread = kernel::Thread::Start([finished, released] {
            released.wait();
            finished->set_value();
            return 0u;
        });
        ASSERT_NE(thread, nullptr);
    }
    // The handle is gone by now and the body still blocked, so reaching set_value proves that it
    // ran on after the close.
    release.set_value();
    // The limit turns a body that never finishes into a failed check instead of a hang.
    EXPECT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

TEST(Thread, EndFdIsReadableOnceTheBodyHasReturned) {
    auto thread = kernel::Thread::Start([] { return 1u; });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(kernel::WaitForFd(thread->EndFd(), kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_FALSE(thread->IsRunning());
}

TEST(Sleep, LastsAtLeastTheTimeAskedAndZeroOnlyYields) {
    const auto start = std::chrono::steady_clock::now();
    kernel::Sleep(0);
    kernel::Sleep(60);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound is the rule under test; the upper one is wide so that a busy machine does
    // not fail it.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(WaitForFd, ABadDescriptorFails) {
    EXPECT_EQ(kernel::WaitForFd(-1, 10), kernel::WAIT_FAILED);
    EXPECT_EQ(kernel::WaitForFd(987654, 10), kernel::WAIT_FAILED);
}

}  // namespace
