/*
 * Paints two colours into an 8x8 DIB and turns it into a brush, falling back to a solid brush of
 * the first colour if the DIB cannot be made.
 */
#include "display/paint_helpers.h"

#include "platform/gdi/gdi.h"

namespace inkpopup::display {

using namespace win;

HBRUSH CreateCheckerBrush(HDC dc, COLORREF a, COLORREF b) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = 8;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return CreateSolidBrush(a);
    // COLORREF holds red in its low byte, a 32-bit DIB pixel holds blue there: 0x0000FF becomes
    // 0xFF0000.
    auto bgr = [](COLORREF c) { return static_cast<uint32_t>(GetBValue(c)) | (GetGValue(c) << 8) | (GetRValue(c) << 16); };
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) px[y * 8 + x] = (x + y) % 2 == 0 ? bgr(a) : bgr(b);
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    return brush;
}

}  // namespace inkpopup::display
