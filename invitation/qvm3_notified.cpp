/*
 * Looks up a printer's subkey by its friendly name and reads or changes single flags in it. Each
 * flag method first calls GetAccessKey, then opens the returned path again with the rights it
 * needs. Nothing is cached, so a renamed or removed subkey is noticed on the next call.
 */
#include "invitation/qvm3_notified.h"

#include "entry/dbglog.h"
#include "invitation/history_store.h"
#include "invitation/registry_number.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace inkpopup::invitation {

namespace {

namespace reg = platform::registry;

// Subkey names and the "Name" text are read into buffers of this many characters (the
// terminator included), as the status monitor writes them.
constexpr size_t kNameBuffer = 260;

// Gives nullopt when the key cannot be opened, so callers can tell a missing number from a stored
// 0, though both methods here answer 0 for either.
std::optional<uint32_t> ReadNumber(const std::u16string& keyPath, const char16_t* valueName) {
    reg::Key key;
    if (reg::Key::Open(reg::HKEY_CURRENT_USER, keyPath, reg::KEY_READ, key) != reg::ERROR_SUCCESS) return std::nullopt;
    return QueryNumber(key, valueName);
}

}  // namespace

std::u16string CQvm3Notified::GetAccessKey(const char16_t* lpszFriendlyName) {
    std::u16string answer;
    std::u16string friendlyName = text::FromPtr(lpszFriendlyName);
    reg::Key base;
    if (!friendlyName.empty() &&
        reg::Key::Open(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_READ, base) == reg::ERROR_SUCCESS) {
        std::u16string subkey;
        // The index advances even when a subkey is skipped, so one that cannot be opened or has no
        // "Name" does not end the search. The first failing status or an empty name does.
        for (reg::DWORD index = 0; base.EnumKey(index, subkey) == reg::ERROR_SUCCESS && !subkey.empty(); ++index) {
            // The limit includes the terminator, so names of up to 259 characters are considered.
            if (subkey.size() >= kNameBuffer) continue;
            reg::Key printerKey;
            if (base.OpenSubKey(subkey, reg::KEY_READ, printerKey) != reg::ERROR_SUCCESS) continue;
            auto name = printerKey.ReadString(u"Name");
            printerKey.Close();
            if (name && name->size() < kNameBuffer && text::EqualsNoCase(*name, friendlyName)) {
                // The path carries no root key; callers must open it below HKEY_CURRENT_USER.
                answer = std::u16string(kInvitationDataKey) + u"\\" + subkey;
                break;
            }
        }
    }
    DbgLog().Write(u"CQvm3Notified::GetAccessKey(\"%s\") = \"%s\".\n", OrNul(lpszFriendlyName), answer);
    return answer;
}

int32_t CQvm3Notified::IsNotifiedAccept(const char16_t* lpszFriendlyName) {
    if (text::Length(lpszFriendlyName) == 0) return 0;
    std::u16string keyPath = GetAccessKey(lpszFriendlyName);
    if (keyPath.empty()) return 0;
    auto value = ReadNumber(keyPath, u"NotifiedAccept");
    // Here a stored 5 counts as set, whereas IsValueSet takes 1 alone and would answer 0 for it.
    return value && *value != 0 ? 1 : 0;
}

void CQvm3Notified::SetNotifiedAccept(const char16_t* lpszFriendlyName, int32_t bFlag) {
    if (text::Length(lpszFriendlyName) == 0) return;
    std::u16string keyPath = GetAccessKey(lpszFriendlyName);
    if (keyPath.empty()) return;
    reg::Key key;
    if (reg::Key::Open(reg::HKEY_CURRENT_USER, keyPath, reg::KEY_ALL_ACCESS, key) != reg::ERROR_SUCCESS) return;
    // Refusal is kept as an absent value rather than a stored 0; a flag of 2 deletes it too.
    // IsNotifiedAccept then answers 0.
    if (bFlag == 1)
        key.WriteDword(u"NotifiedAccept", 1);
    else
        key.DeleteValue(u"NotifiedAccept");
}

int32_t CQvm3Notified::IsValueSet(const char16_t* lpszFriendlyName, const char16_t* lpszValueName) {
    if (text::Length(lpszFriendlyName) == 0 || text::Length(lpszValueName) == 0) return 0;
    std::u16string keyPath = GetAccessKey(lpszFriendlyName);
    if (keyPath.empty()) return 0;
    auto value = ReadNumber(keyPath, lpszValueName);
    return value && *value == 1 ? 1 : 0;
}

}  // namespace inkpopup::invitation
