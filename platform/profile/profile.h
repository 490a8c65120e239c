// Profile (INI) files read with the semantics of GetPrivateProfileStringW and
// GetPrivateProfileIntW.
//
// | topic             | behaviour                                                                  |
// |-------------------|----------------------------------------------------------------------------|
// | encoding          | UTF-16LE with BOM FF FE, UTF-16BE with BOM FE FF, UTF-8 with BOM EF BB BF; |
// |                   | anything else is ANSI text in the machine's ANSI code page                |
// |                   | (a line that does not convert keeps its ASCII and gets U+FFFD elsewhere)  |
// | line ends         | CR LF, LF or CR                                                            |
// | section line      | "[name]" after leading blanks; the name is the text up to the first "]",  |
// |                   | trimmed; anything after "]" is ignored                                    |
// | key line          | key "=" value; key and value trimmed of blanks and tabs; a line without   |
// |                   | "=" is no key (neither found nor listed); a line whose first non-blank    |
// |                   | character is ";" is a comment; lines before the first section belong to   |
// |                   | no section                                                                |
// | names             | section and key names compared without regard to case and asked without  |
// |                   | their surrounding blanks; when a section name appears twice, only the     |
// |                   | first section of that name is read (the list names it once); the first    |
// |                   | matching key wins                                                         |
// | quotes            | a value of two or more characters that starts and ends with the same      |
// |                   | quote (' or ") loses both; nothing else is unescaped; ";" inside a value  |
// |                   | is part of it                                                             |
// | missing           | missing file, section or key: the default (null counts as ""), with its   |
// |                   | trailing blanks removed                                                   |
// | copy              | at most size - 1 characters, always null-terminated when size > 0; the    |
// |                   | answer is the count copied (without the null); size 0 answers 0           |
// | name lists        | null section: all section names; null key: all key names of the section;  |
// |                   | each followed by a null, the list by one more null; when the buffer is    |
// |                   | too small the list is cut, ends with two nulls and the answer is size - 2 |
// |                   | (0 for a buffer of one or two characters); a missing section or file      |
// |                   | gives the empty list (two nulls, answer 0)                                |
// | integers          | the value's leading number as the system's string-to-integer conversion   |
// |                   | reads it: optional sign, then "0x" hexadecimal, "0o" octal, "0b" binary   |
// |                   | or decimal digits, up to the first non-digit, wrapping at 32 bits; text   |
// |                   | without a leading number gives 0; a missing key or an empty value gives   |
// |                   | the default                                                               |
//
// The file is read afresh on every call (profile files are small and read rarely).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::platform::profile {

// GetPrivateProfileStringW. `section` null lists section names, `key` null lists the key
// names of the section (see the table above). Answers the number of characters copied.
uint32_t GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                                 char16_t* buffer, uint32_t size, const std::filesystem::path& file);
// GetPrivateProfileIntW.
uint32_t GetPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue,
                              const std::filesystem::path& file);

// The same for a file name held as a wide string (as the module builds them).
uint32_t GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                                 char16_t* buffer, uint32_t size, std::u16string_view file);
uint32_t GetPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t defaultValue,
                              std::u16string_view file);

// Modern readers on the same rules, without buffers.
// The value of a key (trimmed, quotes removed), nullopt when file, section or key is missing.
std::optional<std::u16string> ReadString(const std::filesystem::path& file, std::u16string_view section,
                                         std::u16string_view key);
// Section names in file order (each name once, in the case of its first occurrence).
std::vector<std::u16string> SectionNames(const std::filesystem::path& file);
// Key names of a section in file order.
std::vector<std::u16string> KeyNames(const std::filesystem::path& file, std::u16string_view section);

// A wide file name as a path (UTF-8 on disk).
std::filesystem::path PathFromWide(std::u16string_view file);

}  // namespace inkpopup::platform::profile
