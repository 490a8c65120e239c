#include "platform/registry/reg_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/text/text.h"

namespace inkpopup::platform::registry::format {

namespace {

constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
    return s;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The first subkey whose name does not sort before `name`.
std::vector<KeyNode>::iterator LowerBound(std::vector<KeyNode>& list, std::u16string_view name) {
    return std::lower_bound(list.begin(), list.end(), name,
                            [](const KeyNode& n, std::u16string_view key) { return text::CompareNoCase(n.name, key) < 0; });
}

std::vector<KeyNode>::iterator FindByName(std::vector<KeyNode>& list, std::u16string_view name) {
    auto it = LowerBound(list, name);
    return it != list.end() && text::EqualsNoCase(it->name, name) ? it : list.end();
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::u16string> ReadQuoted(std::u16string_view s, size_t& pos) {
    std::u16string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == u'"') {
            pos = i + 1;
            return out;
        }
        if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) c = s[++i];
        out.push_back(c);
    }
    return std::nullopt;
}

// Where the next line feed at or after `from` is, or the text's size when there is none.
// Four units at a time: a file of a large hive is half a million of them.
size_t FindNewline(std::u16string_view s, size_t from) {
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    constexpr uint64_t kHighs = 0x8000800080008000ull;
    constexpr uint64_t kFeeds = kOnes * u'\n';
    size_t i = from;
    for (; i + 4 <= s.size(); i += 4) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        const uint64_t x = word ^ kFeeds;  // a unit that is a line feed becomes zero
        if (((x - kOnes) & ~x & kHighs) != 0) break;
    }
    for (; i < s.size(); ++i)
        if (s[i] == u'\n') return i;
    return s.size();
}

bool OnlyCommentLeft(std::u16string_view rest) {
    rest = Trim(rest);
    return rest.empty() || rest.front() == u';';
}

// The list as the registry writes it ("01,a0,ff": two digits a byte, commas alone between
// them), read in one pass into `bytes`; false for any other form, which the full reader
// then takes. Nearly every list of a hive has this form.
bool ReadPlainHexList(std::u16string_view s, std::vector<uint8_t>& bytes) {
    if (s.size() % 3 != 2) return false;
    for (size_t i = 0; i < s.size(); i += 3) {
        const int hi = HexDigit(s[i]);
        const int lo = HexDigit(s[i + 1]);
        if ((hi | lo) < 0 || (i + 2 < s.size() && s[i + 2] != u',')) return false;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Parses a comma-separated list of hex bytes (blanks allowed, empty list allowed).
std::optional<std::vector<uint8_t>> ReadHexList(std::u16string_view s) {
    std::vector<uint8_t> bytes;
    bytes.reserve(s.size() / 3 + 1);  // "xx," per byte
    if (ReadPlainHexList(s, bytes)) return bytes;
    bytes.clear();
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && IsBlank(s[i])) ++i;
    };
    skip();
    if (i == s.size()) return bytes;
    while (true) {
        skip();
        int hi = i < s.size() ? HexDigit(s[i]) : -1;
        if (hi < 0) return std::nullopt;
        ++i;
        int lo = i < s.size() ? HexDigit(s[i]) : -1;
        int value = hi;
        if (lo >= 0) {
            value = hi * 16 + lo;
            ++i;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        skip();
        if (i == s.size()) return bytes;
        if (s[i] != u',') return std::nullopt;
        ++i;
        skip();
        if (i == s.size()) return bytes;  // a trailing comma
    }
}

void AppendEscaped(std::u16string& out, std::u16string_view s) {
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
}

bool WritableAsString(const Value& v) {
    if (v.type != 1 || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
    size_t units = v.data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        char16_t c = static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
        bool last = i + 1 == units;
        if ((c == 0) != last) return false;
        if (c == u'\r' || c == u'\n') return false;
    }
    return true;
}

// The two lower-case hex digits of every byte, in one table: a hive of 8000 binary
// values is a million digits to write.
struct HexPairs {
    char16_t digits[256][2];
    constexpr HexPairs() : digits() {
        constexpr char16_t kDigits[] = u"0123456789abcdef";
        for (unsigned b = 0; b < 256; ++b) {
            digits[b][0] = kDigits[b >> 4];
            digits[b][1] = kDigits[b & 0xF];
        }
    }
};
constexpr HexPairs kHexPairs;

void AppendHexByte(std::u16string& out, unsigned byte) { out.append(kHexPairs.digits[byte & 0xFF], 2); }

// Appends the hex list of `data`, continuing from `column`. Lines stay within 80 columns:
// a continued line ends with ",\" and the next one starts with two blanks, as the registry
// editor writes them. Each byte is two digits and, but for the last, a comma. Gathered a
// line at a time: a hive of 8000 binary values is a million digits.
void AppendHexList(std::u16string& out, size_t column, const std::vector<uint8_t>& data) {
    char16_t line[96];
    size_t used = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const bool last = i + 1 == data.size();
        const size_t width = last ? 2 : 3;
        if (column + width > 78 && !last) {
            out.append(line, used);
            out += u"\\\r\n  ";
            used = 0;
            column = 2;
        }
        if (used + 3 > std::size(line)) {  // never within 80 columns; a guard all the same
            out.append(line, used);
            used = 0;
        }
        line[used++] = kHexPairs.digits[data[i]][0];
        line[used++] = kHexPairs.digits[data[i]][1];
        if (!last) line[used++] = u',';
        column += width;
    }
    out.append(line, used);
}

// The most units AppendHexList writes for `bytes` bytes: three per byte, and a line break
// of five for every 25 bytes at most (a continued line holds 25 bytes or more).
size_t HexListBound(size_t bytes) { return bytes * 3 + (bytes / 25 + 1) * 5; }

void WriteValue(std::u16string& out, const Value& v) {
    size_t lineStart = out.size();
    if (v.name.empty()) {
        out += u"@=";
    } else {
        out += u'"';
        AppendEscaped(out, v.name);
        out += u"\"=";
    }
    if (WritableAsString(v)) {
        out += u'"';
        AppendEscaped(out, DataAsString(v.data));
        out += u"\"\r\n";
        return;
    }
    if (v.type == 4 && v.data.size() == 4) {
        out += u"dword:";
        for (size_t i = 4; i-- > 0;) AppendHexByte(out, v.data[i]);
        out += u"\r\n";
        return;
    }
    if (v.type == 3) out += u"hex:";
    else out += text::Format(u"hex(%x):", v.type);
    AppendHexList(out, out.size() - lineStart, v.data);
    out += u"\r\n";
}

void WriteKey(std::u16string& out, const std::u16string& fullName, const KeyNode& node) {
    out += u'[';
    out += fullName;
    out += u"]\r\n";
    for (const Value& v : node.values) WriteValue(out, v);
    out += u"\r\n";
    for (const KeyNode& child : node.subkeys) WriteKey(out, fullName + u'\\' + child.name, child);
}

// At least the length of what WriteKey writes for `node`, whose full name is that long: the
// text is sized once rather than grown (and copied) a megabyte at a time.
size_t KeyTextBound(size_t fullNameSize, const KeyNode& node) {
    size_t size = fullNameSize + 5;  // "[", the name, "]\r\n", and the blank line after the values
    for (const Value& v : node.values) {
        const size_t data = v.data.size();
        // A string value's units (half its bytes) escaped are at most its byte count.
        const size_t asText = std::max<size_t>({data + 2, 14, 12 + HexListBound(data)});
        size += 2 * v.name.size() + 4 + asText + 2;
    }
    for (const KeyNode& child : node.subkeys) size += KeyTextBound(fullNameSize + 1 + child.name.size(), child);
    return size;
}

}  // namespace

namespace {

// FNV-1a over the upper-case form of each unit: names that differ only in case hash alike.
size_t HashNoCase(std::u16string_view name) {
    uint64_t h = 14695981039346656037ull;
    for (char16_t c : name) {
        const char16_t u = text::ToUpper(c);
        h = (h ^ static_cast<uint64_t>(u & 0xFF)) * 1099511628211ull;
        h = (h ^ static_cast<uint64_t>(u >> 8)) * 1099511628211ull;
    }
    return static_cast<size_t>(h ^ (h >> 32));
}

}  // namespace

size_t ValueList::SlotOf(std::u16string_view name) const {
    const size_t mask = slots_.size() - 1;
    size_t at = HashNoCase(name) & mask;
    while (slots_[at] != 0 && !text::EqualsNoCase(items_[slots_[at] - 1].name, name)) at = (at + 1) & mask;
    return at;
}

void ValueList::Reindex(size_t capacity) {
    slots_.assign(capacity, 0);
    for (size_t i = 0; i < items_.size(); ++i) slots_[SlotOf(items_[i].name)] = static_cast<uint32_t>(i + 1);
}

Value* ValueList::Find(std::u16string_view name) {
    if (slots_.empty()) return nullptr;
    const uint32_t slot = slots_[SlotOf(name)];
    return slot == 0 ? nullptr : &items_[slot - 1];
}
const Value* ValueList::Find(std::u16string_view name) const { return const_cast<ValueList*>(this)->Find(name); }

Value& ValueList::Set(Value value) {
    if ((items_.size() + 1) * 2 > slots_.size()) Reindex(std::max<size_t>(16, slots_.size() * 2));
    const size_t at = SlotOf(value.name);
    if (slots_[at] == 0) {
        items_.push_back(std::move(value));
        slots_[at] = static_cast<uint32_t>(items_.size());
        return items_.back();
    }
    Value& existing = items_[slots_[at] - 1];
    existing.type = value.type;
    existing.data = std::move(value.data);
    return existing;
}

void ValueList::Reserve(size_t count) {
    items_.reserve(count);
    size_t capacity = std::max<size_t>(16, slots_.size());
    while (capacity < count * 2) capacity *= 2;
    if (capacity != slots_.size()) Reindex(capacity);
}

bool ValueList::Remove(std::u16string_view name) {
    if (slots_.empty()) return false;
    const uint32_t slot = slots_[SlotOf(name)];
    if (slot == 0) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(slot - 1));
    Reindex(slots_.size());  // positions after it moved down by one
    return true;
}

Value* KeyNode::FindValue(std::u16string_view valueName) { return values.Find(valueName); }
const Value* KeyNode::FindValue(std::u16string_view valueName) const { return values.Find(valueName); }
KeyNode* KeyNode::FindSubKey(std::u16string_view keyName) {
    auto it = FindByName(subkeys, keyName);
    return it == subkeys.end() ? nullptr : &*it;
}
const KeyNode* KeyNode::FindSubKey(std::u16string_view keyName) const {
    return const_cast<KeyNode*>(this)->FindSubKey(keyName);
}

KeyNode& KeyNode::SubKey(std::u16string_view keyName, bool* created) {
    auto at = LowerBound(subkeys, keyName);
    if (at != subkeys.end() && text::EqualsNoCase(at->name, keyName)) {
        if (created) *created = false;
        return *at;
    }
    KeyNode node;
    node.name = std::u16string(keyName);
    if (created) *created = true;
    return *subkeys.insert(at, std::move(node));
}

bool KeyNode::RemoveSubKey(std::u16string_view keyName) {
    auto it = FindByName(subkeys, keyName);
    if (it == subkeys.end()) return false;
    subkeys.erase(it);
    return true;
}

std::optional<std::vector<std::u16string>> SplitPath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    if (path.empty()) return parts;
    if (path.back() == u'\\') path.remove_suffix(1);
    size_t start = 0;
    while (true) {
        size_t end = path.find(u'\\', start);
        std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty()) return std::nullopt;
        parts.emplace_back(part);
        if (end == std::u16string_view::npos) return parts;
        start = end + 1;
    }
}

ParseResult Parse(std::u16string_view text) {
    ParseResult result;
    std::vector<std::u16string_view> lines;
    lines.reserve(text.size() / 64);
    for (size_t start = 0; start <= text.size();) {
        const size_t end = FindNewline(text, start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto fail = [&](size_t line, const char* what) {
        result.statements.clear();
        result.error = "line " + std::to_string(line) + ": " + what;
        return result;
    };
    result.statements.reserve(lines.size());
    bool headerSeen = false;
    bool inKey = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t lineNo = i + 1;
        std::u16string_view line = Trim(lines[i]);
        if (line.empty() || line.front() == u';') continue;
        if (!headerSeen) {
            if (line != kHeader5 && line != kHeader4) return fail(lineNo, "not a registry file header");
            headerSeen = true;
            continue;
        }
        Statement st;
        st.line = lineNo;
        if (line.front() == u'[') {
            if (line.back() != u']') return fail(lineNo, "key line without ']'");
            std::u16string_view inner = line.substr(1, line.size() - 2);
            st.kind = Statement::Kind::Key;
            if (!inner.empty() && inner.front() == u'-') {
                st.kind = Statement::Kind::DeleteKey;
                inner.remove_prefix(1);
            }
            size_t slash = inner.find(u'\\');
            st.hive = std::u16string(inner.substr(0, slash));
            if (st.hive.empty()) return fail(lineNo, "key line without a hive");
            if (slash != std::u16string_view::npos) {
                std::optional<std::vector<std::u16string>> parts = SplitPath(inner.substr(slash + 1));
                if (!parts || parts->empty()) return fail(lineNo, "empty key name");
                st.path = std::move(*parts);
            }
            inKey = true;
            result.statements.push_back(std::move(st));
            continue;
        }
        if (line.front() != u'"' && line.front() != u'@') return fail(lineNo, "neither a key nor a value line");
        if (!inKey) return fail(lineNo, "value before the first key");
        size_t pos = 1;
        if (line.front() == u'"') {
            pos = 0;
            std::optional<std::u16string> name = ReadQuoted(line, pos);
            if (!name) return fail(lineNo, "unterminated value name");
            st.value.name = std::move(*name);
        }
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos == line.size() || line[pos] != u'=') return fail(lineNo, "value line without '='");
        ++pos;
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        std::u16string_view rest = line.substr(pos);
        if (!rest.empty() && rest.front() == u'-' && OnlyCommentLeft(rest.substr(1))) {
            st.kind = Statement::Kind::DeleteValue;
        } else if (!rest.empty() && rest.front() == u'"') {
            size_t q = 0;
            std::optional<std::u16string> value = ReadQuoted(rest, q);
            if (!value || !OnlyCommentLeft(rest.substr(q))) return fail(lineNo, "bad string value");
            st.kind = Statement::Kind::SetValue;
            st.value.type = 1;
            st.value.data = StringAsData(*value);
        } else if (rest.substr(0, 6) == u"dword:") {
            std::u16string_view digits = Trim(rest.substr(6));
            size_t n = 0;
            uint32_t d = 0;
            while (n < digits.size() && HexDigit(digits[n]) >= 0) d = d * 16u + static_cast<uint32_t>(HexDigit(digits[n++]));
            if (n == 0 || n > 8 || !OnlyCommentLeft(digits.substr(n))) return fail(lineNo, "bad dword value");
            st.kind = Statement::Kind::SetValue;
            st.value.type = 4;
            st.value.data = {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 24)};
        } else if (rest.substr(0, 3) == u"hex") {
            rest.remove_prefix(3);
            uint32_t type = 3;
            if (!rest.empty() && rest.front() == u'(') {
                size_t close = rest.find(u')');
                if (close == std::u16string_view::npos || close == 1 || close > 9) return fail(lineNo, "bad hex type");
                type = 0;
                for (size_t k = 1; k < close; ++k) {
                    int h = HexDigit(rest[k]);
                    if (h < 0) return fail(lineNo, "bad hex type");
                    type = type * 16u + static_cast<uint32_t>(h);
                }
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != u':') return fail(lineNo, "hex value without ':'");
            // A list continued on the next lines ends each continued line with a backslash;
            // one on a single line (the usual case) is read where it stands.
            std::u16string_view list = Trim(rest.substr(1));
            std::u16string joined;
            while (!list.empty() && list.back() == u'\\') {
                std::u16string next(list.substr(0, list.size() - 1));
                if (++i >= lines.size()) return fail(lineNo, "hex value continued past the end");
                next += Trim(lines[i]);
                joined = std::move(next);
                list = Trim(joined);
            }
            std::optional<std::vector<uint8_t>> bytes = ReadHexList(list);
            if (!bytes) return fail(lineNo, "bad hex list");
            st.kind = Statement::Kind::SetValue;
            st.value.type = type;
            st.value.data = std::move(*bytes);
        } else {
            return fail(lineNo, "unknown value form");
        }
        result.statements.push_back(std::move(st));
    }
    if (!headerSeen) return fail(1, "not a registry file header");
    result.ok = true;
    return result;
}

std::u16string Write(std::u16string_view hiveName, const KeyNode& root) {
    std::u16string out;
    out.reserve(kHeader5.size() + 4 + KeyTextBound(hiveName.size(), root));
    out += kHeader5;
    out += u"\r\n\r\n";
    WriteKey(out, std::u16string(hiveName), root);
    return out;
}

std::u16string DataAsString(const std::vector<uint8_t>& data) {
    std::u16string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

std::vector<uint8_t> StringAsData(std::u16string_view s) {
    std::vector<uint8_t> data;
    data.reserve((s.size() + 1) * 2);
    for (char16_t c : s) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

}  // namespace inkpopup::platform::registry::format
