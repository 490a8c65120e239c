// The registry: two hives (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) kept as text files in the
// registry editor's export format ("Windows Registry Editor Version 5.00", UTF-16LE with a
// byte-order mark, CR LF), one file per hive below RegistryFolder(), readable and editable
// by hand.
//
// The calls follow the Windows registry functions: results are Windows error numbers,
// value data is raw bytes with a type, a size query passes a null buffer. Key paths use
// backslashes and, like value names, are compared without regard to case; names keep the
// case they were created with.
//
// Every call works on the current contents of the hive file: reads take no lock, updates
// take an exclusive lock, rewrite the whole hive to a temporary file and rename it over
// the old one, so another process (or a crash) never sees a half-written hive. A hive file
// that cannot be parsed reads as empty; the first update moves it aside (to
// "<hive>.reg.damaged-<n>") before writing a new one, so nothing is silently lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::platform::registry {

using LSTATUS = int32_t;
using DWORD = uint32_t;
using REGSAM = uint32_t;

// Result codes (Windows error numbers).
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_CANTOPEN = 1011;
constexpr LSTATUS ERROR_CANTREAD = 1012;
constexpr LSTATUS ERROR_CANTWRITE = 1013;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// Value types. Types other than these are stored and returned as they were written.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights. A key opened without KEY_SET_VALUE refuses writes with ERROR_ACCESS_DENIED.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
// DELETE: needed on a key to delete its subkeys (KEY_ALL_ACCESS includes it).
constexpr REGSAM KEY_DELETE_ACCESS = 0x10000;

// Dispositions of Key::Create.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

enum class Hive { CurrentUser, LocalMachine };
constexpr Hive HKEY_CURRENT_USER = Hive::CurrentUser;
constexpr Hive HKEY_LOCAL_MACHINE = Hive::LocalMachine;

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
std::u16string HiveName(Hive hive);
// The file that holds a hive: RegistryFolder()/HKEY_CURRENT_USER.reg and so on.
std::filesystem::path HiveFile(Hive hive);

// One open key (RegOpenKeyExW / RegCreateKeyExW ... RegCloseKey). Move-only; closes itself.
// A key handle names its key by path: when another caller deletes the key, later calls on
// the handle answer ERROR_KEY_DELETED.
class Key {
public:
    Key() = default;
    ~Key() = default;
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // RegOpenKeyExW: the key must exist (ERROR_FILE_NOT_FOUND otherwise). An empty path opens
    // the hive's root. A trailing backslash is ignored; an empty path component (leading or
    // doubled backslash) answers ERROR_BAD_PATHNAME. On failure `out` is left closed.
    static LSTATUS Open(Hive hive, std::u16string_view path, REGSAM access, Key& out);
    // Opens a key below this one (path relative to it). Needs no particular right on this key.
    LSTATUS OpenSubKey(std::u16string_view path, REGSAM access, Key& out) const;
    // RegCreateKeyExW: opens the key, creating it and its missing parents. `disposition`
    // (when given) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
    static LSTATUS Create(Hive hive, std::u16string_view path, REGSAM access, Key& out,
                          DWORD* disposition = nullptr);
    LSTATUS CreateSubKey(std::u16string_view path, REGSAM access, Key& out,
                         DWORD* disposition = nullptr) const;

    // RegCloseKey. Closing a closed key answers ERROR_INVALID_HANDLE.
    LSTATUS Close();
    bool IsOpen() const { return open_; }
    Hive hive() const { return hive_; }
    // The key's path below its hive, as it was asked for (empty for the root).
    const std::u16string& path() const { return path_; }
    REGSAM access() const { return access_; }

    // RegQueryValueExW. An empty name is the key's default value. `type` (when given)
    // receives the value's type. With `data` null and `size` given, *size receives the size
    // in bytes. With `data` given, `size` must be given too (ERROR_INVALID_PARAMETER) and
    // holds the buffer size: when the data fits it is copied and *size set to its size;
    // when not, *size receives the needed size and the answer is ERROR_MORE_DATA.
    // A missing value answers ERROR_FILE_NOT_FOUND. Needs KEY_QUERY_VALUE.
    LSTATUS QueryValue(std::u16string_view name, DWORD* type, void* data, DWORD* size) const;
    // RegSetValueExW: stores the bytes as given (for REG_SZ the caller includes the
    // terminating null, as on Windows). Creates or replaces the value. Needs KEY_SET_VALUE.
    LSTATUS SetValue(std::u16string_view name, DWORD type, const void* data, DWORD size);
    // RegDeleteValueW. A missing value answers ERROR_FILE_NOT_FOUND. Needs KEY_SET_VALUE.
    LSTATUS DeleteValue(std::u16string_view name);
    // RegEnumKeyExW: the name of the subkey at `index`, in the order of the hive (subkeys
    // sorted without regard to case, as Windows lists them); ERROR_NO_MORE_ITEMS past the
    // last one. Needs KEY_ENUMERATE_SUB_KEYS.
    LSTATUS EnumKey(DWORD index, std::u16string& name) const;
    // RegEnumValueW, names only, in the order the values were first written.
    LSTATUS EnumValue(DWORD index, std::u16string& name, DWORD* type = nullptr) const;
    // RegDeleteKeyW: deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED
    // otherwise, as on Windows). Needs KEY_SET_VALUE or DELETE on this key.
    LSTATUS DeleteSubKey(std::u16string_view path);
    // RegDeleteTreeW: deletes a subkey with everything below it.
    LSTATUS DeleteTree(std::u16string_view path);

    // Convenience readers. nullopt when the value is missing, unreadable or of another type.
    // ReadString accepts REG_SZ and REG_EXPAND_SZ (stops at the first null; no expansion).
    std::optional<std::u16string> ReadString(std::u16string_view name) const;
    // REG_DWORD, or any value of exactly four bytes when `anyType` is set.
    std::optional<DWORD> ReadDword(std::u16string_view name, bool anyType = false) const;
    // The raw bytes of a value of any type.
    std::optional<std::vector<uint8_t>> ReadBinary(std::u16string_view name) const;
    // Convenience writers: REG_SZ with its terminating null, REG_DWORD, REG_BINARY.
    LSTATUS WriteString(std::u16string_view name, std::u16string_view value);
    LSTATUS WriteDword(std::u16string_view name, DWORD value);
    LSTATUS WriteBinary(std::u16string_view name, const std::vector<uint8_t>& bytes);

private:
    Key(Hive hive, std::u16string path, REGSAM access) : hive_(hive), path_(std::move(path)), access_(access), open_(true) {}

    Hive hive_ = Hive::CurrentUser;
    std::u16string path_;
    REGSAM access_ = 0;
    bool open_ = false;
};

// Merges a registry editor file ("Windows Registry Editor Version 5.00" or "REGEDIT4";
// UTF-16LE with BOM, UTF-8 or ASCII) into the hives: "[HKEY_...\path]" creates keys,
// "[-HKEY_...\path]" deletes a key tree, "name"=- deletes a value. Tests and the simulator
// seed the registry this way. Answers ERROR_SUCCESS, ERROR_CANTREAD for a file that cannot
// be read, ERROR_INVALID_PARAMETER for text that cannot be parsed (then nothing changes).
LSTATUS ImportRegFile(const std::filesystem::path& file);
LSTATUS ImportRegText(std::u16string_view text);

// The text of one hive in the registry editor's format (what its file holds), decoded.
std::u16string ExportHiveText(Hive hive);

}  // namespace inkpopup::platform::registry
