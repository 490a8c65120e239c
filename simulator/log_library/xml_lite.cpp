#include "simulator/log_library/xml_lite.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>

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

// Nesting deeper than this is refused, so a hostile file cannot exhaust the stack of the
// tree conversion below (pugixml's own parser does not recurse).
constexpr int kMaxDepth = 32;

// Declarations, document types, processing instructions and CDATA are kept as nodes so
// that they can be refused; comments are dropped. Without parse_escapes pugixml leaves
// attribute values as written, which is how unknown entities are found.
constexpr unsigned kRawParse = pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi | pugi::parse_cdata |
                               pugi::parse_eol | pugi::parse_wconv_attribute;
constexpr unsigned kDecodedParse = kRawParse | pugi::parse_escapes;

// One character reference "&#...;" or "&#x...;" (the text between '&' and ';'): only
// Unicode scalar values other than NUL.
bool IsValidCharacterReference(std::string_view entity) {
    if (entity.size() < 2 || entity[0] != '#') return false;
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
    return cp != 0 && (cp < 0xD800 || cp > 0xDFFF);
}

// An attribute value as it stands in the file: no '<', and every '&' opens one of the five
// predefined entities or a valid character reference. pugixml passes anything else
// through unchanged, which would be read as literal text.
bool IsWellFormedRawValue(std::string_view raw) {
    for (size_t pos = 0; pos < raw.size(); ++pos) {
        if (raw[pos] == '<') return false;
        if (raw[pos] != '&') continue;
        size_t end = raw.find(';', pos);
        if (end == std::string_view::npos || end - pos > 10) return false;
        std::string_view entity = raw.substr(pos + 1, end - pos - 1);
        if (entity != "amp" && entity != "lt" && entity != "gt" && entity != "quot" && entity != "apos" &&
            !IsValidCharacterReference(entity))
            return false;
        pos = end;
    }
    return true;
}

// Checks the raw tree of one element (attributes as written) and builds its Element from
// the decoded tree; both come from the same bytes, so they have the same shape.
bool Convert(pugi::xml_node raw, pugi::xml_node decoded, int depth, Element& out) {
    if (depth > kMaxDepth) return false;
    out.name = decoded.name();
    for (pugi::xml_attribute r = raw.first_attribute(), d = decoded.first_attribute(); r && d;
         r = r.next_attribute(), d = d.next_attribute()) {
        if (!IsWellFormedRawValue(r.value())) return false;
        if (out.Attribute(d.name())) return false;  // duplicate attribute
        out.attributes.emplace_back(d.name(), d.value());
    }
    for (pugi::xml_node r = raw.first_child(), d = decoded.first_child(); r && d;
         r = r.next_sibling(), d = d.next_sibling()) {
        if (d.type() != pugi::node_element) return false;  // text, CDATA, instructions
        Element child;
        if (!Convert(r, d, depth + 1, child)) return false;
        out.children.push_back(std::move(child));
    }
    return true;
}

// The one root element of a document; an empty handle when the top level holds anything
// but an optional leading declaration and exactly one element.
pugi::xml_node SingleRoot(const pugi::xml_document& document) {
    pugi::xml_node root;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration && node == document.first_child()) continue;
        if (node.type() != pugi::node_element || root) return {};
        root = node;
    }
    return root;
}

void Build(const Element& element, pugi::xml_node parent) {
    pugi::xml_node node = parent.append_child(element.name.c_str());
    for (const auto& [key, value] : element.attributes) node.append_attribute(key.c_str()).set_value(value.c_str());
    for (const auto& child : element.children) Build(child, node);
}

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

}  // namespace

std::optional<Element> Parse(std::string_view document) {
    // A NUL byte would end pugixml's strings early; it has no place in these files.
    if (document.find('\0') != std::string_view::npos) return std::nullopt;
    pugi::xml_document raw, decoded;
    if (!raw.load_buffer(document.data(), document.size(), kRawParse, pugi::encoding_utf8) ||
        !decoded.load_buffer(document.data(), document.size(), kDecodedParse, pugi::encoding_utf8))
        return std::nullopt;
    pugi::xml_node rawRoot = SingleRoot(raw), decodedRoot = SingleRoot(decoded);
    if (!rawRoot || !decodedRoot) return std::nullopt;
    Element root;
    if (!Convert(rawRoot, decodedRoot, 0, root)) return std::nullopt;
    return root;
}

std::string Serialize(const Element& root) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    Build(root, document);
    std::string out;
    StringWriter writer(out);
    document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out;
}

}  // namespace inkpopup::sim::xml
