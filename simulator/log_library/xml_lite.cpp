#include "simulator/log_library/xml_lite.h"

#include <cstdint>

namespace inkpopup::sim::xml {

std::optional<std::string> Element::Attribute(std::string_view attribute) const {
    for (const auto& [key, value] : attributes)
        if (key == attribute) return value;
    return std::nullopt;
}

Element& Element::Set(std::string attribute, std::string value) {
    for (auto& [key, existing] : attributes)
        if (key == attribute) {
            existing = std::move(value);
            return *this;
        }
    attributes.emplace_back(std::move(attribute), std::move(value));
    return *this;
}

Element& Element::Add(Element child) {
    children.push_back(std::move(child));
    return children.back();
}

namespace {

// Nesting deeper than this is refused, so a hostile file cannot exhaust the stack.
constexpr int kMaxDepth = 32;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (static_cast<unsigned char>(c) >= 0x80);
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<Element> Document() {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        SkipMisc();
        if (Starts("<?xml")) {
            size_t end = s_.find("?>", pos_);
            if (end == std::string_view::npos) return std::nullopt;
            pos_ = end + 2;
        }
        SkipMisc();
        Element root;
        if (!ParseElement(root, 0)) return std::nullopt;
        SkipMisc();
        if (pos_ != s_.size()) return std::nullopt;
        return root;
    }

private:
    bool Starts(std::string_view what) const {
        return pos_ <= s_.size() && s_.substr(pos_, what.size()) == what;
    }

    // White space and comments between elements.
    void SkipMisc() {
        for (;;) {
            while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
            if (!Starts("<!--")) return;
            size_t end = s_.find("-->", pos_ + 4);
            if (end == std::string_view::npos) {
                pos_ = s_.size() + 1;  // unterminated comment: fails every later test
                return;
            }
            pos_ = end + 3;
        }
    }

    bool ParseName(std::string& name) {
        if (pos_ >= s_.size() || !IsNameStart(s_[pos_])) return false;
        size_t start = pos_;
        while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
        name.assign(s_.substr(start, pos_ - start));
        return true;
    }

    bool ParseEntity(std::string& out) {
        size_t end = s_.find(';', pos_);
        if (end == std::string_view::npos || end - pos_ > 10) return false;
        std::string_view entity = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (entity == "amp") out += '&';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            bool hex = entity[1] == 'x';
            std::string_view digits = entity.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            uint32_t cp = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else return false;
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                if (cp > 0x10FFFF) return false;
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            AppendUtf8(out, cp);
        } else {
            return false;
        }
        return true;
    }

    bool ParseAttributeValue(std::string& value) {
        if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return false;
        char quote = s_[pos_++];
        while (pos_ < s_.size() && s_[pos_] != quote) {
            char c = s_[pos_];
            if (c == '<') return false;
            if (c == '&') {
                if (!ParseEntity(value)) return false;
                continue;
            }
            value += c;
            ++pos_;
        }
        if (pos_ >= s_.size()) return false;
        ++pos_;
        return true;
    }

    bool ParseElement(Element& element, int depth) {
        if (depth > kMaxDepth || !Starts("<")) return false;
        ++pos_;
        if (!ParseName(element.name)) return false;
        for (;;) {
            bool spaced = false;
            while (pos_ < s_.size() && IsSpace(s_[pos_])) {
                ++pos_;
                spaced = true;
            }
            if (Starts("/>")) {
                pos_ += 2;
                return true;
            }
            if (Starts(">")) {
                ++pos_;
                break;
            }
            std::string key, value;
            if (!spaced || !ParseName(key)) return false;
            while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
            if (!Starts("=")) return false;
            ++pos_;
            while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
            if (!ParseAttributeValue(value)) return false;
            if (element.Attribute(key)) return false;  // duplicate attribute
            element.attributes.emplace_back(std::move(key), std::move(value));
        }
        for (;;) {
            SkipMisc();
            if (pos_ >= s_.size()) return false;
            if (Starts("</")) {
                pos_ += 2;
                std::string closing;
                if (!ParseName(closing) || closing != element.name) return false;
                while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
                if (!Starts(">")) return false;
                ++pos_;
                return true;
            }
            if (!Starts("<")) return false;  // text content is not part of this subset
            Element child;
            if (!ParseElement(child, depth + 1)) return false;
            element.children.push_back(std::move(child));
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
};

void SerializeElement(const Element& e, int depth, std::string& out) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += '<';
    out += e.name;
    for (const auto& [key, value] : e.attributes) {
        out += ' ';
        out += key;
        out += "=\"";
        out += Escape(value);
        out += '"';
    }
    if (e.children.empty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    for (const auto& child : e.children) SerializeElement(child, depth + 1, out);
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += "</";
    out += e.name;
    out += ">\n";
}

}  // namespace

std::optional<Element> Parse(std::string_view document) { return Parser(document).Document(); }

std::string Escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "&#";
                    out += std::to_string(static_cast<unsigned char>(c));
                    out += ';';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string Serialize(const Element& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    SerializeElement(root, 0, out);
    return out;
}

}  // namespace inkpopup::sim::xml
