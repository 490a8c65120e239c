// Text shaping with pango for the GDI text calls: per-thread pango contexts with fixed
// font options (so measuring and drawing agree on every machine), and laid-out text as
// lines of known width placed on GDI's line grid (tmHeight per line).
#pragma once

#include "platform/gdi/objects.h"

#include <pango/pangocairo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::win::gdi {

// The calling thread's context for the given paragraph direction.
PangoContext* ThreadContext(bool rightToLeft);

struct LayoutOptions {
    bool rightToLeft = false;
    bool breakAtNewlines = false;  // false: one line whatever the text holds
    int wrapWidth = -1;            // pixels; -1: no word wrapping
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    int ellipsizeWidth = -1;
    std::optional<size_t> underlinedChar;  // UTF-16 index of a mnemonic
    int tabWidth = 0;                      // pixels between tab stops; 0: 8 average characters
};

class TextLayout {
public:
    TextLayout(const Font& font, std::u16string_view text, const LayoutOptions& options);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    struct Line {
        PangoLayoutLine* line;
        int width;  // logical width in pixels
        int xOffset;  // logical x of the line's extents
    };
    const std::vector<Line>& lines() const { return lines_; }
    int MaxWidth() const;
    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }

private:
    PangoLayout* layout_ = nullptr;
    std::vector<Line> lines_;
    int lineHeight_;
    int ascent_;
};

}  // namespace inkpopup::win::gdi
