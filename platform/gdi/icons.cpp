// Icons: an AND mask and an XOR image (or a 32-bit image with alpha).
#include <algorithm>

#include "platform/gdi/dc.h"
#include "platform/gdi/paint.h"

namespace inkpopup::win {

using namespace gdi;

namespace {

constexpr int kDefaultIconSize = 32;  // SM_CXICON / SM_CYICON

// An image whose alpha says something: some pixel has alpha, and not every pixel is opaque.
// Images decoded to 32 bits from depths without alpha come fully opaque; those keep their mask.
bool MeaningfulAlpha(const Bitmap& b) {
    if (b.monochrome()) return false;
    cairo_surface_flush(b.surface);
    bool someAlpha = false, someTranslucent = false;
    for (int y = 0; y < b.height; ++y) {
        const uint32_t* row = PixelAt(b.surface, 0, y);
        for (int x = 0; x < b.width; ++x) {
            const uint32_t a = row[x] >> 24;
            someAlpha |= a != 0;
            someTranslucent |= a != 255;
        }
    }
    return someAlpha && someTranslucent;
}

struct IconPixel {
    bool keep;       // AND mask bit set: the destination shows through
    uint32_t image;  // XOR image (0x00RRGGBB) or colour with alpha (0xAARRGGBB)
};

IconPixel Sample(const Icon& icon, int x, int y) {
    IconPixel p{};
    p.keep = (*PixelAt(icon.mask->surface, x, y) & 0xFFFFFF) != 0;
    if (icon.color) {
        p.image = *PixelAt(icon.color->surface, x, y);
    } else {
        // A monochrome icon keeps its XOR half below the AND half.
        p.image = (*PixelAt(icon.mask->surface, x, y + icon.height) & 0xFFFFFF) ? 0xFFFFFF : 0;
    }
    return p;
}

uint32_t Blend(uint32_t over, uint32_t under) {
    const uint32_t a = over >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (over >> shift) & 0xFF, d = (under >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// Whether every pixel the mask keeps has a black image: drawing then only cuts the
// picture out, nothing is inverted.
bool CutsOutOnly(const Icon& icon) {
    if (icon.hasAlpha) return true;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            const IconPixel p = Sample(icon, x, y);
            if (p.keep && (p.image & 0xFFFFFF) != 0) return false;
        }
    return true;
}

// The icon at a fractional position, bilinear, as a colour with alpha (0xAARRGGBB, not
// premultiplied): the picture where the mask cuts it out (or its alpha) is the coverage.
uint32_t FilteredAt(const Icon& icon, double u, double v) {
    const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
    const int x1 = std::min(x0 + 1, icon.width - 1), y1 = std::min(y0 + 1, icon.height - 1);
    const double fx = u - x0, fy = v - y0;
    double a = 0, r = 0, g = 0, b = 0;
    const struct {
        int x, y;
        double weight;
    } taps[] = {{x0, y0, (1 - fx) * (1 - fy)}, {x1, y0, fx * (1 - fy)}, {x0, y1, (1 - fx) * fy}, {x1, y1, fx * fy}};
    for (const auto& tap : taps) {
        const IconPixel p = Sample(icon, tap.x, tap.y);
        const double alpha = icon.hasAlpha ? (p.image >> 24) / 255.0 : (p.keep ? 0.0 : 1.0);
        a += tap.weight * alpha;
        r += tap.weight * alpha * ((p.image >> 16) & 0xFF);
        g += tap.weight * alpha * ((p.image >> 8) & 0xFF);
        b += tap.weight * alpha * (p.image & 0xFF);
    }
    if (a <= 0) return 0;
    auto channel = [&](double premultiplied) {
        return static_cast<uint32_t>(std::clamp(premultiplied / a + 0.5, 0.0, 255.0));
    };
    return static_cast<uint32_t>(a * 255 + 0.5) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info) return nullptr;
    auto mask = FindBitmap(info->hbmMask);
    if (!mask) return nullptr;
    auto color = info->hbmColor ? FindBitmap(info->hbmColor) : nullptr;
    if (info->hbmColor && !color) return nullptr;
    auto icon = std::make_shared<Icon>();
    icon->info = *info;
    icon->info.hbmMask = nullptr;
    icon->info.hbmColor = nullptr;
    // Icons sample their pictures per logical pixel.
    icon->mask = LogicalBitmap(CopyBitmap(*mask));
    if (!icon->mask) return nullptr;
    if (color) {
        icon->color = LogicalBitmap(CopyBitmap(*color));
        if (!icon->color) return nullptr;
        icon->width = color->width;
        icon->height = color->height;
        if (mask->width < icon->width || mask->height < icon->height) return nullptr;
        icon->hasAlpha = (color->isDib ? color->bitsPerPixel == 32 : true) && MeaningfulAlpha(*icon->color);
    } else {
        icon->width = mask->width;
        icon->height = mask->height / 2;
        if (icon->height < 1) return nullptr;
    }
    return ToHandle<HICON>(ObjectTable::Instance().Add(icon));
}

BOOL GetIconInfo(HICON handle, ICONINFO* info) {
    auto icon = FindIcon(handle);
    if (!icon || !info) return FALSE;
    *info = icon->info;
    info->hbmMask = ToHandle<HBITMAP>(ObjectTable::Instance().Add(CopyBitmap(*icon->mask)));
    info->hbmColor = icon->color ? ToHandle<HBITMAP>(ObjectTable::Instance().Add(CopyBitmap(*icon->color))) : nullptr;
    return TRUE;
}

BOOL DestroyIcon(HICON icon) { return ObjectTable::Instance().Remove(reinterpret_cast<uintptr_t>(icon), Kind::Icon) ? TRUE : FALSE; }

SIZE GetIconSize(HICON handle) {
    auto icon = FindIcon(handle);
    return icon ? SIZE{icon->width, icon->height} : SIZE{};
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH flickerFree, UINT flags) {
    auto d = FindDc(dc);
    auto icon = FindIcon(handle);
    if (!d || !icon) return FALSE;
    if ((flags & DI_NORMAL) == 0) flags |= DI_NORMAL;
    if (width == 0) width = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : icon->width;
    if (height == 0) height = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : icon->height;
    if (width <= 0 || height <= 0) return FALSE;
    if (flickerFree) {
        RECT r{x, y, x + width, y + height};
        FillRect(dc, &r, flickerFree);
    }
    TargetAccess access(*d);
    POINT t = d->ToTarget(x, y);
    const bool withMask = flags & DI_MASK, withImage = flags & DI_IMAGE;
    auto sampleAt = [&](int i, int j) {
        const int sx = std::min(icon->width - 1, static_cast<int>((2LL * i + 1) * icon->width / (2LL * width)));
        const int sy = std::min(icon->height - 1, static_cast<int>((2LL * j + 1) * icon->height / (2LL * height)));
        return Sample(*icon, sx, sy);
    };

    if (!d->IsImage()) {
        // A page has no destination pixels to combine with: draw the opaque part.
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_surface_flush(img);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                IconPixel p = sampleAt(i, j);
                uint32_t out = 0;
                if (icon->hasAlpha) {
                    const uint32_t a = p.image >> 24;
                    out = (a << 24) | (((p.image >> 16 & 0xFF) * a / 255) << 16) | (((p.image >> 8 & 0xFF) * a / 255) << 8) |
                          ((p.image & 0xFF) * a / 255);
                } else if (!p.keep || !withMask) {
                    out = 0xFF000000u | (p.image & 0xFFFFFF);
                }
                *PixelAt(img, i, j) = out;
            }
        }
        cairo_surface_mark_dirty(img);
        cairo_t* cr = CreatePageCairo(*d);
        cairo_set_source_surface(cr, img, t.x, t.y);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(img);
        return TRUE;
    }

    cairo_surface_t* target = d->Target();
    if (!target) return FALSE;
    RegionPtr clip = d->EffectiveClip();
    cairo_rectangle_int_t area{t.x, t.y, width, height};
    cairo_region_intersect_rectangle(clip.get(), &area);
    // On a scaled target the icon is drawn per surface pixel. An icon whose mask only
    // cuts out (no inverting pixels) or that has alpha is an opaque picture with a coverage:
    // both are filtered, so its edges are smooth rather than blocks. Icons that invert
    // keep the nearest pixel, where mask and image still mean what they say.
    const int s = d->Scale();
    const bool smooth = s > 1 && withMask && withImage && CutsOutOnly(*icon);
    auto sampleFine = [&](int i, int j) {
        const int sx = std::min(icon->width - 1, static_cast<int>((2LL * i + 1) * icon->width / (2LL * width * s)));
        const int sy = std::min(icon->height - 1, static_cast<int>((2LL * j + 1) * icon->height / (2LL * height * s)));
        return Sample(*icon, sx, sy);
    };
    // The source position of a surface pixel's centre, kept inside the icon.
    auto position = [&](int i, int extent, int size) {
        return std::clamp((i + 0.5) * size / (static_cast<double>(extent) * s) - 0.5, 0.0, size - 1.0);
    };
    const int n = cairo_region_num_rectangles(clip.get());
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(clip.get(), k, &c);
        for (int ty = c.y * s; ty < (c.y + c.height) * s; ++ty) {
            for (int tx = c.x * s; tx < (c.x + c.width) * s; ++tx) {
                uint32_t* px = PixelAt(target, tx, ty);
                uint32_t dst = *px & 0xFFFFFF;
                if (smooth) {
                    const double u = position(tx - t.x * s, width, icon->width);
                    const double v = position(ty - t.y * s, height, icon->height);
                    StorePixel(*d, px, Blend(FilteredAt(*icon, u, v), dst));
                    continue;
                }
                IconPixel p = s == 1 ? sampleAt(tx - t.x, ty - t.y) : sampleFine(tx - t.x * s, ty - t.y * s);
                if (icon->hasAlpha && withImage) {
                    dst = Blend(p.image, dst);
                } else {
                    if (withMask && !p.keep) dst = 0;
                    if (withImage) dst = withMask ? (dst ^ (p.image & 0xFFFFFF)) : (p.image & 0xFFFFFF);
                }
                StorePixel(*d, px, dst);
            }
        }
    }
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }

}  // namespace inkpopup::win
