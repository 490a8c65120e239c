// Small path and profile helpers shared by the printer lookups. Paths are joined with
// "/"; a name without a separator is relative to a folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inkpopup::printer {

inline bool HasSeparator(std::u16string_view path) { return path.find(u'/') != std::u16string_view::npos; }

// "%s/%s".
inline std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string out(folder);
    out.push_back(u'/');
    out.append(name);
    return out;
}

// The path cut before its last separator; empty without one.
inline std::u16string FolderOf(std::u16string_view path) {
    const size_t at = path.rfind(u'/');
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, at));
}

// The path cut before its last separator; the whole path without one.
inline std::u16string FolderOrWhole(std::u16string_view path) {
    const size_t at = path.rfind(u'/');
    return std::u16string(at == std::u16string_view::npos ? path : path.substr(0, at));
}

// A file name relative to the folder unless it has a separator of its own.
inline std::u16string InFolder(std::u16string_view folder, std::u16string_view file) {
    return HasSeparator(file) ? std::u16string(file) : JoinPath(folder, file);
}

// A profile string read into a zero-filled buffer of `bufferChars` characters (so at most
// bufferChars - 1 are kept); empty when the file, section or key is missing.
std::u16string ReadProfileText(const char16_t* section, const char16_t* key, std::u16string_view file,
                               uint32_t bufferChars);
// A profile integer with its default.
int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue, std::u16string_view file);

// Whether a file exists at the path.
bool FileExists(std::u16string_view path);

}  // namespace inkpopup::printer

namespace inkpopup::printer {
// Bytes of the ANSI code page as text, cut at the first zero byte; bytes that do not
// convert keep one character each.
std::u16string AnsiBytesToText(std::string_view bytes);
}  // namespace inkpopup::printer
