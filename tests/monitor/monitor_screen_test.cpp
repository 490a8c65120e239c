// The monitor's main job end to end, on a private X server and a private CUPS server: a
// job, the backend reports a low cartridge, the monitor raises the ink popup with those
// levels (its picture goes into the gallery), and deleting the queue closes the popup.
#include <signal.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "host/sandbox_setup.h"
#include "host/screen_capture.h"
#include "host/trace_follower.h"
#include "monitor_process.h"
#include "tests/support/cups_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sample dialog template has six cartridge places: the printer reports six inks.
InkReport SixInks(const std::vector<int>& levels) {
    const char* names[] = {"Black", "Cyan", "Magenta", "Yellow", "Light Cyan", "Light Magenta"};
    const char* colors[] = {"#000000", "#00FFFF", "#FF00FF", "#FFFF00", "#80FFFF", "#FF80FF"};
    InkReport report;
    for (size_t i = 0; i < 6; ++i) {
        TestMarker marker;
        marker.name = names[i];
        marker.color = colors[i];
        marker.level = levels[i];
        report.markers.push_back(marker);
        if (levels[i] <= marker.lowLevel && report.stateReasons.empty())
            report.stateReasons.push_back("marker-supply-low-warning");
    }
    return report;
}

int CountColour(const host::ScreenImage& image, uint32_t rgb) {
    int n = 0;
    for (uint32_t pixel : image.pixels) n += (pixel & 0xFFFFFF) == rgb;
    return n;
}

TEST(MonitorOnScreenTest, LowInkRaisesThePopupWithTheLevelsAndDeletingTheQueueClosesIt) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    Sandbox sandbox;
    host::SandboxOptions options;
    options.trace = true;  // the module's trace tells when the popup shows its page
    const host::SandboxSetup setup = host::SetUpSandbox(sandbox.root(), options);
    CupsServer cups(CupsServer::Options{true});
    ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
    ASSERT_TRUE(cups.AddQueue("PX100"));
    host::PrepareScreenThreads();

    std::vector<std::string> environment = cups.Environment();
    environment.push_back("XDG_STATE_HOME=" + sandbox.Path("state").string());
    MonitorProcess monitor({}, environment);
    ASSERT_TRUE(monitor.WaitFor("watching 1 queue(s) on the CUPS server")) << monitor.Output();
    host::TraceFollower trace(setup.traceFile);

    ASSERT_TRUE(cups.Report("PX100", SixInks({40, 80, 5, 60, 0, 90}))) << cups.Diagnostics();
    ASSERT_TRUE(monitor.WaitFor("raising the AUTO00 popup for PX100 (ink low: Black 40%, Cyan 80%, Magenta 5%, "
                                "Yellow 60%, Light Cyan 0%, Light Magenta 90%)"))
        << monitor.Output();
    // The popup shows the banner page of the product resources (the sandbox is offline).
    ASSERT_TRUE(trace.WaitFor([](const std::string& text) { return text.find("Renewal navigation resource") !=
                                                                       std::string::npos; },
                              host::TraceFollower::Clock::now() + 60s))
        << trace.Text();
    std::string error;
    auto screen = host::ScreenCapture::Open(&error);
    ASSERT_TRUE(screen) << error;
    unsigned long window = 0;
    for (int attempt = 0; attempt < 100 && !window; ++attempt) {
        window = screen->FindWindow("PX100 : ");
        if (!window) trace.SleepUntil(host::TraceFollower::Clock::now() + 100ms);
    }
    ASSERT_NE(window, 0ul) << "no popup window for PX100 on the display";
    trace.SleepUntil(host::TraceFollower::Clock::now() + 500ms);  // let the page settle
    const host::ScreenImage picture = screen->Capture(window);
    ASSERT_GT(picture.width, 300);
    if (const char* gallery = std::getenv("INKPOPUP_GALLERY")) {
        fs::create_directories(gallery);
        EXPECT_TRUE(host::WritePng(picture, fs::path(gallery) / "monitor-low-ink-popup.png", &error)) << error;
    }
    // The gauges show the reported levels: a tall cyan column (80 %), a short yellow
    // one (60 %), and next to nothing of magenta (5 %).
    const int cyan = CountColour(picture, 0x00FFFF), yellow = CountColour(picture, 0xFFFF00),
              magenta = CountColour(picture, 0xFF00FF);
    EXPECT_GT(cyan, yellow);
    EXPECT_GT(yellow, 4 * magenta);
    EXPECT_GT(magenta, 0);

    ASSERT_TRUE(cups.DeleteQueue("PX100"));
    EXPECT_TRUE(monitor.WaitFor("the queue PX100 was deleted; closing its popup")) << monitor.Output();
    EXPECT_TRUE(monitor.WaitFor("the popup for PX100 answered 2: closed")) << monitor.Output();
    EXPECT_TRUE(monitor.WaitFor("the popup for PX100 ended\n")) << monitor.Output();
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitForExit(), 0) << monitor.Output();
}

}  // namespace
}  // namespace inkpopup::testing
