// Text output and measuring: TextOut, ExtTextOut, DrawText, GetTextExtentPoint32.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text_layout.h"
#include "platform/gdi/word_break.h"
#include "platform/text/text.h"

namespace inkpopup::win::gdi {

namespace {

// A layout with the font, direction and tab stops of the options, and no text yet.
PangoLayout* NewLayout(const Font& font, const LayoutOptions& o) {
    // Direction comes from the context alone. Automatic direction is switched off below so that
    // the first strong character of the text can't override it.
    PangoLayout* layout = pango_layout_new(ThreadContext(o.rightToLeft));
    pango_layout_set_auto_dir(layout, FALSE);
    pango_layout_set_font_description(layout, font.description);
    // Tab stops every 8 average characters, as GDI expands tabs.
    const int tab = o.tabWidth > 0 ? o.tabWidth : 8 * std::max(1, font.metrics.aveCharWidth);
    // TRUE means the position is in pixels, not pango units. One stop is enough, because pango
    // repeats the same distance for later tabs. The layout keeps its own copy, so the array is
    // freed here.
    PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, tab);
    pango_layout_set_tabs(layout, tabs);
    pango_tab_array_free(tabs);
    return layout;
}

}  // namespace

// Builds the final pango layout in order: optional word wrapping, text, ellipsis, underline and
// strikeout, and last the measured lines. The line height is ascent plus descent of the font, so
// it stays the same whatever glyphs pango picks.
TextLayout::TextLayout(const Font& font, std::u16string_view textArg, const LayoutOptions& o)
    : lineHeight_(font.metrics.ascent + font.metrics.descent), ascent_(font.metrics.ascent) {
    std::u16string_view text = textArg;
    std::optional<size_t> underlinedChar = o.underlinedChar;
    bool breakAtNewlines = o.breakAtNewlines;
    // Declared at function scope because `text` may become a view into it and is still read when
    // the mnemonic's byte range is computed.
    std::u16string broken;
    if (o.wrapWidth >= 0) {
        // Lines are broken by GDI's rule, not pango's: pango would count the blank after
        // the last word of a line against the width.
        PangoLayout* measuring = NewLayout(font, o);
        // Newline characters must not start lines of their own while widths are measured;
        // splitting is left to BreakIntoLines.
        pango_layout_set_single_paragraph_mode(measuring, TRUE);
        broken = BreakIntoLines(measuring, text, o.wrapWidth, underlinedChar);
        g_object_unref(measuring);
        // From here on `underlinedChar` is read as an index into the broken text, not into the
        // caller's string. The breaks are now newline characters in the text, so the final layout
        // has to honour them even if the caller asked for one line.
        text = broken;
        breakAtNewlines = true;
    }
    layout_ = NewLayout(font, o);
    const std::string utf8 = text::ToUtf8(text);
    pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
    pango_layout_set_single_paragraph_mode(layout_, breakAtNewlines ? FALSE : TRUE);
    // Ellipsis applies only when no wrapping was requested. Pango takes widths in units of
    // 1/PANGO_SCALE pixel and treats a negative width as unlimited; a requested 0 is raised to one
    // pixel.
    if (o.wrapWidth < 0 && o.ellipsize != PANGO_ELLIPSIZE_NONE && o.ellipsizeWidth >= 0) {
        pango_layout_set_width(layout_, std::max(1, o.ellipsizeWidth) * PANGO_SCALE);
        pango_layout_set_ellipsize(layout_, o.ellipsize);
    }
    PangoAttrList* attrs = pango_attr_list_new();
    // A new attribute spans the whole text until its indexes are changed, so the font's own
    // underline and strikeout need no range. The list takes ownership of each inserted attribute.
    if (font.logfont.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.logfont.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    // Pango wants byte offsets into the UTF-8 text, while the mnemonic is a UTF-16 index. Both
    // ends are found by converting the prefix and taking its size: for "éA" with index 1, "é"
    // takes two bytes, so the range is 2 to 3. An index past the end is ignored.
    if (underlinedChar && *underlinedChar < text.size()) {
        const size_t begin = text::ToUtf8(text.substr(0, *underlinedChar)).size();
        size_t units = 1;
        const char16_t c = text[*underlinedChar];
        // A high surrogate takes the next unit along, so the underline covers the whole character
        // and the conversion doesn't cut the pair in half.
        if (c >= 0xD800 && c <= 0xDBFF && *underlinedChar + 1 < text.size()) units = 2;
        const size_t end = text::ToUtf8(text.substr(0, *underlinedChar + units)).size();
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = static_cast<guint>(begin);
        a->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, a);
    }
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);

    const int n = pango_layout_get_line_count(layout_);
    for (int i = 0; i < n; ++i) {
        // The line pointers belong to `layout_` and stay valid only while it lives and isn't
        // changed, so nothing may modify the layout after this loop.
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, i);
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(line, nullptr, &logical);
        lines_.push_back(Line{line, logical.width, logical.x});
    }
}

// Ends the life of every `Line::line` pointer handed out by lines().
TextLayout::~TextLayout() {
    if (layout_) g_object_unref(layout_);
}

int TextLayout::MaxWidth() const {
    int w = 0;
    for (const auto& l : lines_) w = std::max(w, l.width);
    return w;
}

}  // namespace inkpopup::win::gdi

namespace inkpopup::win {

using namespace gdi;

namespace {

// A negative count means the text is null-terminated. Callers for which a negative count isn't
// valid must clamp or reject it first. The result is a view, so the caller's buffer has to outlive
// its use.
std::u16string_view TextArg(LPCWSTR text, int count) {
    if (!text) return {};
    if (count < 0) return std::u16string_view(text);
    return std::u16string_view(text, static_cast<size_t>(count));
}

// One line of laid-out text placed at a target position (x: left edge, y: cell top).
struct PlacedLine {
    const TextLayout::Line* line;
    int x;
    int top;
};

// Paints lines that all come from `layout`, in target coordinates: first the background cells if
// `opaque`, then the glyphs over them. Nothing is painted when the clip leaves no area.
void PaintLines(DeviceContext& d, const TextLayout& layout, const std::vector<PlacedLine>& placed,
                const std::optional<cairo_rectangle_int_t>& clip, bool opaque) {
    if (placed.empty()) return;
    int l = placed[0].x, t = placed[0].top, r = l, b = t;
    for (const auto& p : placed) {
        l = std::min(l, p.x);
        t = std::min(t, p.top);
        r = std::max(r, p.x + p.line->width);
        b = std::max(b, p.top + layout.lineHeight());
    }
    // Room for glyphs that reach outside their cell (italics, accents).
    const int margin = layout.lineHeight();
    cairo_rectangle_int_t bounds{l - margin, t - margin, r - l + 2 * margin, b - t + 2 * margin};
    if (clip) {
        const int x0 = std::max(bounds.x, clip->x), y0 = std::max(bounds.y, clip->y);
        const int x1 = std::min(bounds.x + bounds.width, clip->x + clip->width);
        const int y1 = std::min(bounds.y + bounds.height, clip->y + clip->height);
        if (x1 <= x0 || y1 <= y0) return;
        bounds = cairo_rectangle_int_t{x0, y0, x1 - x0, y1 - y0};
    }
    // Must run before a pass adds its own shapes: cairo_clip affects only later drawing, and it
    // also clears the path, so the clip rectangle isn't filled along with the cells.
    auto clipDrawer = [&](cairo_t* cr) {
        if (clip) {
            cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
            cairo_clip(cr);
        }
    };
    if (opaque) {
        PaintShape(d, bounds, ColorSource::Solid(d.MapColor(d.state.bkColor)), R2_COPYPEN, [&](cairo_t* cr) {
            clipDrawer(cr);
            for (const auto& p : placed) cairo_rectangle(cr, p.x, p.top, p.line->width, layout.lineHeight());
            cairo_fill(cr);
        });
    }
    PaintShape(
        d, bounds, ColorSource::Solid(d.MapColor(d.state.textColor)), R2_COPYPEN,
        [&](cairo_t* cr) {
            clipDrawer(cr);
            for (const auto& p : placed) {
                // Pango draws a line from its baseline, hence the ascent. Subtracting the line's
                // own logical offset puts its logical left edge exactly at `p.x`.
                cairo_move_to(cr, p.x - p.line->xOffset, p.top + layout.ascent());
                pango_cairo_show_layout_line(cr, p.line->line);
            }
        },
        Coverage::Blend);
}

// Removes '&' prefixes: "&&" is one '&', and the character after a single '&' is the
// mnemonic (the last one counts, as on Windows).
std::u16string StripPrefixes(std::u16string_view text, std::optional<size_t>& mnemonic) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out.push_back(u'&');
                ++i;
                continue;
            }
            // A lone '&' at the very end is dropped and marks nothing, since no character follows
            // it.
            if (i + 1 < text.size()) mnemonic = out.size();
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Shared by TextOutW and ExtTextOutW. Lays out all the text first, because right and centre
// alignment need the total width before the first piece can be placed, then paints the pieces from
// left to right.
BOOL TextOutImpl(HDC dc, int x, int y, std::u16string_view text, UINT options, const RECT* rect, const int* dx) {
    auto d = FindDc(dc);
    if (!d) return FALSE;
    if (!d->state.font) return FALSE;
    TargetAccess access(*d);
    const UINT align = d->state.textAlign;
    // With TA_UPDATECP the caller's x and y are ignored and the current position is used instead.
    if (align & TA_UPDATECP) {
        x = d->state.position.x;
        y = d->state.position.y;
    }
    const bool rtl = (align & TA_RTLREADING) || (options & ETO_RTLREADING);
    std::optional<cairo_rectangle_int_t> clip;
    if (rect) {
        POINT a = d->ToTarget(rect->left, rect->top), z = d->ToTarget(rect->right, rect->bottom);
        // Corners are sorted after mapping, so a rectangle whose axes are flipped still gets a
        // non-negative size.
        cairo_rectangle_int_t r{std::min(a.x, z.x), std::min(a.y, z.y), std::abs(z.x - a.x), std::abs(z.y - a.y)};
        if (options & ETO_OPAQUE) {
            PaintShape(*d, r, ColorSource::Solid(d->MapColor(d->state.bkColor)), R2_COPYPEN, [&](cairo_t* cr) {
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
                cairo_fill(cr);
            });
        }
        if (options & ETO_CLIPPED) clip = r;
    }
    const Font& font = *d->state.font;
    LayoutOptions o;
    o.rightToLeft = rtl;

    // Characters placed one by one when the caller gives their advances.
    std::vector<std::unique_ptr<TextLayout>> pieces;
    // Runs parallel to `pieces` and is filled only when `dx` is given. For one plain character
    // followed by a surrogate pair and dx {8, 6, 6}, there are two pieces with advances 8 and 12,
    // and the width is 20.
    std::vector<int> advances;
    int width = 0;
    if (dx) {
        for (size_t i = 0; i < text.size(); ++i) {
            // A surrogate pair is one character with the advances of both its units.
            const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size();
            pieces.push_back(std::make_unique<TextLayout>(font, text.substr(i, pair ? 2 : 1), o));
            const int advance = dx[i] + (pair ? dx[i + 1] : 0);
            advances.push_back(advance);
            width += advance;
            if (pair) ++i;
        }
    } else {
        pieces.push_back(std::make_unique<TextLayout>(font, text, o));
        width = pieces[0]->MaxWidth();
    }
    const int height = font.metrics.ascent + font.metrics.descent;
    POINT t = d->ToTarget(x, y);
    int left = t.x;
    // TA_CENTER contains the TA_RIGHT bit, so the field is masked and compared as a whole instead
    // of testing single bits.
    switch (align & TA_CENTER) {
    case TA_RIGHT: left -= width; break;
    case TA_CENTER: left -= width / 2; break;
    default: break;
    }
    int top = t.y;
    // TA_BASELINE includes the TA_BOTTOM bit, so it has to be tested first, and with all its bits.
    if ((align & TA_BASELINE) == TA_BASELINE) top -= font.metrics.ascent;
    else if (align & TA_BOTTOM) top -= height;

    const bool opaque = d->state.bkMode == OPAQUE;
    int pen = left;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto& layout = *pieces[i];
        if (layout.lines().empty()) continue;
        // The first line is the only one needed: the options leave newline breaking and wrapping
        // off.
        std::vector<PlacedLine> placed{{&layout.lines()[0], pen, top}};
        PaintLines(*d, layout, placed, clip, opaque);
        pen += dx ? advances[i] : layout.lines()[0].width;
    }
    if (align & TA_UPDATECP) {
        // Left-aligned text moves the position forward by its width, right-aligned text moves it
        // back, and centred text leaves it where it was.
        const int moved = (align & TA_CENTER) == TA_RIGHT ? -width : (align & TA_CENTER) == TA_CENTER ? 0 : width;
        d->state.position.x += moved;
    }
    return TRUE;
}

}  // namespace

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (!text && count > 0) return FALSE;
    // Clamping turns a negative count into empty text; otherwise TextArg would read up to a
    // terminator.
    return TextOutImpl(dc, x, y, TextArg(text, std::max(count, 0)), 0, nullptr, nullptr);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx) {
    if (!text && count > 0) return FALSE;
    return TextOutImpl(dc, x, y, TextArg(text, static_cast<int>(count)), options, rect, dx);
}

// Measures the text as one line. Empty text has width 0 but still reports the full line height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    auto d = FindDc(dc);
    if (!d || !size || count < 0 || (!text && count > 0) || !d->state.font) return FALSE;
    LayoutOptions o;
    TextLayout layout(*d->state.font, TextArg(text, count), o);
    size->cx = count == 0 ? 0 : layout.MaxWidth();
    size->cy = layout.lineHeight();
    return TRUE;
}

// Returns 0 on failure and also for empty text. Null text is accepted only with a count of 0.
// Measuring and painting share the same layout, so DT_CALCRECT reports the lines that painting
// would produce.
int DrawTextW(HDC dc, LPCWSTR textArg, int count, RECT* rect, UINT format) {
    auto d = FindDc(dc);
    if (!d || !rect || !d->state.font || (!textArg && count != 0)) return 0;
    std::u16string_view raw = TextArg(textArg, count);
    int tabChars = 8;
    if (format & DT_TABSTOP) {
        // The second byte counts characters per tab, so the flags it overlaps do not apply.
        tabChars = std::max(1u, (format >> 8) & 0xFF);
        format &= ~0xFF00u;
    }
    std::optional<size_t> mnemonic;
    std::u16string text = (format & DT_NOPREFIX) ? std::u16string(raw) : StripPrefixes(raw, mnemonic);
    // The '&' characters have already been removed; only the underline is given up.
    if (format & DT_HIDEPREFIX) mnemonic.reset();
    const bool single = (format & DT_SINGLELINE) != 0;
    if (single) std::erase_if(text, [](char16_t c) { return c == u'\r' || c == u'\n'; });

    const Font& font = *d->state.font;
    const POINT a = d->ToTarget(rect->left, rect->top), z = d->ToTarget(rect->right, rect->bottom);
    const int width = z.x - a.x;
    LayoutOptions o;
    o.rightToLeft = (format & DT_RTLREADING) != 0;
    o.breakAtNewlines = !single;
    o.underlinedChar = mnemonic;
    o.tabWidth = tabChars * std::max(1, font.metrics.aveCharWidth);
    // A rectangle of negative width must not reach the layout as a negative number, which would
    // switch wrapping off.
    if ((format & DT_WORDBREAK) && !single) o.wrapWidth = std::max(0, width);
    if (!(format & DT_WORDBREAK) && (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))) {
        o.ellipsize = (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END;
        o.ellipsizeWidth = std::max(0, width);
    }
    TextLayout layout(font, text, o);
    const int lineHeight = layout.lineHeight();
    // Empty text is counted as no lines explicitly, since a pango layout without text still has
    // one line.
    const int lineCount = text.empty() ? 0 : static_cast<int>(layout.lines().size());
    const int textHeight = lineCount * lineHeight;
    const int textWidth = text.empty() ? 0 : layout.MaxWidth();

    // Leaves before anything is painted. Only the right and bottom edges change; with empty text
    // they collapse onto left and top.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + textWidth;
        rect->bottom = rect->top + textHeight;
        return textHeight;
    }
    if (text.empty()) return 0;

    int top = a.y;
    // For a rectangle from 10 to 50 and a line height of 16, top is 10 + (40 - 16) / 2 = 22. The
    // return value then is 22 + 16 - 10 = 28, the distance from the rectangle's top to the bottom
    // of the text.
    if (single && (format & DT_VCENTER)) top = a.y + (z.y - a.y - textHeight) / 2;
    else if (single && (format & DT_BOTTOM)) top = z.y - textHeight;

    TargetAccess access(*d);
    std::vector<PlacedLine> placed;
    for (int i = 0; i < lineCount; ++i) {
        const auto& line = layout.lines()[static_cast<size_t>(i)];
        int x = a.x;
        if (format & DT_CENTER) x = a.x + (width - line.width) / 2;
        else if (format & DT_RIGHT) x = z.x - line.width;
        placed.push_back(PlacedLine{&line, x, top + i * lineHeight});
    }
    std::optional<cairo_rectangle_int_t> clip;
    if (!(format & DT_NOCLIP)) clip = cairo_rectangle_int_t{a.x, a.y, std::max(0, width), std::max(0, z.y - a.y)};
    PaintLines(*d, layout, placed, clip, d->state.bkMode == OPAQUE);
    const int bottom = top + textHeight;
    if (single && (format & (DT_VCENTER | DT_BOTTOM))) return bottom - a.y;
    return textHeight;
}

}  // namespace inkpopup::win

namespace inkpopup::win {

namespace {

// Keeps failure apart from empty text: null with a count of 0 gives an empty string, null with any
// other count gives no value. A negative count reads up to the terminator.
std::optional<std::u16string> Widen(LPCSTR text, int count) {
    if (!text) return count == 0 ? std::optional<std::u16string>(std::u16string()) : std::nullopt;
    const std::string_view narrow = count < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(count));
    return text::FromAnsi(narrow);
}

}  // namespace

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    LOGFONTW lf;
    // Every field but the face name is the same.
    static_assert(offsetof(LOGFONTW, lfFaceName) == offsetof(LOGFONTA, lfFaceName));
    std::memcpy(static_cast<void*>(&lf), font, offsetof(LOGFONTA, lfFaceName));
    // The name may fill the whole array without a terminator, so the scan is bounded by the array
    // size.
    size_t n = 0;
    while (n < LF_FACESIZE && font->lfFaceName[n]) ++n;
    const auto face = text::FromAnsi(std::string_view(font->lfFaceName, n));
    if (!face) return nullptr;
    const size_t copied = std::min(face->size(), static_cast<size_t>(LF_FACESIZE - 1));
    std::copy_n(face->data(), copied, lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    const auto wide = Widen(text, std::max(count, 0));
    // The converted length is passed on, not the caller's count, because the number of UTF-16
    // units can differ from the number of ANSI bytes.
    return wide ? TextOutW(dc, x, y, wide->c_str(), static_cast<int>(wide->size())) : FALSE;
}

int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
    const auto wide = Widen(text, count);
    return wide ? DrawTextW(dc, wide->c_str(), static_cast<int>(wide->size()), rect, format) : 0;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    // Has to come before Widen, which would take a negative count as null-terminated text and hide
    // the bad argument from the wide version.
    if (count < 0) return FALSE;
    const auto wide = Widen(text, count);
    return wide ? GetTextExtentPoint32W(dc, wide->c_str(), static_cast<int>(wide->size()), size) : FALSE;
}

}  // namespace inkpopup::win
