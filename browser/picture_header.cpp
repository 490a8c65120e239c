#include "browser/picture_header.h"

namespace inkpopup::browser {

namespace {

uint32_t Byte(std::string_view s, size_t at) { return static_cast<unsigned char>(s[at]); }
uint32_t BigEndian16(std::string_view s, size_t at) { return Byte(s, at) << 8 | Byte(s, at + 1); }
uint32_t LittleEndian16(std::string_view s, size_t at) { return Byte(s, at) | Byte(s, at + 1) << 8; }
uint32_t BigEndian32(std::string_view s, size_t at) { return BigEndian16(s, at) << 16 | BigEndian16(s, at + 2); }

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Signature, then the first chunk, which must be IHDR: length, type, width, height.
DeclaredPictureSize ReadPng(std::string_view head) {
    DeclaredPictureSize size{PictureFormat::Png};
    if (head.size() < 24 || head.substr(12, 4) != "IHDR") return size;
    size.width = BigEndian32(head, 16);
    size.height = BigEndian32(head, 20);
    size.readable = true;
    return size;
}

// "GIF87a" or "GIF89a", then the logical screen's width and height.
DeclaredPictureSize ReadGif(std::string_view head) {
    DeclaredPictureSize size{PictureFormat::Gif};
    if (head.size() < 10) return size;
    size.width = LittleEndian16(head, 6);
    size.height = LittleEndian16(head, 8);
    size.readable = true;
    return size;
}

// Start-of-frame markers: C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic coding conditions).
bool IsStartOfFrame(uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segments after the start of image: FF, marker, 16-bit length (counting itself), data.
// The first frame header gives the size: precision, height, width.
DeclaredPictureSize ReadJpeg(std::string_view head) {
    DeclaredPictureSize size{PictureFormat::Jpeg};
    size_t at = 2;
    while (at + 1 < head.size()) {
        if (Byte(head, at) != 0xFF) return size;  // not a segment: broken
        const uint32_t marker = Byte(head, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return size;  // image end or scan before any frame
        if (at + 2 > head.size()) return size;
        const uint32_t length = BigEndian16(head, at);
        if (length < 2) return size;
        if (IsStartOfFrame(marker)) {
            if (length < 7 || at + 7 > head.size()) return size;
            size.height = BigEndian16(head, at + 3);
            size.width = BigEndian16(head, at + 5);
            size.readable = true;
            return size;
        }
        at += length;
    }
    return size;
}

}  // namespace

DeclaredPictureSize ReadDeclaredPictureSize(std::string_view head) {
    if (head.starts_with(kPngSignature)) return ReadPng(head);
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return ReadGif(head);
    if (head.starts_with("\xFF\xD8\xFF")) return ReadJpeg(head);
    return {};
}

}  // namespace inkpopup::browser
