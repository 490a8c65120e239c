// Several processes writing one hive at once, and a writer killed half way.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::registry {
namespace {

// A running registry_contender whose standard output the test reads.
class Contender {
public:
    // The arguments reach registry_contender in this order: key path, value prefix, count. If the
    // spawn gives no process, pid_ is not positive and started() reports it, so tests check that
    // before they wait.
    Contender(const std::string& key, const std::string& prefix, int count) {
        pid_ = testing::SpawnWithOutputPipe({REGISTRY_CONTENDER, key, prefix, std::to_string(count)}, out_);
    }
    // The pipe is closed before the wait: a child blocked on a full pipe then has its write fail,
    // instead of both processes waiting for each other.
    ~Contender() {
        if (out_ >= 0) close(out_);
        if (pid_ > 0) Wait();
    }
    bool started() const { return pid_ > 0; }
    // Blocks until the contender reported `lines` written values (false at its end).
    bool WaitForLines(int lines) {
        // Reads single bytes so that nothing past the wanted newline is taken. seen_ carries over
        // between calls, so `lines` is a total since the start, not a further amount.
        char c;
        while (seen_ < lines) {
            ssize_t n = read(out_, &c, 1);
            if (n <= 0) return false;
            if (c == '\n') ++seen_;
        }
        return true;
    }
    // Must come before Wait(): afterwards pid_ is -1, which kill() takes as all processes it may
    // signal.
    void Kill() { kill(pid_, SIGKILL); }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        // Marks the child as reaped, so the destructor does not wait a second time.
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int seen_ = 0;
};

class RegistryContentionTest : public testing::SandboxTest {};

TEST_F(RegistryContentionTest, ConcurrentWritersLoseNoValue) {
    constexpr int kCount = 60;
    Contender a("Software\\Shared", "a", kCount);
    // The other spelling names the same key, as registry paths ignore case.
    Contender b("SOFTWARE\\shared", "b", kCount);
    Contender c("Software\\Shared", "c", kCount);
    ASSERT_TRUE(a.started() && b.started() && c.started());
    // Nobody reads the pipes here. The numbers 0 to 59 with their newlines are 170 bytes, which a
    // pipe holds, so no writer blocks.
    for (Contender* p : {&a, &b, &c}) {
        int status = p->Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    Key key;
    ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software\\Shared", KEY_READ, key), ERROR_SUCCESS);
    for (const char16_t* prefix : {u"a", u"b", u"c"}) {
        for (int i = 0; i < kCount; ++i) {
            std::u16string name = prefix + text::FromUtf8(std::to_string(i));
            EXPECT_EQ(key.ReadDword(name), std::optional<DWORD>(static_cast<DWORD>(i))) << text::ToUtf8(name);
        }
    }
    std::u16string name;
    // The 180 values take indexes 0 to 179, so index 180 must be past the end; a hit would mean a
    // duplicate or stray value.
    EXPECT_EQ(key.EnumValue(3 * kCount, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryContentionTest, WriterKilledHalfWayLeavesAWholeHive) {
    Contender writer("Software\\Crash", "v", 100000);
    ASSERT_TRUE(writer.started());
    // Twenty reported lines prove that many finished writes, while the count of 100000 keeps the
    // writer busy until the kill.
    ASSERT_TRUE(writer.WaitForLines(20));
    writer.Kill();
    int status = writer.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    Key key;
    ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software\\Crash", KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    // Every value up to the last one written is there, and the hive takes new writes
    // without calling itself damaged.
    DWORD count = 0;
    std::u16string name;
    while (key.EnumValue(count, name) == ERROR_SUCCESS) ++count;
    // More than 20 is normal: the writer goes on until the signal lands, and may die between a
    // write and its report.
    EXPECT_GE(count, 20u);
    for (DWORD i = 0; i < count; ++i)
        EXPECT_EQ(key.ReadDword(u"v" + text::FromUtf8(std::to_string(i))), std::optional<DWORD>(i));
    ASSERT_EQ(key.WriteDword(u"after", 1), ERROR_SUCCESS);
    for (const auto& e : std::filesystem::directory_iterator(RegistryFolder())) {
        std::string file = e.path().filename().string();
        EXPECT_EQ(file.find("damaged"), std::string::npos) << file;
        EXPECT_NE(file.front(), '.') << "no temporary file of the killed writer is left: " << file;
    }
}

}  // namespace
}  // namespace inkpopup::platform::registry
