#include "platform/gdi/word_break.h"

#include <algorithm>
#include <vector>

#include "platform/text/text.h"

namespace inkpopup::win::gdi {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

// One paragraph measured once: where a line may break, where a character starts (so a
// split never cuts a character in half), and each UTF-16 unit's advance in pango units.
struct MeasuredParagraph {
    std::vector<bool> breakBefore;   // per UTF-16 index, size + 1
    std::vector<bool> cursorBefore;  // per UTF-16 index, size + 1
    std::vector<long> advanceSum;    // advanceSum[i]: advance of units [0, i)

    long Width(size_t begin, size_t end) const { return advanceSum[end] - advanceSum[begin]; }
};

MeasuredParagraph Measure(PangoLayout* layout, std::u16string_view paragraph) {
    const std::string utf8 = text::ToUtf8(paragraph);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));

    // The UTF-16 index of each byte, to move from pango's indexes to ours.
    std::vector<size_t> unitOfByte(utf8.size() + 1, 0);
    {
        size_t byte = 0;
        for (size_t i = 0; i < paragraph.size(); ++i) {
            const char16_t c = paragraph[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < paragraph.size()) {
                for (size_t b = byte; b < byte + 4 && b <= utf8.size(); ++b) unitOfByte[b] = i;
                byte += 4;
                ++i;
                continue;
            }
            const size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            for (size_t b = byte; b < byte + n && b <= utf8.size(); ++b) unitOfByte[b] = i;
            byte += n;
        }
        unitOfByte[utf8.size()] = paragraph.size();
    }

    MeasuredParagraph m;
    m.breakBefore.assign(paragraph.size() + 1, false);
    m.cursorBefore.assign(paragraph.size() + 1, false);
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attrCount);
    const char* base = utf8.data();
    const char* p = base;
    for (int chr = 0; chr < attrCount; ++chr) {
        const size_t byte = static_cast<size_t>(p - base);
        const size_t unit = unitOfByte[std::min(byte, utf8.size())];
        if (attrs[chr].is_line_break) m.breakBefore[unit] = true;
        if (attrs[chr].is_cursor_position) m.cursorBefore[unit] = true;
        if (byte >= utf8.size()) break;
        p = g_utf8_next_char(p);
    }
    m.cursorBefore[paragraph.size()] = true;

    // Each cluster's logical advance belongs to its first unit.
    std::vector<long> advance(paragraph.size(), 0);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        if (!pango_layout_iter_get_run_readonly(iter)) continue;
        PangoRectangle logical;
        pango_layout_iter_get_cluster_extents(iter, nullptr, &logical);
        const size_t byte = static_cast<size_t>(pango_layout_iter_get_index(iter));
        if (byte < utf8.size()) advance[unitOfByte[byte]] += logical.width;
    } while (pango_layout_iter_next_cluster(iter));
    pango_layout_iter_free(iter);
    m.advanceSum.assign(paragraph.size() + 1, 0);
    for (size_t i = 0; i < paragraph.size(); ++i) m.advanceSum[i + 1] = m.advanceSum[i] + advance[i];
    return m;
}

// End of the text a line keeps: `end` without the blanks before it.
size_t TrimmedEnd(std::u16string_view paragraph, size_t begin, size_t end) {
    while (end > begin && IsBlank(paragraph[end - 1])) --end;
    return end;
}

}  // namespace

std::u16string BreakIntoLines(PangoLayout* measuring, std::u16string_view text, int width,
                              std::optional<size_t>& underlined) {
    const long limit = static_cast<long>(std::max(0, width)) * PANGO_SCALE;
    std::u16string out;
    out.reserve(text.size() + 8);
    std::optional<size_t> moved;
    // Copies text[from, to) to the answer, keeping track of the underlined character.
    auto copy = [&](size_t from, size_t to) {
        if (underlined && *underlined >= from && *underlined < to) moved = out.size() + (*underlined - from);
        out.append(text.substr(from, to - from));
    };

    size_t start = 0;
    while (start <= text.size()) {
        size_t stop = start;
        while (stop < text.size() && !IsLineEnd(text[stop])) ++stop;
        const std::u16string_view paragraph = text.substr(start, stop - start);
        if (!paragraph.empty()) {
            const MeasuredParagraph m = Measure(measuring, paragraph);
            size_t line = 0;
            while (line < paragraph.size()) {
                // The last break opportunity after `line` whose text fits without its trailing blanks.
                size_t end = 0;
                for (size_t i = line + 1; i <= paragraph.size(); ++i) {
                    if (!(i == paragraph.size() || m.breakBefore[i])) continue;
                    if (m.Width(line, TrimmedEnd(paragraph, line, i)) > limit) break;
                    end = i;
                }
                if (end == 0) {
                    // Not even one word fits: as many whole characters as fit, at least one.
                    size_t i = line + 1;
                    while (i < paragraph.size() && !m.cursorBefore[i]) ++i;
                    end = i;
                    for (size_t j = i + 1; j <= paragraph.size(); ++j) {
                        if (!m.cursorBefore[j]) continue;
                        if (m.Width(line, j) > limit) break;
                        end = j;
                    }
                }
                copy(start + line, start + TrimmedEnd(paragraph, line, end));
                line = end;
                if (line < paragraph.size()) out.push_back(u'\n');
            }
        }
        if (stop >= text.size()) break;
        // Keep the line end as written ("\r\n" stays one).
        size_t next = stop + 1;
        if (text[stop] == u'\r' && next < text.size() && text[next] == u'\n') ++next;
        copy(stop, next);
        start = next;
    }
    underlined = moved;
    return out;
}

}  // namespace inkpopup::win::gdi
