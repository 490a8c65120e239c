// Painting shapes with a colour source and a mix mode. On image targets a shape is first
// rasterised (without antialiasing) into a coverage mask, then every covered pixel is
// combined with the source by the mix mode on the pixel data, which gives the exact
// results of the raster operations cairo has no operator for. Page (vector) targets are
// drawn with cairo directly.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/gdi/dc.h"

namespace inkpopup::win::gdi {

// Pixel values in the surfaces are 0xAARRGGBB; COLORREF is 0x00BBGGRR.
constexpr uint32_t ToPixel(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr COLORREF FromPixel(uint32_t p) {
    return RGB(static_cast<BYTE>((p >> 16) & 0xFF), static_cast<BYTE>((p >> 8) & 0xFF), static_cast<BYTE>(p & 0xFF));
}

// Binary (pen, destination) and ternary (pattern, source, destination) raster operations.
uint32_t Rop2(int mode, uint32_t pen, uint32_t dest);
uint32_t Rop3(DWORD rop, uint32_t pattern, uint32_t source, uint32_t dest);
bool Rop3UsesSource(DWORD rop);
bool Rop3UsesPattern(DWORD rop);

// Where a shape's colour comes from: one colour, or an 8 x 8 pattern aligned to the
// context's device origin plus its brush origin.
class ColorSource {
public:
    static ColorSource Solid(COLORREF c) {
        ColorSource s;
        s.color_ = c;
        return s;
    }
    // Null brush: nullopt.
    static std::optional<ColorSource> FromBrush(const DeviceContext& dc, const Brush* brush);
    static ColorSource FromPen(const DeviceContext& dc, const Pen& pen);

    // The colour at a target pixel; nullopt where a hatch leaves the destination alone.
    std::optional<COLORREF> At(int tx, int ty) const;
    bool IsSolid() const { return !pattern_; }
    COLORREF color() const { return color_; }
    // A cairo source for vector targets (caller destroys).
    cairo_pattern_t* CairoPattern() const;

private:
    COLORREF color_ = 0;
    std::optional<Pattern> pattern_;
    COLORREF text_ = 0;
    COLORREF bk_ = 0;
    bool opaqueBackground_ = true;
    POINT origin_;  // target coordinates of pattern cell (0, 0)
};

// Builds the shape's path on `cr` (target coordinates) and fills or strokes it; the
// context's source is set and antialiasing is off.
using ShapeDrawer = std::function<void(cairo_t* cr)>;

enum class Coverage { Binary, Blend };  // Blend: antialiased text, mixed by coverage

// Paints one shape, limited to `bounds` (target coordinates) and the context's clip.
void PaintShape(DeviceContext& dc, cairo_rectangle_int_t bounds, const ColorSource& source, int rop2,
                const ShapeDrawer& draw, Coverage coverage = Coverage::Binary);

// Sets a cairo context's clip to a region.
void ClipTo(cairo_t* cr, const cairo_region_t* region);

// A cairo context over a page context's surface: dots as user units, clip applied.
cairo_t* CreatePageCairo(DeviceContext& dc);

// Reads and writes a target pixel (target coordinates, inside the surface).
uint32_t* PixelAt(cairo_surface_t* surface, int x, int y);
// Writes a pixel value the way the target expects it (monochrome, opaque).
void StorePixel(const DeviceContext& dc, uint32_t* where, uint32_t value);

}  // namespace inkpopup::win::gdi
