/*
 * Implements device contexts, which stand for a window surface, a memory bitmap or a printed page,
 * and the GDI calls that create them and change their settings. Callers hold an HDC; entry points
 * look it up with FindDc and return their failure value when nothing is found. Settings sit in one
 * state struct, so SaveDC and RestoreDC can copy them whole. Coordinates go from logical to device
 * by the window and viewport origins, then to target by a further offset. The user's clip is kept
 * in device coordinates and the base clip in target coordinates, and EffectiveClip joins them.
 * Screen measures are shared between threads behind a mutex.
 */
#include "platform/gdi/dc.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace inkpopup::win::gdi {

// A new context starts with stock objects selected, so drawing has a pen, brush, font and palette
// before the first SelectObject, and that call has an old handle to give back.
DeviceContext::DeviceContext(DcType t) : Object(Kind::Dc), type(t) {
    state.pen = Selected<Pen>(std::static_pointer_cast<Pen>(Stock(BLACK_PEN)));
    state.brush = Selected<Brush>(std::static_pointer_cast<Brush>(Stock(WHITE_BRUSH)));
    state.font = Selected<Font>(std::static_pointer_cast<Font>(Stock(SYSTEM_FONT)));
    state.palette = Selected<Palette>(std::static_pointer_cast<Palette>(Stock(DEFAULT_PALETTE)));
    // Only memory contexts draw into a bitmap. The stock one gives them a target until the caller
    // selects its own.
    if (t == DcType::Memory) state.bitmap = Selected<Bitmap>(StockBitmap());
}

// A memory context has no surface of its own: its target changes with the selected bitmap, so
// don't keep this pointer across a SelectObject. The result can be null.
cairo_surface_t* DeviceContext::Target() const {
    if (type == DcType::Memory) return state.bitmap ? state.bitmap->surface : nullptr;
    return surface;
}

bool DeviceContext::IsMono() const { return type == DcType::Memory && state.bitmap && state.bitmap->monochrome(); }

// COLORREF values carry no alpha, so a window surface that has an alpha channel needs it handled
// separately. RGB24 surfaces, memory bitmaps and pages answer false.
bool DeviceContext::ForceOpaque() const {
    return type == DcType::Surface && cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
}

// The size is in logical pixels, not surface pixels: an image 800 pixels wide with surfaceScale 2
// answers 400. The division drops any remainder, and a context without a target answers 0.
int DeviceContext::TargetWidth() const {
    if (type == DcType::Page) return page.widthDots;
    if (type == DcType::Memory) return state.bitmap ? state.bitmap->width : 0;
    return surface ? cairo_image_surface_get_width(surface) / surfaceScale : 0;
}

int DeviceContext::TargetHeight() const {
    if (type == DcType::Page) return page.heightDots;
    if (type == DcType::Memory) return state.bitmap ? state.bitmap->height : 0;
    return surface ? cairo_image_surface_get_height(surface) / surfaceScale : 0;
}

int DeviceContext::Scale() const {
    switch (type) {
    case DcType::Surface: return surfaceScale;
    case DcType::Memory: return state.bitmap ? state.bitmap->scale : 1;
    default: return 1;
    }
}

namespace {

// GDI's coordinate space is 28 bits wide; keeping inside it keeps every sum below in range.
constexpr int kCoordinateLimit = (1 << 27) - 1;

int Clamp(long long v) { return static_cast<int>(std::clamp<long long>(v, -kCoordinateLimit, kCoordinateLimit)); }

}  // namespace

// The mapping only shifts and never scales, which is why SetMapMode accepts nothing but MM_TEXT.
// With windowOrg.x 10 and viewportOrg.x 30, logical 15 becomes device 35. The sums are made in
// long long and clamped afterwards, so extreme input ends at the limit instead of overflowing an
// int.
POINT DeviceContext::LogicalToDevice(int x, int y) const {
    return POINT{Clamp(static_cast<long long>(Clamp(x)) - state.windowOrg.x + state.viewportOrg.x),
                 Clamp(static_cast<long long>(Clamp(y)) - state.windowOrg.y + state.viewportOrg.y)};
}

// The inverse of LogicalToDevice as long as nothing was clamped there: device 35 with the same
// origins gives 35 - 30 + 10 = 15. This direction does no clamping.
POINT DeviceContext::DeviceToLogical(int x, int y) const {
    return POINT{x - state.viewportOrg.x + state.windowOrg.x, y - state.viewportOrg.y + state.windowOrg.y};
}

POINT DeviceContext::ToTarget(int x, int y) const {
    POINT d = LogicalToDevice(x, y);
    POINT o = DeviceToTargetOffset();
    return POINT{Clamp(static_cast<long long>(d.x) + o.x), Clamp(static_cast<long long>(d.y) + o.y)};
}

// Builds a new region in target coordinates: the target's bounds, cut by the base clip and then by
// the user's clip. Without a user clip the result is the whole drawable area, not an empty one.
RegionPtr DeviceContext::EffectiveClip() const {
    cairo_rectangle_int_t bounds{0, 0, TargetWidth(), TargetHeight()};
    RegionPtr r(cairo_region_create_rectangle(&bounds));
    if (baseClip) cairo_region_intersect(r.get(), baseClip.get());
    if (state.clip) {
        // The clip is moved on a copy, because state.clip has to stay in device coordinates for
        // later calls.
        RegionPtr user(cairo_region_copy(state.clip.get()));
        POINT o = DeviceToTargetOffset();
        cairo_region_translate(user.get(), o.x, o.y);
        cairo_region_intersect(r.get(), user.get());
    }
    return r;
}

COLORREF DeviceContext::ResolveColor(COLORREF c) const {
    // The top byte tells how the colour is written. 0x01000005 means entry 5 of the selected
    // palette, and an index past the end gives black. Other values keep their low 24 bits.
    switch (c >> 24) {
    case 1: {  // PALETTEINDEX: an entry of the selected palette
        const Palette* p = state.palette.get();
        const size_t i = c & 0xFFFF;
        if (!p || i >= p->entries.size()) return RGB(0, 0, 0);
        return RGB(p->entries[i].peRed, p->entries[i].peGreen, p->entries[i].peBlue);
    }
    default:  // RGB, or PALETTERGB: on a true-colour device the colour itself
        return c & 0xFFFFFF;
    }
}

// Palette references are resolved first, since NearestMono needs real red, green and blue values
// to add up. The result is reduced to black or white only when a monochrome bitmap is selected.
COLORREF DeviceContext::MapColor(COLORREF c) const {
    c = ResolveColor(c);
    return IsMono() ? NearestMono(c) : c;
}

// The three channels add up to at most 765, and the cut is at the middle. Grey 128 sums to 384 and
// becomes white; grey 127 sums to 381 and becomes black. The channels count equally, so pure green
// (255) becomes black.
COLORREF NearestMono(COLORREF c) {
    int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
    return sum >= 383 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

int RegionType(const cairo_region_t* region) {
    int n = cairo_region_num_rectangles(region);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Gives null for an unknown handle or one of another kind. The shared pointer keeps the context
// alive for the rest of the call, even if its handle is removed meanwhile.
std::shared_ptr<DeviceContext> FindDc(HDC dc) { return ObjectTable::Instance().FindAs<DeviceContext>(dc, Kind::Dc); }

HDC RegisterDc(std::shared_ptr<DeviceContext> dc) { return ToHandle<HDC>(ObjectTable::Instance().Add(std::move(dc))); }

// Brackets direct access to the target's pixels. The bitmap is synced in first, then cairo is
// flushed so that its pending drawing has reached the pixels before they are read or written.
TargetAccess::TargetAccess(DeviceContext& dc, bool writes) : dc_(dc), writes_(writes) {
    if (Bitmap* b = dc_.TargetBitmap()) b->SyncIn();
    if (cairo_surface_t* t = dc_.Target()) cairo_surface_flush(t);
}

// The steps run in reverse: cairo is told that the pixels changed, and then the bitmap is synced
// out. The target is looked up again here, so the same bitmap must stay selected for the lifetime
// of this object. Read-only access skips both steps.
TargetAccess::~TargetAccess() {
    if (!writes_) return;
    if (cairo_surface_t* t = dc_.Target()) cairo_surface_mark_dirty(t);
    if (Bitmap* b = dc_.TargetBitmap()) b->SyncOut();
}

namespace {

std::mutex screenMutex;
ScreenCaps screenCaps;

// An inch is 25.4 mm, so 1920 dots at 96 dpi give 508 mm. A dpi of zero or less answers 0 rather
// than dividing by it.
int MillimetresOf(int dots, int dpi) { return dpi > 0 ? static_cast<int>(std::lround(dots * 25.4 / dpi)) : 0; }

}  // namespace

}  // namespace inkpopup::win::gdi

namespace inkpopup::win {

using namespace gdi;

// The region is only a carrier for the rectangle. The other overload copies it into the context,
// so it can be deleted straight away.
HDC CreateSurfaceDC(cairo_surface_t* surface, POINT origin, const RECT& clip) {
    HRGN r = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
    HDC dc = CreateSurfaceDC(surface, origin, r);
    DeleteObject(r);
    return dc;
}

// Accepts only image surfaces in the two 32-bit formats and answers null for others. The clip is
// in target coordinates; if it names no region, the context is limited only by the surface bounds.
HDC CreateSurfaceDC(cairo_surface_t* surface, POINT origin, HRGN clip) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    cairo_format_t f = cairo_image_surface_get_format(surface);
    if (f != CAIRO_FORMAT_ARGB32 && f != CAIRO_FORMAT_RGB24) return nullptr;
    auto dc = std::make_shared<DeviceContext>(DcType::Surface);
    // No cairo reference is taken here, so the caller must keep the surface alive until the
    // context is released.
    dc->surface = surface;
    dc->origin = origin;
    // A whole number of pixels per logical pixel, as window systems scale.
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    // The smaller axis decides, rounded to a whole number: a device scale of 1.5 gives 2, and 1.25
    // gives 1. The lower bound of 1 also keeps the divisions in TargetWidth and TargetHeight away
    // from zero.
    dc->surfaceScale = std::clamp(static_cast<int>(std::lround(std::min(sx, sy))), 1, kMaxSurfaceScale);
    dc->compatibleScale = dc->surfaceScale;
    if (auto r = FindRegion(clip)) dc->baseClip = RegionPtr(cairo_region_copy(r->region));
    return RegisterDc(dc);
}

BOOL ReleaseSurfaceDC(HDC dc) { return DeleteDC(dc); }

// A null handle is allowed and leaves the default density, while a handle that is not null but
// unknown fails.
HDC CreateCompatibleDC(HDC dc) {
    auto like = dc ? FindDc(dc) : nullptr;
    if (dc && !like) return nullptr;
    auto memory = std::make_shared<DeviceContext>(DcType::Memory);
    // Offscreen pictures of a high-density window are made at its density.
    if (like) memory->compatibleScale = like->compatibleScale;
    return RegisterDc(memory);
}

BOOL DeleteDC(HDC dc) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    // An open document is ended while the handle is still registered, because EndDoc is given the
    // handle and not the object.
    if (d->type == DcType::Page && d->docStarted) EndDoc(dc);
    return ObjectTable::Instance().Remove(d->handle(), Kind::Dc) ? TRUE : FALSE;
}

// The result is the new depth, counted from 1, and RestoreDC takes it as an absolute level. 0
// means failure.
int SaveDC(HDC dc) {
    auto d = FindDc(dc);
    if (!d) return 0;
    d->saved.push_back(d->state);
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int level) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    const int depth = static_cast<int>(d->saved.size());
    // A negative level counts back from the newest save. With three saves, -1 gives 3 + 1 - 1 = 3,
    // the latest, and -3 gives the first. Level 0 stays 0 and is refused by the range check.
    int target = level < 0 ? depth + 1 + level : level;
    if (target < 1 || target > depth) return FALSE;
    d->state = d->saved[static_cast<size_t>(target - 1)];
    // The restored level is dropped together with the newer ones, so each save can be restored
    // once. Going back to level 1 of three empties the stack.
    d->saved.resize(static_cast<size_t>(target - 1));
    return TRUE;
}

// The object's kind picks the slot, which is what makes the static casts valid. The old handle is
// read before the slot is overwritten, so the caller can select it again later. Palettes are not
// handled here and answer null; they go through SelectPalette.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = FindDc(dc);
    auto o = ObjectTable::Instance().Find(object);
    if (!d || !o) return nullptr;
    auto handleOf = [](const auto& sel) { return sel ? reinterpret_cast<HGDIOBJ>(sel->handle()) : nullptr; };
    switch (o->kind()) {
    case Kind::Pen: {
        HGDIOBJ old = handleOf(d->state.pen);
        d->state.pen = Selected<Pen>(std::static_pointer_cast<Pen>(o));
        return old;
    }
    case Kind::Brush: {
        HGDIOBJ old = handleOf(d->state.brush);
        d->state.brush = Selected<Brush>(std::static_pointer_cast<Brush>(o));
        return old;
    }
    case Kind::Font: {
        HGDIOBJ old = handleOf(d->state.font);
        d->state.font = Selected<Font>(std::static_pointer_cast<Font>(o));
        return old;
    }
    case Kind::Bitmap: {
        if (d->type != DcType::Memory) return nullptr;
        auto b = std::static_pointer_cast<Bitmap>(o);
        // A bitmap can be selected into one context at a time, though selecting it again into the
        // same one is allowed. Stock bitmaps are exempt, since each new memory context starts with
        // one.
        if (!b->stock() && b->selectedIn && b->selectedIn != d.get()) return nullptr;
        HGDIOBJ old = handleOf(d->state.bitmap);
        if (!b->stock()) b->selectedIn = d.get();
        d->state.bitmap = Selected<Bitmap>(b);
        return old;
    }
    case Kind::Region: {
        // Regions have no previous handle to return: the answer is the region type from
        // SelectClipRgn, packed into the handle type.
        int type = SelectClipRgn(dc, reinterpret_cast<HRGN>(object));
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(type));
    }
    default:
        return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto d = FindDc(dc);
    if (!d) return nullptr;
    auto handleOf = [](const auto& sel) { return sel ? reinterpret_cast<HGDIOBJ>(sel->handle()) : nullptr; };
    switch (type) {
    case OBJ_PEN: return handleOf(d->state.pen);
    case OBJ_BRUSH: return handleOf(d->state.brush);
    case OBJ_FONT: return handleOf(d->state.font);
    case OBJ_PAL: return handleOf(d->state.palette);
    case OBJ_BITMAP: return handleOf(d->state.bitmap);
    default: return nullptr;
    }
}

// The background flag is ignored, because there is no hardware palette to compete for. The
// selected palette still matters: ResolveColor reads its entries.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    auto d = FindDc(dc);
    auto p = FindPalette(palette);
    if (!d || !p) return nullptr;
    HPALETTE old = d->state.palette ? ToHandle<HPALETTE>(d->state.palette->handle()) : nullptr;
    d->state.palette = Selected<Palette>(p);
    return old;
}

// Realizing maps no entries on a true-colour device, so 0 is the success value here and GDI_ERROR
// marks an unknown handle.
UINT RealizePalette(HDC dc) { return FindDc(dc) ? 0 : GDI_ERROR; }

UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*) { return 0; }

// ---- attributes -------------------------------------------------------------------------

namespace {

// Shared body of the attribute calls: it looks up the context and runs the callable on it, or
// returns the failure value untouched. The setters pass std::exchange, which stores the new value
// and returns the old one.
template <class T, class F>
T Swap(HDC dc, T failure, F&& member) {
    auto d = FindDc(dc);
    if (!d) return failure;
    return member(*d);
}

}  // namespace

// The colour is stored as given, palette references included. It is turned into RGB by
// ResolveColor, so an index is read from the palette selected at that time.
COLORREF SetTextColor(HDC dc, COLORREF color) {
    return Swap(dc, CLR_INVALID, [&](DeviceContext& d) { return std::exchange(d.state.textColor, color); });
}
COLORREF GetTextColor(HDC dc) { return Swap(dc, CLR_INVALID, [](DeviceContext& d) { return d.state.textColor; }); }
COLORREF SetBkColor(HDC dc, COLORREF color) {
    return Swap(dc, CLR_INVALID, [&](DeviceContext& d) { return std::exchange(d.state.bkColor, color); });
}
COLORREF GetBkColor(HDC dc) { return Swap(dc, CLR_INVALID, [](DeviceContext& d) { return d.state.bkColor; }); }
int SetBkMode(HDC dc, int mode) {
    // Values outside the known modes are refused before the context is touched, so the stored mode
    // stays valid.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return Swap(dc, 0, [&](DeviceContext& d) { return std::exchange(d.state.bkMode, mode); });
}
int GetBkMode(HDC dc) { return Swap(dc, 0, [](DeviceContext& d) { return d.state.bkMode; }); }
int SetROP2(HDC dc, int mode) {
    if (mode < R2_BLACK || mode > R2_WHITE) return 0;
    return Swap(dc, 0, [&](DeviceContext& d) { return std::exchange(d.state.rop2, mode); });
}
int GetROP2(HDC dc) { return Swap(dc, 0, [](DeviceContext& d) { return d.state.rop2; }); }
UINT SetTextAlign(HDC dc, UINT align) {
    return Swap(dc, GDI_ERROR, [&](DeviceContext& d) { return std::exchange(d.state.textAlign, align); });
}
UINT GetTextAlign(HDC dc) { return Swap(dc, GDI_ERROR, [](DeviceContext& d) { return d.state.textAlign; }); }
int SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return Swap(dc, 0, [&](DeviceContext& d) { return std::exchange(d.state.polyFillMode, mode); });
}
int GetPolyFillMode(HDC dc) { return Swap(dc, 0, [](DeviceContext& d) { return d.state.polyFillMode; }); }
int SetStretchBltMode(HDC dc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return Swap(dc, 0, [&](DeviceContext& d) { return std::exchange(d.state.stretchMode, mode); });
}
int GetStretchBltMode(HDC dc) { return Swap(dc, 0, [](DeviceContext& d) { return d.state.stretchMode; }); }
// MM_TEXT is the only mode, so success always reports it as the previous one, and 0 means failure.
int SetMapMode(HDC dc, int mode) {
    if (mode != MM_TEXT) return 0;
    return FindDc(dc) ? MM_TEXT : 0;
}
int GetMapMode(HDC dc) { return FindDc(dc) ? MM_TEXT : 0; }

COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
    return Swap(dc, CLR_INVALID, [&](DeviceContext& d) { return std::exchange(d.state.dcBrushColor, color); });
}
COLORREF SetDCPenColor(HDC dc, COLORREF color) {
    return Swap(dc, CLR_INVALID, [&](DeviceContext& d) { return std::exchange(d.state.dcPenColor, color); });
}
COLORREF GetDCBrushColor(HDC dc) { return Swap(dc, CLR_INVALID, [](DeviceContext& d) { return d.state.dcBrushColor; }); }
COLORREF GetDCPenColor(HDC dc) { return Swap(dc, CLR_INVALID, [](DeviceContext& d) { return d.state.dcPenColor; }); }

namespace {

// One body for the origin setters; the member pointer says which origin is meant. The old value
// goes to previous, which may be null, before the change. With relative set, x and y are added:
// origin 10 offset by 5 becomes 15.
BOOL SetPoint(HDC dc, POINT DcState::*field, int x, int y, POINT* previous, bool relative) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    POINT& p = d->state.*field;
    if (previous) *previous = p;
    if (relative) {
        p.x += x;
        p.y += y;
    } else {
        p = POINT{x, y};
    }
    return TRUE;
}

BOOL GetPoint(HDC dc, POINT DcState::*field, POINT* out) {
    auto d = FindDc(dc);
    if (!d || !out) return FALSE;
    *out = d->state.*field;
    return TRUE;
}

}  // namespace

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) { return SetPoint(dc, &DcState::brushOrg, x, y, previous, false); }
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    return SetPoint(dc, &DcState::viewportOrg, x, y, previous, false);
}
BOOL GetViewportOrgEx(HDC dc, POINT* origin) { return GetPoint(dc, &DcState::viewportOrg, origin); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    return SetPoint(dc, &DcState::viewportOrg, dx, dy, previous, true);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) { return SetPoint(dc, &DcState::windowOrg, x, y, previous, false); }
BOOL GetWindowOrgEx(HDC dc, POINT* origin) { return GetPoint(dc, &DcState::windowOrg, origin); }

// Points are converted in place. A null array is accepted when count is zero or less, as the loop
// then never runs.
BOOL LPtoDP(HDC dc, POINT* points, int count) {
    auto d = FindDc(dc);
    if (!d || (!points && count > 0)) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = d->LogicalToDevice(points[i].x, points[i].y);
    return TRUE;
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    auto d = FindDc(dc);
    if (!d || (!points && count > 0)) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = d->DeviceToLogical(points[i].x, points[i].y);
    return TRUE;
}

// ---- clipping ---------------------------------------------------------------------------

namespace {

// The area a context can draw on, in device coordinates, without its clip region.
RegionPtr DeviceArea(const DeviceContext& d) {
    // Bounds and base clip are in target coordinates, so the finished area is moved back by the
    // offset to match the device coordinates of state.clip.
    cairo_rectangle_int_t bounds{0, 0, d.TargetWidth(), d.TargetHeight()};
    RegionPtr r(cairo_region_create_rectangle(&bounds));
    if (d.baseClip) cairo_region_intersect(r.get(), d.baseClip.get());
    POINT o = d.DeviceToTargetOffset();
    cairo_region_translate(r.get(), -o.x, -o.y);
    return r;
}

// The type describes what can really be drawn on, not the stored clip alone. A clip lying wholly
// outside the target therefore answers NULLREGION.
int ClipResult(const DeviceContext& d) { return RegionType(d.EffectiveClip().get()); }

// Corners may come in either order, and sorting them keeps the extents from going negative. With
// no origin shift, left 50 and right 20 give x 20 and width 30.
cairo_rectangle_int_t LogicalRectToDevice(const DeviceContext& d, int l, int t, int r, int b) {
    POINT a = d.LogicalToDevice(std::min(l, r), std::min(t, b));
    POINT z = d.LogicalToDevice(std::max(l, r), std::max(t, b));
    return cairo_rectangle_int_t{a.x, a.y, z.x - a.x, z.y - a.y};
}

}  // namespace

// The region is taken in device coordinates and the origins are not applied to it, unlike the
// rectangles of IntersectClipRect and ExcludeClipRect.
int ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
    auto d = FindDc(dc);
    if (!d) return RGN_ERROR;
    auto r = FindRegion(region);
    if (mode == RGN_COPY) {
        // Copying from a null or unknown region removes the user's clip. Otherwise the context
        // keeps its own copy, so the caller can delete the region afterwards.
        d->state.clip = r ? RegionPtr(cairo_region_copy(r->region)) : RegionPtr();
        return ClipResult(*d);
    }
    if (!r || mode < RGN_AND || mode > RGN_DIFF) return RGN_ERROR;
    // With no clip set, the combination starts from the whole drawable area. Starting from an
    // empty region would make RGN_DIFF and RGN_AND always give nothing.
    RegionPtr current = d->state.clip ? d->state.clip : DeviceArea(*d);
    switch (mode) {
    case RGN_AND: cairo_region_intersect(current.get(), r->region); break;
    case RGN_OR: cairo_region_union(current.get(), r->region); break;
    case RGN_XOR: cairo_region_xor(current.get(), r->region); break;
    case RGN_DIFF: cairo_region_subtract(current.get(), r->region); break;
    }
    d->state.clip = current;
    return ClipResult(*d);
}

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = FindDc(dc);
    if (!d) return RGN_ERROR;
    cairo_rectangle_int_t rect = LogicalRectToDevice(*d, left, top, right, bottom);
    RegionPtr current = d->state.clip ? d->state.clip : DeviceArea(*d);
    cairo_region_intersect_rectangle(current.get(), &rect);
    d->state.clip = current;
    return ClipResult(*d);
}

// Takes logical coordinates and cuts a hole in the clip. With no clip set yet, the hole is cut
// from the whole drawable area.
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = FindDc(dc);
    if (!d) return RGN_ERROR;
    cairo_rectangle_int_t rect = LogicalRectToDevice(*d, left, top, right, bottom);
    RegionPtr current = d->state.clip ? d->state.clip : DeviceArea(*d);
    cairo_region_subtract_rectangle(current.get(), &rect);
    d->state.clip = current;
    return ClipResult(*d);
}

int GetClipBox(HDC dc, RECT* box) {
    auto d = FindDc(dc);
    if (!d || !box) return RGN_ERROR;
    RegionPtr clip = d->EffectiveClip();
    cairo_rectangle_int_t e;
    // The extents are in target coordinates. Taking off the target offset gives device ones, and
    // DeviceToLogical does the rest: x 40 with offset 25 and viewport origin 5 ends at 10. Width
    // and height carry over because nothing is scaled.
    cairo_region_get_extents(clip.get(), &e);
    POINT o = d->DeviceToTargetOffset();
    POINT a = d->DeviceToLogical(e.x - o.x, e.y - o.y);
    *box = RECT{a.x, a.y, a.x + e.width, a.y + e.height};
    // An empty clip reports a zero rectangle; otherwise the origins would give it a meaningless
    // position.
    if (e.width == 0 || e.height == 0) *box = RECT{};
    return RegionType(clip.get());
}

// Answers 1 with a copy of the user's clip in device coordinates, 0 if none is set, leaving the
// region as it was, and -1 on error. Bounds and base clip are not included.
int GetClipRgn(HDC dc, HRGN region) {
    auto d = FindDc(dc);
    auto r = FindRegion(region);
    if (!d || !r) return -1;
    if (!d->state.clip) return 0;
    // The contents are replaced inside the caller's region object, so its handle stays valid.
    cairo_region_destroy(r->region);
    r->region = cairo_region_copy(d->state.clip.get());
    return 1;
}

BOOL PtVisible(HDC dc, int x, int y) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    POINT t = d->ToTarget(x, y);
    return cairo_region_contains_point(d->EffectiveClip().get(), t.x, t.y) ? TRUE : FALSE;
}

BOOL RectVisible(HDC dc, const RECT* rect) {
    auto d = FindDc(dc);
    if (!d || !rect) return FALSE;
    POINT a = d->ToTarget(std::min(rect->left, rect->right), std::min(rect->top, rect->bottom));
    POINT z = d->ToTarget(std::max(rect->left, rect->right), std::max(rect->top, rect->bottom));
    cairo_rectangle_int_t r{a.x, a.y, z.x - a.x, z.y - a.y};
    // Partial overlap counts as visible; only a rectangle entirely outside the clip answers FALSE.
    return cairo_region_contains_rectangle(d->EffectiveClip().get(), &r) != CAIRO_REGION_OVERLAP_OUT ? TRUE : FALSE;
}

// ---- device capabilities ----------------------------------------------------------------

void SetScreenCaps(const ScreenCaps& caps) {
    std::lock_guard lock(screenMutex);
    screenCaps = caps;
}

ScreenCaps GetScreenCaps() {
    // The caller gets a copy made under the lock, so its values belong together even if another
    // thread sets new ones.
    std::lock_guard lock(screenMutex);
    return screenCaps;
}

// Only a page context reports its own measures. Window and memory contexts both report the screen,
// not the size of their surface or bitmap; TargetWidth and TargetHeight give that. Unknown indexes
// and handles answer 0.
int GetDeviceCaps(HDC dc, int index) {
    auto d = FindDc(dc);
    if (!d) return 0;
    const bool printer = d->type == DcType::Page;
    ScreenCaps screen = GetScreenCaps();
    const int width = printer ? d->page.widthDots : screen.width;
    const int height = printer ? d->page.heightDots : screen.height;
    const int dpiX = printer ? d->page.dpiX : screen.dpi;
    const int dpiY = printer ? d->page.dpiY : screen.dpi;
    switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZSIZE: return MillimetresOf(width, dpiX);
    case VERTSIZE: return MillimetresOf(height, dpiY);
    case HORZRES: return width;
    case VERTRES: return height;
    case BITSPIXEL: return printer ? 24 : 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case CURVECAPS: return 0x1FF;
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7807;
    case CLIPCAPS: return 1;
    case RASTERCAPS:
        // Never RC_PALETTE: every device here is true colour.
        return printer ? (RC_BITBLT | RC_BANDING | RC_SCALING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
                          RC_STRETCHDIB)
                       : (RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | 0x0400 /* RC_BIGFONT */ |
                          RC_STRETCHBLT | RC_FLOODFILL | RC_STRETCHDIB);
    case ASPECTX:
    case ASPECTY: return 36;
    // The diagonal of the two aspect values above: the square root of 36² + 36² is about 50.9.
    case ASPECTXY: return 51;
    case LOGPIXELSX: return dpiX;
    case LOGPIXELSY: return dpiY;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    // The full sheet is the printable width plus the offset on both sides, which takes the margins
    // as equal: 4800 dots with an offset of 75 give 4950. Screens have no margins and answer 0.
    case PHYSICALWIDTH: return printer ? width + 2 * d->page.offsetXDots : 0;
    case PHYSICALHEIGHT: return printer ? height + 2 * d->page.offsetYDots : 0;
    case PHYSICALOFFSETX: return printer ? d->page.offsetXDots : 0;
    case PHYSICALOFFSETY: return printer ? d->page.offsetYDots : 0;
    case VREFRESH: return printer ? 0 : 60;
    default: return 0;
    }
}

}  // namespace inkpopup::win
