// Bitmap and icon resources decoded to plain pixels.
//
// RT_BITMAP resources are device-independent bitmaps (a BITMAPINFOHEADER or
// BITMAPCOREHEADER, the colour table, the rows) with 1, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed or with bit-field masks. RT_GROUP_ICON directories list RT_ICON images,
// each a DIB (colour rows, then the 1-bit AND mask, the header's height counting both)
// or a PNG file. Every size and count is checked against the resource's bytes; anything
// that does not add up decodes to nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/wintypes/wintypes.h"

namespace inkpopup::platform::resources {

// Pixels top-down, one 0xAARRGGBB value each (not premultiplied). Bitmaps are opaque.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Limits of what we decode: far above any dialog's bitmap or icon.
constexpr int kMaxImageSide = 4096;

// The header facts of a DIB, as GDI needs them to create a bitmap from its bits.
struct DibInfo {
    int width = 0;
    int height = 0;  // always positive
    bool topDown = false;
    uint16_t bitCount = 0;
    uint32_t compression = 0;        // BI_RGB or BI_BITFIELDS
    uint32_t masks[3] = {0, 0, 0};   // red, green, blue for BI_BITFIELDS (defaults filled in)
    std::vector<uint32_t> palette;   // 0x00RRGGBB entries for 1, 4 and 8 bits
    uint32_t stride = 0;             // bytes per row (rows are 4-byte aligned)
    std::span<const uint8_t> bits;   // height * stride bytes
};

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// Parses a packed DIB. `iconImage` halves the header's height and expects the AND mask
// after the colour rows (returned in `mask` when asked for).
std::optional<DibInfo> ParseDib(std::span<const uint8_t> dib, bool iconImage = false,
                                std::span<const uint8_t>* mask = nullptr);
std::optional<Pixmap> DecodeDib(std::span<const uint8_t> dib);
// A PNG file (libpng), with its alpha.
std::optional<Pixmap> DecodePng(std::span<const uint8_t> png);
bool IsPng(std::span<const uint8_t> bytes);

// One image of an icon group (GRPICONDIRENTRY). A width or height of 0 means 256.
struct IconDirectoryEntry {
    int width = 0;
    int height = 0;
    uint16_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t bytesInResource = 0;
    uint16_t iconId = 0;  // RT_ICON number
};
std::optional<std::vector<IconDirectoryEntry>> ParseIconGroup(std::span<const uint8_t> group);
// The entry that best fits cx by cy (LookupIconIdFromDirectoryEx): the smallest size
// difference, then the deepest colour. cx or cy of 0 stand for the system icon size, 32.
std::optional<IconDirectoryEntry> ChooseIcon(const std::vector<IconDirectoryEntry>& entries, int cx, int cy);
// An RT_ICON image (DIB or PNG) decoded with its transparency: the AND mask, or for 32
// bits with any alpha the alpha channel itself.
std::optional<Pixmap> DecodeIconImage(std::span<const uint8_t> image);

// From a module: bitmap `id`, and icon group `id` at the size that best fits cx by cy.
std::optional<Pixmap> LoadBitmapImage(win::HINSTANCE module, uint16_t id);
std::optional<Pixmap> LoadIconImage(win::HINSTANCE module, uint16_t id, int cx, int cy);

}  // namespace inkpopup::platform::resources
