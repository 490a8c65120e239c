// The small XML subset the simulated log library keeps its files in: elements with
// attributes, nested elements, no text content, no namespaces, no DTD. pugixml reads and
// writes the bytes; this layer holds the library to the subset, so anything else is refused
// rather than half understood.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inkpopup::sim::xml {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;

    // The value of an attribute; nullopt when the element lacks it.
    std::optional<std::string> Attribute(std::string_view attribute) const;
    Element& Set(std::string attribute, std::string value);
    Element& Add(Element child);
};

// The root element of a document (UTF-8, optional <?xml ...?> declaration, comments and
// white space between elements). nullopt for anything that is not well-formed in this
// subset: mismatched tags, text content, unknown entities, a second root, truncation,
// duplicate attributes, nesting deeper than 32 elements.
std::optional<Element> Parse(std::string_view document);

// A document with the declaration, two-space indentation and escaped attribute values
// (&, <, >, " and the control characters as character references).
std::string Serialize(const Element& root);

}  // namespace inkpopup::sim::xml
