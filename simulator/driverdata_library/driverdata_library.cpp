// The simulated driver-data library: registry-style entry points exported by ordinal
// ("ordinal_N"), storing their keys in the platform registry's HKEY_LOCAL_MACHINE hive
// below a private prefix, so what the module writes through it is real and persistent.
// The narrow set converts through the machine's ANSI code page.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "printer/driver_data_abi.h"

namespace {

namespace reg = inkpopup::platform::registry;
namespace abi = inkpopup::printer::abi;
using abi::DD_DWORD;
using abi::DD_HKEY;
using abi::DD_LSTATUS;

// Where this library keeps the keys of its callers.
constexpr char16_t kPrefix[] = u"SOFTWARE\\Inkpopup Simulator\\Driver Data";
constexpr DD_DWORD kVersion = 0x00010000;

// A caller's handle is the address of one of these, so each lives on the heap and stays at that
// address until it is closed.
struct OpenKey {
    reg::Key key;
};

// The handles callers hold. Only handles this library gave out are accepted, and the
// ones a caller never closed are freed when the library is unloaded.
struct OpenKeys {
    // These raw pointers are owned by the set. A key has to leave the set before anything else
    // deletes it, or the destructor below would free it a second time.
    std::set<OpenKey*> keys;
    ~OpenKeys() {
        for (OpenKey* key : keys) delete key;
    }
};
OpenKeys& Handles() {
    static OpenKeys handles;
    return handles;
}

// The handle is only compared with the stored addresses and is dereferenced by nobody before it is
// found, so a null, closed or made-up handle ends as nullptr instead of a bad access.
OpenKey* AsOpen(DD_HKEY key) {
    auto* open = reinterpret_cast<OpenKey*>(key);
    return Handles().keys.count(open) ? open : nullptr;
}

// Ownership passes from the unique_ptr to the set here; from then on ordinal_7 or the set's
// destructor frees the key.
DD_HKEY Hand(std::unique_ptr<OpenKey> open) {
    OpenKey* raw = open.release();
    Handles().keys.insert(raw);
    return reinterpret_cast<DD_HKEY>(raw);
}

// Null and text that cannot be converted both come out as an empty string, which FullPath takes to
// mean the key itself.
std::u16string Wide(const char* s) {
    if (!s) return {};
    return inkpopup::text::FromAnsi(s).value_or(std::u16string());
}

// The full hive path of a subkey below a root or an open key.
std::optional<std::u16string> FullPath(DD_HKEY root, const char16_t* subKey) {
    std::u16string base;
    // The root is a marker handle rather than a member of the set, so it is tested first. Subkey
    // u"A\\B" below it gives "SOFTWARE\\Inkpopup Simulator\\Driver Data\\A\\B".
    if (root == abi::DriverDataLocalMachine()) {
        base = kPrefix;
    } else if (OpenKey* open = AsOpen(root)) {
        // The callers open the result below HKEY_LOCAL_MACHINE, so the key's own path has to be
        // relative to that hive and already holds the prefix; adding kPrefix here would double it.
        base = open->key.path();
    } else {
        return std::nullopt;
    }
    const std::u16string sub = inkpopup::text::FromPtr(subKey);
    // Returning early keeps a trailing backslash off the path. DeleteKey relies on this when it
    // passes null to get the path of the key itself.
    if (sub.empty()) return base;
    return base + u"\\" + sub;
}

DD_LSTATUS Create(DD_HKEY root, const char16_t* subKey, DD_DWORD access, DD_HKEY* result, DD_DWORD* disposition) {
    if (!result) return reg::ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // The result has been cleared by now, so every failure from here on leaves the caller with a
    // null handle rather than an old one.
    const auto path = FullPath(root, subKey);
    if (!path) return reg::ERROR_INVALID_HANDLE;
    auto open = std::make_unique<OpenKey>();
    const DD_LSTATUS status = reg::Key::Create(reg::HKEY_LOCAL_MACHINE, *path, access, open->key, disposition);
    // Only a key that really opened gets a handle; after a failure the unique_ptr frees the object
    // and the set never sees it.
    if (status == reg::ERROR_SUCCESS) *result = Hand(std::move(open));
    return status;
}

DD_LSTATUS Open(DD_HKEY root, const char16_t* subKey, DD_DWORD access, DD_HKEY* result) {
    if (!result) return reg::ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto path = FullPath(root, subKey);
    if (!path) return reg::ERROR_INVALID_HANDLE;
    auto open = std::make_unique<OpenKey>();
    // The requested access goes to the registry unchanged and belongs to this handle alone; a
    // second handle to the same path may have been opened with other rights.
    const DD_LSTATUS status = reg::Key::Open(reg::HKEY_LOCAL_MACHINE, *path, access, open->key);
    if (status == reg::ERROR_SUCCESS) *result = Hand(std::move(open));
    return status;
}

DD_LSTATUS DeleteKey(DD_HKEY key, const char16_t* subKey) {
    // Working from the path instead of the open key lets the root be used here too, which
    // DeleteValue, Query and Set refuse.
    const auto path = FullPath(key, nullptr);
    if (!path) return reg::ERROR_INVALID_HANDLE;
    reg::Key parent;
    // The key is opened afresh with full access, so the deletion does not depend on the rights the
    // caller's handle was opened with.
    const DD_LSTATUS status = reg::Key::Open(reg::HKEY_LOCAL_MACHINE, *path, reg::KEY_ALL_ACCESS, parent);
    if (status != reg::ERROR_SUCCESS) return status;
    return parent.DeleteSubKey(inkpopup::text::FromPtr(subKey));
}

DD_LSTATUS DeleteValue(DD_HKEY key, const char16_t* name) {
    OpenKey* open = AsOpen(key);
    if (!open) return reg::ERROR_INVALID_HANDLE;
    return open->key.DeleteValue(inkpopup::text::FromPtr(name));
}

DD_LSTATUS Query(DD_HKEY key, const char16_t* name, DD_DWORD* type, uint8_t* data, DD_DWORD* size) {
    OpenKey* open = AsOpen(key);
    if (!open) return reg::ERROR_INVALID_HANDLE;
    // A data buffer without a size has no known capacity. Both may be null, though, when the
    // caller wants only the type or to learn whether the value exists.
    if (data && !size) return reg::ERROR_INVALID_PARAMETER;
    DD_DWORD dummy = 0;
    return open->key.QueryValue(inkpopup::text::FromPtr(name), type, data, size ? size : &dummy);
}

DD_LSTATUS Set(DD_HKEY key, const char16_t* name, DD_DWORD type, const uint8_t* data, DD_DWORD size) {
    OpenKey* open = AsOpen(key);
    if (!open) return reg::ERROR_INVALID_HANDLE;
    // Null data is accepted with size 0, which sets an empty value.
    if (!data && size) return reg::ERROR_INVALID_PARAMETER;
    return open->key.SetValue(inkpopup::text::FromPtr(name), type, data, size);
}

// Names into a caller buffer of *length characters (with room for the terminator).
DD_LSTATUS CopyName(const std::u16string& name, char16_t* out, DD_DWORD* length) {
    if (!out || !length) return reg::ERROR_INVALID_PARAMETER;
    // The terminator counts for the room needed but not for the length returned: "Model" needs
    // *length of at least 6 and leaves 5 there. With 5 the call fails, and buffer and *length stay
    // as they were.
    if (name.size() + 1 > *length) return reg::ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    *length = static_cast<DD_DWORD>(name.size());
    return reg::ERROR_SUCCESS;
}

DD_LSTATUS CopyNarrowName(const std::u16string& name, char* out, DD_DWORD* length) {
    if (!out || !length) return reg::ERROR_INVALID_PARAMETER;
    const std::string narrow = inkpopup::text::ToAnsi(name).value_or(std::string());
    // The room is measured in bytes after the conversion, since one character may take several
    // bytes in the ANSI code page.
    if (narrow.size() + 1 > *length) return reg::ERROR_MORE_DATA;
    std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    *length = static_cast<DD_DWORD>(narrow.size());
    return reg::ERROR_SUCCESS;
}

DD_LSTATUS EnumKey(DD_HKEY key, DD_DWORD index, std::u16string& name) {
    OpenKey* open = AsOpen(key);
    if (!open) return reg::ERROR_INVALID_HANDLE;
    return open->key.EnumKey(index, name);
}

DD_LSTATUS EnumValue(DD_HKEY key, DD_DWORD index, std::u16string& name) {
    OpenKey* open = AsOpen(key);
    if (!open) return reg::ERROR_INVALID_HANDLE;
    return open->key.EnumValue(index, name);
}

}  // namespace

// C linkage keeps the names unmangled, so "ordinal_2" can be looked up as written, and default
// visibility exports them even in a build that hides symbols.
#define DD_API extern "C" __attribute__((visibility("default")))

// ---- wide set

DD_API DD_LSTATUS ordinal_2(DD_HKEY root, const char16_t* subKey, DD_DWORD, char16_t*, DD_DWORD, DD_DWORD access,
                            void*, DD_HKEY* result, DD_DWORD* disposition) {
    // The unnamed parameters are ignored; they stay in the list because callers pass them by
    // position.
    return Create(root, subKey, access, result, disposition);
}
DD_API DD_LSTATUS ordinal_4(DD_HKEY root, const char16_t* subKey, DD_DWORD, DD_DWORD access, DD_HKEY* result) {
    return Open(root, subKey, access, result);
}
DD_API DD_LSTATUS ordinal_6(DD_HKEY key, const char16_t* subKey) { return DeleteKey(key, subKey); }
DD_API DD_LSTATUS ordinal_9(DD_HKEY key, const char16_t* name) { return DeleteValue(key, name); }
DD_API DD_LSTATUS ordinal_11(DD_HKEY key, const char16_t* name, DD_DWORD*, DD_DWORD* type, uint8_t* data,
                             DD_DWORD* size) {
    return Query(key, name, type, data, size);
}
DD_API DD_LSTATUS ordinal_13(DD_HKEY key, DD_DWORD index, char16_t* name, DD_DWORD* length) {
    std::u16string found;
    const DD_LSTATUS status = EnumKey(key, index, found);
    // A failed enumeration, such as an index past the last key, returns its status before the
    // caller's buffer or length is touched.
    return status == reg::ERROR_SUCCESS ? CopyName(found, name, length) : status;
}
DD_API DD_LSTATUS ordinal_15(DD_HKEY key, const char16_t* name, DD_DWORD, DD_DWORD type, const uint8_t* data,
                             DD_DWORD size) {
    return Set(key, name, type, data, size);
}
DD_API DD_LSTATUS ordinal_17(DD_HKEY key, DD_DWORD index, char16_t* name, DD_DWORD* length) {
    std::u16string found;
    const DD_LSTATUS status = EnumValue(key, index, found);
    return status == reg::ERROR_SUCCESS ? CopyName(found, name, length) : status;
}
// Every update is already on disk when the call returns.
DD_API DD_LSTATUS ordinal_19(DD_HKEY key) { return AsOpen(key) ? reg::ERROR_SUCCESS : reg::ERROR_INVALID_HANDLE; }

// ---- narrow set

DD_API DD_LSTATUS ordinal_1(DD_HKEY root, const char* subKey, DD_DWORD, char*, DD_DWORD, DD_DWORD access, void*,
                            DD_HKEY* result, DD_DWORD* disposition) {
    // The temporary wide string lives until the whole call has returned, so handing on its pointer
    // is enough.
    return Create(root, Wide(subKey).c_str(), access, result, disposition);
}
DD_API DD_LSTATUS ordinal_3(DD_HKEY root, const char* subKey, DD_DWORD, DD_DWORD access, DD_HKEY* result) {
    return Open(root, Wide(subKey).c_str(), access, result);
}
DD_API DD_LSTATUS ordinal_5(DD_HKEY key, const char* subKey) { return DeleteKey(key, Wide(subKey).c_str()); }
DD_API DD_LSTATUS ordinal_8(DD_HKEY key, const char* name) { return DeleteValue(key, Wide(name).c_str()); }
DD_API DD_LSTATUS ordinal_10(DD_HKEY key, const char* name, DD_DWORD*, DD_DWORD* type, uint8_t* data,
                             DD_DWORD* size) {
    // Only the name is converted. The data passes through as bytes, so text in a value is not
    // translated between the narrow and the wide set.
    return Query(key, Wide(name).c_str(), type, data, size);
}
DD_API DD_LSTATUS ordinal_12(DD_HKEY key, DD_DWORD index, char* name, DD_DWORD* length) {
    std::u16string found;
    const DD_LSTATUS status = EnumKey(key, index, found);
    return status == reg::ERROR_SUCCESS ? CopyNarrowName(found, name, length) : status;
}
DD_API DD_LSTATUS ordinal_14(DD_HKEY key, const char* name, DD_DWORD, DD_DWORD type, const uint8_t* data,
                             DD_DWORD size) {
    return Set(key, Wide(name).c_str(), type, data, size);
}
DD_API DD_LSTATUS ordinal_16(DD_HKEY key, DD_DWORD index, char* name, DD_DWORD* length) {
    std::u16string found;
    const DD_LSTATUS status = EnumValue(key, index, found);
    return status == reg::ERROR_SUCCESS ? CopyNarrowName(found, name, length) : status;
}
DD_API DD_LSTATUS ordinal_18(DD_HKEY key) { return ordinal_19(key); }
DD_API DD_LSTATUS ordinal_7(DD_HKEY key) {
    OpenKey* open = AsOpen(key);
    if (!open) return reg::ERROR_INVALID_HANDLE;
    // Erasing comes before deleting, so that AsOpen no longer accepts the handle and the set's
    // destructor does not meet it again.
    Handles().keys.erase(open);
    delete open;
    return reg::ERROR_SUCCESS;
}
DD_API DD_DWORD ordinal_20() { return kVersion; }

// C linkage carries no argument types, so a changed signature would still link and misread its
// arguments at run time. These checks turn that into a build error for the entry points listed.
static_assert(std::is_same_v<decltype(&ordinal_2), abi::DDRegCreateKeyExWFn>);
static_assert(std::is_same_v<decltype(&ordinal_4), abi::DDRegOpenKeyExWFn>);
static_assert(std::is_same_v<decltype(&ordinal_11), abi::DDRegQueryValueExWFn>);
static_assert(std::is_same_v<decltype(&ordinal_15), abi::DDRegSetValueExWFn>);
static_assert(std::is_same_v<decltype(&ordinal_7), abi::DDRegCloseKeyFn>);
static_assert(std::is_same_v<decltype(&ordinal_1), abi::DDRegCreateKeyExAFn>);
static_assert(std::is_same_v<decltype(&ordinal_10), abi::DDRegQueryValueExAFn>);
static_assert(std::is_same_v<decltype(&ordinal_20), abi::DDVersionFn>);
