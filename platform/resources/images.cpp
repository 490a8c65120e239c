/*
 * Decodes bitmap and icon resources into top-down 32-bit pixels. ParseDib checks a header and
 * locates the palette, colour rows and optional mask; DecodeColours then turns the rows into
 * colours with a zero top byte, and the caller fills in the alpha. Icons take two lookups: the
 * group directory names the candidates, ChooseIcon picks one, and its number leads to the image,
 * which is either a PNG or a DIB. The DibInfo spans point into the resource bytes, so those must
 * stay alive while decoding.
 */
#include "platform/resources/images.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <png.h>

#include "platform/resources/byte_reader.h"
#include "platform/resources/resources.h"

namespace inkpopup::platform::resources {
namespace {

using detail::ByteReader;

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV2HeaderSize = 52;  // the first header that carries the bit-field masks itself
constexpr int kSystemIconSize = 32;

// Rounds each row up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
// gives 8 units, so 32 bytes hold 30 bytes of colour.
uint64_t RowBytes(uint64_t width, uint64_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// A bit-field channel scaled to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
    // An empty mask has no lowest bit to shift to and would make the division below divide by
    // zero.
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    uint32_t max = mask >> shift;
    // Adding half of max rounds to the nearest value: in a 5-bit channel 16 becomes (4080 + 15) /
    // 31 = 132, and 31 becomes 255. The product needs 64 bits because a mask may be up to 32 bits
    // wide.
    return static_cast<uint32_t>((static_cast<uint64_t>((pixel & mask) >> shift) * 255 + max / 2) / max);
}

// The colour of pixel x of a row, 0x00RRGGBB.
uint32_t ReadPixel(const DibInfo& dib, std::span<const uint8_t> row, int x) {
    switch (dib.bitCount) {
        case 1:
        case 4:
        case 8: {
            // The leftmost pixel sits in the highest bits. With 4 bits per pixel, x = 2 reads byte
            // 1 with shift 4 and x = 3 reads the same byte with shift 0.
            uint32_t perByte = 8 / dib.bitCount;
            uint8_t byte = row[x / perByte];
            uint32_t shift = 8 - dib.bitCount * (x % perByte + 1);
            uint32_t index = (byte >> shift) & ((1u << dib.bitCount) - 1);
            // The colour table may be shorter than the bit depth allows; an index beyond it reads
            // as black.
            return index < dib.palette.size() ? dib.palette[index] : 0;
        }
        case 16: {
            uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
            return (Channel(v, dib.masks[0]) << 16) | (Channel(v, dib.masks[1]) << 8) | Channel(v, dib.masks[2]);
        }
        case 24:
            // The bytes are stored blue, green, red, so the little-endian combination already is
            // 0x00RRGGBB.
            return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        default: {  // 32
            uint32_t v = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
                         (static_cast<uint32_t>(row[4 * x + 3]) << 24);
            return (Channel(v, dib.masks[0]) << 16) | (Channel(v, dib.masks[1]) << 8) | Channel(v, dib.masks[2]);
        }
    }
}

std::span<const uint8_t> Row(const DibInfo& dib, std::span<const uint8_t> bits, uint32_t stride, int y) {
    // Bottom-up images store the last row first: with height 4, row 0 is stored row 3. The subspan
    // relies on ParseDib having checked stride times height.
    int stored = dib.topDown ? y : dib.height - 1 - y;
    return bits.subspan(static_cast<size_t>(stored) * stride, stride);
}

Pixmap DecodeColours(const DibInfo& dib) {
    Pixmap image{dib.width, dib.height, std::vector<uint32_t>(static_cast<size_t>(dib.width) * dib.height)};
    for (int y = 0; y < dib.height; ++y) {
        auto row = Row(dib, dib.bits, dib.stride, y);
        for (int x = 0; x < dib.width; ++x) image.pixels[static_cast<size_t>(y) * dib.width + x] = ReadPixel(dib, row, x);
    }
    return image;
}

}  // namespace

std::optional<DibInfo> ParseDib(std::span<const uint8_t> bytes, bool iconImage, std::span<const uint8_t>* mask) {
    ByteReader r(bytes);
    auto headerSize = r.U32(0);
    // Together with the size tests below, this makes the unchecked dereferences of header fields
    // valid: the 12-byte branch reads up to byte 12, the other one up to byte 36 of at least 40.
    if (!headerSize || !r.Has(0, *headerSize)) return std::nullopt;
    DibInfo dib;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t paletteCount = 0;
    uint32_t entrySize = 4;
    uint64_t paletteOffset = *headerSize;
    if (*headerSize == kCoreHeaderSize) {
        // The short header has unsigned 16-bit sizes, no compression field and three-byte palette
        // entries; compression stays at its default of BI_RGB.
        width = *r.U16(4);
        height = *r.U16(6);
        dib.bitCount = *r.U16(10);
        entrySize = 3;
    } else if (*headerSize >= kInfoHeaderSize) {
        width = *r.I32(4);
        height = *r.I32(8);
        dib.bitCount = *r.U16(14);
        dib.compression = *r.U32(16);
        paletteCount = *r.U32(32);
        // A negative height marks rows stored top-down. The 64-bit variable lets even the lowest
        // 32-bit value be negated without overflow.
        if (height < 0) {
            if (iconImage) return std::nullopt;
            dib.topDown = true;
            height = -height;
        }
    } else {
        return std::nullopt;
    }
    // Halved before the range check, so the limit applies to the visible image: a header height of
    // 64 means a 32-pixel icon, and 1 becomes 0 and is refused.
    if (iconImage) height /= 2;
    // This bound also keeps the casts to int and the later pixel and byte counts small enough for
    // their types.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return std::nullopt;
    dib.width = static_cast<int>(width);
    dib.height = static_cast<int>(height);

    switch (dib.bitCount) {
        case 1: case 4: case 8: case 24:
            if (dib.compression != BI_RGB) return std::nullopt;
            break;
        case 16: case 32:
            if (dib.compression != BI_RGB && dib.compression != BI_BITFIELDS) return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    if (dib.compression == BI_BITFIELDS) {
        // Longer headers contain the masks at offset 40. With shorter ones the masks follow the
        // header, so the palette starts 12 bytes later.
        uint64_t at = *headerSize >= kV2HeaderSize ? kInfoHeaderSize : *headerSize;
        for (int i = 0; i < 3; ++i) {
            auto m = r.U32(at + 4 * i);
            if (!m) return std::nullopt;
            dib.masks[i] = *m;
        }
        if (*headerSize < kV2HeaderSize) paletteOffset += 12;
    } else if (dib.bitCount == 16) {
        // The default 16-bit layout has five bits per channel with the top bit unused.
        dib.masks[0] = 0x7C00, dib.masks[1] = 0x03E0, dib.masks[2] = 0x001F;
    } else {
        dib.masks[0] = 0xFF0000, dib.masks[1] = 0x00FF00, dib.masks[2] = 0x0000FF;
    }

    if (dib.bitCount <= 8) {
        uint32_t full = 1u << dib.bitCount;
        // A count of zero means a full table, so 16 entries for 4 bits per pixel.
        if (paletteCount == 0) paletteCount = full;
        if (paletteCount > full) return std::nullopt;
    } else if (paletteCount > 0x10000) {
        return std::nullopt;
    }
    // Covers the whole table at once, which is what lets the loop below dereference its reads.
    if (!r.Has(paletteOffset, static_cast<uint64_t>(paletteCount) * entrySize)) return std::nullopt;
    if (dib.bitCount <= 8) {
        dib.palette.resize(paletteCount);
        for (uint32_t i = 0; i < paletteCount; ++i) {
            uint64_t at = paletteOffset + static_cast<uint64_t>(i) * entrySize;
            dib.palette[i] = *r.U8(at) | (*r.U8(at + 1) << 8) | (*r.U8(at + 2) << 16);
        }
    }
    uint64_t bitsOffset = paletteOffset + static_cast<uint64_t>(paletteCount) * entrySize;
    uint64_t stride = RowBytes(dib.width, dib.bitCount);
    auto bits = r.Sub(bitsOffset, stride * dib.height);
    if (!bits) return std::nullopt;
    dib.stride = static_cast<uint32_t>(stride);
    dib.bits = *bits;
    // A missing or truncated mask does not fail the parse; the caller gets an empty span and must
    // handle that.
    if (mask) {
        uint64_t maskStride = RowBytes(dib.width, 1);
        *mask = r.Sub(bitsOffset + stride * dib.height, maskStride * dib.height).value_or(std::span<const uint8_t>());
    }
    return dib;
}

std::optional<Pixmap> DecodeDib(std::span<const uint8_t> bytes) {
    auto dib = ParseDib(bytes);
    if (!dib) return std::nullopt;
    Pixmap image = DecodeColours(*dib);
    // Bitmaps come out opaque, whatever the fourth byte of a 32-bit pixel holds.
    for (uint32_t& p : image.pixels) p |= 0xFF000000u;
    return image;
}

bool IsPng(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

std::optional<Pixmap> DecodePng(std::span<const uint8_t> bytes) {
    if (!IsPng(bytes)) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // Checked before the pixel buffer is allocated, so the header alone cannot demand a huge one.
    // After a successful begin the image holds libpng state, which this early exit must free;
    // png_image_finish_read frees it itself.
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Blue, green, red, alpha bytes: one little-endian 0xAARRGGBB value per pixel.
    image.format = PNG_FORMAT_BGRA;
    Pixmap result{static_cast<int>(image.width), static_cast<int>(image.height),
                  std::vector<uint32_t>(static_cast<size_t>(image.width) * image.height)};
    static_assert(std::endian::native == std::endian::little);
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) return std::nullopt;
    return result;
}

std::optional<std::vector<IconDirectoryEntry>> ParseIconGroup(std::span<const uint8_t> group) {
    ByteReader r(group);
    if (r.U16(0) != uint16_t{0} || r.U16(2) != uint16_t{1}) return std::nullopt;
    uint16_t count = *r.U16(4);
    constexpr uint64_t kEntrySize = 14;
    // Covers all 14-byte entries, so the reads in the loop cannot come back empty.
    if (count == 0 || !r.Has(6, count * kEntrySize)) return std::nullopt;
    std::vector<IconDirectoryEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        uint64_t at = 6 + i * kEntrySize;
        IconDirectoryEntry e;
        e.width = *r.U8(at) == 0 ? 256 : *r.U8(at);
        e.height = *r.U8(at + 1) == 0 ? 256 : *r.U8(at + 1);
        e.colorCount = *r.U8(at + 2);
        e.planes = *r.U16(at + 4);
        e.bitCount = *r.U16(at + 6);
        e.bytesInResource = *r.U32(at + 8);
        e.iconId = *r.U16(at + 12);
        entries.push_back(e);
    }
    return entries;
}

std::optional<IconDirectoryEntry> ChooseIcon(const std::vector<IconDirectoryEntry>& entries, int cx, int cy) {
    if (cx <= 0) cx = kSystemIconSize;
    if (cy <= 0) cy = kSystemIconSize;
    const IconDirectoryEntry* best = nullptr;
    long bestScore = 0;
    for (const IconDirectoryEntry& e : entries) {
        // The score adds both side differences. For a wish of 32 by 32, entries of 16 by 16 and 48
        // by 48 both score 32, and the higher bit count decides; if that is equal too, the earlier
        // entry stays.
        long score = std::labs(static_cast<long>(e.width) - cx) + std::labs(static_cast<long>(e.height) - cy);
        if (!best || score < bestScore || (score == bestScore && e.bitCount > best->bitCount)) {
            best = &e;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<Pixmap> DecodeIconImage(std::span<const uint8_t> bytes) {
    if (IsPng(bytes)) return DecodePng(bytes);
    std::span<const uint8_t> mask;
    auto dib = ParseDib(bytes, true, &mask);
    if (!dib) return std::nullopt;
    Pixmap image = DecodeColours(*dib);
    // Many 32-bit icons leave the fourth byte zero throughout. Taking that as alpha would make
    // them invisible, so one non-zero byte is required before the channel is used; otherwise the
    // mask decides.
    bool alphaChannel = false;
    if (dib->bitCount == 32) {
        for (int y = 0; y < dib->height && !alphaChannel; ++y) {
            auto row = Row(*dib, dib->bits, dib->stride, y);
            for (int x = 0; x < dib->width; ++x) {
                if (row[4 * x + 3] != 0) {
                    alphaChannel = true;
                    break;
                }
            }
        }
    }
    uint32_t maskStride = static_cast<uint32_t>(RowBytes(dib->width, 1));
    for (int y = 0; y < dib->height; ++y) {
        auto row = Row(*dib, dib->bits, dib->stride, y);
        // The mask rows are stored in the same vertical order as the colour rows but have their
        // own stride.
        auto maskRow = mask.empty() ? std::span<const uint8_t>() : Row(*dib, mask, maskStride, y);
        for (int x = 0; x < dib->width; ++x) {
            uint32_t alpha = 0xFF;
            if (alphaChannel) {
                // With a real alpha channel the mask is ignored. Otherwise a set mask bit means
                // transparent, highest bit first: x = 10 tests 0x20 in byte 1. Without a mask the
                // pixel stays opaque.
                alpha = row[4 * x + 3];
            } else if (!maskRow.empty() && (maskRow[x / 8] & (0x80 >> (x % 8)))) {
                alpha = 0;  // the AND mask keeps the background here
            }
            uint32_t& p = image.pixels[static_cast<size_t>(y) * dib->width + x];
            p = (p & 0x00FFFFFFu) | (alpha << 24);
        }
    }
    return image;
}

std::optional<Pixmap> LoadBitmapImage(win::HINSTANCE module, uint16_t id) {
    auto data = FindResource(module, ResourceId(RT_BITMAP), ResourceId(id));
    if (!data) return std::nullopt;
    return DecodeDib(*data);
}

std::optional<Pixmap> LoadIconImage(win::HINSTANCE module, uint16_t id, int cx, int cy) {
    auto group = FindResource(module, ResourceId(RT_GROUP_ICON), ResourceId(id));
    if (!group) return std::nullopt;
    auto entries = ParseIconGroup(*group);
    if (!entries) return std::nullopt;
    auto chosen = ChooseIcon(*entries, cx, cy);
    if (!chosen) return std::nullopt;
    // The group holds only descriptions; the pixels are a separate resource under the number from
    // the chosen entry.
    auto image = FindResource(module, ResourceId(RT_ICON), ResourceId(chosen->iconId));
    if (!image) return std::nullopt;
    return DecodeIconImage(*image);
}

}  // namespace inkpopup::platform::resources
