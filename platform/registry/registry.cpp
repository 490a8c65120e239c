/*
 * Serves registry keys as access-checked paths into a tree of nodes that HiveStore supplies per
 * hive. A Key holds a hive, a path, access bits and an open flag but no node, so its queries and
 * changes walk the tree from the root again. Queries work on a shared tree from HiveStore::Read;
 * changes run as a callback inside HiveStore::Update and set `changed` when they altered the tree.
 * A key has to be opened or created before use, and the typed readers and writers sit on top of
 * the raw value calls. Import replays parsed statements through the same Update.
 */
#include "platform/registry/registry.h"

#include <cstring>

#include "platform/profile/text_file.h"
#include "platform/registry/hive_store.h"
#include "platform/text/text.h"

namespace inkpopup::platform::registry {

namespace {

using format::KeyNode;
using format::Value;

// The same bit as KEY_DELETE_ACCESS in the header.
constexpr REGSAM kDelete = 0x10000;

// Follows the components down from the root, null at the first one missing. No components gives
// the root itself, which is how an empty path names the hive's root. The result points into the
// caller's tree and lives only as long as that tree.
const KeyNode* Walk(const KeyNode& root, const std::vector<std::u16string>& parts) {
    const KeyNode* node = &root;
    for (const std::u16string& part : parts) {
        node = node->FindSubKey(part);
        if (!node) return nullptr;
    }
    return node;
}

// Casting const away is sound here because the node found belongs to the non-const root passed in.
KeyNode* Walk(KeyNode& root, const std::vector<std::u16string>& parts) {
    return const_cast<KeyNode*>(Walk(static_cast<const KeyNode&>(root), parts));
}

// Gives the normal form kept in a key: a trailing backslash in the caller's path is gone after
// SplitPath and Join. The separator test relies on components not being empty.
std::u16string Join(const std::vector<std::u16string>& parts) {
    std::u16string out;
    for (const std::u16string& p : parts) {
        if (!out.empty()) out += u'\\';
        out += p;
    }
    return out;
}

// An empty side adds no separator, since a leading backslash would count as an empty component:
// the root with "A" gives "A", and "A" with "B" gives "A\B". An empty `sub` names the base key
// itself.
std::u16string Combine(const std::u16string& base, std::u16string_view sub) {
    if (base.empty()) return std::u16string(sub);
    if (sub.empty()) return base;
    return base + u'\\' + std::u16string(sub);
}

// The components of a key's own path (validated when the key was opened).
std::vector<std::u16string> PartsOf(const std::u16string& path);

// One value as the hive holds it now, type and bytes from the same version of the file;
// nullopt when the key is closed, not readable, deleted, or has no such value.
std::optional<Value> ValueNow(const Key& key, std::u16string_view name) {
    if (!key.IsOpen() || (key.access() & KEY_QUERY_VALUE) == 0) return std::nullopt;
    std::shared_ptr<const KeyNode> root = HiveStore::Read(key.hive());
    const KeyNode* node = Walk(*root, PartsOf(key.path()));
    const Value* value = node ? node->FindValue(name) : nullptr;
    if (!value) return std::nullopt;
    // Returned as a copy, because the node belongs to a tree that `root` may be the last to hold.
    return *value;
}

// A path that does not split would give no components here, which Walk takes for the root, so
// path_ must stay in the form that Join builds.
std::vector<std::u16string> PartsOf(const std::u16string& path) { return format::SplitPath(path).value_or(std::vector<std::u16string>()); }

}  // namespace

Key::Key(Key&& other) noexcept
    : hive_(other.hive_), path_(std::move(other.path_)), access_(other.access_), open_(other.open_) {
    // The open flag is what the methods test first, so clearing it makes the moved-from key refuse
    // calls whatever its other fields still hold.
    other.open_ = false;
}

Key& Key::operator=(Key&& other) noexcept {
    // Without this test, assigning a key to itself would close it through the last line of the
    // block.
    if (this != &other) {
        hive_ = other.hive_;
        path_ = std::move(other.path_);
        access_ = other.access_;
        open_ = other.open_;
        other.open_ = false;
    }
    return *this;
}

LSTATUS Key::Open(Hive hive, std::u16string_view path, REGSAM access, Key& out) {
    // The path may be out's own (a key reopened into itself): split it before closing out.
    std::optional<std::vector<std::u16string>> parts = format::SplitPath(path);
    out.Close();
    if (!parts) return ERROR_BAD_PATHNAME;
    std::shared_ptr<const KeyNode> root = HiveStore::Read(hive);
    if (!Walk(*root, *parts)) return ERROR_FILE_NOT_FOUND;
    // The path keeps the case the caller used, not that of the nodes found. The access bits are
    // stored as asked and tested later by the calls that need them.
    out = Key(hive, Join(*parts), access);
    return ERROR_SUCCESS;
}

LSTATUS Key::OpenSubKey(std::u16string_view path, REGSAM access, Key& out) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    if (!format::SplitPath(path)) return ERROR_BAD_PATHNAME;
    // The hive is passed by value and the combined path is a new string, so `out` may be this very
    // key even though Open closes it first.
    return Open(hive_, Combine(path_, path), access, out);
}

LSTATUS Key::Create(Hive hive, std::u16string_view path, REGSAM access, Key& out, DWORD* disposition) {
    std::optional<std::vector<std::u16string>> parts = format::SplitPath(path);
    out.Close();
    if (!parts) return ERROR_BAD_PATHNAME;
    bool createdAny = false;
    std::shared_ptr<const KeyNode> now = HiveStore::Read(hive);
    // An existing key is opened from the read alone, without entering Update.
    if (!Walk(*now, *parts)) {
        LSTATUS rc = HiveStore::Update(hive, [&](KeyNode& root, bool& changed) {
            KeyNode* node = &root;
            for (const std::u16string& part : *parts) {
                bool created = false;
                // Moving down by pointer is sound: inserting a subkey can shift the nodes in that
                // one vector, but not the parent that owns it.
                node = &node->SubKey(part, &created);
                createdAny = createdAny || created;
            }
            // Decided on the tree inside Update, not on the earlier read: if another caller
            // created the whole path in between, nothing is marked changed and the disposition
            // says the key existed.
            changed = createdAny;
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) return rc;
    }
    if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    out = Key(hive, Join(*parts), access);
    return ERROR_SUCCESS;
}

LSTATUS Key::CreateSubKey(std::u16string_view path, REGSAM access, Key& out, DWORD* disposition) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    if (!format::SplitPath(path)) return ERROR_BAD_PATHNAME;
    return Create(hive_, Combine(path_, path), access, out, disposition);
}

LSTATUS Key::Close() {
    if (!open_) return ERROR_INVALID_HANDLE;
    open_ = false;
    path_.clear();
    access_ = 0;
    return ERROR_SUCCESS;
}

LSTATUS Key::QueryValue(std::u16string_view name, DWORD* type, void* data, DWORD* size) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    if ((access_ & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const KeyNode> root = HiveStore::Read(hive_);
    // `root` has to stay in scope while `node` and `value` are used, as both point into its tree.
    const KeyNode* node = Walk(*root, PartsOf(path_));
    if (!node) return ERROR_KEY_DELETED;
    const Value* value = node->FindValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    // Set before the size checks, so a size query and an ERROR_MORE_DATA answer deliver the type
    // as well.
    if (type) *type = value->type;
    DWORD needed = static_cast<DWORD>(value->data.size());
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is copied in part: for a value of 6 bytes and a buffer of 4, the buffer stays
    // untouched and *size becomes 6.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty value skips the copy, since data() of an empty vector may be null.
    if (needed) std::memcpy(data, value->data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS Key::SetValue(std::u16string_view name, DWORD type, const void* data, DWORD size) {
    if (!open_) return ERROR_INVALID_HANDLE;
    if ((access_ & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (!data && size) return ERROR_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data gets this far only with size 0 and is stored as an empty value.
    std::vector<uint8_t> stored(bytes, bytes + (bytes ? size : 0));
    std::vector<std::u16string> parts = PartsOf(path_);
    return HiveStore::Update(hive_, [&](KeyNode& root, bool& changed) {
        KeyNode* node = Walk(root, parts);
        if (!node) return ERROR_KEY_DELETED;
        // A value written again as it stands leaves the file as it is.
        const Value* now = node->FindValue(name);
        // The type counts too: the same bytes rewritten from REG_SZ to REG_EXPAND_SZ are a change.
        if (now && now->type == type && now->data == stored) return ERROR_SUCCESS;
        node->values.Set(Value{std::u16string(name), type, std::move(stored)});
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS Key::DeleteValue(std::u16string_view name) {
    if (!open_) return ERROR_INVALID_HANDLE;
    if ((access_ & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    std::vector<std::u16string> parts = PartsOf(path_);
    return HiveStore::Update(hive_, [&](KeyNode& root, bool& changed) {
        KeyNode* node = Walk(root, parts);
        if (!node) return ERROR_KEY_DELETED;
        if (!node->values.Remove(name)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS Key::EnumKey(DWORD index, std::u16string& name) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    if ((access_ & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    std::shared_ptr<const KeyNode> root = HiveStore::Read(hive_);
    const KeyNode* node = Walk(*root, PartsOf(path_));
    if (!node) return ERROR_KEY_DELETED;
    // The index applies to the hive as it is at this call. If the subkey at 0 is deleted between
    // calls, the former 1 becomes 0, so a loop that deletes while counting up skips entries.
    if (index >= node->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    name = node->subkeys[index].name;
    return ERROR_SUCCESS;
}

LSTATUS Key::EnumValue(DWORD index, std::u16string& name, DWORD* type) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    if ((access_ & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    std::shared_ptr<const KeyNode> root = HiveStore::Read(hive_);
    const KeyNode* node = Walk(*root, PartsOf(path_));
    if (!node) return ERROR_KEY_DELETED;
    if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    name = node->values[index].name;
    if (type) *type = node->values[index].type;
    return ERROR_SUCCESS;
}

namespace {

LSTATUS DeleteBelow(Hive hive, const std::u16string& base, REGSAM access, std::u16string_view path, bool tree) {
    // Either right is enough. KEY_WRITE (0x20006) passes through its 0x0002 bit, while KEY_READ
    // (0x20019) has neither bit and is refused.
    if ((access & (KEY_SET_VALUE | kDelete)) == 0) return ERROR_ACCESS_DENIED;
    std::optional<std::vector<std::u16string>> sub = format::SplitPath(path);
    if (!sub) return ERROR_BAD_PATHNAME;
    if (sub->empty()) return ERROR_INVALID_PARAMETER;  // a handle never deletes its own key here
    std::vector<std::u16string> parts = PartsOf(base);
    std::vector<std::u16string> parentParts = parts;
    // Splits off the last component, as removal happens in the parent's list: base "A" with path
    // "B\C" gives the parent A\B and the victim C. The check for an empty `sub` above keeps end()
    // - 1 valid.
    parentParts.insert(parentParts.end(), sub->begin(), sub->end() - 1);
    return HiveStore::Update(hive, [&](KeyNode& root, bool& changed) {
        // Checked separately so that a handle whose own key is gone answers ERROR_KEY_DELETED, and
        // a missing target below it ERROR_FILE_NOT_FOUND.
        if (!Walk(root, parts)) return ERROR_KEY_DELETED;
        KeyNode* parent = Walk(root, parentParts);
        KeyNode* victim = parent ? parent->FindSubKey(sub->back()) : nullptr;
        if (!victim) return ERROR_FILE_NOT_FOUND;
        if (!tree && !victim->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->RemoveSubKey(sub->back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LSTATUS Key::DeleteSubKey(std::u16string_view path) {
    if (!open_) return ERROR_INVALID_HANDLE;
    return DeleteBelow(hive_, path_, access_, path, false);
}

LSTATUS Key::DeleteTree(std::u16string_view path) {
    if (!open_) return ERROR_INVALID_HANDLE;
    return DeleteBelow(hive_, path_, access_, path, true);
}

std::optional<std::u16string> Key::ReadString(std::u16string_view name) const {
    std::optional<Value> value = ValueNow(*this, name);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
    return format::DataAsString(value->data);
}

std::optional<DWORD> Key::ReadDword(std::u16string_view name, bool anyType) const {
    std::optional<Value> value = ValueNow(*this, name);
    // The size is tested even for REG_DWORD, because SetValue stores any length under any type and
    // the code below reads four bytes.
    if (!value || value->data.size() != 4 || (!anyType && value->type != REG_DWORD)) return std::nullopt;
    const std::vector<uint8_t>& b = value->data;
    // Lowest byte first, whatever the host's byte order: 78 56 34 12 gives 0x12345678. WriteDword
    // is the inverse.
    return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
           (static_cast<DWORD>(b[3]) << 24);
}

std::optional<std::vector<uint8_t>> Key::ReadBinary(std::u16string_view name) const {
    std::optional<Value> value = ValueNow(*this, name);
    if (!value) return std::nullopt;
    // The value is a local copy, so its bytes can be moved out without touching the hive.
    return std::move(value->data);
}

LSTATUS Key::WriteString(std::u16string_view name, std::u16string_view value) {
    std::vector<uint8_t> data = format::StringAsData(value);
    // SetValue appends nothing, so the terminating null has to be in the bytes from StringAsData
    // already.
    return SetValue(name, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
}

LSTATUS Key::WriteDword(std::u16string_view name, DWORD value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
    return SetValue(name, REG_DWORD, bytes, 4);
}

LSTATUS Key::WriteBinary(std::u16string_view name, const std::vector<uint8_t>& bytes) {
    return SetValue(name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The tree returned by Read lives until the end of the full expression, which covers the whole of
// Write.
std::u16string ExportHiveText(Hive hive) { return format::Write(HiveName(hive), *HiveStore::Read(hive)); }

LSTATUS ImportRegText(std::u16string_view text) {
    format::ParseResult parsed = format::Parse(text);
    if (!parsed.ok) return ERROR_INVALID_PARAMETER;
    const Hive hives[] = {Hive::CurrentUser, Hive::LocalMachine};
    for (const format::Statement& st : parsed.statements) {
        // Value statements carry no hive of their own; they belong to the key statement before
        // them.
        if (st.kind != format::Statement::Kind::Key && st.kind != format::Statement::Kind::DeleteKey) continue;
        bool known = text::EqualsNoCase(st.hive, HiveName(Hive::CurrentUser)) || text::EqualsNoCase(st.hive, HiveName(Hive::LocalMachine));
        // All hive names are checked before the first Update, so one unknown name rejects the text
        // with both hives untouched.
        if (!known) return ERROR_INVALID_PARAMETER;
    }
    for (Hive hive : hives) {
        bool mentioned = false;
        for (const format::Statement& st : parsed.statements) mentioned = mentioned || text::EqualsNoCase(st.hive, HiveName(hive));
        if (!mentioned) continue;
        // Each hive gets its own Update over the full statement list. An error returns at once: if
        // the second hive fails, the first keeps its changes.
        LSTATUS rc = HiveStore::Update(hive, [&](KeyNode& root, bool& changed) {
            KeyNode* current = nullptr;  // the key the following value lines belong to
            for (const format::Statement& st : parsed.statements) {
                switch (st.kind) {
                case format::Statement::Kind::Key:
                    // Reset first, so that value lines under a key of the other hive are skipped
                    // in this pass.
                    current = nullptr;
                    if (!text::EqualsNoCase(st.hive, HiveName(hive))) break;
                    current = &root;
                    for (const std::u16string& part : st.path) current = &current->SubKey(part);
                    // Set even when the key existed already. The SetValue case relies on this,
                    // since `current` is non-null only after a key statement has passed here.
                    changed = true;
                    break;
                case format::Statement::Kind::DeleteKey:
                    // The removal may destroy the current key or shift its siblings in memory, so
                    // the pointer must not be used after it.
                    current = nullptr;
                    // An empty path would name the hive's root, which has no parent to be removed
                    // from, so the statement is passed over.
                    if (!text::EqualsNoCase(st.hive, HiveName(hive)) || st.path.empty()) break;
                    {
                        std::vector<std::u16string> parent(st.path.begin(), st.path.end() - 1);
                        // The removal stands on the left of || so that it runs even when `changed`
                        // is already true; a missing parent or key is no error.
                        if (KeyNode* p = Walk(root, parent)) changed = p->RemoveSubKey(st.path.back()) || changed;
                    }
                    break;
                case format::Statement::Kind::SetValue:
                    if (!current) break;
                    current->values.Set(st.value);
                    break;
                case format::Statement::Kind::DeleteValue:
                    if (!current) break;
                    changed = current->values.Remove(st.value.name) || changed;
                    break;
                }
            }
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

LSTATUS ImportRegFile(const std::filesystem::path& file) {
    std::optional<std::string> bytes = profile::ReadBytes(file);
    // Only a failed read answers ERROR_CANTREAD; text that was read but does not parse gets its
    // code from ImportRegText.
    if (!bytes) return ERROR_CANTREAD;
    return ImportRegText(profile::DecodeText(*bytes));
}

}  // namespace inkpopup::platform::registry
