/*
 * Holds the process-wide browser factory and resource lookup, and turns a res address into bytes
 * with a MIME type. One mutex guards both hooks and is held just long enough to swap or copy one;
 * the hook itself runs after the release. To read an address, the code decodes it, splits it into
 * candidate module, type and name triples, and describes the first one the lookup finds. Without a
 * hook the answer is null or nullopt.
 */
#include "platform/browser/browser_control.h"

#include <algorithm>
#include <mutex>

#include "platform/text/text.h"

namespace inkpopup::platform::browser {
namespace {

std::mutex g_mutex;
BrowserFactory g_factory;
ResourceLookup g_lookup;

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Percent escapes are UTF-8 bytes; anything that is not a valid escape stays as written.
std::u16string PercentDecode(std::u16string_view s) {
    std::string bytes;
    std::u16string out;
    // Neighbouring escapes are gathered and converted together, because one character may span
    // several: "%C3%A9" is a single é. A plain character ends the run, so this must happen before
    // that character is appended.
    auto flush = [&] {
        if (!bytes.empty()) out += text::FromUtf8(bytes);
        bytes.clear();
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]);
            int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        flush();
        out.push_back(s[i]);
    }
    flush();
    return out;
}

std::u16string Join(const std::vector<std::u16string>& parts, size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out.push_back(u'/');
        out += parts[i];
    }
    return out;
}

bool IsHtmlType(std::u16string_view type) {
    return type == u"#23" || type == u"23" || text::EqualsNoCase(type, u"HTML");
}
bool IsBitmapType(std::u16string_view type) { return type == u"#2" || type == u"2" || text::EqualsNoCase(type, u"BITMAP"); }

bool EndsWithNoCase(std::u16string_view s, std::u16string_view suffix) {
    return s.size() >= suffix.size() && text::EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool StartsWith(const std::vector<uint8_t>& b, std::initializer_list<uint8_t> prefix) {
    if (b.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), b.begin());
}

uint32_t ReadLe32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian; a field that reaches past the end reads as 0. The top byte is widened first
    // so that its shift stays out of an int's sign bit.
    return b.size() < at + 4 ? 0 : b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t ReadLe16(const std::vector<uint8_t>& b, size_t at) {
    return b.size() < at + 2 ? 0 : static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A bitmap resource is a packed DIB; a browser shows it once the file header is put
// back in front of it.
std::vector<uint8_t> WithBitmapFileHeader(const std::vector<uint8_t>& dib) {
    const uint32_t headerSize = ReadLe32(dib, 0);
    const uint16_t bitCount = ReadLe16(dib, 14);
    const uint32_t compression = ReadLe32(dib, 16);
    uint32_t colours = ReadLe32(dib, 32);
    // A zero colour count means a full palette for depths up to 8 bits: 8 bits give 256 entries.
    if (colours == 0 && bitCount > 0 && bitCount <= 8) colours = 1u << bitCount;
    // With a 40-byte header, compression 3 (bit fields) puts three 4-byte colour masks between
    // header and palette.
    const uint32_t masks = (headerSize == 40 && compression == 3) ? 12 : 0;
    // Where the pixels start, counted from the file header: an 8-bit image with a 40-byte header
    // and full palette gives 14 + 40 + 0 + 1024 = 1078.
    const uint32_t offset = 14 + headerSize + masks + colours * 4;
    const uint32_t fileSize = static_cast<uint32_t>(14 + dib.size());
    std::vector<uint8_t> out = {'B', 'M'};
    for (uint32_t v : {fileSize, 0u, offset})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// UTF-16 HTML without its byte-order mark: "<" and "HTML" in either case.
bool IsUnmarkedUtf16Html(const std::vector<uint8_t>& b) {
    if (b.size() < 10 || b[0] != '<' || b[1] != 0) return false;
    const char* word = "HTML";
    for (int i = 0; i < 4; ++i) {
        // Each letter takes two bytes, low byte first, starting after the two of "<"; adding 32
        // gives the lower-case letter.
        uint8_t c = b[2 + 2 * i];
        if (b[3 + 2 * i] != 0 || (c != word[i] && c != word[i] + 32)) return false;
    }
    return true;
}

ResourceContent DescribeContent(const ResourceAddress& address, std::vector<uint8_t> bytes) {
    ResourceContent content;
    const std::u16string& name = address.name;
    // Decided by type before the signature tests, since a packed DIB has no "BM" of its own to
    // recognise.
    if (IsBitmapType(address.type)) {
        content.bytes = WithBitmapFileHeader(bytes);
        content.mimeType = "image/bmp";
        return content;
    }
    // Leading bytes win over the name, so a PNG stored under a name ending in ".htm" is still
    // served as an image.
    if (StartsWith(bytes, {0x89, 'P', 'N', 'G'})) content.mimeType = "image/png";
    else if (StartsWith(bytes, {'G', 'I', 'F', '8'})) content.mimeType = "image/gif";
    else if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) content.mimeType = "image/jpeg";
    else if (StartsWith(bytes, {'B', 'M'})) content.mimeType = "image/bmp";
    else if (EndsWithNoCase(name, u".css")) content.mimeType = "text/css";
    else if (EndsWithNoCase(name, u".js")) content.mimeType = "text/javascript";
    else if (IsHtmlType(address.type) || EndsWithNoCase(name, u".htm") || EndsWithNoCase(name, u".html"))
        content.mimeType = "text/html";
    else content.mimeType = "application/octet-stream";
    // The mark FF FE tells the reader that the text is little-endian UTF-16.
    if (content.mimeType == "text/html" && IsUnmarkedUtf16Html(bytes)) bytes.insert(bytes.begin(), {0xFF, 0xFE});
    content.bytes = std::move(bytes);
    return content;
}

}  // namespace

BrowserFactory SetBrowserFactory(BrowserFactory factory) {
    std::lock_guard lock(g_mutex);
    // After the swap the parameter holds the previous factory, which goes back to the caller.
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<BrowserControl> CreateBrowserControl() {
    BrowserFactory factory;
    {
        std::lock_guard lock(g_mutex);
        // Copied so that the factory runs without the lock; one that calls SetBrowserFactory would
        // otherwise block on this mutex.
        factory = g_factory;
    }
    return factory ? factory() : nullptr;
}

ResourceLookup SetResourceLookup(ResourceLookup lookup) {
    std::lock_guard lock(g_mutex);
    std::swap(g_lookup, lookup);
    return lookup;
}

std::vector<ResourceAddress> SplitResourceAddress(std::u16string_view url) {
    std::vector<ResourceAddress> out;
    if (url.size() < 6 || !text::EqualsNoCase(url.substr(0, 6), u"res://")) return out;
    // Decoded before splitting, so "%23" already reads as "#" in the type test below, and an
    // escaped slash separates parts like a plain one.
    const std::u16string rest = PercentDecode(url.substr(6));
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = rest.find(u'/', start);
        parts.push_back(rest.substr(start, slash == std::u16string::npos ? std::u16string::npos : slash - start));
        if (slash == std::u16string::npos) break;
        start = slash + 1;
    }
    const size_t n = parts.size();
    if (n < 2 || parts[n - 1].empty()) return out;
    std::optional<ResourceAddress> typed;
    if (n >= 3 && !parts[n - 2].empty()) typed = ResourceAddress{Join(parts, n - 2), parts[n - 2], parts[n - 1]};
    ResourceAddress untyped{Join(parts, n - 1), u"#23", parts[n - 1]};
    // A "#" marks a numeric type, so "a.dll/#2/#101" is tried first as type "#2" in module
    // "a.dll". For "dir/a.dll/page.htm" the untyped split comes first, with module "dir/a.dll",
    // since the middle part is more likely a piece of the path.
    if (typed && typed->type[0] == u'#') {
        out.push_back(*typed);
        out.push_back(untyped);
    } else {
        out.push_back(untyped);
        if (typed) out.push_back(*typed);
    }
    std::erase_if(out, [](const ResourceAddress& a) { return a.modulePath.empty(); });
    return out;
}

std::optional<ResourceContent> ReadResourceAddress(std::u16string_view url) {
    ResourceLookup lookup;
    {
        std::lock_guard lock(g_mutex);
        lookup = g_lookup;
    }
    if (!lookup) return std::nullopt;
    for (const ResourceAddress& address : SplitResourceAddress(url)) {
        // A resource of zero bytes still counts as found; just nullopt moves on to the next
        // candidate.
        if (auto bytes = lookup(address)) return DescribeContent(address, std::move(*bytes));
    }
    return std::nullopt;
}

}  // namespace inkpopup::platform::browser
