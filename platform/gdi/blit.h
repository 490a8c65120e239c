// Block transfers between surfaces with ternary raster operations, and the decoding of
// packed device-independent bitmaps.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>

#include "platform/gdi/dc.h"

namespace inkpopup::win::gdi {

// What a transfer reads: an image surface and how its colours convert.
struct BlitSource {
    cairo_surface_t* surface = nullptr;
    bool monochrome = false;      // 0/1 pixels: colour targets use their text and background colours
    COLORREF background = 0;      // colour -> monochrome: this colour becomes white
    int scale = 1;                // surface pixels per logical pixel
};

struct BlitRequest {
    // Destination and source rectangles in target coordinates (logical pixels of each
    // side); negative extents mirror. Sides of different scales are resampled: colour
    // pictures are enlarged smoothly and shrunk by averaging, masks and keyed copies take
    // the nearest pixel.
    int dx = 0, dy = 0, dw = 0, dh = 0;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    DWORD rop = SRCCOPY;
    std::optional<COLORREF> transparent;  // source pixels of this colour leave the destination unchanged
};

// The source of a device context (null for contexts that cannot be read, i.e. pages).
std::optional<BlitSource> SourceOf(const DeviceContext& dc);

BOOL Blit(DeviceContext& dest, const BlitSource* source, const BlitRequest& request);

// Checks a DIB header and answers the row size in bytes (0: unusable header).
int DibStride(const BITMAPINFOHEADER& h);
// The colour table a DIB header carries (DIB_PAL_COLORS entries read through the
// context's palette).
std::vector<RGBQUAD> DibColorTable(const BITMAPINFO* info, UINT usage, const DeviceContext* dc);
// Decodes rows [startScan, startScan + lines) of a packed DIB (in the DIB's own row order)
// into a top-down bitmap of the whole image; rows not given stay black.
std::shared_ptr<Bitmap> DecodeDib(const BITMAPINFO* info, const void* bits, UINT usage, const DeviceContext* dc,
                                  UINT startScan, UINT lines);

}  // namespace inkpopup::win::gdi
