// The ink reminder dialog with its online banner on a high-density screen (GDK_SCALE=2 on
// a private Xvfb): the dialog's drawing reaches the screen pixel for pixel at twice its
// logical size, and the WebKit control renders the banner at the same scale.
#include <algorithm>
#include <cstdint>
#include <string>

#include "banner_screen_fixture.h"
#include "platform/ui/presenter.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "tests/support/page_server.h"
#include "tests/support/picture_compare.h"

namespace inkpopup::testing {
namespace {

namespace ui = inkdialog;
using namespace win;

class BannerOnScaledScreenTest : public BannerOnScreenTest {
protected:
    PageServer server_;
};

Picture PictureOf(const WindowImage& image) { return Picture{image.width, image.height, image.pixels}; }

// A rectangle of a child in its top-level window's coordinates.
RECT InWindow(HWND top, HWND child) {
    RECT frame{}, r{};
    GetWindowRect(top, &frame);
    GetWindowRect(child, &r);
    return RECT{r.left - frame.left, r.top - frame.top, r.right - frame.left, r.bottom - frame.top};
}

// WebKit has drawn the page: its background is on the screen in the control's place.
bool PageOnScreen(HWND hwnd, uint32_t background) {
    const WindowImage shot = platform::ui_gtk::ScreenImage(hwnd);
    const RECT page = InWindow(hwnd, GetDlgItem(hwnd, browser::IDC_BROWSER));
    const Picture part = Part(PictureOf(shot), shot.scale, page.left, page.top, page.right, page.bottom);
    return std::find(part.pixels.begin(), part.pixels.end(), background) != part.pixels.end();
}

TEST_F(BannerOnScaledScreenTest, TheDialogAndItsOnlineBannerAtTwiceThePixels) {
    server_.Serve("/banner",
                  "<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE></HEAD><BODY style=\"background:#e8f0ff\">"
                  "<H2>Online banner from the loopback server</H2></BODY></HTML>");
    simulator::PrinterLibraryState state;
    state.urlOverrides[7] = server_.Url("/banner");
    Begin(state);
    BannerDialog dialog;
    bool looked = false;
    // Once the online banner is in (its cache worker has saved it) and on the screen, as the
    // user sees it.
    const auto pageDrawn = [](HWND hwnd) { return PageOnScreen(hwnd, 0xe8f0ff); };
    const INT_PTR result = RunUntilTheBannerIsCached(dialog, [&](HWND hwnd) {
        looked = true;
        Picture(hwnd, "ink-reminder-online-banner-on-screen-2x.png");
        const WindowImage shot = platform::ui_gtk::ScreenImage(hwnd);
        ASSERT_EQ(shot.scale, 2) << "GDK_SCALE=2 is not in force";
        EXPECT_EQ(GetWindowScale(hwnd), 2);
        RECT frame{};
        GetWindowRect(hwnd, &frame);
        ASSERT_EQ(shot.width, 2 * (frame.right - frame.left));
        const auto screen = PictureOf(shot), drawn = PictureOf(CaptureWindowPixels(hwnd));
        const RECT button = InWindow(hwnd, GetDlgItem(hwnd, ui::IDC_BUYINK));
        const RECT page = InWindow(hwnd, GetDlgItem(hwnd, browser::IDC_BROWSER));
        // The purchase button as drawn, pixel for pixel, with the detail of 2x text.
        EXPECT_LT(MeanDifference(Part(screen, 2, button.left, button.top, button.right, button.bottom),
                                 Part(drawn, 2, button.left, button.top, button.right, button.bottom)),
                  1.0);
        EXPECT_GT(FineDetail(screen, 2, button.left, button.top, button.right, button.bottom), 20000.0);
        // The banner's heading rendered by WebKit at the screen's pixels, not enlarged.
        EXPECT_GT(FineDetail(screen, 2, page.left, page.top, page.right, page.bottom), 20000.0);
    }, pageDrawn);
    EXPECT_EQ(result, ui::IDC_CLOSE);
    EXPECT_TRUE(looked);
}

}  // namespace
}  // namespace inkpopup::testing
