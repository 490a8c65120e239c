// Bitmaps: device-dependent bitmaps, DIB sections and the conversions to and from packed
// device-independent bitmaps.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/blit.h"
#include "platform/gdi/paint.h"

namespace inkpopup::win::gdi {

namespace {

// Large enough for any dialog, page band or picture; small enough that sizes cannot overflow.
constexpr long long kMaxPixels = 1LL << 28;
// With both sides at most 65536 and the area at most 2^28, a 32-bit picture needs at most 2^30
// bytes, so strides and byte totals for accepted sizes still fit an int.
constexpr int kMaxSide = 1 << 16;

// The sides are tested before the product is formed, so w * h cannot overflow. 65536 x 4096 just
// passes, 65536 x 4097 does not, and zero or negative sides fail.
bool SizeOk(long long w, long long h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

}  // namespace

// Answers the bytes per stored row, or 0 for a header that cannot be handled. DecodeDib,
// CreateDIBSection and SetDIBits use the 0 as their header check, so it has to run before they
// take the height's absolute value or allocate.
int DibStride(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return 0;
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32: break;
    default: return 0;
    }
    // The height is widened before std::abs because the most negative LONG has no positive
    // counterpart in its own type. Once this passes, callers can take std::abs(biHeight) directly.
    if (!SizeOk(h.biWidth, std::abs(static_cast<long long>(h.biHeight)))) return 0;
    // Rounds the row's bits up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, so 12 bytes.
    return ((h.biWidth * h.biBitCount + 31) / 32) * 4;
}

// Expects a header that DibStride has accepted. The result has all 2^bits entries even when the
// caller supplies fewer, so an index of that many bits always lands inside the table; entries not
// supplied stay black. Above 8 bits there is no table.
std::vector<RGBQUAD> DibColorTable(const BITMAPINFO* info, UINT usage, const DeviceContext* dc) {
    const auto& h = info->bmiHeader;
    if (h.biBitCount > 8) return {};
    const DWORD full = 1u << h.biBitCount;
    // An 8-bit image with biClrUsed 16 has 16 entries read and 240 left black; a biClrUsed of 300
    // is cut to 256, which bounds both the read and the write.
    const DWORD count = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, full) : full;
    std::vector<RGBQUAD> table(full);
    // The table starts after biSize bytes, not after sizeof(BITMAPINFOHEADER), because longer
    // headers are accepted too.
    const BYTE* start = reinterpret_cast<const BYTE*>(info) + h.biSize;
    if (usage == DIB_PAL_COLORS) {
        const Palette* palette = dc && dc->state.palette ? dc->state.palette.get() : nullptr;
        for (DWORD i = 0; i < count; ++i) {
            WORD index;
            std::memcpy(&index, start + 2 * i, sizeof(index));
            // Without a palette, or with an index past its end, the entry keeps its zero value.
            if (palette && index < palette->entries.size()) {
                const auto& e = palette->entries[index];
                table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
            }
        }
    } else {
        std::memcpy(table.data(), start, count * sizeof(RGBQUAD));
    }
    return table;
}

// `bits` points at row startScan, not at row 0, and rows count in stored order, so from the bottom
// for a positive biHeight. Rows outside the given range decode from zero bytes. Answers null for
// an unsupported header, null bits or a startScan past the image.
std::shared_ptr<Bitmap> DecodeDib(const BITMAPINFO* info, const void* bits, UINT usage, const DeviceContext* dc,
                                  UINT startScan, UINT lines) {
    const auto& h = info->bmiHeader;
    const int stride = DibStride(h);
    if (!stride || !bits) return nullptr;
    const int height = std::abs(h.biHeight);
    if (startScan >= static_cast<UINT>(height)) return nullptr;
    lines = std::min<UINT>(lines, static_cast<UINT>(height) - startScan);
    // Decode through a DIB-backed bitmap: its rows follow the DIB's order.
    auto image = std::make_shared<Bitmap>(h.biWidth, height, h.biBitCount);
    if (cairo_surface_status(image->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    image->isDib = true;
    image->dibHeader = h;
    image->dibStride = stride;
    image->topDown = h.biHeight < 0;
    image->colorTable = DibColorTable(info, usage, dc);
    image->dibStorage.assign(static_cast<size_t>(stride) * height, 0);
    std::memcpy(image->dibStorage.data() + static_cast<size_t>(startScan) * stride, bits, static_cast<size_t>(lines) * stride);
    // SyncIn decodes dibStorage into the surface, so the header, stride, row order, colour table
    // and bytes must all be set by now, and isDib may only be cleared afterwards.
    image->SyncIn();
    image->isDib = false;  // a plain picture from now on
    // The surface now holds resolved colours instead of table indices, so the source's bit count
    // no longer describes it.
    image->bitsPerPixel = 32;
    return image;
}

}  // namespace inkpopup::win::gdi

namespace inkpopup::win {

using namespace gdi;

// 24-bit input is widened to 32 bits per pixel as it is read. `bits` must cover height full rows,
// padding included.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
    if (!SizeOk(width, height)) return nullptr;
    auto b = NewBitmap(width, height, bitsPerPixel == 1 ? 1 : 32);
    if (!b) return nullptr;
    if (bits) {
        // Rows of a device bitmap are word-aligned and top-down.
        const int rowBytes = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
        const auto* src = static_cast<const uint8_t*>(bits);
        // Cairo requires a flush before its pixels are accessed directly and a mark_dirty after
        // they were changed; the loop sits between the two.
        cairo_surface_flush(b->surface);
        for (int y = 0; y < height; ++y) {
            // Rows are padded to 2 bytes here, not to 4 as in a DIB: 3 pixels at 24 bits take 10
            // bytes instead of 12.
            const uint8_t* row = src + static_cast<size_t>(y) * rowBytes;
            uint32_t* out = PixelAt(b->surface, 0, y);
            for (int x = 0; x < width; ++x) {
                if (bitsPerPixel == 1) {
                    // The leftmost pixel is the highest bit: x = 9 reads byte 1 with mask 0x40. A
                    // set bit becomes white.
                    out[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
                } else if (bitsPerPixel == 24) {
                    out[x] = row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<uint32_t>(row[3 * x + 2]) << 16);
                } else {
                    // The fourth byte comes along unchanged; GetDIBits masks it off when it reads
                    // a device bitmap back.
                    std::memcpy(&out[x], row + 4 * x, 4);
                }
            }
        }
        cairo_surface_mark_dirty(b->surface);
    }
    return ToHandle<HBITMAP>(ObjectTable::Instance().Add(b));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto d = FindDc(dc);
    if (!d) return nullptr;
    // An empty size answers the shared stock bitmap instead of failing; DeleteObject on that
    // handle does nothing.
    if (width == 0 || height == 0) return ToHandle<HBITMAP>(StockBitmap()->handle());
    if (!SizeOk(width, height)) return nullptr;
    // The surface pixels of a high-density bitmap count against the same limits.
    if (!SizeOk(static_cast<long long>(width) * d->compatibleScale, static_cast<long long>(height) * d->compatibleScale))
        return nullptr;
    auto b = NewBitmap(width, height, d->IsMono() ? 1 : 32, d->compatibleScale);
    return b ? ToHandle<HBITMAP>(ObjectTable::Instance().Add(b)) : nullptr;
}

// The context serves only to look up DIB_PAL_COLORS entries, so a null or unknown one is accepted.
// *bits is cleared first and stays null on failure.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || section) return nullptr;  // file-mapping sections do not exist here
    const auto& h = info->bmiHeader;
    const int stride = DibStride(h);
    if (!stride) return nullptr;
    auto d = dc ? FindDc(dc) : nullptr;
    const int height = std::abs(h.biHeight);
    auto b = std::make_shared<Bitmap>(h.biWidth, height, h.biBitCount);
    if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    b->isDib = true;
    b->dibHeader = h;
    // Only the basic header is kept, so its size is normalised. The colour table is still found
    // correctly because DibColorTable reads the caller's own biSize from `info`.
    b->dibHeader.biSize = sizeof(BITMAPINFOHEADER);
    b->dibHeader.biSizeImage = static_cast<DWORD>(stride) * height;
    b->dibStride = stride;
    b->topDown = h.biHeight < 0;
    b->colorTable = DibColorTable(info, usage, d.get());
    // The caller receives a pointer into this vector below, so it must not be resized or
    // reassigned while the bitmap lives.
    b->dibStorage.assign(static_cast<size_t>(stride) * height, 0);
    b->SyncIn();
    if (bits) *bits = b->dibStorage.data();
    return ToHandle<HBITMAP>(ObjectTable::Instance().Add(b));
}

// Works in three ways: null bits with biBitCount 0 describes the bitmap, null bits with a bit
// count completes the header, and non-null bits also copies rows. The context only has to exist.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    auto b = FindBitmap(bitmap);
    if (!FindDc(dc) || !b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (usage != DIB_RGB_COLORS) return 0;
    // A DIB section's owner may have written through its bits pointer, so the surface is refreshed
    // before it is read.
    b->SyncIn();
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits && h.biBitCount == 0) {
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bitsPerPixel);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(((b->width * b->bitsPerPixel + 31) / 32) * 4 * b->height);
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        return b->height;
    }
    if (h.biBitCount != 1 && h.biBitCount != 24 && h.biBitCount != 32) return 0;
    // The sign of the caller's biHeight selects the row order and must be read before the field is
    // overwritten with the real height.
    const bool topDown = h.biHeight < 0;
    h.biWidth = b->width;
    h.biHeight = topDown ? -b->height : b->height;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    const int stride = ((b->width * h.biBitCount + 31) / 32) * 4;
    h.biSizeImage = static_cast<DWORD>(stride) * b->height;
    if (h.biBitCount == 1) {
        // The caller's memory must have room for two entries behind the header. Index 0 is black
        // and 1 is white, matching the bits set in the row loop.
        RGBQUAD* table = ColorTable(info);
        table[0] = RGBQUAD{0, 0, 0, 0};
        table[1] = RGBQUAD{255, 255, 255, 0};
        h.biClrUsed = 0;
    }
    if (!bits) return b->height;
    if (start >= static_cast<UINT>(b->height)) return 0;
    lines = std::min<UINT>(lines, static_cast<UINT>(b->height) - start);
    cairo_surface_flush(b->surface);
    auto* out = static_cast<uint8_t*>(bits);
    for (UINT i = 0; i < lines; ++i) {
        const int dibRow = static_cast<int>(start + i);
        // For a bottom-up request on a height of 10, row 0 is surface row 9 and row 9 is surface
        // row 0.
        const int y = topDown ? dibRow : b->height - 1 - dibRow;
        const uint32_t* in = PixelAt(b->surface, 0, y);
        // The output is packed from the first requested row: row `start` lands at the beginning of
        // `bits`, so the buffer needs lines * stride bytes.
        uint8_t* row = out + static_cast<size_t>(i) * stride;
        // Clears the padding, and the 1-bit case depends on it because it only ORs set bits in.
        std::memset(row, 0, static_cast<size_t>(stride));
        for (int x = 0; x < b->width; ++x) {
            // `in` addresses a surface row, which equals the logical row only at scale 1; other
            // scales go through LogicalPixel.
            const uint32_t p = b->scale == 1 ? in[x] : LogicalPixel(*b, x, y);
            switch (h.biBitCount) {
            case 32: {
                // Device bitmaps have no alpha; a 32-bit DIB section keeps its own.
                const uint32_t v = (b->isDib && b->bitsPerPixel == 32) ? p : (p & 0xFFFFFF);
                std::memcpy(row + 4 * x, &v, 4);
                break;
            }
            case 24:
                row[3 * x] = p & 0xFF;
                row[3 * x + 1] = (p >> 8) & 0xFF;
                row[3 * x + 2] = (p >> 16) & 0xFF;
                break;
            case 1:
                if (NearestMono(FromPixel(p)) != 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                break;
            }
        }
    }
    return static_cast<int>(lines);
}

// The DIB must have exactly the bitmap's logical width and height, as nothing is stretched. Stock
// bitmaps are refused. Answers the number of rows replaced, 0 on failure.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto b = FindBitmap(bitmap);
    if (!b || !info || !bits || b->stock()) return 0;
    const auto& h = info->bmiHeader;
    if (!DibStride(h) || h.biWidth != b->width || std::abs(h.biHeight) != b->height) return 0;
    auto d = dc ? FindDc(dc) : nullptr;
    const int height = b->height;
    if (start >= static_cast<UINT>(height)) return 0;
    lines = std::min<UINT>(lines, static_cast<UINT>(height) - start);
    // `bits` holds only the given lines; place them where they belong in a whole image.
    std::vector<uint8_t> whole(static_cast<size_t>(DibStride(h)) * height, 0);
    std::memcpy(whole.data() + static_cast<size_t>(start) * DibStride(h), bits, static_cast<size_t>(lines) * DibStride(h));
    auto image = DecodeDib(info, whole.data(), usage, d.get(), 0, static_cast<UINT>(height));
    if (!image) return 0;
    // Only some rows may be replaced, yet SyncOut below writes the surface back to DIB memory.
    // Without this refresh, pixels the caller wrote directly into the other rows could be lost.
    b->SyncIn();
    cairo_surface_flush(b->surface);
    cairo_surface_flush(image->surface);
    // Only the supplied rows are copied, so the zero filler in `whole` never reaches the bitmap.
    for (UINT i = 0; i < lines; ++i) {
        const int dibRow = static_cast<int>(start + i);
        const int y = h.biHeight < 0 ? dibRow : height - 1 - dibRow;
        const uint32_t* in = PixelAt(image->surface, 0, y);
        // Each logical pixel fills its block of a high-density bitmap.
        const int s = b->scale;
        // At scale 2, logical row 3 fills surface rows 6 and 7, and surface columns 10 and 11 both
        // take in[5].
        for (int j = 0; j < s; ++j) {
            uint32_t* out = PixelAt(b->surface, 0, y * s + j);
            for (int x = 0; x < b->width * s; ++x) {
                const uint32_t v = in[x / s];
                out[x] = b->monochrome() ? ToPixel(NearestMono(FromPixel(v))) : v;
            }
        }
    }
    cairo_surface_mark_dirty(b->surface);
    // Brings a DIB section's memory up to date, so the pointer its creator holds shows the new
    // rows.
    b->SyncOut();
    return static_cast<int>(lines);
}

}  // namespace inkpopup::win
