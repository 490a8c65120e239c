/*
 * Converts text between UTF-8, UTF-16 and the machine's ANSI code page, and maps, compares and
 * escapes strings. The UTF-8 functions are written out here and replace bad input with U+FFFD,
 * while FromAnsi and ToAnsi go through iconv in Convert and give nullopt if any part fails.
 * AnsiCodePageName picks the encoding afresh on each call. Case mapping reads one shared table,
 * built from GLib's data on first use, and the wide comparisons rest on the same ToUpper.
 */
#include "platform/text/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

#include <vector>

#include <glib.h>

#include "platform/core/root.h"

namespace inkpopup::text {

// The reserve suffices for the whole result, as a sequence gives at most as many units as it has
// bytes. A rejected sequence yields one U+FFFD and moves on by one byte, so its remaining bytes
// are examined again: the surrogate ED A0 80 becomes three U+FFFD.
std::u16string FromUtf8(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
            len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            char32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            // Tested first, so a sequence cut off by the end of the input is rejected without
            // reading past it.
            bool ok = i + len <= in.size();
            for (size_t k = 1; ok && k < len; ++k) {
                unsigned char cc = static_cast<unsigned char>(in[i + k]);
                if ((cc & 0xC0) != 0x80) ok = false;
                else v = (v << 6) | (cc & 0x3F);
            }
            // The smallest code point for each length, indexed by len, which rejects overlong
            // forms: C0 80 decodes to 0, below 0x80, and so is invalid.
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
            } else {
                len = 1;  // resynchronise on the next byte
            }
        }
        // U+1F600 less 0x10000 is 0xF600; its upper bits (0x3D) and low ten bits (0x200) give the
        // pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        // Both halves must be present and in order. A high surrogate followed by anything else is
        // replaced alone, and the following unit is then handled for itself.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

// The codeset part of a locale name such as "en_US.ISO-8859-1@euro".
std::string CodesetOfLocale(const std::string& locale) {
    // This is the name glibc reports for the ASCII codeset of the C locale.
    if (locale == "C" || locale == "POSIX") return "ANSI_X3.4-1968";
    size_t dot = locale.find('.');
    // A locale such as "en_US" names no codeset; the empty answer makes AnsiCodePageName fall back
    // to UTF-8.
    if (dot == std::string::npos) return {};
    std::string cs = locale.substr(dot + 1);
    size_t at = cs.find('@');
    if (at != std::string::npos) cs.resize(at);
    return cs;
}

// Converts between two encodings; nullopt on any invalid or unconvertible sequence.
std::optional<std::string> Convert(const std::string& to, const std::string& from, std::string_view bytes) {
    // iconv_open takes the target encoding first. An encoding name it does not know ends here as
    // nullopt.
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // iconv wants a pointer to non-const input and moves it along, hence the copy.
    std::string in(bytes);
    char* inp = in.data();
    size_t inleft = in.size();
    char buffer[1024];
    bool ok = true;
    while (inleft > 0) {
        char* outp = buffer;
        size_t outleft = sizeof buffer;
        size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
        // Appended before the error check because E2BIG only means that the buffer is full: what
        // was converted so far must be kept before the next round reuses the buffer. Other errors,
        // such as an invalid or cut-off sequence, fail the whole conversion.
        out.append(buffer, static_cast<size_t>(outp - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    // Stateful encodings such as ISO-2022-JP may need a closing sequence to return to their
    // initial state; without it the output could end in the wrong mode.
    if (ok) {
        char* outp = buffer;
        size_t outleft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &outp, &outleft);  // flush shift state
        out.append(buffer, static_cast<size_t>(outp - buffer));
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

std::string AnsiCodePageName() {
    // An empty setting counts as absent. The name is not checked here; one that iconv does not
    // know shows up as nullopt from FromAnsi and ToAnsi.
    if (auto setting = platform::MachineSetting("ansi_codepage"); setting && !setting->empty()) return *setting;
    // With LC_ALL set to "en_US" the search stops there and the answer is UTF-8, even if LANG
    // names another codeset.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string cs = CodesetOfLocale(v);
            if (!cs.empty()) return cs;
            break;  // the first variable that is set decides, as for setlocale
        }
    }
    return "UTF-8";
}

std::optional<std::u16string> FromAnsi(std::string_view ansi) {
    // Naming the byte order keeps iconv from putting a byte order mark in front. The units are
    // then put together by hand, so the host's own byte order does not matter: AC 20 becomes
    // 0x20AC.
    auto bytes = Convert("UTF-16LE", AnsiCodePageName(), ansi);
    if (!bytes) return std::nullopt;
    std::u16string out(bytes->size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                       (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
    return out;
}

std::optional<std::string> ToAnsi(std::u16string_view wide) {
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    // Low byte first, to match the "UTF-16LE" given to Convert.
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return Convert(AnsiCodePageName(), "UTF-16LE", bytes);
}

// Counts UTF-16 units, so a surrogate pair adds 2.
size_t Length(const char16_t* s) {
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The null test is needed because std::u16string must not be built from a null pointer.
std::u16string FromPtr(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

namespace {

// Whether the system's case tables leave a pair alone that newer Unicode data maps: the
// dotless i, the dotted capital I and the long s (mapped only in Turkic or linguistic
// casing), the micro sign, and the scripts that gained a case after those tables were
// made (Georgian Mtavruli, Cherokee small letters).
bool KeptAsIs(gunichar from, gunichar to) {
    // Both ends of a mapping are tested because one may lie outside these ranges: Georgian U+10D0
    // is not in them, but its capital U+1C90 is, so the letter stays as it is.
    auto recent = [](gunichar c) {
        return (c >= 0x1C90 && c <= 0x1CBF) || (c >= 0xAB70 && c <= 0xABBF) || (c >= 0x13F8 && c <= 0x13FD) ||
               (c >= 0x13A0 && c <= 0x13F5);
    };
    return from == 0x0131 || from == 0x0130 || from == 0x017F || from == 0x00B5 || recent(from) || recent(to);
}

struct CaseTables {
    std::vector<char16_t> upper, lower;
    CaseTables() : upper(0x10000), lower(0x10000) {
        for (gunichar c = 0; c < 0x10000; ++c) {
            // Each unit starts out mapped to itself, so whatever the steps below skip stays
            // unchanged.
            upper[c] = lower[c] = static_cast<char16_t>(c);
            // Surrogates are halves of characters, never mapped one by one.
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            // Letters only: a combining mark with an uppercase form (the iota subscript) keeps its place.
            if (!g_unichar_isalpha(c)) continue;
            // A mapping is stored only if it fits one UTF-16 unit, which keeps the length of a
            // string the same in either case.
            const gunichar u = g_unichar_toupper(c), l = g_unichar_tolower(c);
            if (u < 0x10000 && !KeptAsIs(c, u)) upper[c] = static_cast<char16_t>(u);
            if (l < 0x10000 && !KeptAsIs(c, l)) lower[c] = static_cast<char16_t>(l);
        }
    }
};

// One-to-one case mapping of every UTF-16 unit, made once from the Unicode character
// data that GLib carries.
const CaseTables& Tables() {
    // Built once, on the first call, which the language makes thread-safe, and only read
    // afterwards. The two tables take 256 KiB together.
    static const CaseTables tables;
    return tables;
}

}  // namespace

char16_t ToUpper(char16_t c) {
    // ASCII is answered without Tables(), so plain ASCII text does not cause the tables to be
    // built.
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    return Tables().upper[c];
}

char16_t ToLower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    return Tables().lower[c];
}

std::u16string ToUpper(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = ToUpper(c);
    return out;
}

std::u16string ToLower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = ToLower(c);
    return out;
}

// The order is that of upper-cased units, not of a language: "ab" comes before "a_" because "B"
// (0x42) is below "_" (0x5F). If one string is the start of the other, the shorter comes first.
// Sorted data depends on this order, so folding to lower case instead would change it.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = ToUpper(a[i]), y = ToUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Mapping keeps lengths, so strings of different sizes cannot be equal and need no comparison.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// Bytes from 0x80 up must match exactly, so UTF-8 "é" and "É" differ here, unlike in the wide
// overload.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 0x20);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 0x20);
        if (x != y) return false;
    }
    return true;
}

std::string PercentEncode(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reading the bytes as unsigned keeps c >> 4 within 0 to 15 as an index into hex. "é" in UTF-8
    // gives "%C3%A9" and a blank "%20". As "%" is itself encoded, encoding twice turns "%20" into
    // "%2520".
    for (unsigned char c : bytes) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace inkpopup::text
