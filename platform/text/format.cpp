/*
 * Turns a wide printf-style format and a list of typed arguments into a UTF-16 string. FormatV
 * walks the format once, gathers the flags, width, precision and length of a directive in a Spec,
 * takes arguments in order and appends the result. Numeric directives go through Number, which
 * pads its own text; strings and characters go through Pad. The conversion methods of FormatArg
 * let a directive ask for the type it wants whatever the argument holds, so a mismatch yields a
 * converted value or 0.
 */
#include <cstdio>
#include <string>

#include "platform/text/text.h"

namespace inkpopup::text {

// A string counts as 0, so %d given a string prints 0 and '*' given one reads a width of 0.
int64_t FormatArg::AsSigned() const {
    switch (kind_) {
        case Kind::Signed: return s_;
        case Kind::Unsigned: return static_cast<int64_t>(u_);
        case Kind::Double: return static_cast<int64_t>(d_);
        case Kind::Char: return c_;
        case Kind::String: return 0;
    }
    return 0;
}

// A double passes through int64_t first, so -1.0 wraps to 2^64 - 1 just as the signed integer -1
// does.
uint64_t FormatArg::AsUnsigned() const {
    switch (kind_) {
        case Kind::Signed: return static_cast<uint64_t>(s_);
        case Kind::Unsigned: return u_;
        case Kind::Double: return static_cast<uint64_t>(static_cast<int64_t>(d_));
        case Kind::Char: return c_;
        case Kind::String: return 0;
    }
    return 0;
}

double FormatArg::AsDouble() const {
    switch (kind_) {
        case Kind::Signed: return static_cast<double>(s_);
        case Kind::Unsigned: return static_cast<double>(u_);
        case Kind::Double: return d_;
        case Kind::Char: return c_;
        case Kind::String: return 0;
    }
    return 0;
}

// Integers keep their low 16 bits: 65601 (0x10041) gives U+0041, "A". Doubles and strings give 0,
// which %c still writes as a NUL unit.
char16_t FormatArg::AsChar() const {
    switch (kind_) {
        case Kind::Char: return c_;
        case Kind::Signed: return static_cast<char16_t>(s_);
        case Kind::Unsigned: return static_cast<char16_t>(u_);
        default: return 0;
    }
}

namespace {

// One parsed directive. A width or precision of -1 means that none was given; for the precision
// this differs from 0, which cuts %s to nothing and turns off zero filling of integers.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;
    int precision = -1;
    int longs = 0;  // 0: int, 1: l (32 bits, as long is on Windows), 2: ll / I64
    bool shorts = false;
};

// Blanks are the only filler here, so the '0' flag has no effect on %s and %c. The width counts
// UTF-16 units, and a longer body is written whole.
void Pad(std::u16string& out, const std::u16string& body, const Spec& spec) {
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    if (body.size() >= width) {
        out += body;
    } else if (spec.left) {
        out += body;
        out.append(width - body.size(), u' ');
    } else {
        out.append(width - body.size(), u' ');
        out += body;
    }
}

// Numbers go through the C library's formatter with a narrow directive of the same flags
// and precision; the width is applied here, so any width is honoured without a buffer of
// that size.
std::u16string Number(const Spec& spec, char conv, const FormatArg& arg) {
    std::string f = "%";
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.alt) f += '#';
    // The cap of 400 digits leaves room in the 512-byte buffer for an integer's sign or 0x prefix.
    if (spec.precision >= 0) {
        f += '.';
        f += std::to_string(spec.precision > 400 ? 400 : spec.precision);
    }
    bool integer = true;
    char buffer[512];
    int n = 0;
    switch (conv) {
        case 'd':
        case 'i': {
            int64_t v = arg.AsSigned();
            // The value is cut to the directive's size before the C library sees it, which is why
            // "lld" fits every case: %hd of 70000 prints 4464 (70000 - 65536).
            if (spec.longs < 2) v = spec.shorts ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
            f += "lld";
            n = std::snprintf(buffer, sizeof buffer, f.c_str(), static_cast<long long>(v));
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t v = arg.AsUnsigned();
            // AsUnsigned turns -1 into 2^64 - 1; the cut to 32 bits makes %u print 4294967295,
            // while %llu keeps all 64 bits.
            if (spec.longs < 2) v = spec.shorts ? static_cast<uint16_t>(v) : static_cast<uint32_t>(v);
            f += "ll";
            f += conv;
            n = std::snprintf(buffer, sizeof buffer, f.c_str(), static_cast<unsigned long long>(v));
            break;
        }
        default: {
            integer = false;
            f += conv;
            n = std::snprintf(buffer, sizeof buffer, f.c_str(), arg.AsDouble());
            break;
        }
    }
    if (n < 0) return {};
    // snprintf returns the length the full text needs, which can exceed the buffer: 1e308 with
    // %.400f needs 710 characters. Only the 511 stored ones may be read.
    size_t len = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    std::u16string body(buffer, buffer + len);
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    if (body.size() >= width) return body;
    size_t fill = width - body.size();
    if (spec.left) return body + std::u16string(fill, u' ');
    // As in C, a precision on an integer overrides '0': %08.3d of 5 gives five blanks and "005".
    // The '-' flag has already returned above, so it wins over '0' too.
    if (spec.zero && !(integer && spec.precision >= 0)) {
        // Zeros go after the sign and the 0x prefix, as printf puts them.
        size_t at = 0;
        if (at < body.size() && (body[at] == u'-' || body[at] == u'+' || body[at] == u' ')) ++at;
        // For %#08x of 255 the body is "0xff", at becomes 2 and fill is 4, giving "0x0000ff".
        if (spec.alt && body.size() >= at + 2 && body[at] == u'0' && (body[at + 1] == u'x' || body[at + 1] == u'X')) at += 2;
        body.insert(at, fill, u'0');
        return body;
    }
    return std::u16string(fill, u' ') + body;
}

// Leaves i on the first character that is not a digit. No digits read as 0, so "%.f" has precision
// 0. Clamping at each digit keeps v * 10 within an int while the rest of the digits are still
// consumed.
int ReadNumber(std::u16string_view f, size_t& i) {
    int v = 0;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        v = v * 10 + (f[i] - u'0');
        if (v > 100000) v = 100000;  // widths beyond this are a mistake, not a layout
        ++i;
    }
    return v;
}

}  // namespace

std::u16string FormatV(std::u16string_view f, const FormatArg* args, size_t count) {
    std::u16string out;
    out.reserve(f.size() + 32);
    size_t next = 0;
    // Yields null once the arguments run out, so each caller must check. The extra entry that
    // Format puts at the end of its list is not part of count.
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

    for (size_t i = 0; i < f.size();) {
        if (f[i] != u'%') {
            out.push_back(f[i++]);
            continue;
        }
        // Remembers the '%' so that an unfinished or unknown directive can be copied whole.
        size_t start = i++;
        if (i < f.size() && f[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        Spec spec;
        for (; i < f.size(); ++i) {
            char16_t c = f[i];
            if (c == u'-') spec.left = true;
            else if (c == u'+') spec.plus = true;
            else if (c == u' ') spec.space = true;
            else if (c == u'#') spec.alt = true;
            else if (c == u'0') spec.zero = true;
            else break;
        }
        // The width argument is taken before the value, so the order of the take() calls is the
        // order of the caller's arguments. A negative width means left-aligned: "%*d" with -6 and
        // 42 gives "42" and four blanks.
        if (i < f.size() && f[i] == u'*') {
            ++i;
            const FormatArg* a = take();
            int w = a ? static_cast<int>(a->AsSigned()) : 0;
            if (w < 0) {
                spec.left = true;
                w = -w;
            }
            spec.width = w > 100000 ? 100000 : w;
        } else if (i < f.size() && f[i] >= u'1' && f[i] <= u'9') {
            spec.width = ReadNumber(f, i);
        }
        if (i < f.size() && f[i] == u'.') {
            ++i;
            if (i < f.size() && f[i] == u'*') {
                ++i;
                const FormatArg* a = take();
                // A negative or missing precision argument acts as if no precision was given,
                // because later tests ask for >= 0.
                int p = a ? static_cast<int>(a->AsSigned()) : -1;
                spec.precision = p > 100000 ? 100000 : p;
            } else {
                spec.precision = ReadNumber(f, i);
            }
        }
        // Two 'l' add up to 2, the 64-bit mark that Number tests. An 'I' without "64" ends the
        // loop and is then treated as an unknown conversion.
        for (; i < f.size(); ++i) {
            char16_t c = f[i];
            if (c == u'l') ++spec.longs;
            else if (c == u'h') spec.shorts = true;
            else if (c == u'z' || c == u'j' || c == u't') spec.longs = 2;
            else if (c == u'I' && f.substr(i, 3) == u"I64") {
                spec.longs = 2;
                i += 2;
            } else break;
        }
        if (i >= f.size()) {
            out.append(f.substr(start));  // a directive cut short is copied as it stands
            break;
        }
        char16_t conv = f[i++];
        switch (conv) {
            case u's':
            case u'S': {
                const FormatArg* a = take();
                std::u16string body;
                // The "(null)" text is subject to precision and width like any other string. An
                // argument that is not a string is printed as a plain 32-bit decimal, so the
                // character "A" shows as 65.
                if (a && a->kind() == FormatArg::Kind::String)
                    body = a->IsNullString() ? std::u16string(u"(null)") : std::u16string(a->AsString());
                else if (a)
                    body = Number(Spec{}, 'd', *a);
                if (spec.precision >= 0 && body.size() > static_cast<size_t>(spec.precision))
                    body.resize(static_cast<size_t>(spec.precision));
                Pad(out, body, spec);
                break;
            }
            case u'c':
            case u'C': {
                const FormatArg* a = take();
                std::u16string body;
                if (a) body.push_back(a->AsChar());
                Pad(out, body, spec);
                break;
            }
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o':
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G': {
                // Without an argument nothing is written, not even the padding that %s and %c
                // still produce.
                const FormatArg* a = take();
                if (a) out += Number(spec, static_cast<char>(conv), *a);
                break;
            }
            default:
                // Takes no argument for the conversion itself, so the next directive gets the one
                // that was due.
                out.append(f.substr(start, i - start));
                break;
        }
    }
    return out;
}

}  // namespace inkpopup::text
