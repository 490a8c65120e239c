// The main job end to end on a private X server (with_display.sh under CTest): the
// demo's web service, the popup on screen with its banner, the picture of it, and the
// close a status monitor makes when its printer goes away.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "host_runner.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;

// Colours of the online banner: its top rule and headline, and its button.
constexpr uint32_t kBannerBlue = 0x1b5fa8;
constexpr uint32_t kButtonOrange = 0xe8a317;

struct Picture {
    int width = 0, height = 0;
    int Count(uint32_t rgb) const {
        int n = 0;
        for (uint32_t p : pixels) n += (p & 0xffffff) == rgb;
        return n;
    }
    std::vector<uint32_t> pixels;
};

Picture ReadPng(const fs::path& file) {
    Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back(reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x]);
    }
    cairo_surface_destroy(surface);
    return picture;
}

class DemoOnScreenTest : public SandboxTest {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
    }
    // The demo's own sandbox goes below the test's (TMPDIR), so nothing stays behind.
    HostRun Demo(std::vector<std::string> args) {
        args.insert(args.begin(), "demo");
        return RunHost(sandbox_.root(), args, {"TMPDIR=" + sandbox_.root().string()});
    }
};

TEST_F(DemoOnScreenTest, OnlineBannerPictureThenTheMonitorsClose) {
    const fs::path png = sandbox_.root() / "online.png";
    const HostRun run = Demo({"--keep", "--png", png.string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run, "online: the maker's web service runs at http://127.0.0.1:")) << run.out;
    EXPECT_TRUE(Contains(run, "/banner?code=7&option=ACCEPT&model=")) << run.out;
    EXPECT_TRUE(Contains(run, "FY07BrisvoCloseExW answered")) << run.out;
    EXPECT_TRUE(Contains(run, "the module answered 2: cancelled\n")) << run.out;
    EXPECT_TRUE(Contains(run, "picture of the popup: " + png.string() + "\n")) << run.out;

    const Picture picture = ReadPng(png);
    ASSERT_GT(picture.width, 300);
    ASSERT_GT(picture.height, 200);
    // The page of the embedded browser is in the picture, not only the dialog around it.
    EXPECT_GT(picture.Count(kBannerBlue), 300);
    EXPECT_GT(picture.Count(kButtonOrange), 300);

    // The cache worker kept the banner and its pictures for the printer before it went.
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(run.out, kept, std::regex("trace=(.*)/K_R72QP\\.log\n"))) << run.out;
    const fs::path cache = fs::path(kept[1].str()) / "Vornak PX-100 Series";
    EXPECT_NE(ReadFile(cache / "default.htm").find("<title>Low Ink Reminder banner</title>"), std::string::npos);
    EXPECT_EQ(ReadFile(cache / "images" / "ink_tanks.png").substr(1, 3), "PNG");
}

// Online pages the module turns away give way to the resource page, and the picture
// waits for it.
TEST_F(DemoOnScreenTest, TurnedAwayBannersGiveWayToTheResourcePage) {
    struct Case {
        const char* banner;
        const char* why;
    } cases[] = {
        {"wrong-title", "strTitle = Vornak Service Portal"},
        // An XML document cannot be written over: the resource page needs a blank one.
        {"portal-xhtml", "strTitle = Vornak Service Portal"},
        {"expired", "Stop and View Resource By expire check."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banner);
        const fs::path png = sandbox_.root() / (std::string(c.banner) + ".png");
        const HostRun run = Demo({"--banner", c.banner, "--png", png.string()});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(Contains(run, c.why)) << run.out;
        EXPECT_TRUE(Contains(run, "Renewal navigation resource")) << run.out;
        const Picture picture = ReadPng(png);
        ASSERT_GT(picture.width, 300);
        EXPECT_EQ(picture.Count(kButtonOrange), 0);
    }
}

TEST_F(DemoOnScreenTest, OfflineShowsTheResourcePage) {
    const fs::path png = sandbox_.root() / "offline.png";
    const HostRun run = Demo({"--offline", "--png", png.string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run, "offline: the popup shows the banner page of the product resources")) << run.out;
    EXPECT_TRUE(Contains(run, "Renewal navigation resource")) << run.out;
    EXPECT_FALSE(Contains(run, "csGoVornakBannerUrl")) << run.out;
    EXPECT_TRUE(Contains(run, "the module answered 2: cancelled\n")) << run.out;

    const Picture picture = ReadPng(png);
    ASSERT_GT(picture.width, 300);
    EXPECT_EQ(picture.Count(kButtonOrange), 0);  // no online banner
}

}  // namespace
}  // namespace inkpopup::testing
