/*
 * Converts the history block between its 20 stored bytes and INVITE_CTRL, builds the name it is
 * stored under and judges its time. The functions keep no state and take the current time as an
 * argument. The two waiting rules differ in their clock: SecondsSinceStored works on seconds,
 * NextDayRulePasses on calendar days and local clock time.
 */
#include "invitation/invite_ctrl.h"

namespace inkpopup::invitation {

namespace {

void Put16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

bool IsLeapYear(int32_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

}  // namespace

std::array<uint8_t, kInviteCtrlSize> EncodeInviteCtrl(const INVITE_CTRL& block) {
    std::array<uint8_t, kInviteCtrlSize> out{};
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(block.flag >> (8 * i));
    const SYSTEMTIME& t = block.time;
    const uint16_t fields[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    // Field i lies at offset 4 + 2 * i, so the year starts at 4 and the milliseconds end at 20.
    // The year 2024 (0x07E8) is stored as E8 07. The day of the week comes before the day, as in
    // SYSTEMTIME.
    for (int i = 0; i < 8; ++i) Put16(out.data() + 4 + 2 * i, fields[i]);
    return out;
}

std::optional<INVITE_CTRL> DecodeInviteCtrl(std::span<const uint8_t> bytes) {
    if (bytes.size() != kInviteCtrlSize) return std::nullopt;
    INVITE_CTRL block;
    // Each byte is widened before the shift, since a high last byte shifted by 24 would not fit a
    // signed int.
    block.flag = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    const uint8_t* t = bytes.data() + 4;
    block.time.wYear = Get16(t);
    block.time.wMonth = Get16(t + 2);
    block.time.wDayOfWeek = Get16(t + 4);
    block.time.wDay = Get16(t + 6);
    block.time.wHour = Get16(t + 8);
    block.time.wMinute = Get16(t + 10);
    block.time.wSecond = Get16(t + 12);
    block.time.wMilliseconds = Get16(t + 14);
    return block;
}

std::u16string historyValueName(std::u16string_view modelId, std::u16string_view serialId) {
    if (modelId.empty() || serialId.empty()) return {};
    std::u16string name;
    name.reserve(modelId.size() + 1 + serialId.size());
    name.append(modelId).append(u"_").append(serialId);
    for (char16_t& c : name)
        if (c == u' ') c = u'_';
    return name;
}

int32_t dayNumber(int32_t year, int32_t month, int32_t day) {
    static constexpr int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (year == 0 || month < 1 || month > 12) return 0;
    // The leap terms already count the leap day of the year itself, which is too early in January
    // and February, so the next line takes it back. 31 December 2023 gives 738885; 1 January 2024
    // gives 738887 - 1 = 738886, the day after.
    int32_t days = kDaysBeforeMonth[month - 1] + day + 365 * year + year / 4 - year / 100 + year / 400 - 365;
    if (month <= 2 && IsLeapYear(year)) --days;
    return days;
}

std::optional<double> SecondsSinceStored(const SYSTEMTIME& stored, int64_t now) {
    auto then = platform::kernel::MakeTime(stored, platform::kernel::DaylightFlag::Standard);
    if (!then) return std::nullopt;
    return platform::kernel::DiffTime(now, *then);
}

bool NextDayRulePasses(const SYSTEMTIME& stored, const SYSTEMTIME& nowLocal) {
    if (stored.wYear == 0) return true;
    int32_t days = dayNumber(nowLocal.wYear, nowLocal.wMonth, nowLocal.wDay) -
                   dayNumber(stored.wYear, stored.wMonth, stored.wDay);
    // A clock set back to the stored day or earlier fails here. With 31 December 18:30 stored, 1
    // January fails at 18:29 and passes at 18:30, while 2 January passes at 00:05.
    if (days <= 0) return false;
    if (days >= 2) return true;
    if (nowLocal.wHour != stored.wHour) return nowLocal.wHour > stored.wHour;
    return nowLocal.wMinute >= stored.wMinute;
}

}  // namespace inkpopup::invitation
