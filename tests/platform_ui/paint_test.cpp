/*
 * Checks when windows are erased and painted, in what order, and which pixels result, including
 * after a change of scale. The fixture puts a 40 x 20 child at (20, 30) in a 100 x 80 popup; both
 * use a procedure that logs erases and paints and draws a green 4 x 4 mark in its top left corner.
 * Set-up paints both windows and then empties the log, so what a test finds there comes from its
 * own action. Tests either pump until the expected events arrive or force the redraw at once, then
 * compare the log or captured pixels.
 */
#include <vector>

#include <cairo.h>

#include <gtest/gtest.h>

#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

namespace inkpopup::win {
namespace {

using inkpopup::testing::SandboxTest;

struct PaintEvent {
    HWND hwnd;
    UINT msg;
    // The update rectangle in the window's own client coordinates; left empty for an erase.
    RECT rect;
};
std::vector<PaintEvent> gEvents;

LRESULT PaintingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) gEvents.push_back({h, msg, {}});
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint sends WM_ERASEBKGND itself when an erase is due. Logging the paint only after
        // this call therefore puts the erase first in gEvents.
        HDC dc = BeginPaint(h, &ps);
        gEvents.push_back({h, msg, ps.rcPaint});
        HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
        RECT r{0, 0, 4, 4};
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    // Erases are logged but still come here, because the default handling fills the background
    // with the class brush.
    return DefWindowProcW(h, msg, wp, lp);
}

class PaintTest : public SandboxTest {
protected:
    void SetUp() override {
        gEvents.clear();
        WNDCLASSEXW wc;
        wc.lpfnWndProc = PaintingProc;
        // A system colour used as a class brush is given as its index plus one, so that index 0 is
        // not mistaken for no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"Painting";
        RegisterClassExW(&wc);
        top_ = CreateWindowExW(0, u"Painting", u"", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, nullptr, nullptr, nullptr);
        child_ = CreateWindowExW(0, u"Painting", u"", WS_CHILD | WS_VISIBLE, 20, 30, 40, 20, top_, nullptr, nullptr, nullptr);
        // Paints what is still pending from creation, so that no leftover paint falls into a
        // test's event count.
        UpdateWindow(top_);
        UpdateWindow(child_);
        gEvents.clear();
    }
    void TearDown() override {
        // Takes the child along. The class can be unregistered only once no window of it is left.
        DestroyWindow(top_);
        UnregisterClassW(u"Painting", nullptr);
    }
    HWND top_ = nullptr;
    HWND child_ = nullptr;
};

TEST_F(PaintTest, InvalidatedAreaIsErasedThenPaintedParentFirst) {
    // Lies wholly within the child, which covers (20, 30) to (60, 50) of the parent.
    RECT r{25, 35, 50, 45};
    InvalidateRect(top_, &r, TRUE);
    testing::PumpUntil([] { return gEvents.size() >= 4; });
    ASSERT_EQ(gEvents.size(), 4u);
    EXPECT_EQ(gEvents[0].hwnd, top_);
    EXPECT_EQ(gEvents[0].msg, WM_ERASEBKGND);
    EXPECT_EQ(gEvents[1].hwnd, top_);
    EXPECT_EQ(gEvents[1].rect.left, 25);
    EXPECT_EQ(gEvents[1].rect.bottom, 45);
    // The child under the area is painted again after its parent painted over it.
    EXPECT_EQ(gEvents[2].hwnd, child_);
    EXPECT_EQ(gEvents[3].hwnd, child_);
    // In the child's coordinates the area starts at 25 - 20 = 5 and 35 - 30 = 5.
    EXPECT_EQ(gEvents[3].rect.left, 5);
    EXPECT_EQ(gEvents[3].rect.top, 5);
    MSG m;
    // Both update regions were validated by painting, so no further paint is due.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(PaintTest, RedrawWindowUpdatesNowAndPixelsShowIt) {
    // RDW_UPDATENOW erases and paints before the call returns, so no pumping is needed. Only the
    // child is invalidated, hence two events.
    RedrawWindow(child_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].msg, static_cast<UINT>(WM_PAINT));
    WindowImage img = CaptureWindow(top_);
    EXPECT_EQ(img.At(0, 0), 0x008000u);    // the parent's own mark
    EXPECT_EQ(img.At(21, 31), 0x008000u);  // the child's mark at its place
    // This is (10, 10) in the child, outside its 4 x 4 mark.
    EXPECT_EQ(img.At(30, 40), 0xFFFFFFu);  // erased with the class brush (window colour)
}

TEST_F(PaintTest, WindowPixelsCanBeCopiedThroughItsWindowDC) {
    RedrawWindow(top_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC window = GetWindowDC(top_);
    HDC mem = CreateCompatibleDC(window);
    HBITMAP bmp = CreateCompatibleBitmap(window, 100, 80);
    HGDIOBJ old = SelectObject(mem, bmp);
    ASSERT_TRUE(BitBlt(mem, 0, 0, 100, 80, window, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mem, 1, 1), RGB(0, 128, 0));
    // The window's DC includes the child's pixels: this is (1, 1) within the child.
    EXPECT_EQ(GetPixel(mem, 21, 31), RGB(0, 128, 0));
    EXPECT_EQ(GetPixel(mem, 50, 70), RGB(255, 255, 255));
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(top_, window);
}

TEST_F(PaintTest, HiddenWindowsGetNoPaint) {
    ShowWindow(top_, SW_HIDE);
    InvalidateRect(top_, nullptr, TRUE);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    ShowWindow(top_, SW_SHOW);
    // Showing the window makes its whole area due for painting, although the invalidation while
    // hidden yielded nothing.
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// A window whose scale changes (moved to a high-density screen and back): its surface is
// replaced by one of the new density, everything is painted again, and nothing the
// program sees moves.
TEST_F(PaintTest, ScaleChangeReplacesTheSurfaceAndRepaintsInTheSameLayout) {
    ASSERT_EQ(GetWindowScale(top_), 1);  // else nothing would change, and nothing paint
    RECT client{}, childRect{};
    GetClientRect(top_, &client);
    GetWindowRect(child_, &childRect);
    SetWindowScale(top_, 2);
    EXPECT_EQ(GetWindowScale(top_), 2);
    EXPECT_EQ(GetWindowScale(child_), 2) << "a child answers for its top-level window";
    // Four events are an erase and a paint for each of the two windows.
    testing::PumpUntil([] { return gEvents.size() >= 4; });
    int paints = 0;
    for (const PaintEvent& e : gEvents) paints += e.msg == WM_PAINT;
    EXPECT_EQ(paints, 2) << "the window and its child paint again";
    cairo_surface_t* surface = WindowSurface(top_);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 200);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 160);
    double sx = 0, sy = 0;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    // With a device scale of 2, drawing code keeps using logical coordinates while the surface has
    // 200 x 160 pixels.
    EXPECT_EQ(sx, 2.0);
    RECT after{}, childAfter{};
    GetClientRect(top_, &after);
    GetWindowRect(child_, &childAfter);
    EXPECT_EQ(after.right, client.right);
    EXPECT_EQ(after.bottom, client.bottom);
    EXPECT_EQ(childAfter.left, childRect.left);
    EXPECT_EQ(childAfter.top, childRect.top);
    // The child's 4 x 4 mark covers 8 x 8 surface pixels at its place; logical captures
    // keep their coordinates.
    const WindowImage pixels = CaptureWindowPixels(top_);
    EXPECT_EQ(pixels.width, 200);
    // The child starts at surface pixel (40, 60), so offset 7 is the last pixel of its mark and
    // offset 8 the first of the background.
    EXPECT_EQ(pixels.At(2 * 20 + 7, 2 * 30 + 7), 0x008000u);
    EXPECT_EQ(pixels.At(2 * 20 + 8, 2 * 30 + 8), 0xFFFFFFu);
    // Logical (23, 33) is (3, 3) in the child, the far corner of the mark.
    EXPECT_EQ(CaptureWindow(top_).At(23, 33), 0x008000u);
    // Out-of-range scales are held to what the drawing layer supports.
    SetWindowScale(top_, 0);
    EXPECT_EQ(GetWindowScale(top_), 1);
    SetWindowScale(top_, 9);
    EXPECT_EQ(GetWindowScale(top_), kMaxSurfaceScale);
}

}  // namespace
}  // namespace inkpopup::win
