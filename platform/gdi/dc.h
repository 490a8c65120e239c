// Device contexts: what a context draws on, its selected objects and attributes, its
// coordinate mapping and clipping, and the SaveDC stack.
#pragma once

#include <cairo.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/objects.h"

namespace inkpopup::win::gdi {

// A selected object: holding it counts as a selection, which keeps DeleteObject away.
template <class T>
class Selected {
public:
    Selected() = default;
    explicit Selected(std::shared_ptr<T> p) : p_(std::move(p)) {
        if (p_) p_->AddSelection();
    }
    Selected(const Selected& o) : Selected(o.p_) {}
    Selected& operator=(Selected o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Selected() { Release(); }

    T* get() const { return p_.get(); }
    T* operator->() const { return p_.get(); }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    const std::shared_ptr<T>& shared() const { return p_; }

private:
    void Release();
    std::shared_ptr<T> p_;
};

// An owned cairo region (null means "no region").
class RegionPtr {
public:
    RegionPtr() = default;
    explicit RegionPtr(cairo_region_t* r) : r_(r) {}
    RegionPtr(const RegionPtr& o) : r_(o.r_ ? cairo_region_copy(o.r_) : nullptr) {}
    RegionPtr& operator=(RegionPtr o) {
        std::swap(r_, o.r_);
        return *this;
    }
    ~RegionPtr() {
        if (r_) cairo_region_destroy(r_);
    }
    cairo_region_t* get() const { return r_; }
    explicit operator bool() const { return r_ != nullptr; }

private:
    cairo_region_t* r_ = nullptr;
};

struct DcState {
    Selected<Pen> pen;
    Selected<Brush> brush;
    Selected<Font> font;
    Selected<Palette> palette;
    Selected<Bitmap> bitmap;  // memory contexts only
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT textAlign = TA_LEFT | TA_TOP;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    POINT brushOrg;
    POINT viewportOrg;
    POINT windowOrg;
    POINT position;
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    RegionPtr clip;  // device coordinates; null: no clip region
};

enum class DcType { Surface, Memory, Page };

class DeviceContext : public Object {
public:
    explicit DeviceContext(DcType type);

    DcType type;
    cairo_surface_t* surface = nullptr;  // Surface and Page contexts
    POINT origin;                        // Surface: target position of device (0, 0)
    RegionPtr baseClip;                  // Surface: the part of the surface it may touch (target coordinates)
    int surfaceScale = 1;                // Surface: the surface's device scale (pixels per logical pixel)
    int compatibleScale = 1;             // the scale of bitmaps made compatible with this context
    PageCaps page;
    bool docStarted = false;
    bool pageStarted = false;
    DcState state;
    std::vector<DcState> saved;

    // The surface drawn on now (a memory context's selected bitmap).
    cairo_surface_t* Target() const;
    Bitmap* TargetBitmap() const { return type == DcType::Memory ? state.bitmap.get() : nullptr; }
    bool IsImage() const { return type != DcType::Page; }
    bool IsMono() const;
    // Caller-owned ARGB32 surfaces get opaque pixels.
    bool ForceOpaque() const;
    // Target size in logical pixels.
    int TargetWidth() const;
    int TargetHeight() const;
    // Surface pixels per logical pixel of the target drawn on now: a scaled window
    // surface, a bitmap compatible with one, or 1. Target coordinates are logical; the
    // pixel layer multiplies them by this.
    int Scale() const;

    // Logical -> device -> target coordinates (MM_TEXT: translations only).
    POINT LogicalToDevice(int x, int y) const;
    POINT DeviceToLogical(int x, int y) const;
    POINT DeviceToTargetOffset() const { return type == DcType::Surface ? origin : POINT{}; }
    POINT ToTarget(int x, int y) const;
    // The clip in target coordinates: base clip, target bounds and the clip region.
    RegionPtr EffectiveClip() const;

    // A COLORREF as RGB: palette-relative colours through the selected palette.
    COLORREF ResolveColor(COLORREF c) const;
    // The colour a COLORREF becomes on this target (monochrome targets: black or white).
    COLORREF MapColor(COLORREF c) const;
};

std::shared_ptr<DeviceContext> FindDc(HDC dc);
HDC RegisterDc(std::shared_ptr<DeviceContext> dc);

// Brackets an operation that reads or changes a context's pixels: DIB memory is brought
// into the surface before, and the surface written back (and marked dirty) afterwards.
class TargetAccess {
public:
    explicit TargetAccess(DeviceContext& dc, bool writes = true);
    ~TargetAccess();
    TargetAccess(const TargetAccess&) = delete;
    TargetAccess& operator=(const TargetAccess&) = delete;

private:
    DeviceContext& dc_;
    bool writes_;
};

template <class T>
void Selected<T>::Release() {
    if (!p_) return;
    p_->RemoveSelection();
    if constexpr (std::is_same_v<T, Bitmap>) {
        if (!p_->IsSelected()) p_->selectedIn = nullptr;
    }
    p_.reset();
}

// NULLREGION, SIMPLEREGION or COMPLEXREGION.
int RegionType(const cairo_region_t* region);

// Black or white for monochrome surfaces: the nearer of the two.
COLORREF NearestMono(COLORREF c);

}  // namespace inkpopup::win::gdi
