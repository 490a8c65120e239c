// Dialog templates (RT_DIALOG) read into plain records: DLGTEMPLATEEX, as resource
// compilers write DIALOGEX, and the classic DLGTEMPLATE. The reader checks every count
// and string against the bytes; a template that does not add up reads as nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace inkpopup::platform::resources {

// A "string or ordinal" field of a template: none, a 16-bit number (an atom for classes,
// a resource number for menus and images) or a string.
struct NameOrOrdinal {
    enum class Kind { None, Ordinal, String };
    Kind kind = Kind::None;
    uint16_t ordinal = 0;
    std::u16string text;

    bool IsNone() const { return kind == Kind::None; }
};

// Predefined control class atoms.
constexpr uint16_t kButtonAtom = 0x0080;
constexpr uint16_t kEditAtom = 0x0081;
constexpr uint16_t kStaticAtom = 0x0082;
constexpr uint16_t kListBoxAtom = 0x0083;
constexpr uint16_t kScrollBarAtom = 0x0084;
constexpr uint16_t kComboBoxAtom = 0x0085;

constexpr uint32_t DS_SETFONT = 0x40;
constexpr uint32_t DS_SHELLFONT = 0x48;  // DS_SETFONT | DS_FIXEDSYS

struct DialogItemTemplate {
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint32_t id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
    std::vector<uint8_t> creationData;
};

struct DialogTemplate {
    bool extended = false;
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string title;
    bool hasFont = false;
    uint16_t pointSize = 0;
    uint16_t weight = 0;
    bool italic = false;
    uint8_t charset = 0;
    std::u16string typeface;
    std::vector<DialogItemTemplate> items;

    const DialogItemTemplate* FindItem(uint32_t id) const;
};

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes);

}  // namespace inkpopup::platform::resources
