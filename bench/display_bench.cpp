// Paint time of one ink gauge in each drawing style, into an off-screen bitmap as the
// gauge's window procedure paints it.
#include <benchmark/benchmark.h>

#include "display/gauge_control.h"
#include "platform/gdi/gdi.h"

namespace {

using namespace inkpopup;
using namespace inkpopup::win;

// An off-screen drawing target: a memory DC with a 32-bit bitmap of w by h pixels selected into
// it. It owns both, and keeps the object the DC held before so that the destructor can put it
// back.
struct Surface {
    Surface(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Surface() {
        // GDI does not delete a bitmap that is still selected into a DC, so the old object goes
        // back first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// Sends the same block twice, so the second command still carries the entries of the first; only
// entries 1 to 6 change in between, to 40, 50 and so on up to 90.
display::GaugeState StateFor(int setupCommand, int command, int colour) {
    display::GaugeState s = display::NewGaugeState(RECT{0, 0, 40, 120});
    display::GaugeBlock b{};
    b[0] = colour;
    b[65] = 1;
    b[66] = 100;
    b[68] = -1;
    display::ApplyGaugeCommand(s, setupCommand, &b);
    for (int k = 1; k <= 6; ++k) b[static_cast<size_t>(k)] = 30 + 10 * k;
    display::ApplyGaugeCommand(s, command, &b);
    return s;
}

// The surface and the state are made once, outside the timed loop, so only the painting is
// measured. The surface has the size of the gauge's rectangle in StateFor.
void PaintGaugeStyle(benchmark::State& state, int setup, int command, int colour) {
    Surface surface(40, 120);
    const display::GaugeState s = StateFor(setup, command, colour);
    for (auto _ : state) display::PaintGauge(s, surface.dc);
}

BENCHMARK_CAPTURE(PaintGaugeStyle, column, 13, 14, 2);
BENCHMARK_CAPTURE(PaintGaugeStyle, column_gradient, 13, 14, 11);
BENCHMARK_CAPTURE(PaintGaugeStyle, segmented, 5, 6, 5);
BENCHMARK_CAPTURE(PaintGaugeStyle, block, 28, 29, 3);

}  // namespace
