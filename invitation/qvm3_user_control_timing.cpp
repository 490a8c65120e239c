// The waiting rules and the history updates of the invitation control: registry and
// clock only.
#include "entry/dbglog.h"
#include "invitation/history_store.h"
#include "invitation/qvm3_notified.h"
#include "invitation/qvm3_user_control.h"
#include "platform/kernel/clock.h"
#include "platform/text/text.h"

namespace inkpopup::invitation {

namespace kernel = platform::kernel;

// The answer is the same key whatever printer is named; the name goes into the trace line and
// nowhere else. Printers are told apart by the value name, made from model and serial.
std::u16string CQvm3UserControl::GetAccessKey(const char16_t* lpszFriendlyName) {
    std::u16string key = kInvitationDataKey;
    DbgLog().Write(u"CQvm3UserControl::GetAccessKey(\"%s\") = \"%s\".\n", OrNul(lpszFriendlyName), key);
    return key;
}

// Answers 1 when the invitation is due and 0 otherwise. The flag of the stored block chooses the
// rule: elapsed seconds while it is still kInviteCreated, the next-day rule after that.
int32_t CQvm3UserControl::IsInvitationOsasoi(const char16_t* lpszFriendlyName, const char16_t* /*lpszDriverName*/,
                                             const char16_t* lpszModelID, const char16_t* lpszSerialID) {
    const std::u16string keyPath = GetAccessKey(lpszFriendlyName);
    const std::u16string valueName = historyValueName(text::FromPtr(lpszModelID), text::FromPtr(lpszSerialID));
    if (keyPath.empty() || valueName.empty()) return 0;

    std::optional<INVITE_CTRL> block = OpenAndReadHistoryBlock(keyPath, valueName, u"IsInvitationOsasoi");
    const uint32_t blockId = block ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&*block)) : 0;
    DbgLog().Write(u"CQvm3UserControl::IsInvitationOsasoi : pControlData=0x%08X. (1)\n", blockId);
    if (!block) {
        DbgLog().Write(u"Non pControlData\n");
        // This starts the history, so a later call has a time to count from. The outcome of the
        // creation is not looked at: this call answers 0 either way.
        CreateHistoryBlock(keyPath, valueName);
        return 0;
    }
    if (block->flag == kInviteCreated) {
        // A stored time that cannot be converted counts as long past, as a failed mktime
        // (-1) does.
        double seconds = SecondsSinceStored(block->time, kernel::Time())
                             .value_or(kernel::DiffTime(kernel::Time(), -1));
        DbgLog().Write(u"difftime = %f\n", seconds);
        return seconds >= kFirstInvitationDelaySeconds ? 1 : 0;
    }
    return NextDayRulePasses(block->time, kernel::GetLocalTime()) ? 1 : 0;
}

// Updates an existing history block and never creates one: 0 comes back for an empty value name,
// an empty printer name, no readable block or a failed write.
int32_t CQvm3UserControl::SetInvitationResult(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                                              const char16_t* lpszModelID, const char16_t* lpszSerialID) {
    DbgLog().Write(u"CQvm3UserControl::SetInvitationResult(\"%s\", \"%s\", \"%s\", \"%s\")\n", OrNul(lpszFriendlyName),
                   OrNul(lpszDriverName), OrNul(lpszModelID), OrNul(lpszSerialID));
    const std::u16string valueName = historyValueName(text::FromPtr(lpszModelID), text::FromPtr(lpszSerialID));
    if (valueName.empty() || text::Length(lpszFriendlyName) == 0) return 0;
    const std::u16string keyPath = GetAccessKey(lpszFriendlyName);

    std::optional<INVITE_CTRL> block = OpenAndReadHistoryBlock(keyPath, valueName, u"SetInvitationResult");
    if (!block) return 0;
    // Flag and time change together: the flag moves IsInvitationOsasoi to the next-day rule, which
    // then counts from this local time.
    block->flag = kInviteDone;
    block->time = kernel::GetLocalTime();
    return WriteHistoryBlock(keyPath, valueName, *block) ? 1 : 0;
}

}  // namespace inkpopup::invitation
