// The registry editor's export format ("Windows Registry Editor Version 5.00"): the tree
// of one hive, and the reading and writing of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::platform::registry::format {

struct Value {
    std::u16string name;  // empty: the key's default value ("@")
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// The values of one key in the order they were first written, with an index of their
// names (compared without regard to case): finding one of 8000 values costs what finding
// one of 8 does. A value's name must not be changed through Find; its type and data may.
class ValueList {
public:
    using const_iterator = std::vector<Value>::const_iterator;

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const Value& operator[](size_t i) const { return items_[i]; }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    Value* Find(std::u16string_view name);
    const Value* Find(std::u16string_view name) const;
    // A new name goes to the end; a known one gets the type and data given and keeps its
    // place and the case it was first written with.
    Value& Set(Value value);
    void push_back(Value value) { Set(std::move(value)); }
    bool Remove(std::u16string_view name);
    // Room for `count` values in all, so that adding them indexes none anew.
    void Reserve(size_t count);

private:
    // The slot that holds `name`, or the empty slot where it would go. Only with slots.
    size_t SlotOf(std::u16string_view name) const;
    // Indexes every value anew in a table of `capacity` slots (a power of two).
    void Reindex(size_t capacity);

    std::vector<Value> items_;
    // Open addressing, at most half full: a slot holds a value's position plus one (0 is
    // an empty slot). No allocation per name, and a copy of the list copies one array.
    std::vector<uint32_t> slots_;
};

struct KeyNode {
    std::u16string name;
    ValueList values;
    // Sorted without regard to case (lookups search it by halves): add keys through SubKey.
    std::vector<KeyNode> subkeys;

    Value* FindValue(std::u16string_view valueName);
    const Value* FindValue(std::u16string_view valueName) const;
    KeyNode* FindSubKey(std::u16string_view keyName);
    const KeyNode* FindSubKey(std::u16string_view keyName) const;
    // The subkey of that name, inserted in its sorted place when missing.
    KeyNode& SubKey(std::u16string_view keyName, bool* created = nullptr);
    bool RemoveSubKey(std::u16string_view keyName);
};

// One statement of a registry file, in file order.
struct Statement {
    enum class Kind { Key, DeleteKey, SetValue, DeleteValue } kind = Kind::Key;
    std::u16string hive;                // of Key and DeleteKey: "HKEY_CURRENT_USER", ...
    std::vector<std::u16string> path;   // of Key and DeleteKey, below the hive
    Value value;                        // of SetValue (and the name of DeleteValue)
    size_t line = 0;                    // 1-based, for messages
};

struct ParseResult {
    std::vector<Statement> statements;
    bool ok = false;
    std::string error;  // with the line number when !ok
};

// Parses registry file text (already decoded). Accepts the headers
// "Windows Registry Editor Version 5.00" and "REGEDIT4", blank lines, ";" comments and
// values continued over lines with a trailing backslash.
ParseResult Parse(std::u16string_view text);

// Splits a key path at backslashes. nullopt for an empty component (a leading or doubled
// backslash); one trailing backslash is allowed. An empty path gives no components.
std::optional<std::vector<std::u16string>> SplitPath(std::u16string_view path);

// The text of a hive in the export format, CR LF line ends, every key written (parents
// before children), long binary values wrapped as the registry editor does.
std::u16string Write(std::u16string_view hiveName, const KeyNode& root);

// Reads a string value's data as text up to its first null.
std::u16string DataAsString(const std::vector<uint8_t>& data);
std::vector<uint8_t> StringAsData(std::u16string_view text);

}  // namespace inkpopup::platform::registry::format
