// UTF-16 text: conversions, case folding and a printf-style formatter for wide formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace inkpopup::text {

// UTF-8 <-> UTF-16. Invalid input sequences become U+FFFD; never throws.
std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// The machine's "ANSI code page": the machine setting ansi_codepage, else the codeset of
// the C locale's environment (LC_ALL / LC_CTYPE / LANG), else "UTF-8".
std::string AnsiCodePageName();
// Conversions through the ANSI code page (iconv). nullopt when the text cannot be converted.
std::optional<std::u16string> FromAnsi(std::string_view ansi);
std::optional<std::string> ToAnsi(std::u16string_view wide);

// Bytes other than A-Z a-z 0-9 - _ . ~ written as %XX: a value to put into a URL query.
std::string PercentEncode(std::string_view bytes);

// Length of a null-terminated wide string; 0 for null.
size_t Length(const char16_t* s);
// A null-terminated wide string as a string; empty for null.
std::u16string FromPtr(const char16_t* s);

// One-to-one case mapping of UTF-16 units as the system's case tables do it: the simple
// Unicode mapping of every letter of the Basic Multilingual Plane (accented and archaic
// Greek, all of Cyrillic, Armenian, full-width Latin, ...), except that the dotless i, the
// dotted capital I, the long s and the micro sign keep their case, as do the scripts
// that have a case only in recent Unicode (Georgian capitals, Cherokee small letters).
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
std::u16string ToUpper(std::u16string_view s);
std::u16string ToLower(std::u16string_view s);
// Case-insensitive comparison (<0, 0, >0), by upper-cased code units.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);  // ASCII only

// One argument of the formatter. Built implicitly from integers, floating point values,
// wide strings and wide characters, so a directive never reads a value of the wrong
// type: a mismatch prints what the argument holds (or nothing), never crashes.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, String, Char };

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                            !std::is_same_v<T, char> && !std::is_same_v<T, bool>,
                                        int> = 0>
    FormatArg(T v) : kind_(Kind::Signed), s_(static_cast<int64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                            !std::is_same_v<T, char16_t> && !std::is_same_v<T, bool>,
                                        int> = 0>
    FormatArg(T v) : kind_(Kind::Unsigned), u_(static_cast<uint64_t>(v)) {}
    FormatArg(bool v) : kind_(Kind::Signed), s_(v ? 1 : 0) {}
    FormatArg(char v) : kind_(Kind::Signed), s_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(char16_t c) : kind_(Kind::Char), c_(c) {}
    FormatArg(const char16_t* s) : kind_(Kind::String), str_(s ? std::u16string_view(s) : std::u16string_view()), null_(s == nullptr) {}
    FormatArg(char16_t* s) : FormatArg(static_cast<const char16_t*>(s)) {}
    FormatArg(const std::u16string& s) : kind_(Kind::String), str_(s) {}
    FormatArg(std::u16string_view s) : kind_(Kind::String), str_(s) {}

    Kind kind() const { return kind_; }
    int64_t AsSigned() const;
    uint64_t AsUnsigned() const;
    double AsDouble() const;
    std::u16string_view AsString() const { return str_; }
    bool IsNullString() const { return null_; }
    char16_t AsChar() const;

private:
    Kind kind_;
    int64_t s_ = 0;
    uint64_t u_ = 0;
    double d_ = 0;
    char16_t c_ = 0;
    std::u16string_view str_;
    bool null_ = false;
};

// printf-style formatting of a wide format: %s (wide string; "(null)" for null), %c (wide
// character), %d %i %ld %u %lu %x %X %o with flags '-', '0', '+', ' ', '#', width and
// precision (also '*'), the length modifiers h, l, ll (sizes follow the Windows "long is
// 32 bits" rule: %ld of 2147483648 prints -2147483648), %f %e %g, %%. An unknown directive
// is copied as it stands; a missing argument prints nothing.
std::u16string FormatV(std::u16string_view format, const FormatArg* args, size_t count);

template <class... A>
std::u16string Format(std::u16string_view format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatV(format, list, sizeof...(A));
}

}  // namespace inkpopup::text
