// The maintenance exports as the host calls them: the shared library loaded with dlopen,
// the sample printer and its banner on a loopback server. Without a screen the dialog
// cannot host its browser, so a popup whose banner check passed ends with -10: proof
// that the export reached the dialog.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inkpopup/inkpopup.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/page_server.h"
#include "tests/support/sandbox.h"
#include "trace_lines.h"

// The module draws text through fontconfig, whose caches live until the process ends and
// are reached only through offsets the leak checker cannot follow; the module's own
// suppression of them is not among its exports.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

TEST(MaintenanceExports, FY09AndFY11ReachTheirDialog) {
    Sandbox sandbox;
    // Headless even where a display exists: the browser control cannot be made.
    setenv("INKPOPUP_HEADLESS", "1", 1);
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(key.WriteDword(u"log", 1), reg::ERROR_SUCCESS);
    const fs::path traceFile = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "K_R72QP.log";
    fs::create_directories(traceFile.parent_path());
    ASSERT_TRUE(platform::SetMachineSetting("online", "1"));

    PageServer server;
    server.Serve("/wastepad", "<html><head><title>Waste Pad Banner</title></head></html>");
    simulator::SamplePrinterOptions options;
    options.state->urlOverrides[29] = server.Url("/wastepad");
    options.state->urlOverrides[65] = server.Url("/wastepad");
    const simulator::SamplePrinter printer = simulator::InstallSamplePrinter(options);
    const std::u16string strings = text::FromUtf8(SampleModule(kStringModule).string());
    const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
    const std::u16string stringFile = text::FromUtf8(SampleModule(kEnglishStringFile).string());

    void* module = dlopen(INKPOPUP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(module, nullptr) << dlerror();
    auto fy09 = reinterpret_cast<decltype(&FY09BrisvoMaintenancePopUpW)>(dlsym(module, "FY09BrisvoMaintenancePopUpW"));
    auto fy11 = reinterpret_cast<decltype(&FY11BrisvoMaintenancePopUpW)>(dlsym(module, "FY11BrisvoMaintenancePopUpW"));
    ASSERT_TRUE(fy09 && fy11);

    EXPECT_EQ(fy09(printer.printerName.c_str(), bitmaps.c_str(), strings.c_str(), stringFile.c_str()), -10);
    std::vector<std::string> lines = TraceLinesOf(ReadFile(traceFile));
    EXPECT_GE(FindRun(lines, {"exit CMaintenanceDlg::CheckWastePadBanner. (1)"}), 0);
    EXPECT_GE(FindRun(lines, {"DoModalOwn is -10.", "exit FY09BrisvoMaintenancePopUp. (-10)"}), 0);
    fs::remove(traceFile);

    EXPECT_EQ(fy11(printer.printerName.c_str(), bitmaps.c_str(), strings.c_str(), u"AB12", stringFile.c_str()), -10);
    lines = TraceLinesOf(ReadFile(traceFile));
    EXPECT_GE(FindRun(lines, {"csAddOption = \"WIP=AB12\"."}), 0);
    EXPECT_GE(FindRun(lines, {"exit CMaintenanceDlgFY11::CheckWastePadBanner. (1)"}), 0);
    EXPECT_GE(FindRun(lines, {"DoModalOwn is -10.", "exit FY11BrisvoMaintenancePopUp. (-10)"}), 0);

    // Offline, the check fails and nothing is built.
    ASSERT_TRUE(platform::SetMachineSetting("online", "0"));
    fs::remove(traceFile);
    EXPECT_EQ(fy09(printer.printerName.c_str(), bitmaps.c_str(), strings.c_str(), stringFile.c_str()), -1);
    lines = TraceLinesOf(ReadFile(traceFile));
    EXPECT_GE(FindRun(lines, {"exit CMaintenanceDlg::CheckWastePadBanner. (0)", "exit FY09BrisvoMaintenancePopUp. (-1)"}),
              0);
    EXPECT_EQ(FindRun(lines, {"DoModalOwn is -10."}), -1);
    dlclose(module);
    unsetenv("INKPOPUP_HEADLESS");
}

}  // namespace
}  // namespace inkpopup::testing
