// The memory watch of the web processes, on stand-in processes that hold a given amount of
// memory under a given name, started directly or below a stand-in of the sandbox's helper.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser/web_process_memory_watch.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::browser {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kLimit = 64u << 20;
constexpr const char* kWeb = "WebKitWebProces";

TEST(OwnMemoryFromStatus, AddsTheAnonymousResidentMemoryAndTheSwap) {
    EXPECT_EQ(OwnMemoryFromStatus("Name:\tx\nVmRSS:\t 9000 kB\nRssAnon:\t  2048 kB\nRssFile:\t 6952 kB\nVmSwap:\t  1024 kB\n"),
              uint64_t{3072} * 1024);
    EXPECT_EQ(OwnMemoryFromStatus("RssAnon:\t12 kB\n"), uint64_t{12} * 1024);
    // A key that only begins like it is another key.
    EXPECT_EQ(OwnMemoryFromStatus("RssAnonX:\t5 kB\nRssAnon:\t7 kB\n"), uint64_t{7} * 1024);
    EXPECT_EQ(OwnMemoryFromStatus("VmRSS:\t 9000 kB\n"), std::nullopt);
    EXPECT_EQ(OwnMemoryFromStatus("RssAnon:\t?? kB\n"), std::nullopt);
    EXPECT_EQ(OwnMemoryFromStatus(""), std::nullopt);
}

TEST(OwnMemoryBytes, OfThisProcessIsWhatItHolds) {
    const auto before = OwnMemoryBytes(getpid());
    ASSERT_TRUE(before);
    std::vector<char> held(32u << 20, 1);
    const auto after = OwnMemoryBytes(getpid());
    ASSERT_TRUE(after);
    EXPECT_GE(*after, *before + (24u << 20));
    EXPECT_EQ(OwnMemoryBytes(-1), std::nullopt);
}

// A running memory_hog (tests/platform_browser/memory_hog.cpp), a child of this process.
class Hog {
public:
    // A hog started by another program (the first word of `command`) that runs it.
    struct Through {
        std::vector<std::string> command;
    };
    explicit Hog(Through through) {
        for (std::string& word : through.command)
            if (word == "MEMORY_HOG") word = MEMORY_HOG;
        pid_ = testing::SpawnWithOutputPipe(std::move(through.command), out_);
    }
    // Started by the calling thread, or by a thread of its own when `elsewhere` (which
    // lives as long as the hog: a hog ends with the thread that started it).
    explicit Hog(std::vector<std::string> args, bool elsewhere = false) {
        if (!elsewhere) {
            Start(std::move(args));
            return;
        }
        std::promise<void> started;
        starter_ = std::thread([&] {
            Start(std::move(args));
            started.set_value();
            release_.get_future().wait();
        });
        started.get_future().wait();
    }
    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), MEMORY_HOG);
        pid_ = testing::SpawnWithOutputPipe(std::move(args), out_);
    }
    ~Hog() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0) close(out_);
        if (starter_.joinable()) {
            release_.set_value();
            starter_.join();
        }
    }
    pid_t pid() const { return pid_; }
    // Every hog of it holds its memory.
    bool Ready() {
        std::string text;
        char c = 0;
        pollfd p{out_, POLLIN, 0};
        while (text.find("ready") == std::string::npos && poll(&p, 1, 30000) == 1 && read(out_, &c, 1) == 1) text += c;
        return text.find("ready") != std::string::npos;
    }
    // Still running after a moment.
    bool Running() {
        std::this_thread::sleep_for(100ms);
        return waitpid(pid_, &status_, WNOHANG) == 0;
    }
    // The status it ended with.
    int Wait() {
        if (pid_ > 0 && waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
        return status_;
    }
    // Whether it ends within a bound (a watch's check far more than once).
    bool Ends() {
        for (int i = 0; i < 300 && pid_ > 0; ++i) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
            else std::this_thread::sleep_for(100ms);
        }
        return pid_ < 0;
    }
    int status() const { return status_; }

private:
    std::thread starter_;
    std::promise<void> release_;
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
};

bool EndedBy(int status, int signal) {
    return (WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal);
}

struct Case {
    const char* what;
    std::vector<std::string> args;  // memory_hog's
    bool watched;                   // a web process of ours
    bool ended;
    bool otherThread = false;       // started by another thread than the watch's starter
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class WebProcessMemoryWatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(WebProcessMemoryWatchTest, EndsOurWebProcessesAboveTheLimitAndNothingElse) {
    const Case& c = GetParam();
    Hog hog(c.args, c.otherThread);
    ASSERT_GT(hog.pid(), 0);
    ASSERT_TRUE(hog.Ready());
    const WebProcessMemoryWatch watch(getpid(), gettid(), kLimit);
    const std::vector<pid_t> found = watch.WebProcesses();
    EXPECT_EQ(found.size(), c.watched ? 1u : 0u);
    // A hog of its own is the web process; one below a helper is that helper's child.
    const bool direct = c.args.size() == 2;
    if (c.watched && direct) {
        EXPECT_EQ(found, std::vector<pid_t>{hog.pid()});
    }

    const std::vector<pid_t> ended = watch.EndOversizedProcesses();
    EXPECT_EQ(ended.size(), c.ended ? 1u : 0u);
    if (c.ended) {
        EXPECT_EQ(ended, found);
        EXPECT_TRUE(EndedBy(hog.Wait(), SIGKILL));
    } else {
        EXPECT_TRUE(hog.Running());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebProcessMemoryWatchTest,
    ::testing::Values(Case{"a web process above the limit", {kWeb, "160"}, true, true},
                      Case{"a web process below the limit", {kWeb, "0"}, true, false},
                      Case{"the sandbox's helpers alone", {"bwrap", "0", "bwrap", "0"}, false, false},
                      Case{"a web process below the sandbox's helper", {"bwrap", "0", kWeb, "160"}, true, true},
                      Case{"a network process above the limit", {"WebKitNetworkPr", "160"}, false, false},
                      Case{"a web process below another program", {"printer-helper", "0", kWeb, "160"}, false, false},
                      Case{"a web process another thread started", {kWeb, "160"}, true, true, true},
                      Case{"one below the helper another thread started", {"bwrap", "0", kWeb, "160"}, true, true, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(HasMountPoint, ReadsTheMountPointFieldWithItsEscapes) {
    const std::string_view mountinfo =
        "68 46 0:41 /newroot / rw,nosuid - tmpfs tmpfs rw\n"
        "90 70 254:0 /opt/ink\\040popup/lib /opt/ink\\040popup/lib ro,relatime - ext4 /dev/vda rw\n"
        "91 70 254:0 /srv /srv/a\\134b ro - ext4 /dev/vda rw\n";
    EXPECT_TRUE(HasMountPoint(mountinfo, "/"));
    EXPECT_TRUE(HasMountPoint(mountinfo, "/opt/ink popup/lib"));
    EXPECT_TRUE(HasMountPoint(mountinfo, "/srv/a\\b"));
    EXPECT_FALSE(HasMountPoint(mountinfo, "/newroot")) << "the root field is not the mount point";
    EXPECT_FALSE(HasMountPoint(mountinfo, "/opt/ink"));
    EXPECT_FALSE(HasMountPoint(mountinfo, ""));
    EXPECT_FALSE(HasMountPoint("", "/"));
}

// The program that loads the module may show pages of its own: their web processes are
// children of the same process, but only ours have the mark mounted into their sandbox.
TEST(WebProcessMemoryWatchMark, EndsOnlyTheWebProcessesWhoseSandboxHoldsTheMark) {
    if (access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "no bwrap";
    const testing::Sandbox sandbox;
    const std::string mark = sandbox.Path("mark").string();
    const std::string other = sandbox.Path("other").string();
    std::filesystem::create_directories(mark);
    std::filesystem::create_directories(other);
    struct MarkCase {
        const char* what;
        std::string mounted;  // what the stand-in sandbox mounts
        std::optional<std::string> watched;  // the watch's mark
        bool ended;
    } cases[] = {
        {"ours: its sandbox holds the mark", mark, mark, true},
        {"the host's: its sandbox holds another folder", other, mark, false},
        {"no mark known: none is ours", mark, std::string(), false},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Hog hog(Hog::Through{{"/usr/bin/bwrap", "--dev-bind", "/", "/", "--ro-bind", c.mounted, c.mounted, "MEMORY_HOG",
                              kWeb, "160"}});
        ASSERT_GT(hog.pid(), 0);
        ASSERT_TRUE(hog.Ready());
        const WebProcessMemoryWatch watch(getpid(), gettid(), kLimit, c.watched);
        ASSERT_EQ(watch.WebProcesses().size(), 1u);
        EXPECT_EQ(watch.EndOversizedProcesses().size(), c.ended ? 1u : 0u);
        if (c.ended) EXPECT_TRUE(EndedBy(hog.Wait(), SIGKILL));
        else EXPECT_TRUE(hog.Running());
    }
}

TEST(MemoryWatchRunner, EndsAProcessThatPassesTheLimitWhileItRunsAndLeavesTheOthers) {
    Hog small({kWeb, "0"});
    ASSERT_TRUE(small.Ready());
    {
        MemoryWatchRunner runner(WebProcessMemoryWatch(getpid(), gettid(), kLimit), 50ms);
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(small.Running());
        // Ended as it grows (most often before it has all its memory and says so).
        Hog big({kWeb, "160"});
        ASSERT_TRUE(big.Ends());
        EXPECT_TRUE(EndedBy(big.status(), SIGKILL));
    }
    EXPECT_TRUE(small.Running());
}

}  // namespace
}  // namespace inkpopup::platform::browser
