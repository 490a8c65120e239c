/*
 * Supplies the current time and converts it between calendar fields, milliseconds since 1970 and
 * FILETIME values. NowUtcMilliseconds and GetTickCount64 choose the source, and the other
 * functions that report the present derive from these two. UTC conversions go through a day count
 * in pure integer arithmetic, while time zone questions go to the C library through MakeTime and
 * UtcToLocal. The override frames and the settings cache are shared by the threads of the process,
 * each under its own mutex.
 */
#include "platform/kernel/clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/root.h"

namespace inkpopup::platform::kernel {

// Allocated by a ScopedClock, which owns it; Overrides() holds a plain pointer to it. Once the
// frame is listed, both fields are read and written under OverrideMutex().
struct ScopedClock::Frame {
    int64_t utcMs;
    uint64_t tickMs;
};

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffsetSeconds = 11644473600;

// Rounds towards minus infinity, where C++ division rounds towards zero, so that instants before
// 1970 fall into the right second and day: FloorDiv(-1, 1000) starts with q = 0 and remainder -1,
// the signs differ, and the result is -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1-12, as it indexes the table.
unsigned DaysInMonth(int year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool FieldsValid(const SYSTEMTIME& st) {
    // The month test has to come before the day test: the && stops there, so DaysInMonth is not
    // called with a month outside its table.
    return st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 && st.wDay <= DaysInMonth(st.wYear, st.wMonth) &&
           st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// The override frames of ScopedClock, innermost last.
std::mutex& OverrideMutex() {
    // A static inside the function is built on first use, so a clock call from another file's
    // static initialiser finds it ready.
    static std::mutex m;
    return m;
}
std::vector<ScopedClock::Frame*>& Overrides() {
    static std::vector<ScopedClock::Frame*> frames;
    return frames;
}

// The clock settings of the machine settings file, re-read only when the file changes
// (the tick count is asked for on every trace line).
struct ClockSettings {
    // An empty value means the setting is absent or malformed. The two are independent: with just
    // the wall clock frozen, the tick count keeps running.
    std::optional<int64_t> utcMs;
    std::optional<uint64_t> tickMs;
};

// The whole text must be one number that fits T: empty text, "12x", a leading space or an
// overflowing value gives nullopt, and so does a minus sign when T is unsigned.
template <class T>
std::optional<T> ParseNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// "YYYY-MM-DD HH:MM:SS[.mmm]" (or with 'T' between date and time).
std::optional<SYSTEMTIME> ParseLocalTime(const std::string& text) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    char sep = 0;
    int consumed = 0;
    // The widths are maxima, so "2024-3-5 7:8:9" matches too. %n does not count towards the 7; it
    // stores how many characters were used, 19 for "2024-03-05T07:08:09.250", which leaves ".250"
    // as the rest.
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c%2u:%2u:%2u%n", &y, &mo, &d, &sep, &h, &mi, &s, &consumed) != 7 ||
        (sep != ' ' && sep != 'T')) {
        return std::nullopt;
    }
    std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty()) {
        // The fraction is a dot and exactly three digits, so its digits are milliseconds as they
        // stand; ".5" is refused rather than read as 5 ms.
        if (rest.size() != 4 || rest[0] != '.') {
            return std::nullopt;
        }
        auto fraction = ParseNumber<unsigned>(rest.substr(1));
        if (!fraction) {
            return std::nullopt;
        }
        ms = *fraction;
    }
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    if (!FieldsValid(st)) {
        return std::nullopt;
    }
    return st;
}

// clock_utc_ms goes first; clock_local is consulted when that is missing or does not parse, and is
// turned into UTC here so that later reads need no conversion.
ClockSettings ReadClockSettings() {
    ClockSettings settings;
    if (auto utc = MachineSetting("clock_utc_ms")) {
        settings.utcMs = ParseNumber<int64_t>(*utc);
    }
    if (!settings.utcMs) {
        if (auto localText = MachineSetting("clock_local")) {
            if (auto local = ParseLocalTime(*localText)) {
                if (auto utc = LocalToUtc(*local)) {
                    settings.utcMs = SystemTimeToUtcMilliseconds(*utc);
                }
            }
        }
    }
    if (auto tick = MachineSetting("clock_tick")) {
        settings.tickMs = ParseNumber<uint64_t>(*tick);
    }
    return settings;
}

ClockSettings CurrentClockSettings() {
    struct Cache {
        std::string path;
        bool exists = false;
        struct timespec mtime {};
        off_t size = 0;
        ino_t inode = 0;
        // The settings file the entry was read from, kept open: its inode cannot be given
        // to a newer settings file while the entry lives, so equal stamps mean this file.
        int fd = -1;
        ClockSettings settings;
        bool valid = false;
    };
    static std::mutex m;
    static Cache cache;
    const std::string path = MachineSettingsFile().string();
    struct stat info {};
    bool exists = ::stat(path.c_str(), &info) == 0;
    std::lock_guard lock(m);
    // When the file was missing before and still is, there are no stamps to compare and the empty
    // settings stand.
    if (cache.valid && cache.path == path && cache.exists == exists &&
        (!exists || (cache.mtime.tv_sec == info.st_mtim.tv_sec && cache.mtime.tv_nsec == info.st_mtim.tv_nsec &&
                     cache.size == info.st_size && cache.inode == info.st_ino))) {
        return cache.settings;
    }
    if (cache.fd >= 0) ::close(cache.fd);
    cache.fd = exists ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    // The stamps come from the opened descriptor, not from the stat above, and are taken before
    // the settings are read. If the file is replaced in between, the new one has another inode and
    // the next call reads again. A file that cannot be opened is cached as missing, so the next
    // call sees the mismatch and retries.
    exists = cache.fd >= 0 && ::fstat(cache.fd, &info) == 0;
    cache.path = path;
    cache.exists = exists;
    cache.mtime = exists ? info.st_mtim : timespec{};
    cache.size = exists ? info.st_size : 0;
    cache.inode = exists ? info.st_ino : 0;
    // This runs with m held, so nothing reached from ReadClockSettings may ask for the current
    // time: that would lock m twice on one thread.
    cache.settings = exists ? ReadClockSettings() : ClockSettings{};
    cache.valid = true;
    return cache.settings;
}

int64_t RealUtcMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint64_t RealTickMilliseconds() {
    timespec ts{};
    // Counts time spent suspended too, as the Windows tick count does.
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// Leaves out tm_isdst, which LocalToUtc compares separately, and the week and year days, which
// ToTm does not fill in.
bool SameFields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// A tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. The flag's
// enumerators have the values tm_isdst expects. Milliseconds have no place in a tm; callers that
// need them add them back.
std::tm ToTm(const SYSTEMTIME& st, DaylightFlag flag) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(st.wYear) - 1900;
    tm.tm_mon = static_cast<int>(st.wMonth) - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    tm.tm_isdst = static_cast<int>(flag);
    return tm;
}

}  // namespace

int64_t NowUtcMilliseconds() {
    {
        // The lock covers just the look at the frames and is released before the settings file is
        // checked.
        std::lock_guard lock(OverrideMutex());
        if (!Overrides().empty()) {
            return Overrides().back()->utcMs;
        }
    }
    if (auto utc = CurrentClockSettings().utcMs) {
        return *utc;
    }
    return RealUtcMilliseconds();
}

int64_t Time() { return FloorDiv(NowUtcMilliseconds(), 1000); }

uint64_t GetTickCount64() {
    {
        std::lock_guard lock(OverrideMutex());
        if (!Overrides().empty()) {
            return Overrides().back()->tickMs;
        }
    }
    if (auto tick = CurrentClockSettings().tickMs) {
        return *tick;
    }
    return RealTickMilliseconds();
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64() & 0xFFFFFFFFu); }

// Splits the instant into a day number and a remainder of 0 to 86399999 ms, also before 1970: -1
// gives day -1 and 86399999, which is 1969-12-31 23:59:59.999.
SYSTEMTIME UtcMillisecondsToSystemTime(int64_t utcMs) {
    const int64_t days = FloorDiv(utcMs, kMsPerDay);
    const int64_t msOfDay = utcMs - days * kMsPerDay;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wDayOfWeek = static_cast<WORD>(DayOfWeek(year, month, day));
    st.wHour = static_cast<WORD>(msOfDay / 3600000);
    st.wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    st.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
    return st;
}

std::optional<int64_t> SystemTimeToUtcMilliseconds(const SYSTEMTIME& utc) {
    if (!FieldsValid(utc)) {
        return std::nullopt;
    }
    const int64_t days = DaysFromCivil(utc.wYear, utc.wMonth, utc.wDay);
    return days * kMsPerDay + utc.wHour * 3600000LL + utc.wMinute * 60000LL + utc.wSecond * 1000LL +
           utc.wMilliseconds;
}

SYSTEMTIME GetSystemTime() { return UtcMillisecondsToSystemTime(NowUtcMilliseconds()); }

std::optional<SYSTEMTIME> UtcToLocal(const SYSTEMTIME& utc) {
    auto ms = SystemTimeToUtcMilliseconds(utc);
    if (!ms) {
        return std::nullopt;
    }
    // Rounding down keeps the second that the input's milliseconds belong to, which is why
    // wMilliseconds can be copied unchanged below.
    const time_t seconds = static_cast<time_t>(FloorDiv(*ms, 1000));
    ::tzset();  // localtime_r alone does not notice a changed TZ
    std::tm tm{};
    if (::localtime_r(&seconds, &tm) == nullptr) {
        return std::nullopt;
    }
    SYSTEMTIME local;
    local.wYear = static_cast<WORD>(tm.tm_year + 1900);
    local.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    local.wDay = static_cast<WORD>(tm.tm_mday);
    local.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    local.wHour = static_cast<WORD>(tm.tm_hour);
    local.wMinute = static_cast<WORD>(tm.tm_min);
    local.wSecond = static_cast<WORD>(tm.tm_sec);
    local.wMilliseconds = utc.wMilliseconds;
    return local;
}

SYSTEMTIME GetLocalTime() {
    const SYSTEMTIME utc = GetSystemTime();
    auto local = UtcToLocal(utc);
    // If the zone conversion fails, the UTC fields are returned instead, so callers always get a
    // time.
    return local ? *local : utc;
}

std::optional<SYSTEMTIME> LocalToUtc(const SYSTEMTIME& local) {
    if (!FieldsValid(local)) {
        return std::nullopt;
    }
    // Read the fields once as standard and once as daylight time and keep the readings
    // that really name this wall-clock time; with two (the hour repeated in autumn) the
    // earlier wins, with none (the hour skipped in spring) the standard reading.
    std::optional<int64_t> chosen;
    std::optional<int64_t> standard;
    const std::tm wanted = ToTm(local, DaylightFlag::Standard);
    for (DaylightFlag flag : {DaylightFlag::Standard, DaylightFlag::Daylight}) {
        // With clocks going back from UTC+2 to UTC+1, a repeated 02:30 is 01:30 UTC read as
        // standard and 00:30 UTC read as daylight time. Both survive the check below, and the
        // smaller, 00:30, is chosen.
        auto seconds = MakeTime(local, flag);
        if (!seconds) {
            continue;
        }
        if (flag == DaylightFlag::Standard) {
            standard = seconds;
        }
        const time_t t = static_cast<time_t>(*seconds);
        std::tm back{};
        // Converting back exposes a reading with the wrong flag: noon in July taken as standard
        // time comes back as 13:00 daylight time and is dropped.
        if (::localtime_r(&t, &back) == nullptr || !SameFields(back, wanted) ||
            back.tm_isdst != static_cast<int>(flag)) {
            continue;
        }
        if (!chosen || *seconds < *chosen) {
            chosen = seconds;
        }
    }
    if (!chosen) {
        // In the spring gap neither reading comes back as 02:30. The standard one, 01:30 UTC at
        // UTC+1, is used, which the clock on the wall shows as 03:30.
        chosen = standard;
    }
    if (!chosen) {
        return std::nullopt;
    }
    return UtcMillisecondsToSystemTime(*chosen * 1000 + local.wMilliseconds);
}

std::optional<int64_t> MakeTime(const SYSTEMTIME& local, DaylightFlag flag) {
    std::tm tm = ToTm(local, flag);
    // -1 is also the valid result for one second before 1970, so errno tells failure from success
    // and must be cleared of older errors first.
    errno = 0;
    const time_t t = ::mktime(&tm);
    if (t == static_cast<time_t>(-1) && errno != 0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(t);
}

double DiffTime(int64_t end, int64_t start) { return static_cast<double>(end - start); }

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft) {
    // The lower limit keeps the count since 1601 from being negative before the cast to unsigned;
    // the upper one keeps the result below 2^63, which FileTimeToSystemTime accepts back.
    if (st.wYear < 1601 || st.wYear > 30827) {
        return false;
    }
    auto ms = SystemTimeToUtcMilliseconds(st);
    if (!ms) {
        return false;
    }
    const int64_t since1601Ms = *ms + kFileTimeEpochOffsetSeconds * 1000;
    ft = Uint64ToFileTime(static_cast<uint64_t>(since1601Ms) * 10000);
    return true;
}

bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st) {
    const uint64_t value = FileTimeToUint64(ft);
    // Values with the top bit set are refused; st is then left untouched.
    if (value >= 0x8000000000000000ull) {
        return false;
    }
    // Anything finer than a millisecond is dropped. The result is negative for dates before 1970,
    // which the conversion below handles.
    const int64_t ms = static_cast<int64_t>(value / 10000) - kFileTimeEpochOffsetSeconds * 1000;
    st = UtcMillisecondsToSystemTime(ms);
    return true;
}

uint64_t FileTimeToUint64(const FILETIME& ft) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME Uint64ToFileTime(uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// Days from civil and back: the well-known era-based algorithms for the proleptic
// Gregorian calendar, exact for every year an int holds.
int64_t DaysFromCivil(int year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day is the last day of its year. For 1970-01-01, y
    // is 1969, era 4, yoe 369, mp 10, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = (static_cast<int64_t>(month) + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + static_cast<int64_t>(day) - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int& year, unsigned& month, unsigned& day) {
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // The terms take out the leap days before dividing by 365. The last one matters on the final
    // day of an era, such as 2000-02-29: doe 146096 gives 145999 / 365 = 399, where without it the
    // year would come out as 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

unsigned DayOfWeek(int year, unsigned month, unsigned day) {
    // 1970-01-01 was a Thursday (4).
    const int64_t shifted = DaysFromCivil(year, month, day) + 4;
    // The remainder must not be negative: 1969-12-27 is day -5, shifted to -1, and gives 6, a
    // Saturday.
    return static_cast<unsigned>(shifted - FloorDiv(shifted, 7) * 7);
}

ScopedClock::ScopedClock(int64_t utcMs, uint64_t tickMs) : frame_(new Frame{utcMs, tickMs}) {
    std::lock_guard lock(OverrideMutex());
    Overrides().push_back(frame_);
}

// The frame becomes visible at 1970-01-01 and is moved to the local time straight afterwards.
ScopedClock::ScopedClock(const SYSTEMTIME& local, uint64_t tickMs) : ScopedClock(0, tickMs) { SetLocalTime(local); }

ScopedClock::~ScopedClock() {
    {
        std::lock_guard lock(OverrideMutex());
        auto& frames = Overrides();
        // Removed by pointer rather than popped, so scopes may end in any order. Once it is off
        // the list no reader can reach the frame, and it can be deleted outside the lock.
        std::erase(frames, frame_);
    }
    delete frame_;
}

void ScopedClock::SetUtcMilliseconds(int64_t utcMs) {
    std::lock_guard lock(OverrideMutex());
    frame_->utcMs = utcMs;
}

void ScopedClock::SetLocalTime(const SYSTEMTIME& local) {
    // Converted before the lock is taken, to keep the locked part short. A time that cannot be
    // converted sets the clock to 0, that is 1970-01-01.
    auto utc = LocalToUtc(local);
    auto ms = utc ? SystemTimeToUtcMilliseconds(*utc) : std::nullopt;
    std::lock_guard lock(OverrideMutex());
    frame_->utcMs = ms.value_or(0);
}

void ScopedClock::SetTick(uint64_t tickMs) {
    std::lock_guard lock(OverrideMutex());
    frame_->tickMs = tickMs;
}

void ScopedClock::Advance(int64_t ms) {
    std::lock_guard lock(OverrideMutex());
    frame_->utcMs += ms;
    // A negative step works through unsigned wrap-around: adding -5 as a uint64_t to 1000 gives
    // 995.
    frame_->tickMs += static_cast<uint64_t>(ms);
}

}  // namespace inkpopup::platform::kernel
