// Logical fonts: face mapping to installed families, sizes in pixels, metrics.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/text_layout.h"
#include "platform/text/text.h"

namespace inkpopup::win::gdi {

namespace {

// Besides being a mapping target, this family is appended to every font's family list as the
// fallback.
constexpr const char* kSansFamily = "Liberation Sans";

// One row of the face table. Lookup ignores case and takes the first match.
struct FaceMapping {
    const char16_t* face;
    const char* family;
};

// The Windows user-interface faces map to the sans face the dialogs are laid out with;
// the core Windows faces to their metric-compatible Liberation families.
constexpr FaceMapping kFaces[] = {
    {u"", kSansFamily},
    {u"MS Shell Dlg", kSansFamily},
    {u"MS Shell Dlg 2", kSansFamily},
    {u"MS Sans Serif", kSansFamily},
    {u"Microsoft Sans Serif", kSansFamily},
    {u"Tahoma", kSansFamily},
    {u"Segoe UI", kSansFamily},
    {u"System", kSansFamily},
    {u"Arial", "Liberation Sans"},
    {u"Helvetica", "Liberation Sans"},
    {u"Times New Roman", "Liberation Serif"},
    {u"Times", "Liberation Serif"},
    {u"Courier New", "Liberation Mono"},
    {u"Courier", "Liberation Mono"},
    {u"Terminal", "Liberation Mono"},
    {u"Fixedsys", "Liberation Mono"},
};

// lfHeight 0 asks for the default size: that of the default GUI font.
constexpr int kDefaultEmPixels = 11;

// A name that fills all LF_FACESIZE units without a terminator is taken whole; the length test
// comes first, so nothing past the array is read.
std::u16string FaceOf(const LOGFONTW& lf) {
    size_t n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
    return std::u16string(lf.lfFaceName, n);
}

// Each thread has a font map of its own (pango's are not shared across threads), owned
// here so that it goes away with the thread.
struct ContextHolder {
    // All three stay null until ThreadContext needs them, so a thread that lays out no
    // right-to-left text never creates that context.
    PangoFontMap* map = nullptr;
    PangoContext* ltr = nullptr;
    PangoContext* rtl = nullptr;
    ~ContextHolder() {
        if (ltr) g_object_unref(ltr);
        if (rtl) g_object_unref(rtl);
        if (map) g_object_unref(map);
    }
};

// The caller owns the returned reference; ContextHolder releases it when the thread ends.
PangoContext* MakeContext(PangoFontMap* map, PangoDirection direction) {
    PangoContext* ctx = pango_font_map_create_context(map);
    // The resolution affects sizes given in points only; Font sets absolute pixel sizes, which
    // bypass it.
    pango_cairo_context_set_resolution(ctx, 96);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Whole-pixel advances, as GDI measures text.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(ctx, options);
    // Pango keeps its own copy of the options, so this one can go.
    cairo_font_options_destroy(options);
    pango_context_set_base_dir(ctx, direction);
    return ctx;
}

// Rounds non-negative Pango units up to whole pixels: with 1024 units per pixel, 1024 gives 1 and
// 1025 gives 2. Rounding up keeps glyph parts from sticking out of the reported cell.
int PixelsUp(int pangoUnits) { return (pangoUnits + PANGO_SCALE - 1) / PANGO_SCALE; }

}  // namespace

// The context is borrowed: callers must not unref it, hand it to another thread or keep it beyond
// the thread's end. Both directions share the thread's one font map.
PangoContext* ThreadContext(bool rightToLeft) {
    thread_local ContextHolder holder;
    if (!holder.map) holder.map = pango_cairo_font_map_new();
    if (rightToLeft) {
        if (!holder.rtl) holder.rtl = MakeContext(holder.map, PANGO_DIRECTION_RTL);
        return holder.rtl;
    }
    if (!holder.ltr) holder.ltr = MakeContext(holder.map, PANGO_DIRECTION_LTR);
    return holder.ltr;
}

// Null means the face is not in the table, which Font and MappedFontFamily handle differently:
// Font passes the name on as it is, MappedFontFamily answers an empty string. An empty face
// matches the first row.
const char* FamilyFor(std::u16string_view face) {
    for (const auto& f : kFaces) {
        if (text::EqualsNoCase(face, std::u16string_view(f.face))) return f.family;
    }
    return nullptr;
}

// Turns the logical font into a Pango description, settles the em size in pixels from lfHeight,
// then measures the metrics. The steps build on each other: the size search needs family, weight
// and style in place, and the character widths need the final size.
Font::Font(const LOGFONTW& lf) : Object(Kind::Font), logfont(lf) {
    const std::u16string face = FaceOf(lf);
    const char* mapped = FamilyFor(face);
    // Pango tries a comma-separated list in order. An unmapped "Foo" becomes "Foo,Liberation
    // Sans", so text still has a face when Foo is not installed.
    const std::string family = mapped ? std::string(mapped) + "," + kSansFamily : text::ToUtf8(face) + "," + kSansFamily;
    description = pango_font_description_new();
    pango_font_description_set_family(description, family.c_str());
    // Zero or negative means normal (400); other values are held to 100..1000, so 50 becomes 100.
    const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
    pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(description, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

    PangoContext* ctx = ThreadContext(false);
    // Measuring also sets the size on `description`, so the last call decides the size the font
    // keeps. Ascent and descent come back in Pango units.
    auto measure = [&](int em, int& ascent, int& descent) {
        pango_font_description_set_absolute_size(description, static_cast<double>(em) * PANGO_SCALE);
        PangoFontMetrics* m = pango_context_get_metrics(ctx, description, nullptr);
        ascent = pango_font_metrics_get_ascent(m);
        descent = pango_font_metrics_get_descent(m);
        pango_font_metrics_unref(m);
    };
    int em = kDefaultEmPixels;
    if (lf.lfHeight < 0) {
        em = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A cell height: find the character height whose ascent + descent make that cell.
        int a = 0, d = 0;
        // Measuring at 1000 pixels makes rounding negligible in the ratio. If the cell is 1.2 em
        // high, a requested height of 18 starts the search at 15.
        measure(1000, a, d);
        const double cellPerEm = (a + d) / (1000.0 * PANGO_SCALE);
        // The floor of 0.1 prevents a division by zero for a face that reports no ascent or
        // descent.
        em = std::max(1, static_cast<int>(std::lround(lf.lfHeight / std::max(cellPerEm, 0.1))));
        // Ascent and descent are each rounded up, so the cell can come out taller than asked. The
        // em then shrinks a pixel at a time, at most three times and never below 1; it never
        // grows.
        for (int tries = 0; tries < 3; ++tries) {
            measure(em, a, d);
            const int cell = PixelsUp(a) + PixelsUp(d);
            if (cell > lf.lfHeight && em > 1) --em;
            else break;
        }
    }
    em = std::clamp(em, 1, 2000);
    int ascent = 0, descent = 0;
    // Needed even after the search, which may have lowered em after its last measurement; this
    // leaves the description at the final, clamped size.
    measure(em, ascent, descent);
    metrics.emHeight = em;
    metrics.ascent = PixelsUp(ascent);
    metrics.descent = PixelsUp(descent);

    // Average and widest character, as GDI reports them: 'x' and 'W'.
    auto width = [&](std::u16string_view s) {
        LayoutOptions o;
        // The layout receives this font while it is still being constructed, so the description
        // and the vertical metrics have to be filled in before this point.
        TextLayout layout(*this, s, o);
        return layout.MaxWidth();
    };
    metrics.aveCharWidth = width(u"x");
    // The wider of the two letters counts, since which one is wider depends on the face.
    metrics.maxCharWidth = std::max(width(u"W"), width(u"M"));
}

Font::~Font() {
    if (description) pango_font_description_free(description);
}

}  // namespace inkpopup::win::gdi

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. That test is
// nested in an #if of its own because a preprocessor lacking __has_feature could not parse it on
// one line with defined().
#define INKPOPUP_GDI_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKPOPUP_GDI_LEAK_CHECKED 1
#endif
#endif
#if defined(INKPOPUP_GDI_LEAK_CHECKED)
// fontconfig keeps its caches through offsets rather than pointers, so the leak checker
// cannot see that they are still in use; every program that draws text would report them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace inkpopup::win {

using namespace gdi;

// Each call creates a separate font, even for equal descriptions. The handle is released with
// DeleteObject once the font is no longer selected.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return nullptr;
    return ToHandle<HFONT>(ObjectTable::Instance().Add(std::make_shared<Font>(*font)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // Copies at most 31 units; LOGFONTW starts zeroed, so a terminator always remains. A null name
    // leaves the face empty, which maps to the sans family.
    for (int i = 0; faceName && faceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = faceName[i];
    return CreateFontIndirectW(&lf);
}

const char* MappedFontFamily(LPCWSTR faceName) {
    const char* f = FamilyFor(faceName ? std::u16string_view(faceName) : std::u16string_view());
    return f ? f : "";
}

// An unknown or null handle is measured with the system font instead of failing.
SIZE GetFontDialogBaseUnits(HFONT font) {
    auto f = FindFont(font);
    if (!f) f = std::static_pointer_cast<Font>(Stock(SYSTEM_FONT));
    LayoutOptions o;
    TextLayout layout(*f, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", o);
    const int w = layout.MaxWidth();
    // The string has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
    // rounds to the nearest pixel. A width of 312 gives (12 + 1) / 2 = 6, and 338 gives (13 + 1) /
    // 2 = 7.
    return SIZE{(w / 26 + 1) / 2, f->metrics.ascent + f->metrics.descent};
}

// Fails without touching *tm when the context is unknown, tm is null or no font is selected. Sizes
// come from the metrics measured in Font's constructor, while style fields repeat the logical
// font.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
    auto d = FindDc(dc);
    if (!d || !tm || !d->state.font) return FALSE;
    const Font& f = *d->state.font;
    *tm = TEXTMETRICW{};
    tm->tmAscent = f.metrics.ascent;
    tm->tmDescent = f.metrics.descent;
    tm->tmHeight = f.metrics.ascent + f.metrics.descent;
    // The part of the cell beyond the em: ascent 12 and descent 3 with an em of 13 give 2. A cell
    // smaller than the em reports 0, not a negative value.
    tm->tmInternalLeading = std::max(0, static_cast<int>(tm->tmHeight) - f.metrics.emHeight);
    tm->tmExternalLeading = 0;
    tm->tmAveCharWidth = f.metrics.aveCharWidth;
    tm->tmMaxCharWidth = f.metrics.maxCharWidth;
    tm->tmWeight = f.logfont.lfWeight <= 0 ? FW_NORMAL : f.logfont.lfWeight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = f.logfont.lfItalic;
    tm->tmUnderlined = f.logfont.lfUnderline;
    tm->tmStruckOut = f.logfont.lfStrikeOut;
    // Bit 0 set means variable pitch in TEXTMETRIC's inverted convention; TrueType (4) outlines.
    tm->tmPitchAndFamily = static_cast<BYTE>(((f.logfont.lfPitchAndFamily & 0x3) == FIXED_PITCH ? 0 : 1) | 0x4 |
                                             (f.logfont.lfPitchAndFamily & 0xF0));
    tm->tmCharSet = f.logfont.lfCharSet;
    return TRUE;
}

// Answers the name the font was requested with, not the family it is drawn in: a "Tahoma" font
// says Tahoma although it maps to Liberation Sans.
int GetTextFaceW(HDC dc, int count, WCHAR* face) {
    auto d = FindDc(dc);
    if (!d || !d->state.font) return 0;
    const std::u16string name = FaceOf(d->state.font->logfont);
    // The size query counts the terminator; the copying path below returns the length without it.
    if (!face) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    // One unit is reserved for the terminator: "Tahoma" with count 4 stores "Tah" and answers 3.
    const int n = std::min(static_cast<int>(name.size()), count - 1);
    std::memcpy(face, name.data(), static_cast<size_t>(n) * sizeof(WCHAR));
    face[n] = 0;
    return n;
}

}  // namespace inkpopup::win
