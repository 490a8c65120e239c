// Where a popup first appears: the middle of the primary screen, moved onto the monitor of
// the window the user works in when that is another one.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/support/sandbox.h"
#include "util/center_on_monitor.h"

namespace inkpopup::testing {
namespace {

using namespace win;

constexpr const char16_t* kClass = u"CentreTestWindow";

struct CentreCase {
    const char* name;
    std::vector<MonitorLayout> monitors;  // primary first
    POINT userAt;                         // where the window the user works in lies
    SIZE size;                            // the popup's outer size
    bool moved;
    POINT at;  // its top-left corner afterwards, when moved
};
void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.name; }

class CenterOnMonitorTest : public SandboxTest, public ::testing::WithParamInterface<CentreCase> {
protected:
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = kClass;
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
    }
    void TearDown() override { SetMonitorLayout({}); }
};

TEST_P(CenterOnMonitorTest, CentresOnThePrimarySizeAndAddsTheOtherMonitorsOrigin) {
    const CentreCase c = GetParam();
    SetMonitorLayout(c.monitors);
    HWND user = CreateWindowExW(0, kClass, u"user", WS_POPUP | WS_VISIBLE, c.userAt.x, c.userAt.y, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(user, nullptr);
    SetForegroundWindow(user);
    HWND popup = CreateWindowExW(0, kClass, u"popup", WS_POPUP, 5, 7, c.size.cx, c.size.cy, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(popup, nullptr);

    EXPECT_EQ(CenterOnMonitor(popup), c.moved);
    RECT r{};
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.right - r.left, c.size.cx);
    EXPECT_EQ(r.bottom - r.top, c.size.cy);
    if (c.moved) {
        EXPECT_EQ(r.left, c.at.x);
        EXPECT_EQ(r.top, c.at.y);
        EXPECT_TRUE(IsWindowVisible(popup));
        EXPECT_EQ(GetForegroundWindow(), popup);
    } else {
        EXPECT_EQ(r.left, 5);
        EXPECT_EQ(r.top, 7);
        EXPECT_FALSE(IsWindowVisible(popup));
    }
    DestroyWindow(popup);
    DestroyWindow(user);
}

const MonitorLayout kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const MonitorLayout kRight{{1920, 0, 3200, 1024}, {1920, 30, 3200, 1024}};
const MonitorLayout kLeft{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}};

INSTANTIATE_TEST_SUITE_P(
    Cases, CenterOnMonitorTest,
    ::testing::Values(
        CentreCase{"OnThePrimaryScreen", {kPrimary}, {100, 100}, {400, 300}, true, {760, 390}},
        // Only the primary screen's size counts, and the other monitor's work-area origin.
        CentreCase{"UserOnTheRightMonitor", {kPrimary, kRight}, {2000, 100}, {400, 300}, true, {1920 + 760, 30 + 390}},
        CentreCase{"UserOnThePrimaryOfTwo", {kPrimary, kRight}, {100, 100}, {400, 300}, true, {760, 390}},
        // Wider than the primary screen: no offset of its own, the other monitor's origin
        // still puts it there.
        CentreCase{"WideOnTheRightMonitor", {kPrimary, kRight}, {2000, 100}, {2000, 300}, true, {1920, 30 + 390}},
        CentreCase{"WideOnThePrimaryScreen", {kPrimary}, {100, 100}, {2000, 300}, false, {}},
        CentreCase{"TallOnThePrimaryScreen", {kPrimary}, {100, 100}, {400, 1200}, false, {}},
        // A monitor left of the primary one gives a negative position: the window stays.
        CentreCase{"UserOnTheLeftMonitor", {kPrimary, kLeft}, {-1000, 100}, {400, 300}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inkpopup::testing
