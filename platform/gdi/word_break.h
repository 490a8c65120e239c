// Word breaking as GDI's DrawText does it, on pango's break opportunities and advances.
#pragma once

#include "platform/gdi/objects.h"

#include <pango/pangocairo.h>

#include <optional>
#include <string>
#include <string_view>

namespace inkpopup::win::gdi {

// The text with a line feed at every place where DrawText's word break ends a line of at
// most `width` pixels. A line ends at the last break opportunity whose text fits when the
// blanks before the break are left out: those blanks hang past the edge and are dropped,
// so the next line starts with its first word. A word wider than the whole line is split
// between characters. Existing line ends are kept. `underlined` (a UTF-16 index into
// `text`) is moved to the same character of the answer, or cleared when that character
// was a dropped blank.
std::u16string BreakIntoLines(PangoLayout* measuring, std::u16string_view text, int width,
                              std::optional<size_t>& underlined);

}  // namespace inkpopup::win::gdi
