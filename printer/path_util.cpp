/*
 * Reads profile values, tests for files and turns ANSI bytes into text, with no shared state, so
 * the functions can be called in any order.
 */
#include "printer/path_util.h"

#include <filesystem>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace inkpopup::printer {

std::u16string ReadProfileText(const char16_t* section, const char16_t* key, std::u16string_view file,
                               uint32_t bufferChars) {
    if (file.empty() || bufferChars == 0) return {};
    std::vector<char16_t> buffer(bufferChars, u'\0');
    const uint32_t copied =
        platform::profile::GetPrivateProfileString(section, key, u"", buffer.data(), bufferChars, file);
    // Caps the reported count so that the copy stays inside the buffer whatever the call returns.
    return std::u16string(buffer.data(), std::min<uint32_t>(copied, bufferChars - 1));
}

int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue, std::u16string_view file) {
    return static_cast<int32_t>(platform::profile::GetPrivateProfileInt(section, key, defaultValue, file));
}

bool FileExists(std::u16string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The error_code overload makes a failed query read as false instead of throwing; a folder is
    // false too.
    return std::filesystem::is_regular_file(platform::profile::PathFromWide(path), ec);
}

}  // namespace inkpopup::printer

namespace inkpopup::printer {

std::u16string AnsiBytesToText(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    if (auto converted = text::FromAnsi(bytes)) return *converted;
    std::u16string out;
    out.reserve(bytes.size());
    // Widening goes through unsigned char because a signed char would turn byte 0xE9 into 0xFFE9
    // instead of 0x00E9.
    for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace inkpopup::printer
