/*
 * Computes the colours of shapes and writes them to a context's surface, honouring raster
 * operations, brush patterns and the clip. A ColorSource is resolved from a brush or pen into
 * mapped colours, then queried pixel by pixel through At or turned into a cairo pattern for vector
 * pages. PaintShape ties the parts together: on an image it draws the shape into a coverage mask,
 * mixes source and destination with Rop2 and stores the result through StorePixel; on a page it
 * hands the source to cairo and lets the callback draw. Both routes limit drawing to the context's
 * effective clip.
 */
#include "platform/gdi/paint.h"

#include <algorithm>

namespace inkpopup::win::gdi {

// Each set bit of the code adds one combination of pen and destination bits. R2_COPYPEN is 13, so
// the code is 12 and the last two terms give p; R2_NOT is 6, so the code is 5 and the result is
// ~d. Complements also flip the top byte, so callers mask the result to 24 bits.
uint32_t Rop2(int mode, uint32_t p, uint32_t d) {
    // The mode less one is a truth table over (pen, destination) bit pairs.
    const int code = mode - 1;
    uint32_t r = 0;
    if (code & 1) r |= ~p & ~d;
    if (code & 2) r |= ~p & d;
    if (code & 4) r |= p & ~d;
    if (code & 8) r |= p & d;
    return r;
}

uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
    // Bits 16..23 are a truth table indexed by (pattern << 2) | (source << 1) | destination.
    const uint32_t table = (rop >> 16) & 0xFF;
    switch (table) {  // the everyday ones, without walking the table
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0xF0: return p;
    case 0x5A: return p ^ d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0xBB: return ~s | d;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
    }
    // Each set bit k adds the positions where pattern, source and destination bits spell k. Table
    // 0xB8 has bits 3, 4, 5 and 7, which reduce to (s & d) | (p & ~s): the source chooses between
    // destination and pattern.
    uint32_t r = 0;
    for (int k = 0; k < 8; ++k) {
        if (!(table & (1u << k))) continue;
        r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
    }
    return r;
}

bool Rop3UsesSource(DWORD rop) {
    const uint32_t t = (rop >> 16) & 0xFF;
    // Compares the table entries where the source bit is 1 (2, 3, 6, 7) with those where it is 0
    // (0, 1, 4, 5). For 0xCC that is 0x33 against 0, so the source matters; for 0x5A both are
    // 0x12, so it does not.
    return ((t >> 2) & 0x33) != (t & 0x33);
}

bool Rop3UsesPattern(DWORD rop) {
    const uint32_t t = (rop >> 16) & 0xFF;
    // The pattern bit selects the high or low half of the table, so equal halves mean it has no
    // effect: 0xF0 differs, 0xCC does not.
    return ((t >> 4) & 0x0F) != (t & 0x0F);
}

std::optional<ColorSource> ColorSource::FromBrush(const DeviceContext& dc, const Brush* brush) {
    if (!brush || brush->style == BS_NULL) return std::nullopt;
    ColorSource s;
    s.color_ = dc.MapColor(brush->usesDcColor ? dc.state.dcBrushColor : brush->color);
    if (brush->pattern) {
        s.pattern_ = brush->pattern;
        s.text_ = dc.MapColor(dc.state.textColor);
        s.bk_ = dc.MapColor(dc.state.bkColor);
        s.opaqueBackground_ = dc.state.bkMode == OPAQUE;
        // The cell grid is anchored in target coordinates, so the brush origin has to be moved by
        // the same offset as the device coordinates.
        POINT o = dc.DeviceToTargetOffset();
        s.origin_ = POINT{o.x + dc.state.brushOrg.x, o.y + dc.state.brushOrg.y};
        // Cell colours are mapped once here, which lets At return them without needing the
        // context.
        for (auto& c : s.pattern_->colors) c = dc.MapColor(c);
    }
    return s;
}

ColorSource ColorSource::FromPen(const DeviceContext& dc, const Pen& pen) {
    return Solid(dc.MapColor(pen.usesDcColor ? dc.state.dcPenColor : pen.color));
}

std::optional<COLORREF> ColorSource::At(int tx, int ty) const {
    if (!pattern_) return color_;
    // The second modulo keeps the index in 0..7 left of or above the origin, where C++ remainders
    // are negative: an offset of -3 gives -3, then 5, then 5.
    const int px = ((tx - origin_.x) % 8 + 8) % 8;
    const int py = ((ty - origin_.y) % 8 + 8) % 8;
    const int i = py * 8 + px;
    switch (pattern_->cells[static_cast<size_t>(i)]) {
    case Pattern::Cell::Color: return pattern_->colors[static_cast<size_t>(i)];
    case Pattern::Cell::TextColor: return text_;
    case Pattern::Cell::BkColor: return bk_;
    case Pattern::Cell::Background: return opaqueBackground_ ? std::optional<COLORREF>(bk_) : std::nullopt;
    }
    return color_;
}

cairo_pattern_t* ColorSource::CairoPattern() const {
    if (!pattern_) {
        return cairo_pattern_create_rgb(GetRValue(color_) / 255.0, GetGValue(color_) / 255.0, GetBValue(color_) / 255.0);
    }
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Adding the origin cancels the subtraction in At, so tile pixel (x, y) receives
            // pattern cell (x, y). Cells that leave the destination alone become fully
            // transparent; the rest are opaque, so premultiplied alpha changes nothing.
            auto c = At(origin_.x + x, origin_.y + y);
            *PixelAt(tile, x, y) = c ? (0xFF000000u | ToPixel(*c)) : 0u;
        }
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
    // The pattern holds its own reference to the tile, so the local one can be released here.
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    // Nearest sampling keeps hard cell edges when the page scale enlarges or shrinks the tile.
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // A pattern matrix maps user space to pattern space, hence the negative sign: with the origin
    // at (3, 5), user point (3, 5) lands on tile pixel (0, 0).
    cairo_matrix_init_translate(&m, -origin_.x, -origin_.y);
    cairo_pattern_set_matrix(p, &m);
    return p;
}

// Coordinates are surface pixels, so on a scaled target the caller multiplies first. The stride
// counts bytes, so the row is found on the byte pointer before the cast.
uint32_t* PixelAt(cairo_surface_t* surface, int x, int y) {
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride) + x;
}

void StorePixel(const DeviceContext& dc, uint32_t* where, uint32_t value) {
    if (dc.IsMono()) {
        value = ToPixel(NearestMono(FromPixel(value)));
    } else if (dc.ForceOpaque()) {
        value = 0xFF000000u | (value & 0xFFFFFF);
    } else {
        value &= 0xFFFFFF;  // drawing clears the alpha byte of bitmaps, as GDI does
    }
    *where = value;
}

void ClipTo(cairo_t* cr, const cairo_region_t* region) {
    // A leftover path would otherwise become part of the clip. With an empty region the path stays
    // empty and the clip shuts out all drawing.
    cairo_new_path(cr);
    const int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
}

cairo_t* CreatePageCairo(DeviceContext& dc) {
    cairo_t* cr = cairo_create(dc.surface);
    // Vector surfaces measure in points, 72 to the inch: at 600 dpi, 600 dots scale to 72 points.
    // An image surface keeps one unit per pixel. The clip is applied after scaling because its
    // region is in dots.
    if (cairo_surface_get_type(dc.surface) != CAIRO_SURFACE_TYPE_IMAGE)
        cairo_scale(cr, 72.0 / std::max(1, dc.page.dpiX), 72.0 / std::max(1, dc.page.dpiY));
    ClipTo(cr, dc.EffectiveClip().get());
    return cr;
}

void PaintShape(DeviceContext& dc, cairo_rectangle_int_t bounds, const ColorSource& source, int rop2,
                const ShapeDrawer& draw, Coverage coverage) {
    if (rop2 == R2_NOP) return;
    if (!dc.IsImage()) {
        cairo_t* cr = CreatePageCairo(dc);
        cairo_pattern_t* p = nullptr;
        switch (rop2) {
        case R2_BLACK: cairo_set_source_rgb(cr, 0, 0, 0); break;
        case R2_WHITE: cairo_set_source_rgb(cr, 1, 1, 1); break;
        default:
            // Other mixes have no meaning on a vector page; the shape is drawn in its colour.
            p = source.CairoPattern();
            cairo_set_source(cr, p);
        }
        draw(cr);
        if (p) cairo_pattern_destroy(p);
        cairo_destroy(cr);
        return;
    }
    cairo_surface_t* target = dc.Target();
    if (!target) return;
    RegionPtr clip = dc.EffectiveClip();
    // Bounds must enclose everything the shape draws, since whatever lies outside them is cut off
    // here.
    cairo_region_intersect_rectangle(clip.get(), &bounds);
    if (cairo_region_is_empty(clip.get())) return;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(clip.get(), &e);

    // The shape is rasterised at the target's own resolution: on a scaled target each
    // logical pixel has scale x scale coverage samples, so curves, slanted edges and glyphs
    // keep their detail instead of growing in blocks.
    const int scale = dc.Scale();
    // The mask covers just the extents of the visible part, so its pixel (0, 0) corresponds to
    // (e.x, e.y) on the target.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, e.width * scale, e.height * scale);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_t* cr = cairo_create(mask);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -e.x, -e.y);
    ClipTo(cr, clip.get());
    cairo_new_path(cr);
    cairo_set_antialias(cr, coverage == Coverage::Blend ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    draw(cr);
    cairo_destroy(cr);
    // Pending drawing must reach the mask's memory before its bytes are read directly.
    cairo_surface_flush(mask);

    const uint8_t* m = cairo_image_surface_get_data(mask);
    const int mstride = cairo_image_surface_get_stride(mask);
    // The common case, one colour copied: the stored value is the same for every covered pixel.
    const bool plainCopy = source.IsSolid() && rop2 == R2_COPYPEN;
    uint32_t copyValue = 0;
    // StorePixel runs once on a local variable to get the mono, opaque or cleared-alpha form that
    // the loop then copies.
    if (plainCopy) StorePixel(dc, &copyValue, ToPixel(source.color()));
    for (int y = 0; y < e.height * scale; ++y) {
        for (int x = 0; x < e.width * scale; ++x) {
            const uint32_t cover = m[static_cast<ptrdiff_t>(y) * mstride + x];
            if (cover == 0) continue;
            const int px = e.x * scale + x, py = e.y * scale + y;
            if (plainCopy && (cover == 255 || coverage == Coverage::Binary)) {
                *PixelAt(target, px, py) = copyValue;
                continue;
            }
            // Patterns stay on the logical grid: a scaled target shows the same cells, larger.
            auto c = source.At(e.x + x / scale, e.y + y / scale);
            if (!c) continue;
            uint32_t* pixel = PixelAt(target, px, py);
            const uint32_t dst = *pixel & 0xFFFFFF;
            const uint32_t src = ToPixel(*c);
            uint32_t out;
            if (coverage == Coverage::Blend && cover < 255) {
                // Raster operations work on whole bits and cannot be blended, so partly covered
                // pixels count as inside from half coverage upwards and are skipped below it.
                if (rop2 != R2_COPYPEN && cover < 128) continue;
                uint32_t mixed = rop2 == R2_COPYPEN ? src : Rop2(rop2, src, dst) & 0xFFFFFF;
                if (rop2 != R2_COPYPEN) {
                    out = mixed;
                } else {
                    out = 0;
                    for (int shift = 0; shift <= 16; shift += 8) {
                        uint32_t a = (mixed >> shift) & 0xFF, b = (dst >> shift) & 0xFF;
                        // Weighted mean of source and destination per channel, with 127 added to
                        // round to nearest: source 0 over destination 255 at coverage 64 gives
                        // (255 * 191 + 127) / 255 = 191.
                        out |= ((a * cover + b * (255 - cover) + 127) / 255) << shift;
                    }
                }
            } else {
                out = Rop2(rop2, src, dst) & 0xFFFFFF;
            }
            StorePixel(dc, pixel, out);
        }
    }
    cairo_surface_destroy(mask);
}

}  // namespace inkpopup::win::gdi
