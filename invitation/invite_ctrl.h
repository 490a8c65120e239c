// The invitation history of one printer: a 20-byte REG_BINARY block per model and serial
// number below the invitation data key, with the waiting rules read from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/clock.h"

namespace inkpopup::invitation {

using platform::kernel::SYSTEMTIME;

// Flag values of the block.
inline constexpr uint32_t kInviteCreated = 0;  // created, no invitation carried out yet
inline constexpr uint32_t kInviteDone = 1;     // an invitation was carried out

// Little-endian on disk: flag (4 bytes), then the local time as a SYSTEMTIME (16 bytes).
struct INVITE_CTRL {
    uint32_t flag = kInviteCreated;
    SYSTEMTIME time;
};
inline constexpr size_t kInviteCtrlSize = 20;

std::array<uint8_t, kInviteCtrlSize> EncodeInviteCtrl(const INVITE_CTRL& block);
// nullopt unless exactly 20 bytes are given.
std::optional<INVITE_CTRL> DecodeInviteCtrl(std::span<const uint8_t> bytes);

// The value name of a printer's block: model ID, "_", serial number, with every space
// written as "_"; empty when either part is empty.
std::u16string historyValueName(std::u16string_view modelId, std::u16string_view serialId);

// Days with 1 January of year 1 as day 1 (proleptic Gregorian); 0 for year 0 or a month
// outside 1 to 12.
int32_t dayNumber(int32_t year, int32_t month, int32_t day);

// The one-hour rule for a block of flag 0: seconds from the stored local time (read as
// standard time, daylight-saving flag 0) to `now` (seconds since 1970 UTC); nullopt when
// the stored time cannot be converted.
std::optional<double> SecondsSinceStored(const SYSTEMTIME& stored, int64_t now);
inline constexpr double kFirstInvitationDelaySeconds = 3600.0;

// The next-day rule for a block of flag 1, against the current local time: a stored year
// of 0 passes; otherwise the day after the stored day from the stored hour and minute on,
// and any later day.
bool NextDayRulePasses(const SYSTEMTIME& stored, const SYSTEMTIME& nowLocal);

}  // namespace inkpopup::invitation
