/*
 * Checks a named mutex that works across processes: who creates it, who owns it, and when it
 * disappears. Ownership belongs to a handle, so two handles in this process compete just as two
 * processes do. The mutex has a file in the runtime folder, which goes with its last handle. For
 * the cross-process tests, helpers report over one fifo and hold the mutex until the test closes a
 * second one or kills them.
 */
#include "platform/kernel/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "helper_process.h"
#include "platform/core/root.h"
#include "platform/kernel/thread.h"
#include "tests/support/sandbox.h"

namespace kernel = inkpopup::platform::kernel;
using inkpopup::testing::Fifo;
using inkpopup::testing::StartHelper;

namespace {

class NamedMutexTest : public inkpopup::testing::SandboxTest {
protected:
    std::filesystem::path MutexFolder() const { return inkpopup::platform::RuntimeFolder() / "mutex"; }
    size_t FilesInMutexFolder() const {
        // With an error code the iterator does not throw when the folder is missing; the loop then
        // runs zero times and the count is 0.
        std::error_code ec;
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(MutexFolder(), ec)) {
            ++count;
        }
        return count;
    }
};

// The backslashes, blanks and brackets make each test that uses this name go through the file name
// encoding as well.
const std::u16string kName = u"K_R72MWQ_\\\\server\\Ink Jet 100 (copy 2)";

TEST_F(NamedMutexTest, CreateThenCreateAgainReportsAlreadyExistsWithoutOwnership) {
    // The start value is neither of the expected codes, so the check below proves that success is
    // written too, not just errors.
    kernel::DWORD error = 99;
    auto first = kernel::NamedMutex::Create(kName, true, &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, kernel::ERROR_SUCCESS);
    EXPECT_TRUE(first->IsOwned());

    // Ownership is asked for but not given, since the mutex exists already. A caller must look at
    // the error code or IsOwned, not just at the returned handle.
    auto second = kernel::NamedMutex::Create(kName, true, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(error, kernel::ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(second->IsOwned());
    // The same thread holds the mutex through the first handle, yet this attempt fails: the handle
    // owns it, not the thread.
    EXPECT_FALSE(second->TryAcquire());

    EXPECT_TRUE(first->Release());
    EXPECT_TRUE(second->TryAcquire());
    EXPECT_FALSE(first->TryAcquire());
}

TEST_F(NamedMutexTest, OpenFindsOnlyAMutexWithAnOpenHandle) {
    kernel::DWORD error = 0;
    EXPECT_EQ(kernel::NamedMutex::Open(kName, &error), nullptr);
    EXPECT_EQ(error, kernel::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(kernel::NamedMutex::Exists(kName));
    {
        auto created = kernel::NamedMutex::Create(kName, false);
        ASSERT_NE(created, nullptr);
        EXPECT_TRUE(kernel::NamedMutex::Exists(kName));
        auto opened = kernel::NamedMutex::Open(kName, &error);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(error, kernel::ERROR_SUCCESS);
        // The opened handle keeps the mutex alive after the creator closes.
        created.reset();
        EXPECT_TRUE(kernel::NamedMutex::Exists(kName));
    }
    // Both handles are gone by now, so the name must be free again. An emptied folder shows that
    // the file did not outlive them.
    EXPECT_FALSE(kernel::NamedMutex::Exists(kName));
    EXPECT_EQ(kernel::NamedMutex::Open(kName, &error), nullptr);
    EXPECT_EQ(FilesInMutexFolder(), 0u) << "the last handle removes its file";
}

TEST_F(NamedMutexTest, NamesDifferingOnlyInCaseAreDifferentMutexes) {
    auto upper = kernel::NamedMutex::Create(u"WASTEPAD_FY11_PRINTER", true);
    kernel::DWORD error = 0;
    // The first mutex is still held here. Getting success and ownership is possible only if the
    // two names stand for different mutexes.
    auto lower = kernel::NamedMutex::Create(u"WASTEPAD_FY11_printer", true, &error);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(error, kernel::ERROR_SUCCESS);
    EXPECT_TRUE(lower->IsOwned());
}

TEST_F(NamedMutexTest, OwnershipIsRecursiveAndReleaseWithoutOwnershipFails) {
    auto mutex = kernel::NamedMutex::Create(kName, false);
    ASSERT_NE(mutex, nullptr);
    kernel::DWORD error = 0;
    EXPECT_FALSE(mutex->Release(&error));
    EXPECT_EQ(error, kernel::ERROR_NOT_OWNER);
    EXPECT_TRUE(mutex->TryAcquire());
    // This call would block for good if ownership were not counted. The handle now owns the mutex
    // twice, so it takes two releases before the other handle can get it.
    EXPECT_TRUE(mutex->Acquire());
    auto other = kernel::NamedMutex::Open(kName);
    EXPECT_TRUE(mutex->Release());
    EXPECT_FALSE(other->TryAcquire()) << "still owned once";
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(other->TryAcquire());
}

TEST_F(NamedMutexTest, EmptyNameIsRefused) {
    kernel::DWORD error = 0;
    EXPECT_EQ(kernel::NamedMutex::Create(u"", true, &error), nullptr);
    EXPECT_EQ(error, kernel::ERROR_INVALID_NAME);
}

TEST_F(NamedMutexTest, AMutexFolderOthersCouldWriteToIsRefused) {
    std::filesystem::create_directories(MutexFolder());
    // Mode 0777 lets any user place or replace files in the folder. Create then gives an error and
    // leaves no file behind, instead of tightening the permissions itself.
    std::filesystem::permissions(MutexFolder(), std::filesystem::perms::all);
    kernel::DWORD error = 0;
    EXPECT_EQ(kernel::NamedMutex::Create(kName, true, &error), nullptr);
    EXPECT_EQ(error, kernel::ERROR_ACCESS_DENIED);
    EXPECT_EQ(FilesInMutexFolder(), 0u);
}

TEST(MutexFileName, EncodesEveryNameIntoADistinctSafeFileName) {
    // This name and the one with "y" added differ only after 400 characters. Cutting long names to
    // fit would make them collide, yet the results must stay under 255 bytes, the usual Linux
    // limit for a file name.
    const std::u16string longName(400, u'x');
    const std::u16string names[] = {
        u"K_R72MWQ_Printer",         u"K_R72MWQ_Printer_INVITE", u"a\\b",   u"a/b",    u"a%2Fb", u"..",
        u".hidden",                  u"Drucker \u00fc\u00df",   u"\u05d3\u05e4\u05e1\u05ea", u"a b", u"a\tb",
        longName,                    longName + u"y",           u"x",
    };
    // The set catches names that meet after encoding. If "a/b" became "a%2Fb", for example, the
    // percent sign of the real "a%2Fb" would have to be encoded as well.
    std::set<std::string> seen;
    for (const auto& name : names) {
        const std::string file = kernel::MutexFileName(name);
        EXPECT_LT(file.size(), 255u);
        EXPECT_NE(file[0], '.') << file;
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        EXPECT_EQ(file.find('\\'), std::string::npos) << file;
        EXPECT_TRUE(seen.insert(file).second) << "two names share " << file;
    }
}

TEST_F(NamedMutexTest, ExactlyOneOfSeveralProcessesCreatesTheMutex) {
    constexpr int kHelpers = 4;
    // Both fifos must exist before the first helper starts, because a helper that cannot open one
    // exits with an error.
    Fifo report(sandbox_.Path("report"));
    Fifo go(sandbox_.Path("go"));
    std::vector<std::unique_ptr<kernel::Process>> helpers;
    for (int i = 0; i < kHelpers; ++i) {
        helpers.push_back(StartHelper({"mutex", "K_R72MWQ_Shared", report.path(), go.path(), "own"}));
        ASSERT_NE(helpers.back(), nullptr);
    }
    // The helpers answer in no fixed order, so the answers are counted: one "new owned" and three
    // "existed free". The lines cannot mix, since short writes to a fifo are atomic. No helper
    // lets go before the go fifo closes, so all four hold handles at the same time.
    std::multiset<std::string> answers;
    for (int i = 0; i < kHelpers; ++i) {
        answers.insert(report.ReadLine());
    }
    EXPECT_EQ(answers.count("new owned"), 1u);
    EXPECT_EQ(answers.count("existed free"), static_cast<size_t>(kHelpers - 1));

    // Held by the helpers: this process sees it, but cannot take it.
    kernel::DWORD error = 0;
    auto mine = kernel::NamedMutex::Create(u"K_R72MWQ_Shared", true, &error);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(error, kernel::ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(mine->TryAcquire());

    // This has to come before the waits, which would otherwise never end.
    go.Release();
    for (auto& helper : helpers) {
        EXPECT_EQ(helper->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
        EXPECT_EQ(helper->ExitCode(), 0u);
    }
    // This handle was opened while the helpers lived, so the mutex outlasted them and is now free
    // to take.
    EXPECT_TRUE(mine->TryAcquire());
}

TEST_F(NamedMutexTest, AProcessKilledWhileHoldingTheMutexReleasesIt) {
    Fifo report(sandbox_.Path("report"));
    Fifo go(sandbox_.Path("go"));
    auto holder = StartHelper({"mutex", "K_R72MWQ_Crash", report.path(), go.path(), "own"});
    ASSERT_NE(holder, nullptr);
    // Reading the line makes sure the helper owns the mutex before it is killed.
    ASSERT_EQ(report.ReadLine(), "new owned");
    EXPECT_TRUE(kernel::NamedMutex::Exists(u"K_R72MWQ_Crash"));

    auto waiter = kernel::NamedMutex::Open(u"K_R72MWQ_Crash");
    ASSERT_NE(waiter, nullptr);
    EXPECT_FALSE(waiter->TryAcquire());
    // A thread blocks on the ownership while the holder dies without any clean-up.
    auto acquire = kernel::Thread::Start([&] { return waiter->Acquire() ? 1u : 0u; });
    ASSERT_NE(acquire, nullptr);
    // The thread may or may not have reached Acquire by now; the outcome must be the same either
    // way. SIGKILL leaves the helper no chance to release anything, so the system itself has to
    // end the ownership.
    ASSERT_EQ(::kill(static_cast<pid_t>(holder->id()), SIGKILL), 0);
    EXPECT_EQ(holder->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(holder->ExitCode(), 128u + SIGKILL);
    EXPECT_EQ(acquire->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(acquire->ExitCode(), 1u);
    // The ownership was taken on the other thread and is seen from this one, as it belongs to the
    // handle.
    EXPECT_TRUE(waiter->IsOwned());

    waiter.reset();
    EXPECT_FALSE(kernel::NamedMutex::Exists(u"K_R72MWQ_Crash")) << "gone with its last handle";
}

TEST_F(NamedMutexTest, AProcessThatEndsWithoutClosingLeavesNoMutex) {
    Fifo report(sandbox_.Path("report"));
    Fifo go(sandbox_.Path("go"));
    auto holder = StartHelper({"mutex", "K_R72MWQ_Exit", report.path(), go.path(), "own"});
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(report.ReadLine(), "new owned");
    go.Release();
    ASSERT_EQ(holder->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    kernel::DWORD error = 0;
    // No handle was kept in this process, so the name must count as new: success rather than
    // "already exists", and with ownership.
    auto next = kernel::NamedMutex::Create(u"K_R72MWQ_Exit", true, &error);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(error, kernel::ERROR_SUCCESS);
    EXPECT_TRUE(next->IsOwned());
}

}  // namespace
