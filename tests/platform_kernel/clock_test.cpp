/*
 * Checks the clock functions by pinning the time, either with a ScopedClock inside this process or
 * with machine settings that a helper process reads too, and comparing the results as text. The
 * tests built on ClockTest run under a fixed Central European zone, so local times can be written
 * down as constants. The FileTime and CivilDays tests need neither a zone nor a sandbox: they
 * check plain calendar arithmetic, its limits and its round trips.
 */
#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "helper_process.h"
#include "platform/core/root.h"
#include "tests/support/sandbox.h"

namespace kernel = inkpopup::platform::kernel;
using kernel::SYSTEMTIME;

namespace {

// The fields are stored unchecked, so that tests can also build impossible dates such as month 13
// or 29 February 2025. The weekday is not set here.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st;
    st.wYear = static_cast<kernel::WORD>(y);
    st.wMonth = static_cast<kernel::WORD>(mo);
    st.wDay = static_cast<kernel::WORD>(d);
    st.wHour = static_cast<kernel::WORD>(h);
    st.wMinute = static_cast<kernel::WORD>(mi);
    st.wSecond = static_cast<kernel::WORD>(s);
    st.wMilliseconds = static_cast<kernel::WORD>(ms);
    return st;
}

// A single string comparison checks all eight fields at once, the weekday included. Weekdays count
// from Sunday as 0, so 22 December 2026, a Tuesday, ends in "dow2".
std::string Text(const SYSTEMTIME& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return buffer;
}

// The conversion result is dereferenced without a test, so the arguments must form a valid date.
// The fields are read as UTC, whatever zone the fixture has set.
int64_t UtcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *kernel::SystemTimeToUtcMilliseconds(Make(y, mo, d, h, mi, s));
}

// Central European time, with its daylight-saving rules, for every test of this fixture.
class ClockTest : public inkpopup::testing::SandboxTest {
protected:
    // The zone is spelt out as a POSIX rule, so no time zone database is needed: UTC+1, and UTC+2
    // from the last Sunday of March at 02:00 to the last Sunday of October at 03:00. In this
    // notation "-1" means one hour east. The C library takes up the change with tzset.
    void SetUp() override {
        const char* previous = std::getenv("TZ");
        // An unset TZ and an empty one mean different things to the C library, so the difference
        // is remembered apart from the text. The text is copied because setenv may invalidate the
        // pointer getenv gave.
        hadTz_ = previous != nullptr;
        previousTz_ = hadTz_ ? previous : "";
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        if (hadTz_) {
            ::setenv("TZ", previousTz_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    bool hadTz_ = false;
    std::string previousTz_;
};

// 0x80000010 has its top bit set and must come back as a large unsigned value. Then 0xFFFFFFFF + 6
// is 0x100000005, of which the 32-bit count keeps 5.
TEST_F(ClockTest, TheTickCountKeepsTheLow32BitsAndWraps) {
    kernel::ScopedClock clock(0, 0x80000010ull);
    EXPECT_EQ(kernel::GetTickCount(), 0x80000010u);
    clock.SetTick(0xFFFFFFFFull);
    clock.Advance(6);
    EXPECT_EQ(kernel::GetTickCount64(), 0x100000005ull);
    EXPECT_EQ(kernel::GetTickCount(), 5u);
}

// In December the zone is one hour ahead of UTC (17:30 becomes 18:30), in July two (10:00 becomes
// 12:00). Time() counts whole seconds in UTC, so the zone does not shift it.
TEST_F(ClockTest, LocalTimeFollowsTheTimeZoneAndItsDaylightSaving) {
    kernel::ScopedClock clock(UtcMs(2026, 12, 22, 17, 30, 0) + 250, 0);
    EXPECT_EQ(Text(kernel::GetLocalTime()), "2026-12-22 18:30:00.250 dow2");
    EXPECT_EQ(Text(kernel::GetSystemTime()), "2026-12-22 17:30:00.250 dow2");
    clock.SetUtcMilliseconds(UtcMs(2026, 7, 1, 10, 0, 0));
    EXPECT_EQ(Text(kernel::GetLocalTime()), "2026-07-01 12:00:00.000 dow3");
    EXPECT_EQ(kernel::Time(), UtcMs(2026, 7, 1, 10, 0, 0) / 1000);
}

TEST_F(ClockTest, AClockSetByLocalTimeAdvancesAcrossMidnightAndTheYearEnd) {
    // Advance moves the date and the tick count together: 45 seconds after 23:59:30 is 00:00:15 in
    // the new year, and the ticks go from 1000 to 46000.
    kernel::ScopedClock clock(Make(2026, 12, 31, 23, 59, 30), 1000);
    clock.Advance(45 * 1000);
    EXPECT_EQ(Text(kernel::GetLocalTime()), "2027-01-01 00:00:15.000 dow5");
    EXPECT_EQ(kernel::GetTickCount(), 46000u);
}

TEST_F(ClockTest, MachineSettingsSetTheClockOfEveryProcessOfTheSandbox) {
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_local", "2026-03-01 08:15:00.125"));
    // 4294967300 is 2^32 + 4, so the 32-bit tick count reads 4, here and in the helper.
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_tick", "4294967300"));
    EXPECT_EQ(Text(kernel::GetLocalTime()), "2026-03-01 08:15:00.125 dow0");
    EXPECT_EQ(kernel::GetTickCount(), 4u);

    // The helper shares no memory with this test, so its matching answer shows that the settings
    // reach other processes. The exact milliseconds can be compared because a clock set this way
    // stands still.
    const auto out = sandbox_.Path("clock.txt");
    auto helper = inkpopup::testing::StartHelper({"clock", out.string()});
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(helper->Wait(kernel::INFINITE), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(inkpopup::testing::ReadFile(out), "2026-03-01 08:15:00.125 4\n");

    // The in-process clock wins; a UTC setting wins over the local one.
    {
        // The settings are still in place while this clock lives, and they apply again once the
        // block ends.
        kernel::ScopedClock clock(UtcMs(2030, 1, 1), 9);
        EXPECT_EQ(Text(kernel::GetSystemTime()), "2030-01-01 00:00:00.000 dow2");
        EXPECT_EQ(kernel::GetTickCount(), 9u);
    }
    // The local setting of 1 March has not been removed, so this result proves which of the two
    // wins.
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_utc_ms", std::to_string(UtcMs(2026, 5, 5, 5, 5, 5))));
    EXPECT_EQ(Text(kernel::GetSystemTime()), "2026-05-05 05:05:05.000 dow2");
}

// Settings rewritten twice between two reads, with files of the same size and time: the
// second file may get the inode of the version read before, were that inode free.
TEST_F(ClockTest, ASettingChangedTwiceBetweenReadsIsSeen) {
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_tick", "1000"));
    ASSERT_EQ(kernel::GetTickCount(), 1000u);
    const std::filesystem::path file = inkpopup::platform::MachineSettingsFile();
    struct stat read {};
    ASSERT_EQ(::stat(file.c_str(), &read), 0);
    // Each value has four digits like "1000", and the times are put back after each write. A
    // reader that compared just size and modification time would go on returning 1000.
    for (const char* value : {"3000", "2000"}) {
        ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_tick", value));
        const timespec times[2] = {read.st_atim, read.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    EXPECT_EQ(kernel::GetTickCount(), 2000u);
}

TEST_F(ClockTest, UnreadableClockSettingsAreIgnored) {
    // With every setting ignored the real clock runs on and has no exact expected value, so the
    // checks ask only that it has not gone back.
    const int64_t before = kernel::NowUtcMilliseconds();
    // In turn: a month that does not exist, a day that does not exist, plain words, a fraction of
    // one digit instead of three, and a date without a time.
    for (const char* value : {"2026-13-01 00:00:00", "2026-02-30 00:00:00", "yesterday", "2026-01-01 00:00:00.5",
                              "2026-01-01"}) {
        ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_local", value));
        EXPECT_GE(kernel::NowUtcMilliseconds(), before) << value;
    }
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_tick", "-5"));
    // A number followed by letters must be refused as a whole. Taking the leading 12 would put the
    // clock 12 milliseconds after the start of 1970, far below the earlier reading.
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("clock_utc_ms", "12abc"));
    EXPECT_GE(kernel::NowUtcMilliseconds(), before);
}

TEST_F(ClockTest, LocalToUtcTakesSkippedTimesAsStandardAndRepeatedOnesFirst) {
    struct Case {
        SYSTEMTIME local;
        const char* utc;
    } cases[] = {
        {Make(2026, 1, 15, 12, 0, 0), "2026-01-15 11:00:00.000 dow4"},
        {Make(2026, 7, 15, 12, 0, 0), "2026-07-15 10:00:00.000 dow3"},
        {Make(2026, 3, 29, 2, 30, 0), "2026-03-29 01:30:00.000 dow0"},   // skipped hour
        {Make(2026, 10, 25, 2, 30, 0), "2026-10-25 00:30:00.000 dow0"},  // repeated hour
    };
    // 02:30 on 29 March does not exist; read as standard time (UTC+1) it gives 01:30 UTC. 02:30 on
    // 25 October happens twice; the first is still summer time (UTC+2), which gives 00:30 UTC.
    for (const auto& c : cases) {
        auto utc = kernel::LocalToUtc(c.local);
        ASSERT_TRUE(utc) << Text(c.local);
        EXPECT_EQ(Text(*utc), c.utc) << Text(c.local);
    }
    EXPECT_FALSE(kernel::LocalToUtc(Make(2026, 2, 29)));
    auto back = kernel::UtcToLocal(Make(2026, 10, 25, 0, 30, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(Text(*back), "2026-10-25 02:30:00.000 dow0");
}

// With the flag unknown the zone's rules decide, so noon in July is 10:00 UTC. Forced to standard
// time the same fields mean 11:00 UTC. 32 January is carried over to midnight on 1 February, which
// is 23:00 UTC on 31 January.
TEST_F(ClockTest, MakeTimeReadsTheFieldsAsTheDaylightFlagSays) {
    const SYSTEMTIME summerNoon = Make(2026, 7, 1, 12, 0, 0);
    EXPECT_EQ(kernel::MakeTime(summerNoon, kernel::DaylightFlag::Unknown), UtcMs(2026, 7, 1, 10, 0, 0) / 1000);
    EXPECT_EQ(kernel::MakeTime(summerNoon, kernel::DaylightFlag::Standard), UtcMs(2026, 7, 1, 11, 0, 0) / 1000);
    // Out-of-range fields are carried over like mktime does.
    EXPECT_EQ(kernel::MakeTime(Make(2026, 1, 32, 0, 0, 0)), UtcMs(2026, 1, 31, 23, 0, 0) / 1000);
    EXPECT_DOUBLE_EQ(kernel::DiffTime(5000, 1400), 3600.0);
}

// File times count units of 100 nanoseconds from 1 January 1601. The start of 1970 lies 134774
// days later, or 11644473600 seconds, hence the constant. Values with the top bit set are refused.
TEST(FileTime, ConvertsBothWaysFrom1601) {
    kernel::FILETIME ft;
    ASSERT_TRUE(kernel::SystemTimeToFileTime(Make(1601, 1, 1), ft));
    EXPECT_EQ(kernel::FileTimeToUint64(ft), 0u);
    ASSERT_TRUE(kernel::SystemTimeToFileTime(Make(1970, 1, 1), ft));
    EXPECT_EQ(kernel::FileTimeToUint64(ft), 116444736000000000ull);
    ASSERT_TRUE(kernel::SystemTimeToFileTime(Make(2024, 2, 29, 23, 59, 59, 999), ft));
    SYSTEMTIME back;
    ASSERT_TRUE(kernel::FileTimeToSystemTime(ft, back));
    EXPECT_EQ(Text(back), "2024-02-29 23:59:59.999 dow4");
    EXPECT_FALSE(kernel::FileTimeToSystemTime(kernel::Uint64ToFileTime(0x8000000000000000ull), back));
}

TEST(FileTime, RefusesFieldsOutOfRange) {
    // Each entry breaks a single limit, so no other bad field can hide a missing check. Second 60
    // is refused as well, which rules out leap seconds.
    const SYSTEMTIME bad[] = {
        Make(1600, 12, 31), Make(2026, 0, 1),  Make(2026, 13, 1),        Make(2025, 2, 29),
        Make(2026, 4, 31),  Make(2026, 1, 0),  Make(2026, 1, 1, 24),     Make(2026, 1, 1, 0, 60),
        Make(2026, 1, 1, 0, 0, 60),             Make(2026, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : bad) {
        kernel::FILETIME ft;
        EXPECT_FALSE(kernel::SystemTimeToFileTime(st, ft)) << Text(st);
    }
}

TEST(CivilDays, RoundTripsAndKnowsTheWeekdays) {
    // The range reaches some 2190 years to either side of 1970, so it covers negative day numbers
    // and years before zero. The step of 997 days lands on varying months and days.
    for (int64_t days = -800000; days <= 800000; days += 997) {
        int y = 0;
        unsigned m = 0, d = 0;
        kernel::CivilFromDays(days, y, m, d);
        EXPECT_EQ(kernel::DaysFromCivil(y, m, d), days);
    }
    EXPECT_EQ(kernel::DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(kernel::DaysFromCivil(2000, 3, 1) - kernel::DaysFromCivil(2000, 2, 28), 2);  // 2000 is leap
    EXPECT_EQ(kernel::DaysFromCivil(1900, 3, 1) - kernel::DaysFromCivil(1900, 2, 28), 1);  // 1900 is not
    EXPECT_EQ(kernel::DayOfWeek(1970, 1, 1), 4u);
    EXPECT_EQ(kernel::DayOfWeek(2026, 12, 22), 2u);
    EXPECT_EQ(kernel::DayOfWeek(1601, 1, 1), 1u);
}

}  // namespace
