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

struct KeyNode {
    std::u16string name;
    std::vector<Value> values;    // in the order they were first written
    std::vector<KeyNode> subkeys; // sorted without regard to case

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
