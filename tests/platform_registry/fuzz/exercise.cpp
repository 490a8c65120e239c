/*
 * Feeds bytes to the registry text parser and, if they parse, checks that writing and parsing
 * again gives the same tree. Tree() turns the flat statement list into nested keys, which Write()
 * needs as input and Same() compares. Input that does not parse counts as a pass, so a false
 * result points to the round trip alone.
 */
#include "tests/platform_registry/fuzz/exercise.h"

#include <string>

#include "platform/profile/text_file.h"
#include "platform/registry/reg_format.h"

namespace inkpopup::testing {

namespace format = platform::registry::format;

namespace {

// The tree the statements of one hive describe (deletions and other hives ignored).
format::KeyNode Tree(const format::ParseResult& parsed) {
    format::KeyNode root;
    format::KeyNode* current = nullptr;
    for (const format::Statement& st : parsed.statements) {
        if (st.kind == format::Statement::Kind::Key) {
            current = &root;
            // Walks from the root for each key line, so no pointer is kept across the insertion of
            // a sibling.
            for (const std::u16string& part : st.path) current = &current->SubKey(part);
        } else if (st.kind == format::Statement::Kind::SetValue && current) {
            // A repeated name overwrites the earlier value, so the last line wins.
            if (format::Value* v = current->FindValue(st.value.name)) *v = st.value;
            else current->values.push_back(st.value);
        } else {
            // Values after a deleted key have no key to go to and are dropped; a deleted value
            // leaves the current key in place.
            current = st.kind == format::Statement::Kind::DeleteKey ? nullptr : current;
        }
    }
    return root;
}

// Strict on purpose: order and letter case count too, so a writer that reorders values or changes
// a spelling is caught.
bool Same(const format::KeyNode& a, const format::KeyNode& b) {
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const format::Value& x = a.values[i];
        const format::Value& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
    for (size_t i = 0; i < a.subkeys.size(); ++i)
        if (!Same(a.subkeys[i], b.subkeys[i])) return false;
    return true;
}

}  // namespace

bool ExerciseRegistryFormat(std::span<const uint8_t> bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    format::ParseResult parsed = format::Parse(platform::profile::DecodeText(raw));
    if (!parsed.ok) return true;
    format::KeyNode tree = Tree(parsed);
    format::ParseResult again = format::Parse(format::Write(u"HKEY_CURRENT_USER", tree));
    return again.ok && Same(tree, Tree(again));
}

}  // namespace inkpopup::testing
