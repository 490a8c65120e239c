// The exports linked into the test program itself, so the test shares the calling
// thread's component runtime state with them (through dlopen the module keeps its own).
#include <gtest/gtest.h>

#include "inkpopup/inkpopup.h"
#include "platform/com/com.h"
#include "tests/support/sandbox.h"

namespace inkpopup {
namespace {

namespace com = platform::com;

class InkPopupRuntimeTest : public testing::SandboxTest {
protected:
    int32_t Popup(const char16_t* printer) {
        return FY07BrisvoPopupW(printer, u"missing-bitmaps.dll", u"missing-strings.dll", &request_);
    }
    CartridgeInfo cartridge_{10, 20, 0, 30, 1, 0, {0, 0}, u"Black", 0, 0};
    PopupRequest request_{u"MENU", 0, 1, &cartridge_};
};

TEST_F(InkPopupRuntimeTest, TheRuntimeIsBalancedOnEveryPath) {
    EXPECT_EQ(Popup(u"Runtime 1"), -1);
    EXPECT_EQ(com::ComInitCount(), 0);
    EXPECT_EQ(com::OleInitCount(), 0);
    EXPECT_EQ(FY09BrisvoMaintenancePopUpW(u"Runtime 1", u"b.dll", u"s.dll", nullptr), -1);
    EXPECT_EQ(com::ComInitCount(), 0);
}

TEST_F(InkPopupRuntimeTest, AHostThreadThatAlreadyInitialisedOleGetsMinusOne) {
    ASSERT_EQ(com::OleInitialize(), com::S_OK);
    EXPECT_EQ(Popup(u"Runtime 2"), -1);
    // The host's own initialisation is left exactly as it was.
    EXPECT_EQ(com::OleInitCount(), 1);
    EXPECT_EQ(com::ComInitCount(), 1);
    com::OleUninitialize();
    EXPECT_EQ(com::ComInitCount(), 0);
}

TEST_F(InkPopupRuntimeTest, AHostThreadWithOnlyTheComponentRuntimeKeepsIt) {
    ASSERT_EQ(com::CoInitialize(), com::S_OK);
    EXPECT_EQ(Popup(u"Runtime 3"), -1);
    EXPECT_EQ(com::ComInitCount(), 1);
    EXPECT_EQ(com::OleInitCount(), 0);
    com::CoUninitialize();
}

}  // namespace
}  // namespace inkpopup
