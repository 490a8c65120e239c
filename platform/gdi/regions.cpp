// Rectangular regions (unions of rectangles) on cairo regions.
#include <algorithm>

#include "platform/gdi/dc.h"

namespace inkpopup::win {

using namespace gdi;

namespace {

// Accepts corners in either order: (10, 20, 4, 5) becomes x 4, y 5, width 6, height 15. Right and
// bottom are exclusive, so equal edges give a zero size.
cairo_rectangle_int_t Normalised(int l, int t, int r, int b) {
    const int x0 = std::min(l, r), x1 = std::max(l, r), y0 = std::min(t, b), y1 = std::max(t, b);
    return cairo_rectangle_int_t{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_shared<Region>();
    cairo_rectangle_int_t rect = Normalised(left, top, right, bottom);
    // A rectangle without area leaves the region empty, yet the caller still gets a region handle.
    if (rect.width > 0 && rect.height > 0) cairo_region_union_rectangle(r->region, &rect);
    return ToHandle<HRGN>(ObjectTable::Instance().Add(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto r = FindRegion(region);
    if (!r) return FALSE;
    // The cairo region is replaced inside the existing object, so the handle the caller holds
    // stays the same.
    cairo_region_destroy(r->region);
    cairo_rectangle_int_t rect = Normalised(left, top, right, bottom);
    r->region = rect.width > 0 && rect.height > 0 ? cairo_region_create_rectangle(&rect) : cairo_region_create();
    return TRUE;
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode) {
    auto dst = FindRegion(destination);
    auto ra = FindRegion(a);
    if (!dst || !ra) return RGN_ERROR;
    // The work is done on a copy, so the destination may also be one of the sources, and an error
    // leaves it as it was.
    cairo_region_t* result = cairo_region_copy(ra->region);
    if (mode != RGN_COPY) {
        // The second source is looked up only for modes that use it, so b may be null with
        // RGN_COPY.
        auto rb = FindRegion(b);
        if (!rb) {
            cairo_region_destroy(result);
            return RGN_ERROR;
        }
        switch (mode) {
        case RGN_AND: cairo_region_intersect(result, rb->region); break;
        case RGN_OR: cairo_region_union(result, rb->region); break;
        case RGN_XOR: cairo_region_xor(result, rb->region); break;
        case RGN_DIFF: cairo_region_subtract(result, rb->region); break;
        default:
            cairo_region_destroy(result);
            return RGN_ERROR;
        }
    }
    cairo_region_destroy(dst->region);
    dst->region = result;
    return RegionType(result);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto r = FindRegion(region);
    if (!r) return RGN_ERROR;
    cairo_region_translate(r->region, dx, dy);
    return RegionType(r->region);
}

int GetRgnBox(HRGN region, RECT* box) {
    auto r = FindRegion(region);
    if (!r || !box) return RGN_ERROR;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r->region, &e);
    *box = cairo_region_is_empty(r->region) ? RECT{} : RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    return RegionType(r->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto r = FindRegion(region);
    return r && cairo_region_contains_point(r->region, x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    auto r = FindRegion(region);
    if (!r || !rect) return FALSE;
    cairo_rectangle_int_t c = Normalised(rect->left, rect->top, rect->right, rect->bottom);
    // Partial overlap is enough; only a rectangle wholly outside the region gives FALSE.
    return cairo_region_contains_rectangle(r->region, &c) != CAIRO_REGION_OVERLAP_OUT ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = FindRegion(a);
    auto rb = FindRegion(b);
    if (!ra || !rb) return FALSE;
    // Compares the covered area rather than the handles, so regions built from different pieces
    // are equal if they cover the same pixels, and two empty regions are equal too.
    return cairo_region_equal(ra->region, rb->region) ? TRUE : FALSE;
}

}  // namespace inkpopup::win
