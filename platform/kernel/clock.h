// The clock: wall time, local time, the millisecond tick count, and the conversions
// between time records (GetTickCount, GetLocalTime, GetSystemTime, SystemTimeToFileTime,
// FileTimeToSystemTime, time, mktime).
//
// Everything here reads one clock, so it can be set exactly:
// - in-process, a ScopedClock replaces it for its lifetime (tests);
// - for every process of a sandbox, the machine settings (platform/core/root.h)
//     clock_utc_ms=<milliseconds since 1970-01-01 UTC>   freezes the wall clock there
//     clock_local=YYYY-MM-DD HH:MM:SS[.mmm]               freezes it at that local time
//     clock_tick=<milliseconds>                           freezes the tick count there
//   (a helper process or the demo started in that sandbox sees the same "now").
// The in-process override wins over the settings, the settings over the real clock.
// Local time follows the process's time zone (TZ).
//
// Sleeps and time limits of waits (wait.h) always use the real monotonic clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace inkpopup::platform::kernel {

using WORD = uint16_t;
using DWORD = uint32_t;

// Same fields, order and sizes as the Windows record (16 bytes); day of week 0 = Sunday.
struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// 100-nanosecond intervals since 1601-01-01, split in two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// Milliseconds since 1970-01-01 UTC.
int64_t NowUtcMilliseconds();
// time(): seconds since 1970-01-01 UTC.
int64_t Time();
// Milliseconds since an arbitrary start (system boot for the real clock), 64 bits.
uint64_t GetTickCount64();
// The low 32 bits of GetTickCount64: wraps to 0 after 49.7 days like the Windows one.
DWORD GetTickCount();

SYSTEMTIME GetLocalTime();
SYSTEMTIME GetSystemTime();  // UTC

// FILETIME <-> SYSTEMTIME (no time zone involved). SystemTimeToFileTime fails for a field
// out of range (month 1-12, day within the month, hour < 24, minute, second < 60,
// milliseconds < 1000, year 1601-30827); the day of week is ignored on input and filled
// in on output.
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);
bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);
uint64_t FileTimeToUint64(const FILETIME& ft);
FILETIME Uint64ToFileTime(uint64_t value);

// Milliseconds since 1970 UTC <-> UTC SYSTEMTIME.
SYSTEMTIME UtcMillisecondsToSystemTime(int64_t utcMs);
std::optional<int64_t> SystemTimeToUtcMilliseconds(const SYSTEMTIME& utc);

// Local <-> UTC (TzSpecificLocalTimeToSystemTime / SystemTimeToTzSpecificLocalTime) in
// the process's time zone; a local time that falls into a daylight-saving gap is taken as
// standard time, an ambiguous one as its first occurrence. nullopt for invalid fields.
std::optional<SYSTEMTIME> LocalToUtc(const SYSTEMTIME& local);
std::optional<SYSTEMTIME> UtcToLocal(const SYSTEMTIME& utc);

// The daylight-saving flag of mktime(): how a local time's fields are to be read.
enum class DaylightFlag { Unknown = -1, Standard = 0, Daylight = 1 };
// mktime(): seconds since 1970 UTC of a local time given as fields (year as written,
// month 1-12). Fields out of range are normalised the way mktime does it (day 32 is the
// first of the next month). With DaylightFlag::Standard the fields are read as standard
// time even in summer, exactly as mktime with tm_isdst = 0 does; Unknown lets the zone
// decide. nullopt when the result is not representable.
std::optional<int64_t> MakeTime(const SYSTEMTIME& local, DaylightFlag flag = DaylightFlag::Unknown);
// difftime(): end - start in seconds.
double DiffTime(int64_t end, int64_t start);

// Day arithmetic on calendar dates (proleptic Gregorian, no time zone): the number of
// days from 1970-01-01 to a date, and back. Month 1-12.
int64_t DaysFromCivil(int year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int& year, unsigned& month, unsigned& day);
// 0 = Sunday.
unsigned DayOfWeek(int year, unsigned month, unsigned day);

// Replaces the clock of this process while it lives (nesting: the innermost wins). Both
// the wall clock and the tick count stand still until set or advanced.
class ScopedClock {
public:
    ScopedClock(int64_t utcMs, uint64_t tickMs);
    // Starts at a local time (in the process's time zone).
    ScopedClock(const SYSTEMTIME& local, uint64_t tickMs);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    void SetUtcMilliseconds(int64_t utcMs);
    void SetLocalTime(const SYSTEMTIME& local);
    void SetTick(uint64_t tickMs);
    // Moves both the wall clock and the tick count forward (or back, when negative).
    void Advance(int64_t ms);

    struct Frame;

private:
    Frame* frame_;
};

}  // namespace inkpopup::platform::kernel
