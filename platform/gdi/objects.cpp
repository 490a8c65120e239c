/*
 * Implements the handle table, the bitmap pixel conversions, the stock objects and the GDI calls
 * that create, query and delete objects. A create call builds a shared object, adds it to the
 * table and returns the number it gets there as its handle; later calls turn the handle back into
 * a shared_ptr, which keeps the object alive for the caller even if the handle is deleted
 * meanwhile. A DIB section's pixels exist twice, in DIB memory and in a cairo surface: SyncIn
 * refreshes the surface before it is read, and SyncOut carries changes back. Stock objects live in
 * the same table but are marked before they are added, which makes Remove leave them in place.
 */
#include "platform/gdi/objects.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/gdi/dc.h"

namespace inkpopup::win::gdi {

// The sync code copies 32-bit DIB rows straight into uint32_t pixels. DIB bytes run blue, green,
// red, top byte, which reads as 0xTTRRGGBB only when the lowest byte comes first.
static_assert(std::endian::native == std::endian::little, "pixel layouts assume a little-endian machine");

// ---- table ------------------------------------------------------------------------------

ObjectTable& ObjectTable::Instance() {
    static ObjectTable* table = new ObjectTable();  // lives for the whole process: stock objects outlive statics
    return *table;
}

// The table shares ownership of the object. With next_ at 1 a brush (kind 2) gets 0x102, and a pen
// (kind 1) added after it gets 0x201.
uintptr_t ObjectTable::Add(std::shared_ptr<Object> object) {
    std::lock_guard lock(mutex_);
    // Handles are counters, never addresses, and never reused; the low byte holds the kind
    // and keeps every handle above the small values FillRect reads as colour indexes.
    uintptr_t h = (next_++ << 8) | static_cast<uintptr_t>(object->kind());
    // Must come before the emplace, which moves the pointer away. Since both happen under the
    // lock, no lookup can find an object that does not know its handle yet.
    object->SetHandle(h);
    objects_.emplace(h, std::move(object));
    return h;
}

// Returns a shared_ptr copied under the lock, so an object found here outlives a Remove on another
// thread. No object is added under handle 0, so a null handle finds nothing.
std::shared_ptr<Object> ObjectTable::Find(uintptr_t handle) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
}

bool ObjectTable::Remove(uintptr_t handle, Kind kind) {
    std::shared_ptr<Object> doomed;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        // The order of these tests decides the answer: a stock object reports success even while
        // it is selected, because the stock test comes before the selection test.
        if (it == objects_.end() || it->second->kind() != kind) return false;
        if (it->second->stock()) return true;
        if (it->second->IsSelected()) return false;
        // The map entry is null between the move and the erase, which no other thread sees because
        // the lock is held. Other holders of the shared_ptr can still use the object after its
        // handle is gone.
        doomed = std::move(it->second);
        objects_.erase(it);
    }
    return true;
}

// In each of these finders the Kind must be the one that class T passes to Object: FindAs compares
// only the kind and then casts statically.
std::shared_ptr<Pen> FindPen(const void* h) { return ObjectTable::Instance().FindAs<Pen>(h, Kind::Pen); }
std::shared_ptr<Brush> FindBrush(const void* h) { return ObjectTable::Instance().FindAs<Brush>(h, Kind::Brush); }
std::shared_ptr<Font> FindFont(const void* h) { return ObjectTable::Instance().FindAs<Font>(h, Kind::Font); }
std::shared_ptr<Bitmap> FindBitmap(const void* h) { return ObjectTable::Instance().FindAs<Bitmap>(h, Kind::Bitmap); }
std::shared_ptr<Region> FindRegion(const void* h) { return ObjectTable::Instance().FindAs<Region>(h, Kind::Region); }
std::shared_ptr<Palette> FindPalette(const void* h) { return ObjectTable::Instance().FindAs<Palette>(h, Kind::Palette); }
std::shared_ptr<Icon> FindIcon(const void* h) { return ObjectTable::Instance().FindAs<Icon>(h, Kind::Icon); }

// ---- bitmaps ----------------------------------------------------------------------------

Bitmap::Bitmap(int w, int h, int bpp, int s) : Object(Kind::Bitmap), width(w), height(h), scale(s), bitsPerPixel(bpp) {
    // A 10 x 5 bitmap at scale 2 gets a 20 x 10 surface. Each surface pixel takes 4 bytes whatever
    // bpp says, so a monochrome bitmap is also held as 32-bit pixels.
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * s, h * s);
    // Lets cairo drawing use logical coordinates; code that goes through data() has to multiply by
    // the scale itself.
    cairo_surface_set_device_scale(surface, s, s);
}

Bitmap::~Bitmap() {
    if (surface) cairo_surface_destroy(surface);
}

namespace {

uint32_t QuadToPixel(const RGBQUAD& q) {
    return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
}

// Compares squared distances, which order the same as real ones. A tie goes to the lower index,
// and an empty table gives 0. The start value -1 means that no entry has been measured yet.
int NearestIndex(const std::vector<RGBQUAD>& table, uint32_t pixel) {
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    int best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        long dr = r - table[i].rgbRed, dg = g - table[i].rgbGreen, db = b - table[i].rgbBlue;
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

// Where pixel x of a row with fewer than 8 bits per pixel sits: leftmost pixels in the
// high bits of each byte.
struct PackedPosition {
    int byte;
    int shift;
    int mask;
};

// At 4 bits, pixel 3 is the second pixel of byte 1: shift 8 - 4 * 2 = 0, mask 15. At 1 bit, pixel
// 10 is in byte 1 with shift 8 - 3 = 5, mask 1. The depth must be 1, 2, 4 or 8; anything above 8
// makes perByte 0 and the division fails.
PackedPosition Packed(int bitsPerPixel, int x) {
    const int perByte = 8 / bitsPerPixel;
    return PackedPosition{x / perByte, 8 - bitsPerPixel * (x % perByte + 1), (1 << bitsPerPixel) - 1};
}

}  // namespace

// Rewrites the whole surface from DIB memory, so drawing that SyncOut has not yet carried over is
// lost. Other bitmaps have their pixels in the surface alone and need nothing.
void Bitmap::SyncIn() {
    if (!isDib || !surface) return;
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty after they
    // are changed; otherwise it may work from stale data.
    cairo_surface_flush(surface);
    uint8_t* dst = data();
    const int dstStride = stride();
    for (int y = 0; y < height; ++y) {
        // DIB rows run bottom-up unless topDown is set: with height 4, surface row 0 comes from
        // DIB row 3.
        const int dibRow = topDown ? y : height - 1 - y;
        const uint8_t* src = dibStorage.data() + static_cast<size_t>(dibRow) * dibStride;
        // Rows are stepped by the stride in bytes, which may be more than width * 4. Copying width
        // pixels fills the row only because DIB sections have scale 1.
        auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        switch (bitsPerPixel) {
        case 32:
            // The layouts match, so the top byte travels along even though cairo ignores it in
            // RGB24. That is how a DIB's alpha survives a round trip.
            std::memcpy(out, src, static_cast<size_t>(width) * 4);
            break;
        case 24:
            // Three bytes per pixel, blue first: bytes 0x10, 0x20, 0x30 become 0x302010.
            for (int x = 0; x < width; ++x)
                out[x] = src[3 * x] | (src[3 * x + 1] << 8) | (static_cast<uint32_t>(src[3 * x + 2]) << 16);
            break;
        default:
            for (int x = 0; x < width; ++x) {
                const PackedPosition p = Packed(bitsPerPixel, x);
                // The stored value is an index into colorTable; one past the end of the table
                // turns black instead of reading beyond it.
                const int index = (src[p.byte] >> p.shift) & p.mask;
                out[x] = index < static_cast<int>(colorTable.size()) ? QuadToPixel(colorTable[index]) : 0;
            }
        }
    }
    cairo_surface_mark_dirty(surface);
}

// The reverse of SyncIn. It only reads the surface, so no mark_dirty follows. Padding bytes at the
// end of DIB rows are left as they were.
void Bitmap::SyncOut() {
    if (!isDib || !surface) return;
    cairo_surface_flush(surface);
    // Pictures use few distinct colours: remember each colour's nearest table entry.
    std::unordered_map<uint32_t, int> nearest;
    auto indexOf = [&](uint32_t pixel) {
        // A single map lookup both finds a known colour and reserves a place for a new one, so the
        // table search runs once per distinct colour in a call.
        auto [it, added] = nearest.try_emplace(pixel, 0);
        if (added) it->second = NearestIndex(colorTable, pixel);
        return it->second;
    };
    const uint8_t* src = data();
    const int srcStride = stride();
    for (int y = 0; y < height; ++y) {
        const int dibRow = topDown ? y : height - 1 - y;
        uint8_t* out = dibStorage.data() + static_cast<size_t>(dibRow) * dibStride;
        auto* in = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * srcStride);
        switch (bitsPerPixel) {
        case 32:
            std::memcpy(out, in, static_cast<size_t>(width) * 4);
            break;
        case 24:
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[x] & 0xFF;
                out[3 * x + 1] = (in[x] >> 8) & 0xFF;
                out[3 * x + 2] = (in[x] >> 16) & 0xFF;
            }
            break;
        default:
            for (int x = 0; x < width; ++x) {
                const PackedPosition p = Packed(bitsPerPixel, x);
                // The top byte is masked off, so pixels that differ only there share one entry in
                // the map.
                const int index = indexOf(in[x] & 0xFFFFFF);
                // Several pixels can share a byte, so only this pixel's bits are replaced. At 4
                // bits, writing index 5 to pixel 0 of byte 0x37 clears the high half to 0x07 and
                // gives 0x57. Masking the index keeps it from spilling into its neighbours.
                out[p.byte] = static_cast<uint8_t>((out[p.byte] & ~(p.mask << p.shift)) | ((index & p.mask) << p.shift));
            }
        }
    }
}

// The bitmap has no handle until a caller adds it to the table. On failure cairo returns a surface
// in an error state, not a null pointer, so the status is what tells.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, int scale) {
    auto b = std::make_shared<Bitmap>(width, height, bitsPerPixel, scale);
    if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    return b;  // cairo clears new image surfaces
}

namespace {

// Black or white, whichever a grey from averaging is nearer to.
uint32_t ToMonoPixel(uint32_t p) { return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) >= 383 ? 0xFFFFFF : 0; }

}  // namespace

// Reads the surface memory directly: the caller must have flushed it, and x and y must lie inside
// the logical size, as neither is checked.
uint32_t LogicalPixel(const Bitmap& b, int x, int y) {
    const int s = b.scale;
    const int stride = b.stride();
    const uint8_t* data = b.data();
    auto at = [&](int px, int py) { return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(py) * stride)[px]; };
    if (s == 1) return at(x, y) & 0xFFFFFF;
    uint32_t r = 0, g = 0, bl = 0;
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i) {
            const uint32_t p = at(x * s + i, y * s + j);
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            bl += p & 0xFF;
        }
    // Adding half of n rounds to the nearest value: at scale 2, reds 0, 0, 255, 255 sum to 510,
    // and (510 + 2) / 4 gives 128.
    const uint32_t n = static_cast<uint32_t>(s * s);
    return ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((bl + n / 2) / n);
}

// At scale 1 the result is the same object, so writing to it would change the original. Null gives
// null.
std::shared_ptr<Bitmap> LogicalBitmap(const std::shared_ptr<Bitmap>& b) {
    if (!b || b->scale == 1) return b;
    auto copy = NewBitmap(b->width, b->height, b->monochrome() ? 1 : 32);
    if (!copy) return nullptr;
    cairo_surface_flush(b->surface);
    for (int y = 0; y < b->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(copy->data() + static_cast<size_t>(y) * copy->stride());
        for (int x = 0; x < b->width; ++x) {
            const uint32_t p = LogicalPixel(*b, x, y);
            // Averaging a monochrome bitmap can yield greys, which must go back to pure black or
            // white. At scale 2, two white pixels of four give 128 per channel, a sum of 384, so
            // white; one of four gives 64, a sum of 192, so black.
            row[x] = b->monochrome() ? ToMonoPixel(p) : p;
        }
    }
    cairo_surface_mark_dirty(copy->surface);
    return copy;
}

// The copy keeps the scale but is never a DIB section: a DIB of any depth becomes a plain 32-bit
// bitmap without a colour table. The const_cast is there because SyncIn refreshes the source's
// surface from its DIB memory.
std::shared_ptr<Bitmap> CopyBitmap(const Bitmap& source) {
    const_cast<Bitmap&>(source).SyncIn();
    auto copy = NewBitmap(source.width, source.height, source.monochrome() ? 1 : 32, source.scale);
    if (!copy) return nullptr;
    cairo_surface_flush(source.surface);
    const int rowBytes = source.width * source.scale * 4;
    // Counts surface rows, not logical ones, and copies each by itself because either surface has
    // its own stride.
    for (int y = 0; y < source.height * source.scale; ++y)
        std::memcpy(copy->data() + static_cast<size_t>(y) * copy->stride(),
                    source.data() + static_cast<size_t>(y) * source.stride(), static_cast<size_t>(rowBytes));
    cairo_surface_mark_dirty(copy->surface);
    return copy;
}

// ---- stock objects ----------------------------------------------------------------------

namespace {

LOGFONTW MakeLogFont(LONG height, LONG weight, const char16_t* face, BYTE pitch) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = pitch;
    // Stops one short of LF_FACESIZE, so a long name is cut and the last place stays free for the
    // terminator.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

// The stock fonts' logical fonts; nothing for the other stock objects.
std::optional<LOGFONTW> StockFontOf(int id) {
    // A positive height asks for a cell height and a negative one for a character height, so
    // DEFAULT_GUI_FONT's -11 means 11 units without internal leading.
    switch (id) {
        case OEM_FIXED_FONT: return MakeLogFont(12, FW_NORMAL, u"Terminal", FIXED_PITCH | FF_MODERN);
        case ANSI_FIXED_FONT: return MakeLogFont(12, FW_NORMAL, u"Courier", FIXED_PITCH | FF_MODERN);
        case ANSI_VAR_FONT: return MakeLogFont(12, FW_NORMAL, u"MS Sans Serif", VARIABLE_PITCH | FF_SWISS);
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT: return MakeLogFont(16, FW_BOLD, u"System", VARIABLE_PITCH | FF_SWISS);
        case SYSTEM_FIXED_FONT: return MakeLogFont(16, FW_NORMAL, u"Fixedsys", FIXED_PITCH | FF_MODERN);
        case DEFAULT_GUI_FONT: return MakeLogFont(-11, FW_NORMAL, u"MS Shell Dlg", VARIABLE_PITCH | FF_SWISS);
        default: return std::nullopt;
    }
}

// Marked before it is added: from the moment the handle is in the table, Remove must already see a
// stock object.
void Register(const std::shared_ptr<Object>& o) {
    o->MarkStock();
    ObjectTable::Instance().Add(o);
}

// Holds the stock objects, indexed by stock id. The constructor makes all but the fonts, and an id
// with no object stays null.
struct StockSet {
    std::shared_ptr<Object> objects[DC_PEN + 1];
    // A stock font is made when it is first asked for: making one measures it, which loads
    // its font file, and most programs use one or two of the seven. (Every id has a flag;
    // only the fonts' have anything to do.)
    std::once_flag fontMade[DC_PEN + 1];
    std::shared_ptr<Bitmap> bitmap;

    StockSet() {
        auto brush = [](COLORREF c) { return std::make_shared<Brush>(BS_SOLID, c); };
        objects[WHITE_BRUSH] = brush(RGB(255, 255, 255));
        objects[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
        objects[GRAY_BRUSH] = brush(RGB(128, 128, 128));
        objects[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
        objects[BLACK_BRUSH] = brush(RGB(0, 0, 0));
        objects[NULL_BRUSH] = std::make_shared<Brush>(BS_NULL, 0);
        objects[WHITE_PEN] = std::make_shared<Pen>(PS_SOLID, 0, RGB(255, 255, 255));
        objects[BLACK_PEN] = std::make_shared<Pen>(PS_SOLID, 0, RGB(0, 0, 0));
        objects[NULL_PEN] = std::make_shared<Pen>(PS_NULL, 0, 0);
        objects[DEFAULT_PALETTE] = std::make_shared<Palette>(DefaultPaletteEntries());
        auto dcBrush = brush(RGB(255, 255, 255));
        dcBrush->usesDcColor = true;
        objects[DC_BRUSH] = dcBrush;
        auto dcPen = std::make_shared<Pen>(PS_SOLID, 0, RGB(0, 0, 0));
        dcPen->usesDcColor = true;
        objects[DC_PEN] = dcPen;
        for (auto& o : objects) {
            // The font slots are still empty here, as Get fills them later.
            if (o) Register(o);
        }
        // Kept apart from the array because it has no stock id; StockBitmap hands it out.
        bitmap = NewBitmap(1, 1, 1);
        Register(bitmap);
    }

    // The id must be within the array, which Stock checks. Threads asking for the same font at
    // once wait until it is made. If making it throws, call_once leaves the flag unset and the
    // next request tries again.
    std::shared_ptr<Object> Get(int id) {
        // After the first request of an id, only the flag is looked at.
        std::call_once(fontMade[id], [&] {
            // For an id that is not a font this is empty, and the object made by the constructor
            // stays in place.
            if (const std::optional<LOGFONTW> font = StockFontOf(id)) {
                objects[id] = std::make_shared<Font>(*font);
                Register(objects[id]);
            }
        });
        return objects[id];
    }

    // The 20 reserved colours of the Windows default palette.
    static std::vector<PALETTEENTRY> DefaultPaletteEntries() {
        static const BYTE colors[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
        };
        std::vector<PALETTEENTRY> entries;
        for (const auto& c : colors) entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
        return entries;
    }
};

StockSet& Stocks() {
    static StockSet* set = new StockSet();  // never destroyed: handles stay valid until exit
    return *set;
}

}  // namespace

// The range check guards the array index; an id inside the range without an object also gives
// null.
std::shared_ptr<Object> Stock(int id) {
    if (id < 0 || id > DC_PEN) return nullptr;
    return Stocks().Get(id);
}

std::shared_ptr<Bitmap> StockBitmap() { return Stocks().bitmap; }

}  // namespace inkpopup::win::gdi

// ---- public object calls ----------------------------------------------------------------

namespace inkpopup::win {

using namespace gdi;

// Repeated calls for one id return the same handle, since the object is made once and carries its
// handle.
HGDIOBJ GetStockObject(int id) {
    auto o = Stock(id);
    return o ? reinterpret_cast<HGDIOBJ>(o->handle()) : nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto o = ObjectTable::Instance().Find(object);
    if (!o) return FALSE;
    switch (o->kind()) {
    case Kind::Pen:
    case Kind::Brush:
    case Kind::Font:
    case Kind::Bitmap:
    case Kind::Region:
    case Kind::Palette:
        break;
    default:
        return FALSE;  // icons and device contexts have calls of their own
    }
    // Remove looks the handle up again under its lock, so if another thread deleted the object
    // after Find, the answer is FALSE. A selected object also gives FALSE, and a stock object TRUE
    // although it stays.
    return ObjectTable::Instance().Remove(o->handle(), o->kind()) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object) {
    auto o = ObjectTable::Instance().Find(object);
    if (!o) return 0;
    switch (o->kind()) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::Palette: return OBJ_PAL;
    // A memory context has a type code of its own; every other DcType reports OBJ_DC. Icons fall
    // through to 0.
    case Kind::Dc: return static_cast<DeviceContext&>(*o).type == DcType::Memory ? OBJ_MEMDC : OBJ_DC;
    default: return 0;
    }
}

namespace {

// A null buffer asks for the size needed. A buffer that is too small gets nothing and 0, never
// part of the value.
template <class T>
int CopyOut(const T& value, int size, void* buffer) {
    if (!buffer) return static_cast<int>(sizeof(T));
    if (size < static_cast<int>(sizeof(T))) return 0;
    std::memcpy(buffer, &value, sizeof(T));
    return static_cast<int>(sizeof(T));
}

BITMAP DescribeBitmap(const Bitmap& b) {
    BITMAP bm;
    bm.bmType = 0;
    bm.bmWidth = b.width;
    bm.bmHeight = b.height;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b.bitsPerPixel);
    if (b.isDib) {
        // Points into the bitmap's own storage, so bmBits is good only while the bitmap lives.
        bm.bmWidthBytes = b.dibStride;
        bm.bmBits = const_cast<uint8_t*>(b.dibStorage.data());
    } else {
        // Rows of other bitmaps are rounded up to 16 bits: 17 monochrome pixels give (17 + 15) /
        // 16 = 2 words, or 4 bytes. This describes the logical bitmap, not the 32-bit surface
        // behind it.
        bm.bmWidthBytes = ((b.width * b.bitsPerPixel + 15) / 16) * 2;
    }
    return bm;
}

}  // namespace

int GetObjectW(HGDIOBJ object, int size, void* buffer) {
    auto o = ObjectTable::Instance().Find(object);
    if (!o) return 0;
    switch (o->kind()) {
    case Kind::Pen: {
        auto& p = static_cast<Pen&>(*o);
        LOGPEN lp;
        lp.lopnStyle = p.style;
        lp.lopnWidth.x = p.width;
        lp.lopnColor = p.color;
        return CopyOut(lp, size, buffer);
    }
    case Kind::Brush: {
        auto& b = static_cast<Brush&>(*o);
        LOGBRUSH lb;
        lb.lbStyle = b.style;
        lb.lbColor = b.color;
        lb.lbHatch = reinterpret_cast<ULONG_PTR>(b.patternBitmap);
        return CopyOut(lb, size, buffer);
    }
    case Kind::Font:
        return CopyOut(static_cast<Font&>(*o).logfont, size, buffer);
    case Kind::Palette: {
        // For a palette the value copied is just the number of entries; GetPaletteEntries gives
        // the colours.
        WORD count = static_cast<WORD>(static_cast<Palette&>(*o).entries.size());
        return CopyOut(count, size, buffer);
    }
    case Kind::Bitmap: {
        auto& b = static_cast<Bitmap&>(*o);
        // The longer DIBSECTION is given only when the buffer can hold it. With a null or smaller
        // buffer a DIB section is treated as a plain BITMAP, so the size reported for null is that
        // of BITMAP.
        if (b.isDib && buffer && size >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION ds;
            ds.dsBm = DescribeBitmap(b);
            ds.dsBmih = b.dibHeader;
            return CopyOut(ds, size, buffer);
        }
        return CopyOut(DescribeBitmap(b), size, buffer);
    }
    default:
        return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // The mask drops the flag bits outside the line style, so the comparisons below see the style
    // alone.
    UINT s = static_cast<UINT>(style) & PS_STYLE_MASK;
    if (s > PS_INSIDEFRAME) return nullptr;
    // Windows draws styled pens wider than one pixel as solid.
    if (width > 1 && s >= PS_DASH && s <= PS_DASHDOTDOT) s = PS_SOLID;
    // A negative width becomes 0, which in GDI means a line one pixel wide.
    auto pen = std::make_shared<Pen>(s, width < 0 ? 0 : width, color);
    return ToHandle<HPEN>(ObjectTable::Instance().Add(pen));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    // lopnWidth is a point, of which only x carries the width.
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return ToHandle<HBRUSH>(ObjectTable::Instance().Add(std::make_shared<Brush>(BS_SOLID, color)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    auto brush = std::make_shared<Brush>(BS_HATCHED, color);
    Pattern p;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            // The straight lines sit on row or column 7, so the repeated tile draws one line every
            // 8 pixels. x == y falls from left to right, and x == 7 - y rises.
            switch (hatch) {
            case HS_HORIZONTAL: on = y == 7; break;
            case HS_VERTICAL: on = x == 7; break;
            case HS_FDIAGONAL: on = x == y; break;
            case HS_BDIAGONAL: on = x == 7 - y; break;
            case HS_CROSS: on = x == 7 || y == 7; break;
            case HS_DIAGCROSS: on = x == y || x == 7 - y; break;
            }
            p.cells[y * 8 + x] = on ? Pattern::Cell::Color : Pattern::Cell::Background;
            p.colors[y * 8 + x] = color;
        }
    }
    brush->pattern = p;
    return ToHandle<HBRUSH>(ObjectTable::Instance().Add(brush));
}

// Takes a snapshot of the top left 8 x 8 logical pixels, so later changes to the bitmap, or its
// deletion, do not alter the brush. The handle is kept only to be reported by GetObjectW.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto b = FindBitmap(bitmap);
    if (!b) return nullptr;
    b->SyncIn();
    cairo_surface_flush(b->surface);
    auto brush = std::make_shared<Brush>(BS_PATTERN, 0);
    brush->patternBitmap = bitmap;
    Pattern p;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Smaller bitmaps repeat, as the brush tiles them.
            int sx = x % b->width, sy = y % b->height;
            uint32_t px = LogicalPixel(*b, sx, sy);
            if (b->monochrome()) px = ToMonoPixel(px);
            // A pixel is 0x00RRGGBB but a COLORREF has red in its low byte, so the channels are
            // taken apart and put together again.
            COLORREF c = RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
            if (b->monochrome()) {
                // Monochrome cells store a role instead of a colour: white pixels stand for the
                // background colour and black ones for the text colour. A 1-bit DIB section does
                // not count as monochrome and keeps its table colours.
                p.cells[y * 8 + x] = px ? Pattern::Cell::BkColor : Pattern::Cell::TextColor;
            } else {
                p.cells[y * 8 + x] = Pattern::Cell::Color;
                p.colors[y * 8 + x] = c;
            }
        }
    }
    brush->pattern = p;
    return ToHandle<HBRUSH>(ObjectTable::Instance().Add(brush));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    // lbHatch holds a hatch number or a bitmap handle, depending on the style. BS_NULL adds no
    // object: it returns the shared stock brush, which DeleteObject leaves alone.
    switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    default: return nullptr;
    }
}

HPALETTE CreatePalette(std::span<const PALETTEENTRY> entries) {
    if (entries.empty()) return nullptr;
    auto p = std::make_shared<Palette>(std::vector<PALETTEENTRY>(entries.begin(), entries.end()));
    return ToHandle<HPALETTE>(ObjectTable::Instance().Add(p));
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0) return nullptr;
    // palPalEntry is declared with one element while the entries run on past it, so the first is
    // reached by its offset and the count comes from palNumEntries. The caller's block must hold
    // that many.
    const auto* first = reinterpret_cast<const PALETTEENTRY*>(reinterpret_cast<const BYTE*>(palette) + offsetof(LOGPALETTE, palPalEntry));
    return CreatePalette(std::span<const PALETTEENTRY>(first, palette->palNumEntries));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    auto p = FindPalette(palette);
    if (!p) return 0;
    const UINT size = static_cast<UINT>(p->entries.size());
    // Without a buffer the answer is the full size of the palette, whatever start and count are.
    if (!entries) return size;
    if (start >= size) return 0;
    // start is below size here, so the subtraction cannot wrap. With 20 entries, start 18 and
    // count 5, 2 are copied.
    UINT n = std::min(count, size - start);
    for (UINT i = 0; i < n; ++i) entries[i] = p->entries[start + i];
    return n;
}

BOOL GdiFlush() { return TRUE; }

// The surface still belongs to the bitmap: no reference is added, so it must not be used after the
// bitmap is gone. It shows DIB memory as it was at this call, and later writes there need another
// sync.
cairo_surface_t* GetBitmapSurface(HBITMAP bitmap) {
    auto b = FindBitmap(bitmap);
    if (!b) return nullptr;
    b->SyncIn();
    return b->surface;
}

}  // namespace inkpopup::win
