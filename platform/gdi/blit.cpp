/*
 * Copies, stretches and combines rectangles of pixels between device contexts by GDI raster
 * operations. BitBlt, StretchBlt, PatBlt and TransparentBlt go through Transfer, the DIB calls
 * decode their bits and go through BlitDib, and both paths end in Blit. Blit brings the two
 * rectangles to surface pixels and takes a snapshot of the source; then it either has BlitToPage
 * compose an image that cairo places on the page, or writes the target's pixels itself inside the
 * clip region. Transfer and BlitDib open the TargetAccess before they call Blit, which opens none.
 */
#include "platform/gdi/blit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/paint.h"

namespace inkpopup::win::gdi {

// A context that is not an image, or has no surface, cannot be read, and the transfer then fails.
// The background is resolved here because a colour to monochrome copy compares pixels with the
// source's background, not the target's.
std::optional<BlitSource> SourceOf(const DeviceContext& dc) {
    if (!dc.IsImage() || !dc.Target()) return std::nullopt;
    BlitSource s;
    s.surface = dc.Target();
    s.monochrome = dc.IsMono();
    s.background = dc.ResolveColor(dc.state.bkColor);
    s.scale = dc.Scale();
    return s;
}

namespace {

struct Span {
    int start;   // first target coordinate
    int length;  // > 0
    bool mirrored;
};

// Turns a signed extent into a start and a positive length: origin 10 with extent -5 becomes start
// 5, length 5, mirrored. The extent must not be zero, since lengths are divided by later; Blit
// returns early for that case.
Span Normalise(int origin, int extent) {
    if (extent < 0) return Span{origin + extent, -extent, true};
    return Span{origin, extent, false};
}

// A snapshot of the source rectangle, so that overlapping transfers on one surface read
// the pixels as they were before. Pixels outside the source surface are absent: nothing is
// copied for them.
struct SourcePixels {
    int x0, y0, w, h;
    int vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;  // the present part, in snapshot coordinates
    std::vector<uint32_t> pixels;
    bool Present(int x, int y) const { return x >= vx0 && x < vx1 && y >= vy0 && y < vy1; }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

SourcePixels Snapshot(const BlitSource& src, const Span& sx, const Span& sy) {
    SourcePixels s{sx.start, sy.start, sx.length, sy.length, 0, 0, 0, 0, {}};
    const int width = cairo_image_surface_get_width(src.surface), height = cairo_image_surface_get_height(src.surface);
    // Finds the part of the rectangle that lies on the surface. With x0 = -3, w = 10 and a surface
    // 5 wide, vx0 is 3 and vx1 is 5 + 3 = 8, so snapshot columns 3 to 7 hold surface columns 0 to
    // 4. With vx0 as the lower bound of vx1, a rectangle wholly off the surface gets an empty
    // range, not a negative one.
    s.vx0 = std::clamp(-s.x0, 0, s.w);
    s.vy0 = std::clamp(-s.y0, 0, s.h);
    s.vx1 = std::clamp(width - s.x0, s.vx0, s.w);
    s.vy1 = std::clamp(height - s.y0, s.vy0, s.h);
    s.pixels.assign(static_cast<size_t>(s.w) * s.h, 0);
    for (int y = s.vy0; y < s.vy1; ++y) {
        std::memcpy(&s.pixels[static_cast<size_t>(y) * s.w + s.vx0], PixelAt(src.surface, s.x0 + s.vx0, s.y0 + y),
                    static_cast<size_t>(s.vx1 - s.vx0) * sizeof(uint32_t));
    }
    return s;
}

// HALFTONE shrinking: the average of the source pixels a destination pixel covers.
std::optional<uint32_t> AverageOf(const SourcePixels& snap, int i, int j, const Span& dx, const Span& dy, const Span& sx,
                                  const Span& sy) {
    // Gives the source range [a, b) under destination pixel k, with the start rounded down and the
    // end rounded up, so neighbours may share a pixel. Shrinking 10 to 4, k = 1 gives a = 10 / 4 =
    // 2 and b = (20 + 3) / 4 = 5. If one side alone is mirrored, the range is counted from the
    // other end: [2, 5) becomes [5, 8).
    auto range = [](int k, const Span& d, const Span& s) {
        long long a = static_cast<long long>(k) * s.length / d.length;
        long long b = (static_cast<long long>(k + 1) * s.length + d.length - 1) / d.length;
        if (d.mirrored != s.mirrored) {
            const long long ma = s.length - b, mb = s.length - a;
            a = ma;
            b = mb;
        }
        return std::pair<int, int>{static_cast<int>(a), static_cast<int>(std::max(a + 1, b))};
    };
    const auto [x0, x1] = range(i, dx, sx);
    const auto [y0, y1] = range(j, dy, sy);
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1 && y < snap.h; ++y) {
        for (int x = x0; x < x1 && x < snap.w; ++x) {
            if (!snap.Present(x, y)) continue;
            const uint32_t p = snap.At(x, y);
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
            ++n;
        }
    }
    if (n == 0) return std::nullopt;
    // Adding n / 2 rounds to the nearest: a red sum of 5 over 2 pixels gives 3. The top byte comes
    // out as 0.
    return static_cast<uint32_t>(((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n));
}

// The source column or row for a destination one (nearest neighbour).
int SourceIndex(int i, const Span& d, const Span& s) {
    // Takes the source pixel under the centre of the destination one, in whole numbers: shrinking
    // 10 to 4, i = 1 gives 3 * 10 / 8 = 3. Two mirrored sides cancel out below.
    int k = static_cast<int>((static_cast<long long>(2 * i + 1) * s.length) / (2LL * d.length));
    k = std::clamp(k, 0, s.length - 1);
    return d.mirrored != s.mirrored ? s.length - 1 - k : k;
}

// Smooth enlarging: the two source columns (or rows) around a destination one's centre
// and the weight of the second (of 256), kept inside the present part [lo, hi).
struct Tap {
    int first = 0, second = 0;
    uint32_t weight = 0;
};

Tap SmoothTap(int i, const Span& d, const Span& s, int lo, int hi) {
    // Subtracting 0.5 makes the position relative to pixel centres. Enlarging 2 to 4, i = 1 gives
    // 1.5 * 2 / 4 - 0.5 = 0.25, that is pixels 0 and 1 with weight 64. The clamp needs hi > lo,
    // which Blit checks before it chooses smoothing.
    double u = (i + 0.5) * s.length / d.length - 0.5;
    if (d.mirrored != s.mirrored) u = s.length - 1 - u;
    u = std::clamp(u, static_cast<double>(lo), static_cast<double>(hi - 1));
    Tap t;
    t.first = static_cast<int>(u);
    t.second = std::min(t.first + 1, hi - 1);
    t.weight = static_cast<uint32_t>((u - t.first) * 256 + 0.5);
    return t;
}

uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        // The two weights add up to 256, so a byte cannot spill into the next one; the 128 rounds.
        // Bytes 0 and 200 with weight 64 give (12800 + 128) >> 8 = 50.
        out |= ((x * (256 - weight) + y * weight + 128) >> 8) << shift;
    }
    return out;
}

// A region in target coordinates as surface pixels of a target of this scale.
RegionPtr ScaledRegion(const cairo_region_t* region, int scale) {
    // Even at scale 1 the caller gets a region of its own, because Blit cuts it down in place.
    if (scale == 1) return RegionPtr(cairo_region_copy(region));
    RegionPtr out(cairo_region_create());
    const int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        r = cairo_rectangle_int_t{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
        cairo_region_union_rectangle(out.get(), &r);
    }
    return out;
}

// The raster operations for which a resampled (blended) source still means what it says.
bool BlendsWell(DWORD rop) { return rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT; }

// Composes the result in an image of the source's size and lets cairo stretch it over the
// destination. Without a source, one pixel is enough, as it is stretched to fill the rectangle.
// Pixels that are absent or match the transparent colour stay 0, fully transparent, so the page
// shows through. snap may be null only when source is.
BOOL BlitToPage(DeviceContext& dest, const BlitSource* source, const BlitRequest& r, const SourcePixels* snap,
                const Span& dx, const Span& dy, const Span& sx, const Span& sy) {
    auto brush = ColorSource::FromBrush(dest, dest.state.brush.get());
    const uint32_t white = 0xFFFFFF;
    // The page is taken as white paper: each pixel is the operation's result over white.
    const int w = source ? sx.length : 1, h = source ? sy.length : 1;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return FALSE;
    }
    // cairo asks for a flush before pixels are written directly and for mark_dirty after; without
    // them it may work from stale content.
    cairo_surface_flush(img);
    const uint32_t pattern = brush ? ToPixel(brush->color()) : 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t out = 0;
            if (!source) {
                out = 0xFF000000u | (Rop3(r.rop, pattern, 0, white) & 0xFFFFFF);
            } else {
                if (snap->Present(x, y)) {
                    uint32_t s = snap->At(x, y) & 0xFFFFFF;
                    if (!(r.transparent && s == ToPixel(dest.ResolveColor(*r.transparent)))) {
                        if (source->monochrome)
                            s = s ? ToPixel(dest.ResolveColor(dest.state.bkColor)) : ToPixel(dest.ResolveColor(dest.state.textColor));
                        out = 0xFF000000u | (Rop3(r.rop, pattern, s, white) & 0xFFFFFF);
                    }
                }
            }
            *PixelAt(img, x, y) = out;
        }
    }
    cairo_surface_mark_dirty(img);
    cairo_t* cr = CreatePageCairo(dest);
    cairo_translate(cr, dx.start, dy.start);
    cairo_rectangle(cr, 0, 0, dx.length, dy.length);
    cairo_clip(cr);
    const bool mirrorX = dx.mirrored != sx.mirrored, mirrorY = dy.mirrored != sy.mirrored;
    // For a mirrored axis the origin moves to the far edge and the scale turns negative: 10
    // columns on a length of 20 map x to 20 - 2x, so column 0 lands on 18 to 20. The clip was set
    // before this, in unscaled units, and keeps filtered edges inside the rectangle.
    cairo_translate(cr, mirrorX ? dx.length : 0, mirrorY ? dy.length : 0);
    cairo_scale(cr, (mirrorX ? -1.0 : 1.0) * dx.length / w, (mirrorY ? -1.0 : 1.0) * dy.length / h);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             dest.state.stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(img);
    return TRUE;
}

}  // namespace

BOOL Blit(DeviceContext& dest, const BlitSource* source, const BlitRequest& r) {
    if (r.dw == 0 || r.dh == 0) return TRUE;
    if (source && (r.sw == 0 || r.sh == 0)) return TRUE;
    // From here on both sides are in their own surface pixels (kept inside GDI's 28-bit
    // coordinate space, so no sum below overflows).
    const int ds = dest.Scale(), ss = source ? source->scale : ds;
    auto px = [](int v, int scale) {
        return static_cast<int>(std::clamp<long long>(static_cast<long long>(v) * scale, -(1 << 27), 1 << 27));
    };
    const Span dx = Normalise(px(r.dx, ds), px(r.dw, ds)), dy = Normalise(px(r.dy, ds), px(r.dh, ds));
    const Span sx = source ? Normalise(px(r.sx, ss), px(r.sw, ss)) : Span{0, 1, false};
    const Span sy = source ? Normalise(px(r.sy, ss), px(r.sh, ss)) : Span{0, 1, false};
    std::optional<SourcePixels> snap;
    if (source) snap = Snapshot(*source, sx, sy);
    if (!dest.IsImage()) return BlitToPage(dest, source, r, snap ? &*snap : nullptr, dx, dy, sx, sy);

    cairo_surface_t* target = dest.Target();
    if (!target) return FALSE;
    RegionPtr clip = ScaledRegion(dest.EffectiveClip().get(), ds);
    cairo_rectangle_int_t area{dx.start, dy.start, dx.length, dy.length};
    // From here on the region lies within the destination rectangle, so tx - dx.start and ty -
    // dy.start stay inside the spans; the index calculations and the tap and column tables rely on
    // that.
    cairo_region_intersect_rectangle(clip.get(), &area);
    auto brush = ColorSource::FromBrush(dest, dest.state.brush.get());
    const bool usesPattern = Rop3UsesPattern(r.rop);
    const bool mono = dest.IsMono(), opaque = dest.ForceOpaque();
    const uint32_t textPixel = ToPixel(dest.ResolveColor(dest.state.textColor));
    const uint32_t bkPixel = ToPixel(dest.ResolveColor(dest.state.bkColor));
    const std::optional<uint32_t> key = r.transparent ? std::optional<uint32_t>(ToPixel(dest.ResolveColor(*r.transparent))) : std::nullopt;

    // Shrinking colour pictures in HALFTONE mode averages; everything else takes the nearest
    // pixel. Between densities colour pictures are resampled: a picture of a high-density
    // window copied to a plain one is averaged, and plain pictures (resource art, DIBs)
    // drawn into a high-density window are enlarged smoothly.
    const bool colourPicture = source && !source->monochrome && !mono && !r.transparent;
    // Shrinking along one axis is enough, and it rules out smoothing even if the other axis grows.
    const bool shrinks = sx.length > dx.length || sy.length > dy.length;
    // Copies with a transparent colour are no colourPicture: averaging would blend that colour
    // into its neighbours, and the mixed pixels would no longer match it.
    const bool average = colourPicture && shrinks && (dest.state.stretchMode == HALFTONE || ss > ds);
    const bool smooth = colourPicture && !shrinks && ds > ss && BlendsWell(r.rop) &&
                        (sx.length < dx.length || sy.length < dy.length) && snap->vx1 > snap->vx0 &&
                        snap->vy1 > snap->vy0;
    const uint32_t backgroundPixel = source ? ToPixel(source->background) : 0;
    const uint32_t solidPattern = brush && brush->IsSolid() ? ToPixel(brush->color()) : 0;
    const bool patternVaries = usesPattern && brush && !brush->IsSolid();
    // A straight copy of a colour picture: whole rows at a time.
    const bool straightCopy = source && !average && r.rop == SRCCOPY && !key && source->monochrome == mono &&
                              dx.length == sx.length && dy.length == sy.length && !dx.mirrored && !sx.mirrored &&
                              !dy.mirrored && !sy.mirrored;
    std::vector<int> columns;
    std::vector<Tap> taps;
    const int n = cairo_region_num_rectangles(clip.get());
    // Equal lengths without mirroring make snapshot and target columns differ by dx.start alone,
    // and equal depth means no colour mapping. The column range is cut to the present part, so
    // target pixels without a source pixel keep their value.
    if (straightCopy) {
        for (int k = 0; k < n; ++k) {
            cairo_rectangle_int_t c;
            cairo_region_get_rectangle(clip.get(), k, &c);
            for (int ty = c.y; ty < c.y + c.height; ++ty) {
                const int row = ty - dy.start;
                if (row < snap->vy0 || row >= snap->vy1) continue;
                const int first = std::max(c.x - dx.start, snap->vx0), last = std::min(c.x + c.width - dx.start, snap->vx1);
                uint32_t* line = PixelAt(target, 0, ty);
                for (int col = first; col < last; ++col) {
                    const uint32_t v = snap->At(col, row);
                    line[dx.start + col] = opaque ? (0xFF000000u | v) : v;
                }
            }
        }
        return TRUE;
    }
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(clip.get(), k, &c);
        // Source columns for this band, worked out once rather than per pixel.
        if (smooth) {
            taps.resize(static_cast<size_t>(c.width));
            for (int i = 0; i < c.width; ++i)
                taps[static_cast<size_t>(i)] = SmoothTap(c.x + i - dx.start, dx, sx, snap->vx0, snap->vx1);
        } else if (source && !average) {
            columns.resize(static_cast<size_t>(c.width));
            for (int i = 0; i < c.width; ++i) columns[static_cast<size_t>(i)] = SourceIndex(c.x + i - dx.start, dx, sx);
        }
        for (int ty = c.y; ty < c.y + c.height; ++ty) {
            const int row = source && !smooth ? SourceIndex(ty - dy.start, dy, sy) : 0;
            const Tap rowTap = smooth ? SmoothTap(ty - dy.start, dy, sy, snap->vy0, snap->vy1) : Tap{};
            uint32_t* line = PixelAt(target, 0, ty);
            for (int tx = c.x; tx < c.x + c.width; ++tx) {
                uint32_t s = 0;
                if (smooth) {
                    const Tap& col = taps[static_cast<size_t>(tx - c.x)];
                    // Blends along x in both rows first, then the two results along y. The taps
                    // were clamped to the present part, so no Present test is needed.
                    const uint32_t upper = Mix(snap->At(col.first, rowTap.first), snap->At(col.second, rowTap.first), col.weight);
                    const uint32_t lower = Mix(snap->At(col.first, rowTap.second), snap->At(col.second, rowTap.second), col.weight);
                    s = Mix(upper, lower, rowTap.weight);
                } else if (average) {
                    auto mean = AverageOf(*snap, tx - dx.start, ty - dy.start, dx, dy, sx, sy);
                    // No source pixel under this one is present, so the target keeps its value.
                    if (!mean) continue;
                    s = *mean;
                } else if (source) {
                    const int col = columns[static_cast<size_t>(tx - c.x)];
                    if (!snap->Present(col, row)) continue;
                    s = snap->At(col, row);
                    // The comparison comes before the monochrome mapping below, so the key is
                    // matched against the source's own pixels; the top byte is left out of it.
                    if (key && (s & 0xFFFFFF) == *key) continue;
                    // A monochrome source takes the target's colours: black becomes the text
                    // colour, anything else the background colour. The other way round, pixels
                    // equal to the source's background become white and the rest black.
                    if (source->monochrome && !mono) {
                        s = (s & 0xFFFFFF) ? bkPixel : textPixel;
                    } else if (!source->monochrome && mono) {
                        s = (s & 0xFFFFFF) == backgroundPixel ? 0xFFFFFF : 0;
                    }
                }
                uint32_t p = solidPattern;
                if (patternVaries) {
                    // The brush is asked in unscaled target coordinates, so its pattern grows with
                    // the density: at scale 2, pixels 6 and 7 both ask for 3.
                    auto pc = brush->At(tx / ds, ty / ds);
                    p = pc ? ToPixel(*pc) : 0;
                }
                uint32_t* px = line + tx;
                uint32_t out = Rop3(r.rop, p, s, *px);
                // A monochrome target can hold just two colours, so the result is rounded to the
                // nearer. Otherwise the top byte is set to 255 for an opaque target and to 0 for a
                // fill without a source; a copy with a source keeps what the operation produced.
                if (mono) out = ToPixel(NearestMono(FromPixel(out)));
                else if (opaque) out = 0xFF000000u | (out & 0xFFFFFF);
                else if (!source) out &= 0xFFFFFF;
                *px = out;
            }
        }
    }
    return TRUE;
}

}  // namespace inkpopup::win::gdi

namespace inkpopup::win {

using namespace gdi;

namespace {

BOOL Transfer(HDC destDc, int x, int y, int w, int h, HDC srcDc, int xs, int ys, int ws, int hs, DWORD rop,
              std::optional<COLORREF> transparent) {
    auto dest = FindDc(destDc);
    if (!dest) return FALSE;
    std::shared_ptr<DeviceContext> src;
    std::optional<BlitSource> source;
    // An operation that ignores the source never looks up srcDc, so a fill works with a null
    // handle. A transparent colour always needs the source, as its pixels decide what is drawn.
    if (Rop3UsesSource(rop) || transparent) {
        src = FindDc(srcDc);
        if (!src) return FALSE;
        source = SourceOf(*src);
        if (!source) return FALSE;
    }
    std::optional<TargetAccess> readSource;
    // When both handles lead to the same context, the destination's access below is the one
    // opened. Otherwise the source's is opened first and, as locals are destroyed in reverse
    // order, released last.
    if (src && src != dest) readSource.emplace(*src, false);
    TargetAccess access(*dest);
    // Only the corner is mapped by ToTarget; width and height go on as given, signs included, and
    // Blit applies the scale to them.
    POINT d0 = dest->ToTarget(x, y);
    BlitRequest r;
    r.dx = d0.x;
    r.dy = d0.y;
    r.dw = w;
    r.dh = h;
    if (src) {
        POINT s0 = src->ToTarget(xs, ys);
        r.sx = s0.x;
        r.sy = s0.y;
        r.sw = ws;
        r.sh = hs;
    }
    r.rop = rop;
    r.transparent = transparent;
    return Blit(*dest, source ? &*source : nullptr, r);
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    // The sizes are equal here, but contexts of different scale still make Blit resample.
    return Transfer(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop, std::nullopt);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
    return Transfer(dest, x, y, width, height, src, xSrc, ySrc, wSrc, hSrc, rop, std::nullopt);
}

BOOL PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop) {
    // There is no source to hand over, so an operation that needs one is refused.
    if (Rop3UsesSource(rop)) return FALSE;
    return Transfer(dest, x, y, width, height, nullptr, 0, 0, 0, 0, rop, std::nullopt);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent) {
    // Negative extents would mean mirroring in Blit; this call refuses them instead.
    if (width < 0 || height < 0 || wSrc < 0 || hSrc < 0) return FALSE;
    return Transfer(dest, x, y, width, height, src, xSrc, ySrc, wSrc, hSrc, SRCCOPY, transparent);
}

namespace {

// Draws part of a decoded packed DIB; ySrc counts from the bottom row of a bottom-up image.
BOOL BlitDib(DeviceContext& d, const BITMAPINFO* info, const Bitmap& image, int xDest, int yDest, int wDest, int hDest,
             int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
    const int height = std::abs(info->bmiHeader.biHeight);
    // The snapshot counts rows from the top. In a bottom-up image 100 high, ySrc = 10 and hSrc =
    // 20 give 100 - 10 - 20 = 70, so rows 70 to 89 are read. A negative biHeight means top-down,
    // where ySrc already counts from the top.
    const int top = info->bmiHeader.biHeight > 0 ? height - ySrc - hSrc : ySrc;
    BlitSource source{image.surface, false, 0};
    TargetAccess access(d);
    POINT d0 = d.ToTarget(xDest, yDest);
    BlitRequest r;
    r.dx = d0.x;
    r.dy = d0.y;
    r.dw = wDest;
    r.dh = hDest;
    r.sx = xSrc;
    r.sy = top;
    r.sw = wSrc;
    r.sh = hSrc;
    r.rop = rop;
    return Blit(d, Rop3UsesSource(rop) ? &source : nullptr, r);
}

}  // namespace

int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto d = FindDc(dc);
    if (!d || !info || !bits) return 0;
    const UINT height = static_cast<UINT>(std::abs(info->bmiHeader.biHeight));
    auto image = DecodeDib(info, bits, usage, d.get(), 0, height);
    if (!image) return 0;
    // Success returns the image's full height in scan lines, however few of them were drawn; 0
    // means failure.
    return BlitDib(*d, info, *image, xDest, yDest, wDest, hDest, xSrc, ySrc, wSrc, hSrc, rop) ? static_cast<int>(height) : 0;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
    auto d = FindDc(dc);
    if (!d || !info || !bits) return 0;
    auto image = DecodeDib(info, bits, usage, d.get(), startScan, lines);
    if (!image) return 0;
    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    // Source and destination sizes are the same, so the request itself asks for no stretching.
    // BlitDib works out the top row from the header's full height, not from the number of lines
    // passed in.
    return BlitDib(*d, info, *image, xDest, yDest, iw, ih, xSrc, ySrc, iw, ih, SRCCOPY) ? static_cast<int>(lines) : 0;
}

}  // namespace inkpopup::win
