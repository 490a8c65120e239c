// The status monitor's close of a popup whose printer has gone, made while the popup is
// still starting up, on a private X server (with_display.sh under CTest): the popup runs
// in the monitor stand-in, and this test makes the close calls as another caller would.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/trace_follower.h"
#include "host_runner.h"
#include "inkpopup/inkpopup.h"
#include "platform/core/root.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A printer that the spooler no longer knows: the popup agrees to every close request.
constexpr char kGonePrinter[] = "Vornak Gone 1";

struct CloseCase {
    int delayMs;     // after the popup call was made
    bool everyPopup;  // FY07BrisvoClose instead of FY07BrisvoCloseExW
};
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << (c.everyPopup ? "FY07BrisvoClose" : "FY07BrisvoCloseExW") << " after " << c.delayMs << " ms";
}

class CloseWhileStartingTest : public SandboxTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        const HostRun run = RunHost(sandbox_.root(), {"sandbox", "--trace", sandbox_.root().string()});
        ASSERT_EQ(run.status, 0) << run.err;
        // Loaded as the monitor loads it, after the sandbox exists; it stays mapped (see
        // the exports test for why).
        module_ = dlopen(INKPOPUP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(module_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (module_) dlclose(module_);
    }
    template <class F>
    F* Export(const char* name) const {
        return reinterpret_cast<F*>(dlsym(module_, name));
    }
    fs::path TraceFile() const { return platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "K_R72QP.log"; }

    void* module_ = nullptr;
};

TEST_P(CloseWhileStartingTest, TheCloseEndsThePopupWithTwo) {
    const CloseCase c = GetParam();
    host::TraceFollower trace(TraceFile());
    HostProcess popup(sandbox_.root(), "popup",
                      {"popup", "--sample-cartridges", "--mode", "AUTO10", "--printer", kGonePrinter});
    ASSERT_TRUE(popup.Started());
    // The call has passed its instance check once the module traces the hosting step that
    // follows it (a close made before the popup call reached that check finds no popup).
    ASSERT_TRUE(trace.WaitFor(
        [](const std::string& t) { return t.find("PrepareControlHosting : bOnScreen") != std::string::npos; },
        Clock::now() + std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    if (c.everyPopup) {
        Export<decltype(FY07BrisvoClose)>("FY07BrisvoClose")();
    } else {
        EXPECT_EQ(Export<decltype(FY07BrisvoCloseExW)>("FY07BrisvoCloseExW")(u"Vornak Gone 1"), 0);
    }
    // The close waits for the popup's process to end; the bound only keeps a broken close
    // from holding the run.
    ASSERT_TRUE(popup.WaitFor(30000)) << "the popup is still open after the close; its trace:\n"
                                       << testing::ReadFile(TraceFile());
    EXPECT_EQ(popup.Run().status, 0) << popup.Run().err;
    EXPECT_NE(popup.Run().out.find("FY09BrisvoPopupW answered 2: cancelled"), std::string::npos) << popup.Run().out;
}

INSTANTIATE_TEST_SUITE_P(Delays, CloseWhileStartingTest,
                         ::testing::Values(CloseCase{0, false}, CloseCase{50, false}, CloseCase{100, false},
                                           CloseCase{300, false}, CloseCase{1000, false}, CloseCase{0, true},
                                           CloseCase{300, true}),
                         [](const auto& info) {
                             return std::string(info.param.everyPopup ? "Every" : "OnePrinter") + "After" +
                                    std::to_string(info.param.delayMs) + "ms";
                         });

}  // namespace
}  // namespace inkpopup::testing
