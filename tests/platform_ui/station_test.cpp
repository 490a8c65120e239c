/*
 * Checks that windows are shared between processes: found by property, sent to, shown, closed and
 * forgotten when their process dies. Each test starts a helper program whose first argument picks
 * its role, and reads its output line by line through a pipe. Those lines are also the
 * synchronisation, since "ready" or "announced" is printed only after the window or the name is
 * published. While it waits for a line, this thread keeps answering messages sent to its own
 * windows, because the helper may be blocked in such a send. The last tests cover announced
 * property names and the files that dead processes leave behind.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

extern char** environ;

namespace inkpopup::win {
namespace {

using inkpopup::testing::SandboxTest;

// The helper process with its standard output on a pipe.
class Helper {
public:
    // Both pipe ends are close-on-exec, but the copy made on descriptor 1 is not, so the helper
    // keeps just its standard output. If the pipe cannot be made, pid_ and out_ stay -1 and the
    // destructor has nothing to do.
    explicit Helper(std::vector<std::string> args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        std::vector<std::string> all{UI_STATION_HELPER};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of "all", which must stay alive and unchanged until
        // posix_spawn returns. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up its write end; otherwise read would never report the end of the
        // stream after the helper exits.
        close(fds[1]);
        out_ = fds[0];
    }
    // A publishing or hanging helper does not end by itself, so it is killed first; waiting alone
    // could block forever. A helper that was already waited for has pid_ -1 and is left alone.
    ~Helper() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0) close(out_);
    }
    // One line of output; the wait serves messages sent to this thread, as the helper's
    // sends to our windows need.
    std::string Line() {
        std::string line;
        char c;
        for (;;) {
            // The limit of 20 seconds holds for each byte. When it runs out, the part read so far
            // is returned, and the caller's comparison fails.
            if (WaitForFdServingMessages(out_, 20000) != WAIT_OBJECT_0) return line;
            // One byte at a time, so nothing after the newline is taken and the next call starts
            // at the next line.
            ssize_t n = read(out_, &c, 1);
            if (n <= 0 || c == '\n') return line;
            line += c;
        }
    }
    // Reaps the helper and forgets its id, so the destructor cannot signal a process that was
    // given the same number later. A second call returns 0 at once.
    int Wait() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return status;
    }
    // Keeps pid_, since Wait still has to reap the process.
    void Kill() { kill(pid_, SIGKILL); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Answers with this process's id, as the helper's windows do with theirs, so an answer tells which
// process handled the message.
LRESULT CloseProtocolProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 5) return static_cast<LRESULT>(getpid());
    return DefWindowProcW(h, msg, wp, lp);
}

class StationTest : public SandboxTest {
protected:
    void SetUp() override {
        WNDCLASSEXW wc;
        wc.lpfnWndProc = CloseProtocolProc;
        wc.lpszClassName = u"Marked";
        RegisterClassExW(&wc);
    }
    void TearDown() override { UnregisterClassW(u"Marked", nullptr); }
};

// Lowercase digits without a prefix, to match what the helper prints with %llx: 0x1a2b gives
// "1a2b".
std::string Hex(const void* p) {
    std::ostringstream s;
    s << std::hex << reinterpret_cast<uintptr_t>(p);
    return s.str();
}

TEST_F(StationTest, AnotherProcessFindsTheWindowByPropertyAndSendsToIt) {
    HWND h = CreateWindowExW(0, u"Marked", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(SetPropW(h, u"K_R72MWQ_Printer", reinterpret_cast<HANDLE>(h)));
    {
        Helper helper({"find", "K_R72MWQ_Printer", std::to_string(WM_USER + 5)});
        // The helper sends to the window before it prints, so this line can arrive only if Line
        // serves that send.
        EXPECT_EQ(helper.Line(), "found " + Hex(h) + " " + std::to_string(getpid()));
    }
    RemovePropW(h, u"K_R72MWQ_Printer");
    {
        Helper helper({"find", "K_R72MWQ_Printer"});
        EXPECT_EQ(helper.Line(), "none");
    }
    // Set again and not removed, so that destroying the window alone must make the property
    // disappear.
    SetPropW(h, u"K_R72MWQ_Printer", reinterpret_cast<HANDLE>(h));
    DestroyWindow(h);
    Helper helper({"find", "K_R72MWQ_Printer"});
    EXPECT_EQ(helper.Line(), "none");
}

// Travels through the enumeration's LPARAM; hwnd stays null when no window carries the property.
struct Found {
    HWND hwnd = nullptr;
    HANDLE value = nullptr;
    const char16_t* property = u"WASTEPAD_FY11_Printer";
};
// Stops at the first match, which makes EnumWindows return FALSE. FALSE from EnumWindows therefore
// means found, and TRUE that every window was passed without a match.
BOOL FindMarker(HWND hwnd, LPARAM param) {
    auto* f = reinterpret_cast<Found*>(param);
    if (HANDLE v = GetPropW(hwnd, f->property)) {
        f->hwnd = hwnd;
        f->value = v;
        return FALSE;
    }
    return TRUE;
}

TEST_F(StationTest, OtherProcessesWindowsAreEnumeratedUntilTheProcessDies) {
    Helper helper({"publish", "WASTEPAD_FY11_Printer"});
    std::string ready = helper.Line();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    Found f;
    EXPECT_FALSE(EnumWindows(FindMarker, reinterpret_cast<LPARAM>(&f)));
    ASSERT_NE(f.hwnd, nullptr);
    // Skips the six characters of "ready " to leave the handle.
    EXPECT_EQ(Hex(f.hwnd), ready.substr(6));
    EXPECT_EQ(f.value, reinterpret_cast<HANDLE>(f.hwnd));
    EXPECT_EQ(WindowHandleProcess(f.hwnd), static_cast<uint32_t>(helper.pid()));
    EXPECT_TRUE(IsWindow(f.hwnd));
    EXPECT_EQ(SendMessageW(f.hwnd, WM_USER + 5, 0, 0), static_cast<LRESULT>(helper.pid()));
    EXPECT_TRUE(SetForegroundWindow(f.hwnd));
    EXPECT_TRUE(IsWindowVisible(f.hwnd));
    EXPECT_TRUE(ShowWindow(f.hwnd, SW_HIDE));  // it was visible
    EXPECT_FALSE(IsWindowVisible(f.hwnd));
    // ShowWindow returns the earlier visibility, and the window has just been hidden.
    EXPECT_FALSE(ShowWindow(f.hwnd, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(f.hwnd));
    helper.Kill();  // no chance to clean up
    // A killed process keeps its id until it is reaped, so this makes sure that it is gone before
    // the windows are listed again.
    helper.Wait();
    Found after;
    EXPECT_TRUE(EnumWindows(FindMarker, reinterpret_cast<LPARAM>(&after)));
    EXPECT_EQ(after.hwnd, nullptr);
    EXPECT_FALSE(IsWindow(f.hwnd));
    EXPECT_EQ(SendMessageW(f.hwnd, WM_USER + 5, 0, 0), 0);
}

TEST_F(StationTest, TwoProcessesSendingToEachOtherDoNotDeadlock) {
    // Its handle goes to the helper in wParam. The helper's handler sends WM_USER+5 back here,
    // gets this process's id and adds one.
    HWND mine = CreateWindowExW(0, u"Marked", u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    Helper helper({"publish", "WASTEPAD_FY11_Printer"});
    ASSERT_EQ(helper.Line().rfind("ready ", 0), 0u);
    Found f;
    EnumWindows(FindMarker, reinterpret_cast<LPARAM>(&f));
    ASSERT_NE(f.hwnd, nullptr);
    // Its handler sends back to this thread, which waits in its own send meanwhile.
    EXPECT_EQ(SendMessageW(f.hwnd, WM_USER + 9, reinterpret_cast<WPARAM>(mine), 0), static_cast<LRESULT>(getpid()) + 1);
    DestroyWindow(mine);
}

TEST_F(StationTest, PostedCloseEndsTheOtherProcessWindow) {
    Helper helper({"publish", "WASTEPAD_FY11_Printer"});
    ASSERT_EQ(helper.Line().rfind("ready ", 0), 0u);
    Found f;
    EnumWindows(FindMarker, reinterpret_cast<LPARAM>(&f));
    // The default handling of WM_CLOSE destroys the window, WM_DESTROY posts the quit message with
    // code 0, and the helper's loop and main then end normally.
    ASSERT_TRUE(PostMessageW(f.hwnd, WM_CLOSE, 0, 0));
    int status = helper.Wait();  // the helper's loop ends when its window is destroyed
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StationTest, SendToAHungProcessGivesUpAfterItsLimit) {
    Helper helper({"hang", "WASTEPAD_FY11_Printer"});
    ASSERT_EQ(helper.Line().rfind("ready ", 0), 0u);
    Found f;
    EnumWindows(FindMarker, reinterpret_cast<LPARAM>(&f));
    ASSERT_NE(f.hwnd, nullptr);
    // A value no one answers with, so the check for 0 shows that the timed-out call wrote the
    // result.
    DWORD_PTR result = 99;
    EXPECT_FALSE(SendMessageTimeoutW(f.hwnd, WM_USER + 5, 0, 0, SMTO_NORMAL, 200, &result));
    EXPECT_EQ(result, 0u);
}

bool IsPrinterMarker(std::u16string_view name) { return name == u"K_R72MWQ_Printer"; }

// A window on its way is announced by its name: another process sees the announcement
// until the window carries the property, and a watch wakes when it comes.
TEST_F(StationTest, AnAnnouncedWindowIsSeenUntilItCarriesItsProperty) {
    // Made before the helper starts, so it is in place when the name comes and goes.
    WindowStationWatch watch;
    Helper helper({"announce", "K_R72MWQ_Printer", "300"});
    ASSERT_EQ(helper.Line(), "announced");
    EXPECT_TRUE(IsWindowPropertyAnnounced(IsPrinterMarker));
    EXPECT_FALSE(IsWindowPropertyAnnounced([](std::u16string_view name) { return name == u"K_R72MWQ_Other"; }));
    // A wake may have another cause, so the loop asks again after each one, and the deadline keeps
    // a lost withdrawal from hanging the test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (IsWindowPropertyAnnounced(IsPrinterMarker) && std::chrono::steady_clock::now() < limit) watch.Wait(1000);
    EXPECT_FALSE(IsWindowPropertyAnnounced(IsPrinterMarker));
    EXPECT_EQ(helper.Line().rfind("ready ", 0), 0u);
    Found after;
    // Found looks for the other marker by default.
    after.property = u"K_R72MWQ_Printer";
    EnumWindows(FindMarker, reinterpret_cast<LPARAM>(&after));
    EXPECT_NE(after.hwnd, nullptr) << "the property was set before the name was withdrawn";
}

TEST_F(StationTest, AnnouncementsOfThisProcessCountEachTime) {
    // Announcements are counted: two, then one after the first withdrawal, then none. A further
    // withdrawal must leave the count at none.
    AnnounceWindowProperty(u"K_R72MWQ_Printer");
    AnnounceWindowProperty(u"K_R72MWQ_Printer");
    WithdrawWindowProperty(u"K_R72MWQ_Printer");
    EXPECT_TRUE(IsWindowPropertyAnnounced(IsPrinterMarker));
    WithdrawWindowProperty(u"K_R72MWQ_Printer");
    EXPECT_FALSE(IsWindowPropertyAnnounced(IsPrinterMarker));
    WithdrawWindowProperty(u"K_R72MWQ_Printer");  // nothing left to withdraw
    EXPECT_FALSE(IsWindowPropertyAnnounced(IsPrinterMarker));
}

// The files of killed processes are swept; a live process keeps its own.
TEST_F(StationTest, ASweepRemovesWhatKilledProcessesLeftAndNothingElse) {
    namespace fs = std::filesystem;
    const fs::path folder = platform::RuntimeFolder() / "winsta";
    Helper live({"publish", "WASTEPAD_FY11_Printer"});
    ASSERT_EQ(live.Line().rfind("ready ", 0), 0u);
    std::vector<std::string> killed;
    // Both kinds of leftover: a shown window, and a name whose window never comes because the
    // delay is -1. The "publish" mode ignores that argument.
    for (const char* mode : {"publish", "announce"}) {
        Helper helper({mode, "K_R72MWQ_Printer", "-1"});
        // Waiting for the first line makes sure the helper has published or announced before it is
        // killed.
        ASSERT_FALSE(helper.Line().empty());
        // Taken before Wait, which resets the id to -1.
        killed.push_back(std::to_string(helper.pid()));
        helper.Kill();
        helper.Wait();
        EXPECT_TRUE(fs::exists(folder / (killed.back() + ".lock"))) << mode;
    }
    // A publication half written when its process died.
    std::ofstream(folder / "999999999.win.tmp") << "W 1 1\n";
    SweepWindowStation();
    EXPECT_FALSE(IsWindowPropertyAnnounced(IsPrinterMarker)) << "a dead process announces nothing";
    for (const std::string& pid : killed)
        for (const char* ending : {".lock", ".win", ".win.tmp"}) EXPECT_FALSE(fs::exists(folder / (pid + ending)));
    EXPECT_FALSE(fs::exists(folder / "999999999.win.tmp"));
    EXPECT_TRUE(fs::exists(folder / (std::to_string(live.pid()) + ".lock")));
    EXPECT_TRUE(fs::exists(folder / (std::to_string(live.pid()) + ".win")));
    // Besides its files, the live helper's window must still be reachable.
    Found f;
    EnumWindows(FindMarker, reinterpret_cast<LPARAM>(&f));
    EXPECT_NE(f.hwnd, nullptr);
}

}  // namespace
}  // namespace inkpopup::win
