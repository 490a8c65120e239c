/*
 * Fetches a quoted value from section UT, growing the buffer as needed, then strips its delimiters
 * and turns its escapes into characters. The lookup leaves all checking of the value's form to the
 * decoder. Both return an empty string on failure, so a stored empty text looks like a missing
 * name.
 */
#include "entry/context/string_file.h"

#include <vector>

#include "platform/profile/profile.h"

namespace inkpopup::entry {
namespace {

constexpr uint32_t kBufferStep = 256;
constexpr uint32_t kBufferLimit = 4096;

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    // The search resumes after the inserted text, so a replacement is never scanned again within
    // one pass.
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::u16string LoadStringFromStringFile(std::u16string_view stringFile, std::u16string_view name) {
    if (stringFile.empty() || name.empty()) return {};
    const std::u16string key = u"\"" + std::u16string(name) + u"\"";

    // The reader answers size - 1 when the value may have been cut: read again with a
    // larger buffer until it fits, up to the limit.
    std::u16string raw;
    for (uint32_t size = kBufferStep;; size += kBufferStep) {
        if (size > kBufferLimit) return {};
        std::vector<char16_t> buffer(size, u'\0');
        uint32_t length = platform::profile::GetPrivateProfileString(u"UT", key.c_str(), u"", buffer.data(), size,
                                                                     stringFile);
        if (length < size - 1) {
            raw.assign(buffer.data(), length);
            break;
        }
    }

    return DecodeStringFileValue(raw);
}

std::u16string DecodeStringFileValue(std::u16string_view raw) {
    // The length test comes first because front, back and size - 2 need characters to read; the
    // shortest accepted value is "";, three characters.
    if (raw.size() < 3 || raw.front() != u'"' || raw.back() != u';' || raw[raw.size() - 2] != u'"') return {};
    std::u16string text(raw.substr(1, raw.size() - 3));
    ReplaceAll(text, u"\\r", u"\r");
    ReplaceAll(text, u"\\n", u"\n");
    ReplaceAll(text, u"\\\"", u"\"");
    return text;
}

}  // namespace inkpopup::entry
