/*
 * Converts between record text and a list of sections, each with its entries in file order. Parse
 * and Text are the two directions, and Load and Save wrap them with file access. Values are
 * escaped on writing and unescaped on reading, while section names and keys are written as they
 * stand. Comments and blank lines are not stored, so loading and saving a file drops them.
 * EncodeFileName is separate: it turns a record's name into a file name.
 */
#include "platform/spooler/record_file.h"

#include <cstdio>

#include "platform/profile/text_file.h"
#include "platform/text/text.h"

namespace inkpopup::platform::spooler {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The unsigned parameter keeps the output to two hex digits, which with the percent sign and the
// terminator fill the buffer exactly.
void AppendPercent(std::string& out, unsigned char b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    out += buf;
}

// Blanks need escaping only at the ends, where Parse would trim them: " a b" becomes "%20a b".
// Line breaks are escaped because they would end the entry. UTF-8 bytes from 0x80 up pass through.
std::string EscapeValue(std::u16string_view value) {
    std::string utf8 = text::ToUtf8(value);
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        bool edgeBlank = (b == ' ' || b == '\t') && (i == 0 || i + 1 == utf8.size());
        if (b == '%' || b < 0x20 || b == 0x7F || edgeBlank) AppendPercent(out, b);
        else out.push_back(static_cast<char>(b));
    }
    return out;
}

// A percent sign without two hex digits after it is kept, so "50% off" reads unchanged. Bytes are
// collected before the conversion because one character may span several escapes, as in "%C3%A9".
std::u16string UnescapeValue(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return text::FromUtf8(out);
}

}  // namespace

std::u16string RecordFile::Section::Get(std::string_view key) const {
    for (const Entry& e : entries)
        if (e.key == key) return e.value;
    return {};
}

std::vector<std::u16string> RecordFile::Section::GetAll(std::string_view key) const {
    std::vector<std::u16string> all;
    for (const Entry& e : entries)
        if (e.key == key) all.push_back(e.value);
    return all;
}

uint32_t RecordFile::Section::GetNumber(std::string_view key, uint32_t fallback) const {
    std::string v = text::ToUtf8(Get(key));
    if (v.empty()) return fallback;
    char* end = nullptr;
    // Base 0 accepts both forms that AddNumber writes, decimal and 0x. A leading zero means octal,
    // so "010" gives 8. Trailing text, as in "12a", gives the fallback.
    unsigned long n = std::strtoul(v.c_str(), &end, 0);
    return end && *end == 0 ? static_cast<uint32_t>(n) : fallback;
}

void RecordFile::Section::AddNumber(std::string key, uint32_t value, bool hex) {
    char buf[16];
    std::snprintf(buf, sizeof buf, hex ? "0x%08X" : "%u", value);
    Add(std::move(key), text::FromUtf8(buf));
}

std::optional<RecordFile> RecordFile::Load(const std::filesystem::path& file) {
    std::optional<std::string> bytes = profile::ReadBytes(file);
    if (!bytes) return std::nullopt;
    return Parse(*bytes);
}

RecordFile RecordFile::Parse(std::string_view bytes) {
    // A byte order mark left in place would keep the first line from starting with "[".
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    RecordFile file;
    Section* current = nullptr;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = Trim(bytes.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            // Adding a section may move the vector's contents, so the pointer is taken afresh from
            // each Add. A repeated section name starts a second section, and Find returns the
            // first.
            current = &file.Add(std::string(Trim(line.substr(1, line.size() - 2))));
            continue;
        }
        size_t eq = line.find('=');
        // Entries before the first section are ignored. The split is at the first "=", so values
        // may contain more of them.
        if (!current || eq == std::string_view::npos) continue;
        current->entries.push_back(Entry{std::string(Trim(line.substr(0, eq))), UnescapeValue(Trim(line.substr(eq + 1)))});
    }
    return file;
}

std::string RecordFile::Text() const {
    std::string out;
    for (const Section& s : sections) {
        if (!out.empty()) out += "\n";
        out += "[" + s.name + "]\n";
        for (const Entry& e : s.entries) out += e.key + "=" + EscapeValue(e.value) + "\n";
    }
    return out;
}

bool RecordFile::Save(const std::filesystem::path& file) const { return profile::ReplaceFile(file, Text()); }

const RecordFile::Section* RecordFile::Find(std::string_view name) const {
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

// The reference is good only until the next section is added.
RecordFile::Section& RecordFile::Add(std::string name) {
    sections.push_back(Section{std::move(name), {}});
    return sections.back();
}

// A leading dot is escaped, which rules out "." and ".." as well as hidden files. "Acme/42"
// becomes "Acme%2F42".
std::string EncodeFileName(std::u16string_view name) {
    std::string utf8 = text::ToUtf8(name);
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ' ' || b == '-' ||
                     b == '_' || (b == '.' && i > 0);
        if (plain) out.push_back(static_cast<char>(b));
        else AppendPercent(out, b);
    }
    // File names stop at 255 bytes; a long name keeps a readable start and a hash of the whole.
    constexpr size_t kMax = 180;
    if (out.size() > kMax) {
        // Moves the cut back so that it does not split an escape. With "%2F" starting at index
        // 178, it goes from 180 to 178.
        size_t cut = kMax;
        while (cut > 0 && (out[cut - 1] == '%' || (cut > 1 && out[cut - 2] == '%'))) --cut;
        uint64_t hash = 1469598103934665603ull;
        // The hash covers the whole name, so long names with the same start get different endings
        // in practice. A "~" in a name is escaped, so a bare one appears only in shortened names.
        for (unsigned char b : utf8) hash = (hash ^ b) * 1099511628211ull;
        char buf[24];
        std::snprintf(buf, sizeof buf, "~%016llx", static_cast<unsigned long long>(hash));
        out = out.substr(0, cut) + buf;
    }
    return out;
}

}  // namespace inkpopup::platform::spooler
