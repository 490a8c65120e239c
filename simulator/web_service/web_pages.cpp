// The pages of the web service stand-in. Every text taken from the request is escaped
// before it lands in a page.
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/text/text.h"
#include "simulator/web_service/web_service.h"

namespace inkpopup::simulator {

namespace web {
// The arrays are declared without a bound, so sizeof cannot give their length here and each one
// travels with its own size constant.
extern const unsigned char kInkTanksPng[];
extern const size_t kInkTanksPngSize;
extern const unsigned char kDropPng[];
extern const size_t kDropPngSize;
}  // namespace web

namespace {

// The title BannerPage gives to the variants it builds, except WrongTitle; the portal page carries
// its own.
constexpr char kBannerTitle[] = "Low Ink Reminder banner";

// Pairs a variant with the name used in the query. Both lookups below walk the same table, so a
// variant without a row could not be picked by name and would have an empty name.
struct VariantName {
    BannerVariant variant;
    const char* name;
};
constexpr VariantName kVariants[] = {
    {BannerVariant::Normal, "normal"},   {BannerVariant::Promotion, "promotion"},
    {BannerVariant::Alir, "alir"},       {BannerVariant::AlirMaximize, "alir-max"},
    {BannerVariant::Expired, "expired"}, {BannerVariant::WrongTitle, "wrong-title"},
    {BannerVariant::PortalXhtml, "portal-xhtml"},
};

// Returns 0 to 15 for a hex digit in either case, and -1 for other characters so that Decode can
// reject the escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding ('+' is a blank in a query). false for a broken escape.
bool Decode(const std::string& text, bool query, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "%3D" the last index is i + 2 = 2 and the
            // size is 3, which passes, while "%3" is refused.
            if (i + 2 >= text.size()) return false;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            // On failure out keeps what was decoded so far, so callers must go by the return
            // value.
            if (high < 0 || low < 0) return false;
            // For "%3D" this is 3 * 16 + 13 = 61, the character '='.
            out.push_back(static_cast<char>(high * 16 + low));
            // Skips the two digits; the loop's own increment steps past the percent sign.
            i += 2;
        } else if (c == '+' && query) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return true;
}

// Text for a page: markup characters as entities, everything outside ASCII as a numeric
// character reference, so the page is plain ASCII whatever the reader's code page.
std::string Escape(const std::string& utf8) {
    // The text is walked in UTF-16 units, so characters above U+FFFF arrive as two surrogates and
    // have to be joined before they can be written as one reference.
    const std::u16string text = text::FromUtf8(utf8);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Each surrogate carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600, written below as "&#128512;".
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Quotes are replaced as well as angle brackets, so the result also fits inside a quoted
        // attribute.
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out.push_back(static_cast<char>(c));
            } else if (c >= 0x20 || c == '\t') {
                // A "ü" (U+00FC) becomes "&#252;". Control characters below 0x20 other than the
                // tab match neither branch and are dropped, line breaks included.
                out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
            }
        }
    }
    return out;
}

// A missing name and an empty value both come back as an empty string; a caller that must tell
// them apart has to ask the query map itself. The text is decoded but not escaped.
std::string Value(const WebRequest& request, const std::string& name) {
    auto it = request.query.find(name);
    return it == request.query.end() ? std::string() : it->second;
}

// The shared look: the colours and type of the resource pages.
const char kStyle[] =
    "<style>\n"
    "body { margin:0; background:#ffffff; color:#222222; font-family:Arial, \"Liberation Sans\", sans-serif; }\n"
    "table.strip { width:100%; border-collapse:collapse; border-top:4px solid #1b5fa8; }\n"
    "table.strip td { padding:6px 10px; vertical-align:middle; }\n"
    "td.picture { width:1%; text-align:center; }\n"
    ".headline { color:#1b5fa8; font-size:17px; font-weight:bold; }\n"
    ".sub { color:#666666; font-size:11px; margin-bottom:4px; }\n"
    ".text { font-size:12px; }\n"
    ".button { display:inline-block; margin-top:6px; padding:4px 14px; background:#e8a317; color:#ffffff;\n"
    "          border-radius:3px; font-weight:bold; font-size:13px; cursor:pointer; }\n"
    ".band { background:#1b5fa8; color:#ffffff; padding:8px 12px; font-size:15px; font-weight:bold; }\n"
    ".band small { display:block; font-size:11px; font-weight:normal; color:#d8e6f5; }\n"
    ".main { padding:8px 12px; text-align:center; font-size:12px; }\n"
    ".note { color:#666666; font-size:10px; margin-top:6px; }\n"
    "table.shop { margin:6px auto; border-collapse:collapse; font-size:12px; }\n"
    "table.shop td { padding:3px 8px; border-bottom:1px solid #dddddd; text-align:left; }\n"
    "table.shop td.price { text-align:right; }\n"
    ".swatch { display:inline-block; width:10px; height:10px; margin-right:6px; border:1px solid #888888; }\n"
    "</style>\n";

// Both arguments go into the page as they stand, so they must already be valid markup. The callers
// pass fixed text or the expiry element, nothing taken from the request.
std::string Head(const std::string& title, const std::string& extraHead) {
    return "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n" + extraHead +
           "<title>" + title + "</title>\n" + kStyle + "</head>\n";
}

// Builds the banner from defaults that the switch then adjusts: each variant changes only the
// pieces in which it differs, and the layout below is common to all. The portal page has its own
// builder and does not come through here.
std::string BannerPage(BannerVariant variant, const WebRequest& request, const WebServiceOptions& options,
                       const LocalDate& today) {
    // An expired banner is dated one day before today, whatever expiryDays says.
    const bool expired = variant == BannerVariant::Expired;
    // The page cache reads this element from a single line in exactly this form.
    const std::string expiry =
        "<meta http-equiv='EXPIRES' content=" + ExpiryText(today, expired ? -1 : options.expiryDays) + ">\n";
    const std::string title = variant == BannerVariant::WrongTitle ? "Vornak Service Portal" : kBannerTitle;
    // Escaped once here, since the model is put into the markup several lines further on without
    // another check.
    const std::string model = Escape(Value(request, "model"));
    std::string page = Head(title, expiry);
    // The default marker. Promotion replaces it, while the two Alir variants append their comments
    // to it, so those pages carry both.
    std::string marker = "<!-- BuyVornakInk2 -->\n";
    std::string headline = "Running low on ink?";
    std::string sub = "Genuine Vornak ink for your " + model;
    std::string text = "Order the cartridges your printer needs now and they are on their way today.";
    std::string button = "Buy ink now";
    switch (variant) {
    case BannerVariant::Promotion:
        marker = "<!-- VornakPromotion -->\n";
        headline = "Join the Vornak Ink Club";
        sub = "Reminders and offers for your " + model;
        text = "Members hear first when their ink runs low and get 10% off every order.";
        button = "Tell me more";
        break;
    case BannerVariant::Alir:
    case BannerVariant::AlirMaximize:
        marker += "<!-- Advanced Low Ink Reminder -->\n<!-- ALIRW=\"640\" -->\n<!-- ALIRH=\"420\" -->\n";
        if (variant == BannerVariant::AlirMaximize) marker += "<!-- ALIRMAXIMIZE -->\n";
        headline = "Advanced Low Ink Reminder";
        sub = "Ink for your " + model + ", ordered right in this window";
        break;
    case BannerVariant::Expired:
        text = "This offer has ended.";
        break;
    // Normal and WrongTitle keep all the defaults; the title was already chosen above.
    default:
        break;
    }
    // A strip: the ink tanks on the left, the words and the button beside them.
    page += marker;
    page += "<body>\n<table class=\"strip\"><tr>\n";
    // The picture addresses are relative: from "/banner" they resolve to "/images/ink_tanks.png"
    // and "/images/drop.png", the exact paths RespondTo answers.
    page += "<td class=\"picture\"><img src=\"images/ink_tanks.png\" width=\"160\" height=\"80\" alt=\"Ink tanks\"></td>\n";
    page += "<td>\n<div class=\"headline\">" + headline + "</div>\n<div class=\"sub\">" + sub + "</div>\n";
    page += "<div class=\"text\">" + text + "</div>\n";
    page += "<span class=\"button\"><img src=\"images/drop.png\" width=\"12\" height=\"12\" alt=\"\" "
            "style=\"vertical-align:middle; margin-right:4px\">" +
            button + "</span>\n</td>\n</tr></table>\n</body>\n</html>\n";
    return page;
}

// The service's portal page as XHTML, with the banner's orange button.
std::string PortalXhtmlPage() {
    // As an XML document this must stay well-formed, with each element closed. The shared style
    // block fits in unchanged because it holds no '<' or '&' apart from its own tags.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title>Vornak Service Portal</title>\n" +
           std::string(kStyle) +
           "</head>\n<body>\n<div class=\"main\"><div class=\"headline\">Vornak Service Portal</div>\n"
           "<span class=\"button\">Sign in</span></div>\n</body>\n</html>\n";
}

// The fields are pasted into the shop table without escaping, so they must be free of markup
// characters; the price is display text, not a number to calculate with.
struct Cartridge {
    const char* name;
    const char* colour;
    const char* price;
};
constexpr Cartridge kShop[] = {
    {"Black", "#202020", "19.90"},   {"Photo Black", "#404040", "17.90"}, {"Cyan", "#00a0e0", "14.90"},
    {"Magenta", "#e0007a", "14.90"}, {"Yellow", "#f5d000", "14.90"},      {"Light Cyan", "#80d8f5", "14.90"},
};

// Both forms of the shop share the head, the band and the closing note. The mobile form shows an
// address to open in place of the cartridge table.
std::string ShopPage(const WebRequest& request, bool mobile) {
    const std::string model = Escape(Value(request, "model"));
    const std::string option = Value(request, "option");
    // The option is compared with two known values and never printed itself; any other value
    // leaves the origin empty and the note out.
    const std::string from = option == "CLK=2" ? "the Buy Ink button" : option == "CLK=4" ? "the banner" : "";
    std::string page = Head(mobile ? "Vornak Ink Shop (mobile)" : "Vornak Ink Shop",
                            mobile ? "<meta name=\"viewport\" content=\"width=device-width\">\n" : "");
    page += "<body>\n<div class=\"band\">Vornak Ink Shop<small>Cartridges for your " + model + "</small></div>\n";
    page += "<div class=\"main\">\n";
    if (mobile) {
        page += "Open this page on your phone to order on the go:<br>\n<b>vornak.example/ink/" + model + "</b>\n";
    } else {
        page += "<table class=\"shop\">\n";
        for (const Cartridge& c : kShop)
            page += std::string("<tr><td><span class=\"swatch\" style=\"background:") + c.colour + "\"></span>" +
                    c.name + "</td><td class=\"price\">" + c.price + " EUR</td><td><span class=\"button\">Add</span>" +
                    "</td></tr>\n";
        page += "</table>\n";
    }
    if (!from.empty()) page += "<div class=\"note\">You came here from " + from + ".</div>\n";
    page += "</div>\n</body>\n</html>\n";
    return page;
}

// Codes 29 and 65 give the same page, except that 65 adds the option as a pad reading when there
// is one.
std::string WastePadPage(const WebRequest& request, int code) {
    const std::string model = Escape(Value(request, "model"));
    std::string page = Head("Waste Pad Banner", "");
    page += "<body>\n<table class=\"strip\" style=\"border-top-color:#b22222\"><tr>\n<td>\n";
    page += "<div class=\"headline\" style=\"color:#b22222\">Your printer needs a service</div>\n";
    page += "<div class=\"sub\">The ink pads of your " + model + " are nearing the end of their service life</div>\n";
    page += "<div class=\"text\">A service centre replaces the pads quickly; until then the printer keeps "
            "printing.</div>\n<span class=\"button\">Find a service centre</span>\n";
    const std::string option = Value(request, "option");
    // Here the option itself reaches the page, so unlike in ShopPage it has to be escaped.
    if (code == 65 && !option.empty()) page += "<div class=\"note\">Pad reading: " + Escape(option) + "</div>\n";
    page += "</td>\n</tr></table>\n</body>\n</html>\n";
    return page;
}

// The common answer for an unknown path, a malformed or unknown code and an unknown variant name.
WebResponse NotFound() {
    WebResponse response;
    response.status = 404;
    response.body = Head("Not found", "") + "<body>\n<div class=\"main\">This page does not exist.</div>\n</body>\n</html>\n";
    return response;
}

WebResponse Png(const unsigned char* bytes, size_t size) {
    WebResponse response;
    response.contentType = "image/png";
    // The explicit size matters: PNG data contains zero bytes, at which a plain C string copy
    // would stop.
    response.body.assign(reinterpret_cast<const char*>(bytes), size);
    return response;
}

}  // namespace

// The match is exact and case-sensitive, so "Alir" or an empty name yields no variant.
std::optional<BannerVariant> ParseBannerVariant(const std::string& name) {
    for (const VariantName& v : kVariants)
        if (name == v.name) return v.variant;
    return std::nullopt;
}

const char* BannerVariantName(BannerVariant variant) {
    for (const VariantName& v : kVariants)
        if (variant == v.variant) return v.name;
    return "";
}

LocalDate Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0; LocalDate holds the calendar values.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Leaves the calendar arithmetic to mktime, which accepts a day outside the month. For 2026/12/22
// and 30 days ahead tm_mday is 52; less December's 31 days that is 2027/01/21. A negative
// daysAhead goes back in the same way.
std::string ExpiryText(const LocalDate& today, int daysAhead) {
    std::tm date{};
    date.tm_year = today.year - 1900;
    date.tm_mon = today.month - 1;
    date.tm_mday = today.day + daysAhead;
    date.tm_hour = 12;  // away from the hours a change of summer time moves
    // Lets mktime find out for itself whether summer time applies on that date.
    date.tm_isdst = -1;
    // Called for its side effect: it writes the normalised year, month and day back into date.
    std::mktime(&date);
    char text[48];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    return text;
}

// Splits at the separators first and decodes the pieces afterwards, so an encoded '&' or '='
// inside a value does not split it. On false the request may be partly filled and must not be
// used.
bool ParseTarget(const std::string& target, WebRequest& request) {
    if (target.empty() || target[0] != '/') return false;
    const size_t mark = target.find('?');
    // Without a '?' mark is npos and substr takes the whole target. A '+' in the path stays a
    // plus.
    if (!Decode(target.substr(0, mark), false, request.path)) return false;
    request.query.clear();
    if (mark == std::string::npos) return true;
    const std::string query = target.substr(mark + 1);
    size_t start = 0;
    // The last item ends at query.size(), which sets start one past it and ends the loop. An empty
    // query makes one pass with an empty item, which is skipped, as are the gaps in "a=1&&b=2".
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        if (!item.empty()) {
            // Only the first '=' separates, so "option=CLK=2" gives the value "CLK=2", just as
            // "option=CLK%3D2" does. A name without '=' is stored with an empty value.
            const size_t equals = item.find('=');
            std::string name, value;
            if (!Decode(item.substr(0, equals), true, name)) return false;
            if (equals != std::string::npos && !Decode(item.substr(equals + 1), true, value)) return false;
            request.query.emplace(name, value);  // the first of a repeated name counts
        }
        start = end + 1;
    }
    return true;
}

// Works from its arguments alone, with the date passed in rather than read from the clock, so a
// fixed date gives repeatable pages. Pictures are matched by path before the code is looked at.
WebResponse RespondTo(const WebRequest& request, const WebServiceOptions& options, const LocalDate& today) {
    if (request.path == "/images/ink_tanks.png") return Png(web::kInkTanksPng, web::kInkTanksPngSize);
    if (request.path == "/images/drop.png") return Png(web::kDropPng, web::kDropPngSize);
    if (request.path != "/banner") return NotFound();
    const std::string codeText = Value(request, "code");
    // At most four digits get through, so stoi below sees no sign or blank and cannot overflow:
    // the largest value is 9999. Leading zeros are accepted, and "007" means 7.
    if (codeText.empty() || codeText.size() > 4 ||
        codeText.find_first_not_of("0123456789") != std::string::npos)
        return NotFound();
    const int code = std::stoi(codeText);
    WebResponse response;
    switch (code) {
    case 7: {
        BannerVariant variant = options.variant;
        // Tests for presence, not for a value: "variant=" with nothing after it is an unknown name
        // and gets 404 instead of the service-wide variant.
        if (request.query.count("variant")) {
            auto named = ParseBannerVariant(Value(request, "variant"));
            if (!named) return NotFound();
            variant = *named;
        }
        if (variant == BannerVariant::PortalXhtml) {
            // The content type has to change along with the body, because WebResponse defaults to
            // text/html.
            response.contentType = "application/xhtml+xml; charset=utf-8";
            response.body = PortalXhtmlPage();
        } else {
            response.body = BannerPage(variant, request, options, today);
        }
        return response;
    }
    case 2:
    case 18:
        response.body = ShopPage(request, false);
        return response;
    case 38:
        response.body = ShopPage(request, true);
        return response;
    case 29:
    case 65:
        response.body = WastePadPage(request, code);
        return response;
    default:
        return NotFound();
    }
}

}  // namespace inkpopup::simulator
