// The per-printer flags the status monitor keeps below the invitation data key: the
// subkey whose "Name" is the printer's friendly name holds "NotifiedAccept" (the user
// accepted the maker's notifications) and flags such as "MainteOrderDisable".
//
// The subkeys belong to the status monitor: this class finds, reads and writes values in
// them but never creates a key. Every failure reads as "not set"; failed writes are silent.
#pragma once

#include <cstdint>
#include <string>

namespace inkpopup::invitation {

// HKEY_CURRENT_USER key of the invitation history and of the per-printer subkeys.
inline constexpr char16_t kInvitationDataKey[] = u"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget";

class CQvm3Notified {
public:
    CQvm3Notified() = default;
    virtual ~CQvm3Notified() = default;

    // The full path of the printer's subkey (the first, in enumeration order, whose "Name"
    // equals the friendly name without regard to case), or empty.
    std::u16string GetAccessKey(const char16_t* lpszFriendlyName);
    // 1 when "NotifiedAccept" is present and not 0, else 0.
    int32_t IsNotifiedAccept(const char16_t* lpszFriendlyName);
    // 1 stores "NotifiedAccept" = 1 (REG_DWORD); any other flag deletes it.
    void SetNotifiedAccept(const char16_t* lpszFriendlyName, int32_t bFlag);
    // 1 when the named value reads as exactly 1, else 0.
    int32_t IsValueSet(const char16_t* lpszFriendlyName, const char16_t* lpszValueName);
};

}  // namespace inkpopup::invitation
