// The GDI object model behind the handles: every pen, brush, font, bitmap, region, palette
// and icon lives in one process-wide table under a handle that is never reused, so a stale
// handle is refused instead of reaching freed memory.
#pragma once

// The platform headers come before glib's, whose TRUE and FALSE are macros.
#include "platform/gdi/gdi.h"

#include <cairo.h>
#include <pango/pango.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace inkpopup::win::gdi {

enum class Kind : uint8_t { Pen = 1, Brush, Font, Bitmap, Region, Palette, Icon, Dc };

class Object {
public:
    explicit Object(Kind kind) : kind_(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Kind kind() const { return kind_; }
    bool stock() const { return stock_; }
    void MarkStock() { stock_ = true; }
    uintptr_t handle() const { return handle_; }
    void SetHandle(uintptr_t h) { handle_ = h; }

    // How many device context states (current or saved) hold the object.
    void AddSelection() { selections_.fetch_add(1); }
    void RemoveSelection() { selections_.fetch_sub(1); }
    bool IsSelected() const { return selections_.load() > 0; }

private:
    Kind kind_;
    bool stock_ = false;
    uintptr_t handle_ = 0;
    std::atomic<int> selections_{0};
};

class Pen : public Object {
public:
    Pen(UINT style, int width, COLORREF color) : Object(Kind::Pen), style(style), width(width), color(color) {}
    UINT style;
    int width;
    COLORREF color;
    bool usesDcColor = false;  // DC_PEN
};

// An 8 x 8 pattern: each cell is either a colour or one of the context's colours.
struct Pattern {
    enum class Cell : uint8_t { Color, TextColor, BkColor, Background };  // Background: bk colour if OPAQUE, else untouched
    std::array<Cell, 64> cells{};
    std::array<COLORREF, 64> colors{};
};

class Brush : public Object {
public:
    Brush(UINT style, COLORREF color) : Object(Kind::Brush), style(style), color(color) {}
    UINT style;
    COLORREF color;
    std::optional<Pattern> pattern;  // hatched and pattern brushes
    bool usesDcColor = false;        // DC_BRUSH
    HBITMAP patternBitmap = nullptr;  // as given, for GetObject
};

class Font : public Object {
public:
    Font(const LOGFONTW& lf);
    ~Font() override;
    LOGFONTW logfont;
    PangoFontDescription* description = nullptr;  // size in device pixels
    struct Metrics {
        int ascent = 0;
        int descent = 0;
        int emHeight = 0;
        int aveCharWidth = 0;
        int maxCharWidth = 0;
    } metrics;
};

// Pixels are kept in a cairo RGB24 surface (the top byte carries a DIB's alpha or reserved
// byte). A DIB section also has the caller-visible memory in its own layout; the two are
// synchronised around every use (see SyncIn/SyncOut).
//
// width and height are logical pixels, what the program sees. A bitmap made compatible
// with a high-density window keeps `scale` surface pixels per logical pixel in each
// direction (its surface is width * scale by height * scale, with that cairo device
// scale); bitmaps from resources, DIB sections and CreateBitmap have scale 1.
class Bitmap : public Object {
public:
    Bitmap(int width, int height, int bitsPerPixel, int scale = 1);
    ~Bitmap() override;

    int width;
    int height;
    int scale = 1;
    int bitsPerPixel;       // 1 (monochrome device bitmap), 32, or the DIB's depth
    bool isDib = false;
    bool monochrome() const { return !isDib && bitsPerPixel == 1; }
    cairo_surface_t* surface = nullptr;

    // DIB section data
    std::vector<uint8_t> dibStorage;
    BITMAPINFOHEADER dibHeader{};
    std::vector<RGBQUAD> colorTable;
    int dibStride = 0;
    bool topDown = false;

    // Selected into this context, or null; a bitmap is in at most one context.
    void* selectedIn = nullptr;

    uint8_t* data() const { return cairo_image_surface_get_data(surface); }
    int stride() const { return cairo_image_surface_get_stride(surface); }

    // DIB memory -> surface, before the pixels are read or drawn on.
    void SyncIn();
    // surface -> DIB memory, after the pixels have changed.
    void SyncOut();
};

class Region : public Object {
public:
    Region() : Object(Kind::Region), region(cairo_region_create()) {}
    ~Region() override { cairo_region_destroy(region); }
    cairo_region_t* region;
};

class Palette : public Object {
public:
    explicit Palette(std::vector<PALETTEENTRY> entries) : Object(Kind::Palette), entries(std::move(entries)) {}
    std::vector<PALETTEENTRY> entries;
};

class Icon : public Object {
public:
    Icon() : Object(Kind::Icon) {}
    ICONINFO info{};
    int width = 0;
    int height = 0;
    std::shared_ptr<Bitmap> mask;   // AND mask (monochrome icons: AND over XOR, twice the height)
    std::shared_ptr<Bitmap> color;  // may be null
    bool hasAlpha = false;
};

// The process-wide table. Lookups take a handle of any kind and answer null for handles
// that are unknown, deleted or of another kind.
class ObjectTable {
public:
    static ObjectTable& Instance();

    uintptr_t Add(std::shared_ptr<Object> object);
    std::shared_ptr<Object> Find(uintptr_t handle) const;
    std::shared_ptr<Object> Find(const void* handle) const { return Find(reinterpret_cast<uintptr_t>(handle)); }
    template <class T>
    std::shared_ptr<T> FindAs(const void* handle, Kind kind) const {
        auto o = Find(handle);
        if (!o || o->kind() != kind) return nullptr;
        return std::static_pointer_cast<T>(o);
    }
    // Refused (false) while selected; stock objects are kept (true).
    bool Remove(uintptr_t handle, Kind kind);

private:
    ObjectTable() = default;
    mutable std::mutex mutex_;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects_;
    uintptr_t next_ = 1;
};

template <class H>
H ToHandle(uintptr_t h) {
    return reinterpret_cast<H>(h);
}

std::shared_ptr<Pen> FindPen(const void* h);
std::shared_ptr<Brush> FindBrush(const void* h);
std::shared_ptr<Font> FindFont(const void* h);
std::shared_ptr<Bitmap> FindBitmap(const void* h);
std::shared_ptr<Region> FindRegion(const void* h);
std::shared_ptr<Palette> FindPalette(const void* h);
std::shared_ptr<Icon> FindIcon(const void* h);

// Stock objects, created once.
std::shared_ptr<Object> Stock(int id);
std::shared_ptr<Bitmap> StockBitmap();  // the 1 x 1 monochrome bitmap of a new memory context

// New bitmaps with cleared (black) pixels.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, int scale = 1);
// The colour of logical pixel (x, y): the mean of its surface pixels (0x00RRGGBB).
uint32_t LogicalPixel(const Bitmap& b, int x, int y);
// A scale-1 copy of a bitmap (the bitmap itself when it already has scale 1).
std::shared_ptr<Bitmap> LogicalBitmap(const std::shared_ptr<Bitmap>& b);
// A copy of a bitmap's pixels in a new (unregistered) bitmap.
std::shared_ptr<Bitmap> CopyBitmap(const Bitmap& source);

}  // namespace inkpopup::win::gdi
