// The exports as the host sees them: the shared library loaded with dlopen, every
// argument rule checked through the real entry points.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inkpopup/inkpopup.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// The module, loaded once per test after the sandbox exists, as the host loads it. It
// stays mapped after the last close: the toolkit libraries it pulls in keep process-wide
// caches that are released only at process exit, which the leak checker would report
// against an unmapped module. CTest runs every test in a process of its own, so each
// test still sees the module load (and decide its trace path) in its own sandbox.
class Module {
public:
    Module() { handle_ = dlopen(INKPOPUP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }
    ~Module() {
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    template <class F>
    F* get(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

private:
    void* handle_ = nullptr;
};

class ExportsTest : public testing::SandboxTest {
protected:
    void SwitchTraceOn() {
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(key.WriteDword(u"log", 1), reg::ERROR_SUCCESS);
        traceFile_ = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "K_R72QP.log";
        fs::create_directories(traceFile_.parent_path());
    }
    std::string Trace() const { return testing::ReadFile(traceFile_); }

    fs::path traceFile_;
};

TEST_F(ExportsTest, PopupsRefuseMissingArgumentsWithMinusThree) {
    Module m;
    ASSERT_TRUE(m.loaded()) << dlerror();
    auto popup7 = m.get<decltype(FY07BrisvoPopupW)>("FY07BrisvoPopupW");
    auto popup9 = m.get<decltype(FY09BrisvoPopupW)>("FY09BrisvoPopupW");
    auto popup7a = m.get<decltype(FY07BrisvoPopupA)>("FY07BrisvoPopupA");
    auto popup9a = m.get<decltype(FY09BrisvoPopupA)>("FY09BrisvoPopupA");
    auto mainte9 = m.get<decltype(FY09BrisvoMaintenancePopUpW)>("FY09BrisvoMaintenancePopUpW");
    auto mainte11 = m.get<decltype(FY11BrisvoMaintenancePopUpW)>("FY11BrisvoMaintenancePopUpW");
    ASSERT_TRUE(popup7 && popup9 && popup7a && popup9a && mainte9 && mainte11);

    PopupRequest request{u"MENU", 0, 0, nullptr};
    const char16_t* n = u"Printer";
    EXPECT_EQ(popup7(nullptr, n, n, &request), -3);
    EXPECT_EQ(popup7(n, nullptr, n, &request), -3);
    EXPECT_EQ(popup7(n, n, nullptr, &request), -3);
    EXPECT_EQ(popup7(n, n, n, nullptr), -3);
    EXPECT_EQ(popup9(n, n, n, nullptr, 1, 0, u"strings.ini"), -3);
    // An empty narrow name becomes a null wide one.
    EXPECT_EQ(popup7a("", "b.dll", "s.dll", &request), -3);
    EXPECT_EQ(popup9a("p", nullptr, "s.dll", &request, 0, 0), -3);
    EXPECT_EQ(mainte9(n, n, nullptr, nullptr), -3);
    EXPECT_EQ(mainte11(nullptr, n, n, u"param", nullptr), -3);
}

TEST_F(ExportsTest, UnsupportedNarrowFormsAnswerTheirFixedValues) {
    Module m;
    ASSERT_TRUE(m.loaded());
    EXPECT_EQ(m.get<int32_t()>("FY08BrisvoIsAllowInvitationA")(), 0);
    EXPECT_EQ(m.get<int32_t()>("FY08BrisvoIsInvitationTimerA")(), 0);
    EXPECT_EQ(m.get<int32_t()>("FY09BrisvoMaintenancePopUpA")(), -1);
}

TEST_F(ExportsTest, CloseExportsCheckTheirArgument) {
    Module m;
    ASSERT_TRUE(m.loaded());
    auto closeW = m.get<decltype(FY07BrisvoCloseExW)>("FY07BrisvoCloseExW");
    auto closeA = m.get<decltype(FY07BrisvoCloseExA)>("FY07BrisvoCloseExA");
    EXPECT_EQ(closeW(nullptr), -3);
    EXPECT_EQ(closeW(u""), 0);  // an empty name finds nothing
    EXPECT_EQ(closeA(nullptr), -3);
    EXPECT_EQ(closeA(""), -3);
    EXPECT_EQ(closeA("No Such Printer"), 0);
}

TEST_F(ExportsTest, UnconvertibleNarrowTextCountsAsMissing) {
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "CP1252"));
    Module m;
    ASSERT_TRUE(m.loaded());
    // 0x81 has no character in CP1252.
    EXPECT_EQ(m.get<decltype(FY07BrisvoCloseExA)>("FY07BrisvoCloseExA")("\x81"), -3);
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashA)>("FY07BrisvoDeleteCashA")("\x81"), -3);
}

TEST_F(ExportsTest, DeleteCacheRemovesOnlyThePrintersFolder) {
    Module m;
    ASSERT_TRUE(m.loaded());
    auto del = m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW");
    auto delA = m.get<decltype(FY07BrisvoDeleteCashA)>("FY07BrisvoDeleteCashA");
    const fs::path cacheRoot = platform::CommonAppDataFolder() / "VORNAK" / "QVM3";
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/default.htm", "<html></html>");
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/images/a.png", "png");
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver B/default.htm", "<html></html>");
    sandbox_.WriteFile("ProgramData/outside.txt", "keep");

    EXPECT_EQ(del(nullptr), -3);
    EXPECT_EQ(del(u"Missing Driver"), 0);
    EXPECT_EQ(del(u"Driver A"), 0);
    EXPECT_FALSE(fs::exists(cacheRoot / "Driver A"));
    EXPECT_TRUE(fs::exists(cacheRoot / "Driver B" / "default.htm"));
    EXPECT_EQ(delA("Driver B"), 0);
    EXPECT_FALSE(fs::exists(cacheRoot / "Driver B"));
    // Names that would leave the cache tree remove nothing.
    for (const char16_t* escape : {u"..", u"../..", u".", u"x/../..", u"..\\x"}) EXPECT_EQ(del(escape), -1) << text::ToUtf8(escape);
    EXPECT_TRUE(fs::exists(platform::CommonAppDataFolder() / "outside.txt"));
}

TEST_F(ExportsTest, DeleteCacheReportsAFolderThatStaysAsMinusTwo) {
    Module m;
    ASSERT_TRUE(m.loaded());
    fs::path locked = sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/default.htm", "x");
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/other.htm", "y");
    int fd = open(locked.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Another program holds the file for itself.
    pid_t child = fork();
    if (child == 0) {
        flock(fd, LOCK_EX);
        pause();
        _exit(0);
    }
    close(fd);
    // Wait until the child holds the lock (it is taken before the child pauses).
    for (;;) {
        int probe = open(locked.c_str(), O_RDWR);
        bool held = flock(probe, LOCK_EX | LOCK_NB) != 0;
        if (!held) flock(probe, LOCK_UN);
        close(probe);
        if (held) break;
        usleep(1000);
    }
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW")(u"Driver A"), -2);
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_FALSE(fs::exists(locked.parent_path() / "other.htm"));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(ExportsTest, TraceLinesOfAnEarlyExit) {
    SwitchTraceOn();
    Module m;
    ASSERT_TRUE(m.loaded());
    PopupRequest request{u"AUTO10", 0, 1, nullptr};
    EXPECT_EQ(m.get<decltype(FY09BrisvoPopupW)>("FY09BrisvoPopupW")(nullptr, u"b", u"s", &request, 0, 0, nullptr), -3);
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW")(nullptr), -3);
    EXPECT_EQ(m.get<decltype(FY11BrisvoMaintenancePopUpW)>("FY11BrisvoMaintenancePopUpW")(u"P", u"b", nullptr, nullptr, nullptr), -3);
    const std::string trace = Trace();
    using ::testing::ContainsRegex;
    EXPECT_THAT(trace, ContainsRegex("^-?[0-9]{8}: enter FY09BrisvoPopup\\.\r\n"));
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: exit FY09BrisvoPopup\\. \\(-3\\)\r\n"));
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: enter FY07BrisvoDeleteCash\\(\"\\(null\\)\"\\)\\.\r\n"));
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: leave FY07BrisvoDeleteCash\\(\\) - -3\\.\r\n"));
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: enter FY11BrisvoMaintenancePopUp\\.\r\n[-0-9]{8}: exit FY11BrisvoMaintenancePopUp\\. \\(-3\\)\r\n"));
    // The usage log is written only after a popup that got past its argument checks.
    EXPECT_EQ(trace.find("WriteQvmLogFile"), std::string::npos);
}

}  // namespace
}  // namespace inkpopup
