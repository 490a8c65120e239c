// The pixel size a picture file declares in its header (PNG, GIF, JPEG), read from the
// file's first bytes without decoding anything. The page cache asks it before it keeps a
// picture a page names: a header is a few bytes, the pixels behind it can be gigabytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace inkpopup::browser {

enum class PictureFormat { Unknown, Png, Gif, Jpeg };

struct DeclaredPictureSize {
    PictureFormat format = PictureFormat::Unknown;
    // False when the bytes begin as the format does but its size cannot be read from them
    // (a header cut short or broken, no frame header among the bytes given).
    bool readable = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size that `head` (the first bytes of a file) declares. Unknown for bytes that begin
// as none of the three formats. Reads nothing beyond `head`; a JPEG's frame header is
// looked for segment by segment within it.
DeclaredPictureSize ReadDeclaredPictureSize(std::string_view head);

}  // namespace inkpopup::browser
