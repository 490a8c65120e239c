// Invitation control: whether the status monitor may now invite the user to the maker's
// program for a printer, after how long it should ask again, and the history that the
// waiting rules read.
//
// History: HKEY_CURRENT_USER kInvitationDataKey, one 20-byte INVITE_CTRL value per model
// and serial number (historyValueName). The key belongs to the status monitor and is never
// created here; without it every check behaves as for a missing block. A value of any
// other size is damaged: it is deleted and treated as missing.
//
// The operations keep no state; the export creates one object per call.
#pragma once

#include <cstdint>
#include <string>

namespace inkpopup::invitation {

// The driver key of the status monitor's values (HvuMonitoring, InvTimer, InvExe), below
// HKEY_LOCAL_MACHINE and in the monitor data; a backslash and the driver name follow.
inline constexpr char16_t kMonitorDriverKey[] = u"Software\\Vornak\\QVM3\\Driver";

class CQvm3UserControl {
public:
    CQvm3UserControl() = default;
    virtual ~CQvm3UserControl() = default;

    // 1 when an invitation may be shown now, else 0. Strings may be null (counted as
    // empty); nMode 1 means the request comes from the status monitor's tray icon.
    int32_t IsAllowInvitation(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                              const char16_t* lpszModelID, int32_t nMode);
    // The invitation timer in milliseconds ("InvTimer" minutes of the monitor data; a
    // missing value gives -60000). Creates the printer's history block when it has none.
    int32_t IsAllowPeriodInvitation(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName);
    // 1 when the printer's waiting time has passed: one hour after the block was created,
    // or, after an invitation, from the same clock time on the next day. Creates a missing
    // block (and answers 0).
    int32_t IsInvitationOsasoi(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                               const char16_t* lpszModelID, const char16_t* lpszSerialID);
    // Records that an invitation was carried out now. 1 when the printer's existing block
    // was updated; a missing block is not created (0).
    int32_t SetInvitationResult(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                                const char16_t* lpszModelID, const char16_t* lpszSerialID);
    // The command of the invitation program ("InvExe" of the monitor data; "VIF" names the
    // driver information file's "inv" in the driver directory), or empty.
    std::u16string GetInvitationExe(const char16_t* lpszDriverName, const char16_t* lpszFriendlyName);
    // Always kInvitationDataKey; the friendly name only appears in the trace.
    std::u16string GetAccessKey(const char16_t* lpszFriendlyName);
};

// What the FY08 exports answer: the control object's answers, 0 when it cannot be made.
int32_t FY08IsAllowInvitation(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                              const char16_t* lpszModelID, int32_t nMode);
int32_t FY08IsInvitationTimer(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName);

}  // namespace inkpopup::invitation
