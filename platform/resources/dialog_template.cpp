/*
 * Turns the bytes of a dialog template into a plain record. ParseDialogTemplate looks at the first
 * two words to pick the layout, then drives one Cursor through the header and the items. The order
 * of the cursor calls is the order of the fields in the bytes, so they cannot be rearranged. A
 * failed read yields zero and leaves a lasting failure mark, which lets the parser read a whole
 * group of fields before it tests ok().
 */
#include "platform/resources/dialog_template.h"

#include "platform/resources/byte_reader.h"

namespace inkpopup::platform::resources {
namespace {

using detail::ByteReader;

// Reads fields one after the other; any read past the end makes the cursor fail, and
// the whole template is then rejected.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> bytes) : r_(bytes) {}

    bool ok() const { return ok_; }
    uint16_t U16() { return Take(r_.U16(at_), 2); }
    uint32_t U32() { return Take(r_.U32(at_), 4); }
    uint8_t U8() { return Take(r_.U8(at_), 1); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    // Rounds up to a multiple of four counted from the start of the template: 29 becomes 32, and
    // 32 stays.
    void AlignDword() { at_ = (at_ + 3) & ~uint64_t{3}; }

    std::u16string String() {
        std::u16string s;
        // The terminating zero is consumed but not stored. Text without one runs to the end of the
        // bytes, where the failing read clears ok_ and ends the loop.
        while (ok_) {
            char16_t c = U16();
            if (!ok_ || c == 0) break;
            s.push_back(c);
        }
        return s;
    }
    NameOrOrdinal NameOrOrdinalField() {
        NameOrOrdinal f;
        // Looks without advancing, because in the string case this unit is already the first
        // character and String must read it again.
        auto first = r_.U16(at_);
        if (!first) {
            ok_ = false;
            return f;
        }
        if (*first == 0) {
            at_ += 2;
        } else if (*first == 0xFFFF) {
            at_ += 2;
            f.kind = NameOrOrdinal::Kind::Ordinal;
            f.ordinal = U16();
        } else {
            f.kind = NameOrOrdinal::Kind::String;
            f.text = String();
        }
        return f;
    }
    std::vector<uint8_t> Bytes(uint16_t count) {
        auto span = r_.Sub(at_, count);
        if (!span) {
            ok_ = false;
            return {};
        }
        at_ += count;
        return {span->begin(), span->end()};
    }

private:
    template <class T>
    T Take(std::optional<T> v, uint64_t size) {
        // The position moves only on success, and ok_ is never set back to true, so a later read
        // that happens to fit cannot hide the failure.
        if (!v) {
            ok_ = false;
            return T{};
        }
        at_ += size;
        return *v;
    }

    ByteReader r_;
    uint64_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

const DialogItemTemplate* DialogTemplate::FindItem(uint32_t id) const {
    // With duplicate ids the first item wins. The pointer refers into items and is invalid once
    // that vector changes or is destroyed.
    for (const DialogItemTemplate& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes) {
    Cursor c(bytes);
    DialogTemplate t;
    uint16_t count = 0;
    {
        ByteReader r(bytes);
        // Input too short for either word compares unequal and counts as classic; the cursor then
        // fails on the missing fields.
        t.extended = r.U16(0) == uint16_t{1} && r.U16(2) == uint16_t{0xFFFF};
    }
    if (t.extended) {
        // Steps over the two words already examined above.
        c.U16();
        c.U16();
        t.helpId = c.U32();
        t.exStyle = c.U32();
        t.style = c.U32();
    } else {
        // The classic layout has no help id and puts the style before the extended style.
        t.style = c.U32();
        t.exStyle = c.U32();
    }
    count = c.U16();
    t.x = c.I16();
    t.y = c.I16();
    t.cx = c.I16();
    t.cy = c.I16();
    t.menu = c.NameOrOrdinalField();
    t.windowClass = c.NameOrOrdinalField();
    t.title = c.String();
    // The font fields exist in the bytes only when this bit is set; reading them otherwise would
    // swallow the first item.
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = c.U16();
        if (t.extended) {
            t.weight = c.U16();
            t.italic = c.U8() != 0;
            t.charset = c.U8();
        }
        t.typeface = c.String();
    }
    // Needed before the loop: a failed count reads as 0, so the loop would not run and a broken
    // header would pass as a dialog without items.
    if (!c.ok()) return std::nullopt;
    for (uint16_t i = 0; i < count; ++i) {
        // Items start on a four-byte boundary, while the strings and creation data before them can
        // end anywhere.
        c.AlignDword();
        DialogItemTemplate item;
        if (t.extended) {
            item.helpId = c.U32();
            item.exStyle = c.U32();
            item.style = c.U32();
        } else {
            item.style = c.U32();
            item.exStyle = c.U32();
        }
        item.x = c.I16();
        item.y = c.I16();
        item.cx = c.I16();
        item.cy = c.I16();
        // The id takes four bytes in the extended layout and two in the classic one, which shifts
        // everything behind it.
        item.id = t.extended ? c.U32() : c.U16();
        item.windowClass = c.NameOrOrdinalField();
        item.title = c.NameOrOrdinalField();
        uint16_t extra = c.U16();
        if (extra > 0) item.creationData = c.Bytes(extra);
        if (!c.ok()) return std::nullopt;
        t.items.push_back(std::move(item));
    }
    return t;
}

}  // namespace inkpopup::platform::resources
