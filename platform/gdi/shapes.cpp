// Lines, rectangles, ellipses, pies, polygons, frames and pixels.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/paint.h"

namespace inkpopup::win {

using namespace gdi;

namespace {

constexpr double kPi = std::numbers::pi;

// Right and bottom are exclusive, and the padding goes on all four sides: l 2, r 5, pad 1 gives x
// 1 and width 5, which is columns 1 to 5.
cairo_rectangle_int_t Bounds(int l, int t, int r, int b, int pad) {
    return cairo_rectangle_int_t{l - pad, t - pad, r - l + 2 * pad, b - t + 2 * pad};
}

// The list must not be empty, since the first point seeds the extremes. Points name pixels, so one
// is added to the right and bottom to make them exclusive edges.
cairo_rectangle_int_t BoundsOf(const std::vector<POINT>& pts, int pad) {
    int l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (const auto& p : pts) {
        l = std::min(l, static_cast<int>(p.x));
        t = std::min(t, static_cast<int>(p.y));
        r = std::max(r, static_cast<int>(p.x));
        b = std::max(b, static_cast<int>(p.y));
    }
    return Bounds(l, t, r + 1, b + 1, pad);
}

// On/off runs of the cosmetic pen styles, in pixels.
std::vector<int> DashRuns(UINT style) {
    // Runs alternate on and off, starting with on, and their sum is the repeat length: PS_DASHDOT
    // repeats after 9 + 6 + 3 + 6 = 24 pixels. An empty list stands for a solid line.
    switch (style) {
        case PS_DASH: return {18, 6};
        case PS_DOT: return {3, 3};
        case PS_DASHDOT: return {9, 6, 3, 6};
        case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
        default: return {};
    }
}

// Where a styled line is in its pattern: a running count of pixels over all segments.
class Dasher {
public:
    explicit Dasher(UINT style) : runs_(DashRuns(style)) {
        for (int r : runs_) period_ += r;
    }
    // Answers for the current pixel and then moves on, so it must be called exactly once for each
    // pixel visited.
    bool Next() { return On(position_++); }
    // Advances past pixels that are not visited, which keeps the dashes in the same place whatever
    // the clip cuts away.
    void Skip(long long n) { position_ += n; }

private:
    bool On(long long p) const {
        // Solid styles return here, before the modulo below would divide by a period of zero.
        if (runs_.empty()) return true;
        // With PS_DOT (3 on, 3 off), pixel 4 is past the first run, leaves 1 in the second, and is
        // off because that run has an odd index.
        long long at = p % period_;
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (at < runs_[i]) return i % 2 == 0;
            at -= runs_[i];
        }
        return false;
    }
    std::vector<int> runs_;
    long long period_ = 0;
    long long position_ = 0;
};

// The pixels of a one-pixel line from a to b, b left out: along the major axis one pixel
// per step, the minor coordinate rounded (halves up), as Bresenham's algorithm places them.
// Only the steps that can fall inside the cairo context's clip are visited.
void AddLinePixels(cairo_t* cr, POINT a, POINT b, Dasher& dasher) {
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    // The differences are taken in 64 bits because two int coordinates can lie further apart than
    // an int holds.
    const long long dx = std::llabs(static_cast<long long>(b.x) - a.x), dy = std::llabs(static_cast<long long>(b.y) - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const bool xMajor = dx >= dy;
    const long long n = xMajor ? dx : dy, m = xMajor ? dy : dx;
    // A segment with equal ends has no pixels, as its end point is left out.
    if (n == 0) return;
    const long long start = xMajor ? a.x : a.y;
    const int step = xMajor ? sx : sy;
    // One extra pixel on each side keeps pixels that touch the clip's edge from being lost to
    // rounding.
    const double lo = (xMajor ? cx0 : cy0) - 1, hi = (xMajor ? cx1 : cy1) + 1;
    // Turns the visible range into step numbers, mirrored when the line runs backwards. Starting
    // at -1000 with a clip from 0, lo is -1 and the first step visited is 999.
    long long i0 = step > 0 ? static_cast<long long>(std::ceil(lo - start)) : static_cast<long long>(std::ceil(start - hi));
    long long i1 = step > 0 ? static_cast<long long>(std::floor(hi - start)) : static_cast<long long>(std::floor(start - lo));
    i0 = std::max(i0, 0LL);
    // Stopping at n - 1 leaves out the end pixel, which the next segment of a polyline draws as
    // its first.
    i1 = std::min(i1, n - 1);
    if (i0 > i1) {
        // An invisible segment still uses up its n pixels of the dash pattern, so the following
        // segment starts in the right phase.
        dasher.Skip(n);
        return;
    }
    dasher.Skip(i0);
    for (long long i = i0; i <= i1; ++i) {
        const bool on = dasher.Next();
        const long long major = start + step * i;
        const long long minor = (xMajor ? a.y : a.x) + (xMajor ? sy : sx) * ((2 * i * m + n) / (2 * n));
        const long long x = xMajor ? major : minor, y = xMajor ? minor : major;
        // The minor coordinate may still be outside the clip; leaving those pixels out keeps the
        // path short.
        if (on && x >= cx0 - 1 && x <= cx1 && y >= cy0 - 1 && y <= cy1)
            cairo_rectangle(cr, static_cast<double>(x), static_cast<double>(y), 1, 1);
    }
    // Together with the two earlier amounts this brings the total advance to exactly n, the same
    // as for a segment that is skipped whole.
    dasher.Skip(n - 1 - i1);
}

// A solid one-pixel line on a scaled target: the band one logical pixel thick around the
// line through the pixel centres, over the same columns (or rows) the pixel line takes.
// Rasterised at the surface's resolution it has fine steps where the pixel line has
// logical ones; horizontal and vertical lines come out the same as the pixel line.
void AddLineBand(cairo_t* cr, POINT a, POINT b) {
    const bool xMajor = std::llabs(static_cast<long long>(b.x) - a.x) >= std::llabs(static_cast<long long>(b.y) - a.y);
    const double a0 = xMajor ? a.x : a.y, a1 = xMajor ? a.y : a.x;  // major, minor
    const double b0 = xMajor ? b.x : b.y, b1 = xMajor ? b.y : b.x;
    // Because the major axis has the larger difference, equal major coordinates mean both points
    // coincide; returning here also avoids dividing by zero in the slope.
    if (a0 == b0) return;
    const double slope = (b1 - a1) / (b0 - a0);
    // The pixels run from a's to the one before b's: their outer edges along the major axis.
    const double m0 = b0 > a0 ? a0 : a0 + 1, m1 = b0 > a0 ? b0 : b0 + 1;
    // The line passes through the middle of a's pixel: at major a0 + 0.5 the minor value is a1 +
    // 0.5.
    auto centre = [&](double m) { return a1 + 0.5 + slope * (m - (a0 + 0.5)); };
    auto to = [&](double major, double minor, bool first) {
        const double x = xMajor ? major : minor, y = xMajor ? minor : major;
        first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
    };
    // The four corners form a parallelogram that is half a pixel thick on each side of the line,
    // measured along the minor axis.
    to(m0, centre(m0) - 0.5, true);
    to(m1, centre(m1) - 0.5, false);
    to(m1, centre(m1) + 0.5, false);
    to(m0, centre(m0) + 0.5, false);
    cairo_close_path(cr);
}

// Cuts a segment to a box (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double bx0, double by0, double bx1, double by1) {
    // The visible part is kept as a parameter range, 0 at the first point and 1 at the second,
    // which each box edge can only shrink.
    double t0 = 0, t1 = 1;
    const double ddx = x1 - x0, ddy = y1 - y0;
    const double p[4] = {-ddx, ddx, -ddy, ddy}, q[4] = {x0 - bx0, bx1 - x0, y0 - by0, by1 - y0};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge, so it is either entirely on the outer side or
        // not limited by the edge at all.
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p means the segment enters across this edge, a positive one that it leaves.
        // Going from x 0 to 10 against a box from 2 to 8, t0 becomes 0.2 and t1 becomes 0.8.
        if (p[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // The new start is held aside because the new end is still computed from the old x0 and y0.
    const double nx0 = x0 + t0 * ddx, ny0 = y0 + t0 * ddy;
    x1 = x0 + t1 * ddx;
    y1 = y0 + t1 * ddy;
    x0 = nx0;
    y0 = ny0;
    return true;
}

// Widths of zero or less count as one pixel.
int PenWidth(const Pen& pen) { return std::max(1, pen.width); }

bool HasPen(const DeviceContext& d) { return d.state.pen && d.state.pen->style != PS_NULL; }

// Strokes a polyline (target coordinates) with the selected pen.
void StrokeLines(DeviceContext& d, const std::vector<POINT>& pts, bool closed) {
    // Without a visible pen, or with fewer than two points, nothing is drawn. The check also
    // protects the pen dereference below and the first-point access in BoundsOf.
    if (!HasPen(d) || pts.size() < 2) return;
    const Pen& pen = *d.state.pen;
    const int w = PenWidth(pen);
    ColorSource src = ColorSource::FromPen(d, pen);
    if (w == 1) {
        // Bands have fine steps only where a logical pixel holds several surface pixels, and they
        // carry no dash pattern, so dashed pens stay with pixel lines.
        const bool bands = d.Scale() > 1 && DashRuns(pen.style).empty();
        PaintShape(d, BoundsOf(pts, 1), src, d.state.rop2, [&](cairo_t* cr) {
            // One dasher serves all segments, so dashes continue around corners instead of
            // restarting at each point.
            Dasher dasher(pen.style);
            auto segment = [&](POINT a, POINT b) {
                // Far-reaching lines stay pixel lines, which visit only their visible steps.
                const bool near = std::max({std::llabs(a.x), std::llabs(a.y), std::llabs(b.x), std::llabs(b.y)}) < (1 << 20);
                // Horizontal and vertical lines look the same either way, so only slanted ones
                // take the band.
                const bool slanted = near && a.x != b.x && a.y != b.y;
                bands && slanted ? AddLineBand(cr, a, b) : AddLinePixels(cr, a, b, dasher);
            };
            for (size_t i = 0; i + 1 < pts.size(); ++i) segment(pts[i], pts[i + 1]);
            if (closed) segment(pts.back(), pts.front());
            // Segments may cross or overlap. With the winding rule pixel squares of the same
            // direction add up, while even-odd would turn doubly covered pixels back into gaps.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        });
        return;
    }
    // Cairo's fixed-point coordinates end near 8 million: far-reaching lines are cut to the
    // visible area first (their joins lie outside it).
    bool far = false;
    for (const auto& p : pts) far |= std::abs(static_cast<long long>(p.x)) > (1 << 22) || std::abs(static_cast<long long>(p.y)) > (1 << 22);
    // The bounds allow for half the pen width on each side plus two pixels of slack for joins,
    // caps and rounding.
    PaintShape(d, BoundsOf(pts, w / 2 + 2), src, d.state.rop2, [&](cairo_t* cr) {
        if (far) {
            double bx0, by0, bx1, by1;
            cairo_clip_extents(cr, &bx0, &by0, &bx1, &by1);
            // Cutting this far outside the clip keeps the round caps of the cut ends out of sight.
            const double margin = w + 2;
            const size_t segments = closed ? pts.size() : pts.size() - 1;
            for (size_t i = 0; i < segments; ++i) {
                const POINT& p = pts[i];
                // The modulo makes the extra segment of a closed shape lead from the last point
                // back to the first.
                const POINT& q = pts[(i + 1) % pts.size()];
                double x0 = p.x + 0.5, y0 = p.y + 0.5, x1 = q.x + 0.5, y1 = q.y + 0.5;
                if (!ClipSegment(x0, y0, x1, y1, bx0 - margin, by0 - margin, bx1 + margin, by1 + margin)) continue;
                cairo_move_to(cr, x0, y0);
                cairo_line_to(cr, x1, y1);
            }
        } else {
            // Adding 0.5 moves the path from a pixel's corner to its centre, so the stroke is
            // centred on the pixels the points name.
            cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
            for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
            if (closed) cairo_close_path(cr);
        }
        cairo_set_line_width(cr, w);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // All segments go into a single stroke, so a mix mode such as inversion acts once on
        // pixels where segments meet or overlap.
        cairo_stroke(cr);
    });
}

void FillWithBrush(DeviceContext& d, cairo_rectangle_int_t bounds, const ShapeDrawer& draw) {
    // A null brush gives no source, and the interior is then left untouched.
    auto src = ColorSource::FromBrush(d, d.state.brush.get());
    if (src) PaintShape(d, bounds, *src, d.state.rop2, draw);
}

struct Box {
    int l, t, r, b;
};

// A rectangle in target coordinates, corners ordered.
Box TargetBox(const DeviceContext& d, int left, int top, int right, int bottom) {
    // The far corner is converted like the near one and stays exclusive; sorting afterwards
    // accepts callers that pass right before left.
    POINT a = d.ToTarget(left, top), z = d.ToTarget(right, bottom);
    return Box{std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
}

struct EllipseGeometry {
    double cx, cy, rx, ry;
};

// With a pen, the outline runs through the centres of the box's outer pixels; without one
// the filled area is one pixel smaller at the right and bottom, as on Windows.
EllipseGeometry EllipseIn(const Box& b, bool withPen) {
    // For a box from 0 to 10, the pen case has centre 5 and radius 4.5, so the outline runs from
    // 0.5 to 9.5. Without a pen the centre is 4.5 with the same radius, and the fill spans 0 to 9.
    if (withPen) return {(b.l + b.r) / 2.0, (b.t + b.b) / 2.0, (b.r - b.l - 1) / 2.0, (b.b - b.t - 1) / 2.0};
    return {(b.l + b.r - 1) / 2.0, (b.t + b.b - 1) / 2.0, (b.r - 1 - b.l) / 2.0, (b.b - 1 - b.t) / 2.0};
}

void AddArc(cairo_t* cr, const EllipseGeometry& g, double from, double to) {
    // A unit circle is stretched into the ellipse. The path survives the restore while the scale
    // does not, so a later stroke has an even width.
    cairo_save(cr);
    cairo_translate(cr, g.cx, g.cy);
    // A box one pixel wide gives a radius of 0 with a pen. The lower limit keeps the scale
    // invertible, as cairo puts a context with a singular matrix into an error state.
    cairo_scale(cr, std::max(g.rx, 0.01), std::max(g.ry, 0.01));
    cairo_arc_negative(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
}

double RadialAngle(const EllipseGeometry& g, POINT p) {
    // Dividing by the radii takes the point into the unit-circle space AddArc draws in, so the
    // angle matches the arc there. Only the direction counts; the point need not lie on the
    // ellipse.
    const double dx = (p.x + 0.5 - g.cx) / std::max(g.rx, 0.01);
    const double dy = (p.y + 0.5 - g.cy) / std::max(g.ry, 0.01);
    // A point exactly on the centre has no direction, so it is given angle 0.
    if (dx == 0 && dy == 0) return 0;
    return std::atan2(dy, dx);
}

// Adds a curved shape's path for an ellipse geometry.
using CurvePath = std::function<void(cairo_t*, const EllipseGeometry&)>;

// Fills a curved shape in the box with the brush (when `filled`) and outlines it with the pen.
void FillAndOutlineCurve(DeviceContext& d, const Box& b, const CurvePath& path, bool filled) {
    const bool pen = HasPen(d);
    if (filled) {
        FillWithBrush(d, Bounds(b.l, b.t, b.r, b.b, 1), [&](cairo_t* cr) {
            // The pen decides the fill geometry too, so that the interior meets the line through
            // the middle of the outline.
            path(cr, EllipseIn(b, pen));
            cairo_fill(cr);
        });
    }
    if (!pen) return;
    const int w = PenWidth(*d.state.pen);
    // The outline comes after the fill and covers its edge. Half the pen width lies outside the
    // path, which the wider bounds make room for.
    PaintShape(d, Bounds(b.l, b.t, b.r, b.b, w / 2 + 2), ColorSource::FromPen(d, *d.state.pen), d.state.rop2,
               [&](cairo_t* cr) {
                   path(cr, EllipseIn(b, true));
                   cairo_set_line_width(cr, w);
                   cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                   cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                   cairo_stroke(cr);
               });
}

// Runs a shape's drawing for its box in target coordinates; empty boxes draw nothing.
template <class Draw>
BOOL DrawInBox(HDC dc, int left, int top, int right, int bottom, Draw&& draw) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    // Stays in scope until the draw callback has returned.
    TargetAccess access(*d);
    Box b = TargetBox(*d, left, top, right, bottom);
    // An empty box skips the callback but still counts as success; only an unknown context gives
    // FALSE. Callbacks can therefore rely on a box of at least one pixel each way.
    if (b.r - b.l >= 1 && b.b - b.t >= 1) draw(d, b);
    return TRUE;
}

enum class ArcShape { Arc, Chord, Pie };

// Counter-clockwise on the screen is the decreasing angle in cairo's y-down space.
BOOL DrawArcShape(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2, ArcShape shape) {
    return DrawInBox(dc, left, top, right, bottom, [&](const std::shared_ptr<DeviceContext>& d, const Box& b) {
        // The radial points go through the same conversion as the box, so the angles are measured
        // in one coordinate system.
        POINT p1 = d->ToTarget(x1, y1), p2 = d->ToTarget(x2, y2);
        const bool closed = shape != ArcShape::Arc;
        FillAndOutlineCurve(
            *d, b,
            [&](cairo_t* cr, const EllipseGeometry& g) {
                double a1 = RadialAngle(g, p1), a2 = RadialAngle(g, p2);
                // The end angle must lie below the start for a decreasing sweep. From 0 to pi / 2
                // it becomes -3 pi / 2, three quarters of a turn; equal angles become a full
                // ellipse.
                if (a2 >= a1) a2 -= 2 * kPi;
                // Starting at the centre makes cairo join it to the start of the arc, and closing
                // the path adds the other radius. A chord has no such point, so closing joins the
                // arc's two ends directly.
                if (shape == ArcShape::Pie) cairo_move_to(cr, g.cx, g.cy);
                AddArc(cr, g, a1, a2);
                if (closed) cairo_close_path(cr);
            },
            closed);
    });
}

// A brush handle or a system colour index + 1, as FillRect accepts.
std::shared_ptr<Brush> BrushArgument(HBRUSH brush) {
    // Small values are colour indexes shifted by one so that index 0 differs from a null handle: a
    // value of 6 selects system colour 5. Values beyond the range are looked up as ordinary
    // handles.
    const auto v = reinterpret_cast<uintptr_t>(brush);
    if (v >= 1 && v <= static_cast<uintptr_t>(COLOR_MENUBAR) + 1)
        return FindBrush(GetSysColorBrush(static_cast<int>(v) - 1));
    return FindBrush(brush);
}

// The rectangles of a cairo region do not overlap, so painting them one after another touches each
// pixel once.
std::vector<cairo_rectangle_int_t> RectsOf(const cairo_region_t* region) {
    std::vector<cairo_rectangle_int_t> out;
    const int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        out.push_back(r);
    }
    return out;
}

void PaintRects(DeviceContext& d, const std::vector<cairo_rectangle_int_t>& rects, const ColorSource& src, int rop2) {
    if (rects.empty() || rop2 == R2_NOP) return;
    if (!d.IsImage()) {
        // The page route needs one bounding box for the whole list, as all rectangles go into a
        // single PaintShape call.
        int l = rects[0].x, t = rects[0].y, r = l, b = t;
        for (const auto& x : rects) {
            l = std::min(l, x.x);
            t = std::min(t, x.y);
            r = std::max(r, x.x + x.width);
            b = std::max(b, x.y + x.height);
        }
        PaintShape(d, Bounds(l, t, r, b, 0), src, rop2, [&](cairo_t* cr) {
            for (const auto& x : rects) cairo_rectangle(cr, x.x, x.y, x.width, x.height);
            // Overlapping rectangles are filled as one area; even-odd would leave holes where two
            // of them overlap.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        });
        return;
    }
    // Rectangles need no coverage mask: their pixels are known (each one once, where they overlap).
    cairo_surface_t* target = d.Target();
    if (!target) return;
    // Merging the rectangles first matters for mixes like R2_NOT: a pixel inverted twice would
    // come back unchanged.
    RegionPtr area(cairo_region_create());
    for (const auto& x : rects) {
        // Rectangles without area are left out here, so callers may pass them freely.
        if (x.width > 0 && x.height > 0) cairo_region_union_rectangle(area.get(), &x);
    }
    // After this the area lies within the effective clip, so the loops below write without testing
    // single pixels.
    cairo_region_intersect(area.get(), d.EffectiveClip().get());
    const bool plainCopy = src.IsSolid() && rop2 == R2_COPYPEN;
    uint32_t copyValue = 0;
    if (plainCopy) StorePixel(d, &copyValue, ToPixel(src.color()));
    // Each logical pixel is a block of scale x scale surface pixels.
    const int s = d.Scale();
    for (const auto& r : RectsOf(area.get())) {
        for (int y = r.y * s; y < (r.y + r.height) * s; ++y) {
            uint32_t* row = PixelAt(target, 0, y);
            if (plainCopy) {
                // A solid copy needs no look at the destination, so each row is filled in one run.
                std::fill_n(row + r.x * s, r.width * s, copyValue);
                continue;
            }
            for (int x = r.x * s; x < (r.x + r.width) * s; ++x) {
                // Dividing by the scale looks the colour up on the logical grid, so every surface
                // pixel of a block gets the same pattern cell.
                auto c = src.At(x / s, y / s);
                if (!c) continue;
                StorePixel(d, &row[x], Rop2(rop2, ToPixel(*c), row[x] & 0xFFFFFF) & 0xFFFFFF);
            }
        }
    }
}

std::vector<cairo_rectangle_int_t> FrameRects(const Box& b, int w, int h) {
    if (b.r <= b.l || b.b <= b.t) return {};
    // The thickness is limited to the box, so a thick frame on a small box fills it without
    // reaching outside.
    w = std::min(w, b.r - b.l);
    h = std::min(h, b.b - b.t);
    // The strips overlap at the corners, which relies on PaintRects merging them before it mixes
    // colours.
    return {
        {b.l, b.t, b.r - b.l, h}, {b.l, b.b - h, b.r - b.l, h}, {b.l, b.t, w, b.b - b.t}, {b.r - w, b.t, w, b.b - b.t}};
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    // The old position is handed out before it is overwritten. It is kept in the caller's
    // coordinates and converted only when a line is drawn.
    if (previous) *previous = d->state.position;
    d->state.position = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* position) {
    auto d = FindDc(dc);
    if (!d || !position) return FALSE;
    *position = d->state.position;
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    TargetAccess access(*d);
    // A one-pixel pen leaves the end pixel out, so a following LineTo starts on it without drawing
    // it twice.
    StrokeLines(*d, {d->ToTarget(d->state.position.x, d->state.position.y), d->ToTarget(x, y)}, false);
    // The position moves even when there is no pen and nothing was drawn.
    d->state.position = POINT{x, y};
    return TRUE;
}

namespace {

std::vector<POINT> TargetPoints(const DeviceContext& d, const POINT* points, int count) {
    std::vector<POINT> pts;
    for (int i = 0; i < count; ++i) pts.push_back(d.ToTarget(points[i].x, points[i].y));
    return pts;
}

}  // namespace

BOOL Polyline(HDC dc, const POINT* points, int count) {
    auto d = FindDc(dc);
    if (!d || !points || count < 2) return FALSE;
    TargetAccess access(*d);
    // Works from the given points alone; the current position is neither used nor moved.
    StrokeLines(*d, TargetPoints(*d, points, count), false);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    auto d = FindDc(dc);
    if (!d || !points || count < 2) return FALSE;
    TargetAccess access(*d);
    // The points are converted once and shared by the fill and the outline, so the two agree on
    // every vertex.
    const std::vector<POINT> pts = TargetPoints(*d, points, count);
    FillWithBrush(*d, BoundsOf(pts, 1), [&](cairo_t* cr) {
        // The fill runs through pixel centres, the same path a wide pen follows, so the outline
        // covers its edge.
        cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
        for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
        cairo_close_path(cr);
        // The fill mode matters only where the outline crosses itself: winding fills inner areas
        // that even-odd may leave open.
        cairo_set_fill_rule(cr, d->state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
    });
    // Drawn after the fill so that the pen stays on top, with the last point joined to the first.
    StrokeLines(*d, pts, true);
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return DrawInBox(dc, left, top, right, bottom, [&](const std::shared_ptr<DeviceContext>& d, const Box& b) {
        const bool pen = HasPen(*d);
        // The interior: inside a one-pixel outline, or the box less its last column and row.
        Box fill = pen ? Box{b.l + 1, b.t + 1, b.r - 1, b.b - 1} : Box{b.l, b.t, b.r - 1, b.b - 1};
        auto brush = ColorSource::FromBrush(*d, d->state.brush.get());
        // A box one or two pixels thick has no interior inside a pen outline, so the fill is
        // skipped.
        if (brush && fill.r > fill.l && fill.b > fill.t) {
            PaintRects(*d, {{fill.l, fill.t, fill.r - fill.l, fill.b - fill.t}}, *brush, d->state.rop2);
        }
        if (!pen) return;
        const int w = PenWidth(*d->state.pen);
        const ColorSource ink = ColorSource::FromPen(*d, *d->state.pen);
        if (w == 1 && (b.r - b.l == 1 || b.b - b.t == 1)) {
            // One pixel thin: the outline is the box itself, each pixel drawn once.
            PaintRects(*d, {{b.l, b.t, b.r - b.l, b.b - b.t}}, ink, d->state.rop2);
        } else if (w > 1 && d->state.pen->style == PS_INSIDEFRAME) {
            PaintRects(*d, FrameRects(b, w, w), ink, d->state.rop2);
        } else {
            // The corners are the outermost pixels inside the box, hence the minus one on the
            // exclusive right and bottom.
            StrokeLines(*d, {{b.l, b.t}, {b.r - 1, b.t}, {b.r - 1, b.b - 1}, {b.l, b.b - 1}}, true);
        }
    });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    return DrawInBox(dc, left, top, right, bottom, [&](const std::shared_ptr<DeviceContext>& d, const Box& b) {
        auto path = [&](cairo_t* cr, const EllipseGeometry& g) {
            // The given width and height are full corner diameters, so they are halved and then
            // limited to the box's radii. With a radius of 9.5, a width of 30 asks for 15 and gets
            // 9.5, which turns the side into one continuous curve.
            const double rx = std::min(std::abs(width) / 2.0, g.rx), ry = std::min(std::abs(height) / 2.0, g.ry);
            const double l = g.cx - g.rx, t = g.cy - g.ry, r = g.cx + g.rx, bt = g.cy + g.ry;
            auto corner = [&](double cx, double cy, double a1, double a2) {
                cairo_save(cr);
                cairo_translate(cr, cx, cy);
                // The same lower limit as in AddArc; a zero corner size comes out as a practically
                // square corner.
                cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
                cairo_arc(cr, 0, 0, 1, a1, a2);
                cairo_restore(cr);
            };
            // Starts without a current point, so no stray line leads to the first corner.
            cairo_new_sub_path(cr);
            // The corners follow clockwise from the top right. Cairo joins each arc to the end of
            // the one before, which draws the straight sides; changing the order would cross them.
            corner(r - rx, t + ry, -kPi / 2, 0);
            corner(r - rx, bt - ry, 0, kPi / 2);
            corner(l + rx, bt - ry, kPi / 2, kPi);
            corner(l + rx, t + ry, kPi, 3 * kPi / 2);
            cairo_close_path(cr);
        };
        FillAndOutlineCurve(*d, b, path, true);
    });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return DrawInBox(dc, left, top, right, bottom, [&](const std::shared_ptr<DeviceContext>& d, const Box& b) {
        FillAndOutlineCurve(
            *d, b,
            [](cairo_t* cr, const EllipseGeometry& g) {
                cairo_new_sub_path(cr);
                // A full turn taken in the decreasing direction that AddArc requires.
                AddArc(cr, g, 0, -2 * kPi);
                cairo_close_path(cr);
            },
            true);
    });
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    return DrawArcShape(dc, left, top, right, bottom, x1, y1, x2, y2, ArcShape::Pie);
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    return DrawArcShape(dc, left, top, right, bottom, x1, y1, x2, y2, ArcShape::Arc);
}

BOOL Chord(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    return DrawArcShape(dc, left, top, right, bottom, x1, y1, x2, y2, ArcShape::Chord);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = FindDc(dc);
    auto br = BrushArgument(brush);
    if (!d || !rect || !br) return 0;
    auto src = ColorSource::FromBrush(*d, br.get());
    // A null brush paints nothing but still counts as success, while a brush that is not found
    // gives 0.
    if (!src) return 1;
    TargetAccess access(*d);
    Box b = TargetBox(*d, rect->left, rect->top, rect->right, rect->bottom);
    // Tested on the caller's rectangle, because TargetBox sorts the corners and would turn a
    // reversed rectangle into a valid one.
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
    // The context's mix mode is deliberately not consulted: the brush replaces what is there.
    PaintRects(*d, {{b.l, b.t, b.r - b.l, b.b - b.t}}, *src, R2_COPYPEN);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = FindDc(dc);
    auto br = BrushArgument(brush);
    if (!d || !rect || !br) return 0;
    auto src = ColorSource::FromBrush(*d, br.get());
    if (!src) return 1;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
    TargetAccess access(*d);
    // The frame is one logical pixel thick and lies inside the rectangle, whatever pen is
    // selected.
    PaintRects(*d, FrameRects(TargetBox(*d, rect->left, rect->top, rect->right, rect->bottom), 1, 1), *src, R2_COPYPEN);
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    auto d = FindDc(dc);
    if (!d || !rect) return FALSE;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
    TargetAccess access(*d);
    Box b = TargetBox(*d, rect->left, rect->top, rect->right, rect->bottom);
    // R2_NOT computes ~d and ignores the source, so the colour passed here has no effect on image
    // targets.
    PaintRects(*d, {{b.l, b.t, b.r - b.l, b.b - b.t}}, ColorSource::Solid(0), R2_NOT);
    return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    auto d = FindDc(dc);
    if (!d || !rect) return FALSE;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
    TargetAccess access(*d);
    Box b = TargetBox(*d, rect->left, rect->top, rect->right, rect->bottom);
    POINT o = d->DeviceToTargetOffset();
    // Every other pixel of the frame (a checkerboard aligned to the device origin) is inverted.
    std::vector<cairo_rectangle_int_t> dots;
    auto add = [&](int x, int y) {
        // Measuring from the device origin gives the same dots on every call for the same
        // rectangle, so on an image a second call inverts them back. Testing the lowest bit also
        // works for negative sums.
        if (((x - o.x + y - o.y) & 1) == 0) dots.push_back({x, y, 1, 1});
    };
    for (int x = b.l; x < b.r; ++x) {
        add(x, b.t);
        // A frame one pixel high has the same top and bottom row, which is added only once.
        if (b.b - 1 != b.t) add(x, b.b - 1);
    }
    // The corner rows are left out because the loop above has already handled them.
    for (int y = b.t + 1; y < b.b - 1; ++y) {
        add(b.l, y);
        if (b.r - 1 != b.l) add(b.r - 1, y);
    }
    PaintRects(*d, dots, ColorSource::Solid(0), R2_NOT);
    return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    auto d = FindDc(dc);
    if (!d || !rect) return FALSE;
    TargetAccess access(*d);
    // A working copy that shrinks with each ring; the caller's rectangle changes only at the end,
    // and only on request.
    RECT r = *rect;
    const bool mono = (flags & BF_MONO) != 0, flat = (flags & BF_FLAT) != 0;
    // One ring: top-left colour, then bottom-right colour over the far corners.
    auto ring = [&](COLORREF topLeft, COLORREF bottomRight) {
        Box b = TargetBox(*d, r.left, r.top, r.right, r.bottom);
        // Once no room is left the ring neither draws nor shrinks the rectangle further.
        if (b.r <= b.l || b.b <= b.t) return;
        std::vector<cairo_rectangle_int_t> tl, br;
        // The top and left lines stop short of the corners the right and bottom lines take.
        const int topEnd = (flags & BF_RIGHT) ? b.r - 1 : b.r, leftEnd = (flags & BF_BOTTOM) ? b.b - 1 : b.b;
        if (flags & BF_TOP) tl.push_back({b.l, b.t, topEnd - b.l, 1});
        if (flags & BF_LEFT) tl.push_back({b.l, b.t, 1, leftEnd - b.t});
        if (flags & BF_BOTTOM) br.push_back({b.l, b.b - 1, b.r - b.l, 1});
        if (flags & BF_RIGHT) br.push_back({b.r - 1, b.t, 1, b.b - b.t});
        PaintRects(*d, tl, ColorSource::Solid(d->MapColor(topLeft)), R2_COPYPEN);
        PaintRects(*d, br, ColorSource::Solid(d->MapColor(bottomRight)), R2_COPYPEN);
        // Only sides that were drawn move inwards, so the next ring and the middle extend to the
        // edge on the other sides.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    };
    const UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
    // The outer ring must come first, as the inner one is drawn in the rectangle it leaves behind.
    // Mono takes precedence over flat in both.
    if (outer) {
        if (mono)
            ring(GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
        else if (flat)
            ring(GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DSHADOW));
        else if (outer & BDR_RAISEDOUTER)
            ring(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        else
            ring(GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHIGHLIGHT));
    }
    if (inner) {
        if (mono)
            ring(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOW));
        else if (flat)
            ring(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_3DFACE));
        else if (inner & BDR_RAISEDINNER)
            ring(GetSysColor(COLOR_3DHIGHLIGHT), GetSysColor(COLOR_3DSHADOW));
        else
            ring(GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    }
    // Fills what the rings have left, so the middle does not paint over the edges.
    if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top) {
        Box b = TargetBox(*d, r.left, r.top, r.right, r.bottom);
        COLORREF face = GetSysColor(mono ? COLOR_WINDOW : COLOR_3DFACE);
        PaintRects(*d, {{b.l, b.t, b.r - b.l, b.b - b.t}}, ColorSource::Solid(d->MapColor(face)), R2_COPYPEN);
    }
    // Gives the caller the space remaining inside the drawn sides.
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto d = FindDc(dc);
    if (!d) return CLR_INVALID;
    TargetAccess access(*d);
    POINT t = d->ToTarget(x, y);
    // A point outside the clip is reported as a failure, which SetPixelV turns into FALSE.
    if (!cairo_region_contains_point(d->EffectiveClip().get(), t.x, t.y)) return CLR_INVALID;
    const COLORREF c = d->MapColor(color);
    PaintRects(*d, {{t.x, t.y, 1, 1}}, ColorSource::Solid(c), R2_COPYPEN);
    // Returns the mapped colour that was painted, which may differ from the one passed in.
    return c;
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) { return SetPixel(dc, x, y, color) != CLR_INVALID ? TRUE : FALSE; }

COLORREF GetPixel(HDC dc, int x, int y) {
    auto d = FindDc(dc);
    // Only image targets have pixels to read, so a page context gives CLR_INVALID.
    if (!d || !d->IsImage() || !d->Target()) return CLR_INVALID;
    TargetAccess access(*d, false);
    POINT t = d->ToTarget(x, y);
    if (!cairo_region_contains_point(d->EffectiveClip().get(), t.x, t.y)) return CLR_INVALID;
    const int s = d->Scale();
    // On a scaled target the top-left surface pixel speaks for its whole block: at scale 2,
    // logical (3, 4) is read at (6, 8).
    return FromPixel(*PixelAt(d->Target(), t.x * s, t.y * s));
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    auto d = FindDc(dc);
    auto r = FindRegion(region);
    auto br = BrushArgument(brush);
    if (!d || !r || !br) return FALSE;
    auto src = ColorSource::FromBrush(*d, br.get());
    if (!src) return TRUE;
    TargetAccess access(*d);
    // Translation changes a region in place, so a copy is moved and the caller's region keeps its
    // device coordinates.
    RegionPtr target(cairo_region_copy(r->region));
    POINT o = d->DeviceToTargetOffset();
    cairo_region_translate(target.get(), o.x, o.y);
    PaintRects(*d, RectsOf(target.get()), *src, R2_COPYPEN);
    return TRUE;
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height) {
    auto d = FindDc(dc);
    auto r = FindRegion(region);
    auto br = BrushArgument(brush);
    if (!d || !r || !br || width < 1 || height < 1) return FALSE;
    auto src = ColorSource::FromBrush(*d, br.get());
    if (!src) return TRUE;
    TargetAccess access(*d);
    // The frame is the region less the region shrunk by width and height.
    RegionPtr inner(cairo_region_copy(r->region));
    // A pixel stays in the inner part only if all neighbours up to this distance on both sides are
    // in the region. Every distance is tested, since trying only the largest would step over
    // narrow gaps.
    for (int dx = 1; dx <= width; ++dx) {
        for (int sign : {-1, 1}) {
            RegionPtr shifted(cairo_region_copy(r->region));
            cairo_region_translate(shifted.get(), sign * dx, 0);
            cairo_region_intersect(inner.get(), shifted.get());
        }
    }
    for (int dy = 1; dy <= height; ++dy) {
        for (int sign : {-1, 1}) {
            RegionPtr shifted(cairo_region_copy(r->region));
            cairo_region_translate(shifted.get(), 0, sign * dy);
            cairo_region_intersect(inner.get(), shifted.get());
        }
    }
    RegionPtr frame(cairo_region_copy(r->region));
    // For a 10 x 10 region with width 2 and height 1 the inner part is 6 x 8, which leaves a frame
    // of 100 - 48 = 52 pixels. A region too small to have an inner part is painted whole.
    cairo_region_subtract(frame.get(), inner.get());
    POINT o = d->DeviceToTargetOffset();
    cairo_region_translate(frame.get(), o.x, o.y);
    PaintRects(*d, RectsOf(frame.get()), *src, R2_COPYPEN);
    return TRUE;
}

}  // namespace inkpopup::win
