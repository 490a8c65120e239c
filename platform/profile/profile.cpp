/*
 * Reads INI-style text into sections and entries and answers lookups by section and key, in the
 * manner of the Windows profile calls. Overloads that take a wide file name turn it into a path
 * first; a lookup then reads, decodes and parses the file and takes the first matching key of the
 * first matching section. Results are owned strings or are copied into the caller's buffer.
 * Nothing is kept between calls, so two calls can see different contents when the file changes in
 * between.
 */
#include "platform/profile/profile.h"

#include <algorithm>

#include "platform/profile/profile_parser.h"
#include "platform/profile/text_file.h"
#include "platform/text/text.h"

namespace inkpopup::platform::profile {

namespace fs = std::filesystem;

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string_view Trim(std::u16string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    size_t e = s.size();
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::u16string_view Unquote(std::u16string_view v) {
    // The length check leaves a lone quote alone, as it would otherwise count as both the first
    // and the last character. Just one pair is removed, so quotes nested inside it stay.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

// An unreadable file gives the same empty result as a file without sections, so callers cannot
// tell the two apart.
std::vector<ProfileSection> ParseProfileFile(const fs::path& file) {
    std::optional<std::string> bytes = ReadBytes(file);
    if (!bytes) return {};
    // The decoded text is a temporary that lives until the parser returns; the sections hold their
    // own strings, so nothing points into it afterwards.
    return ParseProfileText(DecodeText(*bytes));
}

std::vector<ProfileSection> ParseProfileText(std::u16string_view all) {
    std::vector<ProfileSection> sections;
    // Points into `sections`, whose storage can move when a section is added, so it must be set
    // again after each push_back.
    ProfileSection* current = nullptr;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find_first_of(u"\r\n", start);
        // The last line needs no line end: with `end` at the size of the text, `start` moves one
        // past it and the loop stops.
        if (end == std::u16string_view::npos) end = all.size();
        std::u16string_view line = Trim(all.substr(start, end - start));
        // CR LF is one line end; a lone CR or LF is one too.
        start = end + ((end + 1 < all.size() && all[end] == u'\r' && all[end + 1] == u'\n') ? 2 : 1);
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            size_t close = line.find(u']');
            // For "[ Main ] x" the bracket is at 7, so six characters are taken from 1 and trimmed
            // to "Main". Without a closing bracket the rest of the line is the name.
            std::u16string name(Trim(line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1)));
            sections.push_back(ProfileSection{std::move(name), {}});
            current = &sections.back();
            continue;
        }
        if (!current) continue;  // lines before the first section belong to none
        // The first "=" splits the line, so "a = b = c" has the key "a" and the value "b = c".
        size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) continue;  // a line without "=" is no key
        std::u16string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        // Blanks are trimmed before the quotes go, so blanks inside the quotes stay part of the
        // value.
        std::u16string_view value = Unquote(Trim(line.substr(eq + 1)));
        current->entries.push_back(ProfileEntry{std::u16string(key), std::u16string(value)});
    }
    return sections;
}

namespace {

using Section = ProfileSection;
using Entry = ProfileEntry;

// The first section of the name: a later section of the same name is never read. Names
// are asked without their surrounding blanks.
const Section* FindSection(const std::vector<Section>& sections, std::u16string_view name) {
    name = Trim(name);
    for (const Section& s : sections)
        if (text::EqualsNoCase(s.name, name)) return &s;
    return nullptr;
}

// The answer points into `section`, so the caller must keep that alive while using it.
const Entry* FindEntry(const Section& section, std::u16string_view key) {
    key = Trim(key);
    for (const Entry& e : section.entries)
        if (text::EqualsNoCase(e.key, key)) return &e;
    return nullptr;
}

// Returns a copy, since the entry found belongs to the local `sections`. A missing key gives
// nullopt but an empty value gives an empty string, and the callers treat the two differently.
std::optional<std::u16string> Lookup(const fs::path& file, std::u16string_view section, std::u16string_view key) {
    std::vector<Section> sections = ParseProfileFile(file);
    const Section* s = FindSection(sections, section);
    if (!s) return std::nullopt;
    const Entry* e = FindEntry(*s, key);
    if (!e) return std::nullopt;
    return e->value;
}

uint32_t CopyValue(std::u16string_view value, char16_t* buffer, uint32_t size) {
    // `size` must be at least 1, or `size - 1` wraps and the copy overruns the buffer; the caller
    // checks this.
    size_t n = std::min<size_t>(value.size(), size - 1);
    std::copy_n(value.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

// Names, each followed by a null, the list by one more; a list cut short ends with two nulls.
uint32_t CopyNameList(const std::vector<std::u16string>& names, char16_t* buffer, uint32_t size) {
    std::u16string joined;
    for (const std::u16string& n : names) {
        joined += n;
        joined.push_back(0);
    }
    if (joined.empty()) {
        // An empty list is two nulls where there is room for them.
        buffer[0] = 0;
        if (size >= 2) buffer[1] = 0;
        return 0;
    }
    // The extra place is for the closing null, which the answer leaves out: "ab" and "c" join to 5
    // characters, need a size of 6 and answer 5.
    if (joined.size() + 1 <= size) {
        std::copy(joined.begin(), joined.end(), buffer);
        buffer[joined.size()] = 0;
        return static_cast<uint32_t>(joined.size());
    }
    // With a size of 1, the `size - 2` below would wrap to a huge count.
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    // The same 5 characters with a size of 5: "ab" and its null are copied, positions 3 and 4
    // become null and the answer is 3. The cut can fall inside a name.
    std::copy_n(joined.begin(), size - 2, buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

// A repeated key is listed once, at the place and in the spelling of its first occurrence: "A",
// "b", "a" gives "A", "b".
std::vector<std::u16string> KeyNamesOf(const Section& section) {
    std::vector<std::u16string> names;
    for (const Entry& e : section.entries) {
        bool seen = std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return text::EqualsNoCase(n, e.key); });
        if (!seen) names.push_back(e.key);
    }
    return names;
}

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // Larger than every base used, so the caller's comparison with the base ends the number here.
    return 99;
}

// The leading number as the system's string-to-integer conversion reads it: an optional
// sign, then "0x" for hexadecimal, "0o" for octal, "0b" for binary or else decimal
// digits, up to the first character that is no digit of the base; wrapping at 32 bits.
uint32_t LeadingNumber(std::u16string_view v) {
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
    uint32_t base = 10;
    // A prefix counts only right after a leading zero, so "010" is decimal 10. "0x" with no digits
    // after it gives 0.
    if (i + 1 < v.size() && v[i] == u'0') {
        const char16_t p = v[i + 1];
        if (p == u'x' || p == u'X') base = 16;
        else if (p == u'o' || p == u'O') base = 8;
        else if (p == u'b' || p == u'B') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t n = 0;
    for (; i < v.size() && static_cast<uint32_t>(DigitValue(v[i])) < base; ++i)
        n = n * base + static_cast<uint32_t>(DigitValue(v[i]));
    // Unsigned arithmetic makes both the negation and an overflow wrap: "-1" gives 4294967295.
    return negative ? 0u - n : n;
}

}  // namespace

fs::path PathFromWide(std::u16string_view file) { return fs::path(text::ToUtf8(file)); }

uint32_t GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                                 char16_t* buffer, uint32_t size, const fs::path& file) {
    if (!buffer || size == 0) return 0;
    // The section is tested first, so `key` is ignored when both are null.
    if (!section) return CopyNameList(SectionNames(file), buffer, size);
    if (!key) return CopyNameList(KeyNames(file, section), buffer, size);
    // A key that is present with an empty value answers 0 and an empty string, not the default.
    if (std::optional<std::u16string> value = Lookup(file, section, key)) return CopyValue(*value, buffer, size);
    std::u16string_view fallback = defaultValue ? std::u16string_view(defaultValue) : std::u16string_view();
    while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
    return CopyValue(fallback, buffer, size);
}

uint32_t GetPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue, const fs::path& file) {
    if (!section || !key) return static_cast<uint32_t>(defaultValue);
    std::optional<std::u16string> value = Lookup(file, section, key);
    // Unlike the string reader, an empty value counts as missing here; text such as "abc" still
    // goes on and gives 0.
    if (!value || value->empty()) return static_cast<uint32_t>(defaultValue);
    return LeadingNumber(*value);
}

uint32_t GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                                 char16_t* buffer, uint32_t size, std::u16string_view file) {
    return GetPrivateProfileString(section, key, defaultValue, buffer, size, PathFromWide(file));
}

uint32_t GetPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue, std::u16string_view file) {
    return GetPrivateProfileInt(section, key, defaultValue, PathFromWide(file));
}

std::optional<std::u16string> ReadString(const fs::path& file, std::u16string_view section, std::u16string_view key) {
    return Lookup(file, section, key);
}

std::vector<std::u16string> SectionNames(const fs::path& file) {
    std::vector<std::u16string> names;
    for (const Section& s : ParseProfileFile(file)) {
        const bool seen = std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return text::EqualsNoCase(n, s.name); });
        if (!seen) names.push_back(s.name);
    }
    return names;
}

std::vector<std::u16string> KeyNames(const fs::path& file, std::u16string_view section) {
    std::vector<Section> sections = ParseProfileFile(file);
    const Section* s = FindSection(sections, section);
    return s ? KeyNamesOf(*s) : std::vector<std::u16string>();
}

}  // namespace inkpopup::platform::profile
