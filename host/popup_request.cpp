/*
 * Turns command-line cartridge texts into the popup request that is handed over by pointer.
 * ParseCartridge splits one text into fields and fills a CartridgeSpec, stopping at the first bad
 * field with a message in `error`. RequestRecord then copies a list of specs into storage of its
 * own and points the request at that storage, so the request may be used only while the
 * RequestRecord lives. SampleCartridges supplies ready-made specs that skip the parsing, and
 * PopupResultMeaning puts a result code into words.
 */
#include "host/popup_request.h"

#include <charconv>

#include "platform/text/text.h"

namespace inkpopup::host {

namespace {

// A decimal or 0x-prefixed number no larger than `max`.
std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t max) {
    int base = 10;
    std::string_view digits = text;
    // The prefix counts only when something follows it: "0x1F" gives 31, while a bare "0x" is read
    // as decimal, stops at the "x" and is refused below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Reading into 64 bits lets a value just above a 32-bit `max`, such as 4294967296, be seen and
    // refused instead of wrapping to 0. The end check refuses trailing characters, as in "12a"; a
    // sign or a leading space already fails in from_chars.
    if (ec != std::errc() || end != digits.data() + digits.size() || value > max) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<uint8_t> ParseCondition(const std::string& text) {
    if (text == "normal") return 0;
    if (text == "low") return 1;
    if (text == "end") return 2;
    auto number = ParseNumber(text, 255);
    if (!number) return std::nullopt;
    return static_cast<uint8_t>(*number);
}

// Splits at commas that are not escaped; the escapes are removed from each part.
std::optional<std::vector<std::string>> SplitFields(const std::string& text, std::string& error) {
    // Starts with one empty field, so the result has at least one element and ParseCartridge can
    // read [0] unchecked. Empty parts are kept: "Cyan," gives "Cyan" and "", and the second is
    // then refused as not key=value.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != ',' && text[i + 1] != '\\')) {
                error = "a backslash must be followed by ',' or '\\'";
                return std::nullopt;
            }
            // Takes the escaped character literally and steps past it, so "A\,B,level=5" gives
            // "A,B" and "level=5".
            fields.back().push_back(text[++i]);
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

}  // namespace

std::optional<CartridgeSpec> ParseCartridge(const std::string& text, std::string& error) {
    auto fields = SplitFields(text, error);
    if (!fields) return std::nullopt;
    CartridgeSpec spec;
    spec.name = text::FromUtf8((*fields)[0]);
    for (size_t i = 1; i < fields->size(); ++i) {
        const std::string& field = (*fields)[i];
        // The first equals sign divides key from value; later ones stay in the value. A key given
        // twice is accepted, and the last one wins.
        const size_t equals = field.find('=');
        if (equals == std::string::npos) {
            error = "\"" + field + "\" is not key=value";
            return std::nullopt;
        }
        const std::string key = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        bool ok = true;
        // The setters report through `ok` and leave the target alone on failure, so the one check
        // after the chain words the error for every key.
        auto byteValue = [&](uint8_t& target) {
            auto number = ParseNumber(value, 255);
            if (number) target = static_cast<uint8_t>(*number);
            ok = number.has_value();
        };
        auto wordValue = [&](uint32_t& target) {
            auto number = ParseNumber(value, UINT32_MAX);
            if (number) target = *number;
            ok = number.has_value();
        };
        if (key == "color") {
            byteValue(spec.color);
            spec.colorGiven = true;
        } else if (key == "level") {
            byteValue(spec.level);
        } else if (key == "condition") {
            auto condition = ParseCondition(value);
            if (condition) spec.condition = *condition;
            ok = condition.has_value();
        } else if (key == "m1") {
            byteValue(spec.m1);
        } else if (key == "m2") {
            byteValue(spec.m2);
        } else if (key == "extra") {
            wordValue(spec.extra);
        } else if (key == "param") {
            wordValue(spec.viewParam);
        } else {
            error = "unknown cartridge key \"" + key + "\" (color, level, condition, m1, m2, extra, param)";
            return std::nullopt;
        }
        if (!ok) {
            error = "bad value for " + key + ": \"" + value + "\"";
            return std::nullopt;
        }
    }
    return spec;
}

RequestRecord::RequestRecord(std::optional<std::u16string> mode, int32_t viewMode,
                             const std::vector<CartridgeSpec>& cartridges)
    : mode_(std::move(mode)) {
    // Both vectors get their full size up front, so adding elements does not reallocate them.
    names_.reserve(cartridges.size());
    records_.reserve(cartridges.size());
    for (size_t i = 0; i < cartridges.size(); ++i) {
        const CartridgeSpec& spec = cartridges[i];
        names_.push_back(spec.name);
        CartridgeInfo record{};
        record.m1 = spec.m1;
        record.m2 = spec.m2;
        record.m3 = spec.level;
        // The default code is the position cut to one byte: the first cartridge gets 1, the 255th
        // gets 255, the 256th gets 0.
        record.nNotyfyColor = spec.colorGiven ? spec.color : static_cast<uint8_t>((i + 1) & 0xFF);
        record.byCondition = spec.condition;
        record.dwExtra = spec.extra;
        record.dwViewParam = spec.viewParam;
        records_.push_back(record);
    }
    // The names are in place now: a later push_back can no longer move them.
    for (size_t i = 0; i < records_.size(); ++i) records_[i].pszName = names_[i].c_str();
    // An absent mode becomes a null pointer, while a mode that is present but empty stays a
    // pointer to an empty string. The pointer leads into mode_, not into the caller's argument.
    request_.ViewType = mode_ ? mode_->c_str() : nullptr;
    request_.nViewMode = viewMode;
    request_.nColorMax = static_cast<int32_t>(records_.size());
    request_.pCartridges = records_.empty() ? nullptr : records_.data();
}

std::vector<CartridgeSpec> SampleCartridges() {
    struct Ink {
        const char16_t* name;
        uint8_t level;
        uint8_t condition;
    };
    const Ink inks[] = {
        {u"Black|Photo Black", 62, 0}, {u"Cyan", 45, 0},       {u"Magenta", 8, 1},
        {u"Yellow", 0, 2},            {u"Light Cyan", 80, 0}, {u"Light Magenta", 71, 0},
    };
    std::vector<CartridgeSpec> out;
    // Colour codes run from 1 to 6 in table order, the same codes the positions would give.
    uint8_t color = 1;
    for (const Ink& ink : inks) {
        CartridgeSpec spec;
        spec.name = ink.name;
        spec.color = color++;
        spec.colorGiven = true;
        spec.level = ink.level;
        spec.condition = ink.condition;
        out.push_back(spec);
    }
    return out;
}

std::string PopupResultMeaning(int32_t result) {
    switch (result) {
        case 2: return "cancelled";
        case 17553: return "remind me later";
        case 17554: return "already purchased";
        case -1: return "failure";
        case -2: return "already shown";
        case -3: return "argument missing";
        case -10: return "no browser control";
        default: return "";
    }
}

}  // namespace inkpopup::host
