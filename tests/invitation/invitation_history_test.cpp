/*
 * Runs the invitation history and the per-printer notification flags against a sandboxed registry,
 * with a clock and time zone that the test sets. The first check through CQvm3UserControl stores a
 * 20-byte block holding a flag and a time, and later checks weigh that stored time against the
 * clock. SetInvitationResult turns an existing block into an invited one, so a check has to come
 * before it. CQvm3Notified is tested separately: it finds a printer's subkey by the Name value
 * inside it, then reads or changes flags there. Both classes keep their state in the registry
 * below kInvitationDataKey, which neither of them creates.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "entry/dbglog.h"
#include "invitation/invite_ctrl.h"
#include "invitation/qvm3_notified.h"
#include "invitation/qvm3_user_control.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "tests/invitation/scoped_time_zone.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

using namespace invitation;
namespace reg = platform::registry;
namespace kernel = platform::kernel;

constexpr char16_t kPrinter[] = u"Vornak PX 5";
constexpr char16_t kDriver[] = u"Vornak PX 5 Driver";
constexpr char16_t kModel[] = u"PX 5 A";
constexpr char16_t kSerial[] = u"S1";
// Must stay equal to what historyValueName gives for kModel and kSerial: spaces become underscores
// and an underscore joins the two, so "PX 5 A" and "S1" give PX_5_A_S1. The fixture reads and
// writes the registry by this literal, so changing only one side makes it look at a different
// value.
constexpr char16_t kValueName[] = u"PX_5_A_S1";

SYSTEMTIME Local(int year, int month, int day, int hour, int minute, int second = 0) {
    return LocalTime(year, month, day, hour, minute, second);
}

// An empty model or an empty serial gives an empty name, not half a name, so printers lacking one
// of the two cannot end up sharing a value.
TEST(InviteCtrl, HistoryValueNames) {
    struct Case {
        const char16_t* model;
        const char16_t* serial;
        const char16_t* name;
    } cases[] = {
        {u"XP 100", u"ABC123", u"XP_100_ABC123"},
        {u"PX 5 A", u"S1", u"PX_5_A_S1"},
        {u"M", u"S N", u"M_S_N"},
        {u"", u"S1", u""},
        {u"PX", u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(historyValueName(c.model, c.serial), c.name) << text::ToUtf8(c.model);
}

// The count starts at 1 for 1 January of year 1, which leaves 0 free to mean "not a date": year 0,
// month 0 and month 13 all give it.
TEST(InviteCtrl, DayNumbers) {
    EXPECT_EQ(dayNumber(1, 1, 1), 1);
    EXPECT_EQ(dayNumber(2000, 1, 1), 730120);
    // 2000 is a leap year although it ends a century, so January and February add 31 + 29 days and
    // 1 March is 730180.
    EXPECT_EQ(dayNumber(2000, 3, 1), 730120 + 31 + 29);
    EXPECT_EQ(dayNumber(1900, 3, 1), dayNumber(1900, 2, 28) + 1);  // 1900 is not a leap year
    EXPECT_EQ(dayNumber(0, 5, 5), 0);
    EXPECT_EQ(dayNumber(2020, 0, 1), 0);
    EXPECT_EQ(dayNumber(2020, 13, 1), 0);
    // Consecutive calendar days, across month, leap-day and year ends, differ by exactly one.
    const int64_t base = dayNumber(1970, 1, 1) - kernel::DaysFromCivil(1970, 1, 1);
    // The range takes in the leap days of 2000 and 2004 and six year ends. Subtracting the two
    // values for 1970 gives the fixed distance between the two day counts, so a single offset must
    // hold for every day. ASSERT ends the walk at the first wrong day, where EXPECT could report
    // nearly two thousand.
    for (int64_t days = kernel::DaysFromCivil(1999, 12, 1); days < kernel::DaysFromCivil(2005, 3, 31); ++days) {
        int year;
        unsigned month, day;
        kernel::CivilFromDays(days, year, month, day);
        ASSERT_EQ(dayNumber(year, static_cast<int32_t>(month), static_cast<int32_t>(day)), base + days)
            << year << "-" << month << "-" << day;
    }
}

// The layout is a four-byte flag followed by eight 16-bit time fields, each with its low byte
// first: the year 2026 is 0x07EA and is stored as EA 07. The weekday sits between month and day.
TEST(InviteCtrl, EncodesLittleEndianTwentyBytes) {
    INVITE_CTRL block;
    block.flag = kInviteDone;
    block.time = Local(2026, 12, 31, 18, 30, 5);
    // LocalTime fills neither the weekday nor the milliseconds, so both are set here to give each
    // encoded byte a known value. 0x0102 has two different bytes, which makes a swapped order
    // show.
    block.time.wDayOfWeek = 4;
    block.time.wMilliseconds = 0x0102;
    auto bytes = EncodeInviteCtrl(block);
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0xEA, 0x07, 12, 0, 4, 0, 31, 0, 18, 0, 30, 0, 5, 0, 0x02, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    auto decoded = DecodeInviteCtrl(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->flag, kInviteDone);
    EXPECT_EQ(decoded->time.wYear, 2026);
    EXPECT_EQ(decoded->time.wMilliseconds, 0x0102);
    // Sixteen bytes would hold the time without the flag; anything so short must be refused, not
    // read past its end.
    EXPECT_FALSE(DecodeInviteCtrl(std::span<const uint8_t>(bytes.data(), 16)));
}

// The status monitor's invitation key exists; the clock is set by each test.
class InvitationTimingTest : public SandboxTest {
protected:
    // The key has to be made here because the control does not make it. Without it both calls
    // answer 0 and store nothing, as InvitationTimingNoKey shows.
    void SetUp() override {
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
    }

    int32_t Osasoi() { return control_.IsInvitationOsasoi(kPrinter, kDriver, kModel, kSerial); }
    int32_t SetResult() { return control_.SetInvitationResult(kPrinter, kDriver, kModel, kSerial); }

    // Goes to the registry directly, so a test sees what was really stored and not what the
    // control reports.
    std::optional<std::vector<uint8_t>> StoredValue() {
        reg::Key key;
        if (reg::Key::Open(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_READ, key) != reg::ERROR_SUCCESS)
            return std::nullopt;
        return key.ReadBinary(kValueName);
    }
    // Gives nullopt both for a missing value and for one that does not decode; a test that must
    // tell these apart uses StoredValue.
    std::optional<INVITE_CTRL> StoredBlock() {
        auto bytes = StoredValue();
        return bytes ? DecodeInviteCtrl(*bytes) : std::nullopt;
    }
    // A failed ASSERT in here leaves only this helper, and the calling test carries on.
    void StoreValue(const std::vector<uint8_t>& bytes) {
        reg::Key key;
        ASSERT_EQ(reg::Key::Open(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(key.WriteBinary(kValueName, bytes), reg::ERROR_SUCCESS);
    }

    // UTC has no summer time, so the waits in these tests are plain differences. The one test
    // about summer time puts its own zone on top, and that goes out of scope before this one does.
    ScopedTimeZone zone_{"UTC"};
    CQvm3UserControl control_;
};

TEST_F(InvitationTimingTest, NewPrinterWaitsOneHourFromCreation) {
    kernel::ScopedClock clock(Local(2026, 5, 4, 9, 15, 0), 1000);
    EXPECT_EQ(Osasoi(), 0);
    auto block = StoredBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->flag, kInviteCreated);
    EXPECT_EQ(block->time.wHour, 9);
    EXPECT_EQ(block->time.wMinute, 15);
    // 3599 seconds is one short of the hour, and the next step reaches exactly 3600, so the limit
    // itself already counts as passed.
    clock.Advance(3599 * 1000);
    EXPECT_EQ(Osasoi(), 0);
    clock.Advance(1000);
    EXPECT_EQ(Osasoi(), 1);
    EXPECT_EQ(StoredBlock()->time.wMinute, 15);  // checking leaves the block as it was
}

TEST_F(InvitationTimingTest, AfterAnInvitationTheNextDayFromTheSameClockTime) {
    kernel::ScopedClock clock(Local(2026, 6, 10, 18, 30), 1000);
    EXPECT_EQ(SetResult(), 0);  // no block yet: nothing is created
    EXPECT_FALSE(StoredValue());
    EXPECT_EQ(Osasoi(), 0);  // creates it
    EXPECT_EQ(SetResult(), 1);
    EXPECT_EQ(StoredBlock()->flag, kInviteDone);

    // The invitation was at 18:30 on the 10th. On the 11th the clock time decides: 17:45 and 18:29
    // are too early, 18:30 is enough. On the 12th even 0:00 passes, because more than one day has
    // gone by and the clock time no longer matters. A date before the invitation gives 0.
    struct Check {
        SYSTEMTIME at;
        int32_t expected;
    } checks[] = {
        {Local(2026, 6, 10, 23, 59), 0}, {Local(2026, 6, 11, 18, 29), 0}, {Local(2026, 6, 11, 17, 45), 0},
        {Local(2026, 6, 11, 18, 30), 1}, {Local(2026, 6, 11, 19, 0), 1},  {Local(2026, 6, 12, 0, 0), 1},
        {Local(2026, 6, 9, 20, 0), 0},  // the clock was set back
    };
    for (const auto& c : checks) {
        clock.SetLocalTime(c.at);
        EXPECT_EQ(Osasoi(), c.expected) << c.at.wDay << " " << c.at.wHour << ":" << c.at.wMinute;
    }
}

TEST_F(InvitationTimingTest, NextDayRuleAcrossAYearEnd) {
    kernel::ScopedClock clock(Local(2026, 12, 31, 18, 30), 1000);
    // Called only to create the block, since SetInvitationResult changes a block but does not make
    // one.
    Osasoi();
    ASSERT_EQ(SetResult(), 1);
    // The day goes from 31 to 1 and the month from 12 to 1, so comparing those fields by
    // themselves would put the new date before the invitation. The two dates must count as
    // consecutive days.
    clock.SetLocalTime(Local(2027, 1, 1, 18, 29));
    EXPECT_EQ(Osasoi(), 0);
    clock.SetLocalTime(Local(2027, 1, 1, 18, 31));
    EXPECT_EQ(Osasoi(), 1);
}

TEST_F(InvitationTimingTest, InvitedBlockOfYearZeroPassesAtOnce) {
    kernel::ScopedClock clock(Local(2026, 3, 3, 3, 3), 1000);
    INVITE_CTRL block;
    // Only the flag is set and the time is left without a date. Such a block must not hold the
    // invitation back: the first check answers 1 without waiting for a next day.
    block.flag = kInviteDone;
    auto bytes = EncodeInviteCtrl(block);
    StoreValue({bytes.begin(), bytes.end()});
    EXPECT_EQ(Osasoi(), 1);
}

TEST_F(InvitationTimingTest, DamagedValueIsDeletedThenRecreatedOnlyByTheCheck) {
    kernel::ScopedClock clock(Local(2026, 2, 2, 8, 0), 1000);
    // Sixteen bytes cannot be decoded as a block, whatever they contain, so this stands for a
    // damaged value.
    StoreValue(std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(SetResult(), 0);
    EXPECT_FALSE(StoredValue());

    // Stored again because SetInvitationResult has just deleted the first one. The check also
    // drops the damaged value but then writes a new block with the current time, so the one-hour
    // wait starts over.
    StoreValue(std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(Osasoi(), 0);
    auto block = StoredBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->flag, kInviteCreated);
    EXPECT_EQ(block->time.wHour, 8);
    EXPECT_EQ(StoredValue()->size(), kInviteCtrlSize);
}

// A block made at 12:00 summer time is read as 12:00 standard time, which is 13:00 on the summer
// clock. One hour after that is 14:00, so the real wait is 7200 seconds. What counts is the time
// in force at creation, which is why a change during the wait makes no difference.
TEST_F(InvitationTimingTest, OneHourRuleReadsTheStoredTimeAsStandardTime) {
    ScopedTimeZone berlin("Europe/Berlin");
    struct Case {
        SYSTEMTIME created;
        int64_t waitSeconds;  // real time until the check first answers 1
    } cases[] = {
        {Local(2026, 1, 15, 12, 0), 3600},   // winter: one hour
        {Local(2026, 7, 1, 12, 0), 7200},    // summer: the wall clock is an hour ahead of standard time
        {Local(2026, 10, 25, 1, 30), 7200},  // summer time, ending in between
        {Local(2026, 3, 29, 1, 30), 3600},   // standard time, summer time starting in between
    };
    for (const auto& c : cases) {
        reg::Key key;
        ASSERT_EQ(reg::Key::Open(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_ALL_ACCESS, key), 0);
        // Without this the next case would find the block of the case before and would not create
        // one with its own time. In the first case there is nothing to delete.
        key.DeleteValue(kValueName);
        kernel::ScopedClock clock(c.created, 1000);
        EXPECT_EQ(Osasoi(), 0);
        clock.Advance((c.waitSeconds - 1) * 1000);
        EXPECT_EQ(Osasoi(), 0) << c.created.wMonth;
        clock.Advance(1000);
        EXPECT_EQ(Osasoi(), 1) << c.created.wMonth;
    }
}

TEST_F(InvitationTimingTest, TracesTheCheck) {
    reg::Key traceKey;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, traceKey), 0);
    ASSERT_EQ(traceKey.WriteDword(u"log", 1), 0);
    ResetDbgLog();
    kernel::ScopedClock clock(Local(2026, 5, 4, 9, 15, 0), 1000);
    // Two checks are needed: the first creates the block and traces that path, and only the second
    // has a stored time to compare, which gives the difference of 3600 seconds.
    Osasoi();
    clock.Advance(3600 * 1000);
    Osasoi();
    std::string trace = ReadFile(text::ToUtf8(DbgLog().Path()));
    ResetDbgLog();
    EXPECT_NE(trace.find("CQvm3UserControl::GetAccessKey(\"Vornak PX 5\") = "
                         "\"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\".\r\n"),
              std::string::npos);
    EXPECT_NE(trace.find("CQvm3UserControl::IsInvitationOsasoi : pControlData=0x00000000. (1)\r\n"), std::string::npos);
    EXPECT_NE(trace.find("Non pControlData\r\n"), std::string::npos);
    EXPECT_NE(trace.find("[HKCU] \"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\" = 0. <Create History Block>\r\n"),
              std::string::npos);
    EXPECT_NE(trace.find("CQvm3UserControl::IsAllowPeriodInvitation : !!! Making INVITE_CTRL.\r\n"), std::string::npos);
    EXPECT_NE(trace.find("difftime = 3600.000000\r\n"), std::string::npos);
}

TEST(InvitationTimingNoKey, NeverCreatesTheInvitationKey) {
    Sandbox sandbox;
    ScopedTimeZone zone("UTC");
    kernel::ScopedClock clock(Local(2026, 5, 4, 9, 15, 0), 1000);
    CQvm3UserControl control;
    EXPECT_EQ(control.IsInvitationOsasoi(kPrinter, kDriver, kModel, kSerial), 0);
    EXPECT_EQ(control.SetInvitationResult(kPrinter, kDriver, kModel, kSerial), 0);
    reg::Key key;
    // Looks at the parent key as well, so creating just part of the path would also fail the test.
    EXPECT_EQ(reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3\\QVMData", reg::KEY_READ, key),
              reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(control.GetAccessKey(nullptr), kInvitationDataKey);
    EXPECT_EQ(control.IsInvitationOsasoi(kPrinter, kDriver, u"", kSerial), 0);
    EXPECT_EQ(control.SetInvitationResult(u"", kDriver, kModel, kSerial), 0);
}

// The status monitor's per-printer subkeys.
class NotifiedTest : public SandboxTest {
protected:
    // P1 and P2 carry the same name in different letter case but opposite flags, so the choice
    // between them is visible. P3 keeps its flag as a single binary byte and has 2 in the other
    // value, and P4 has a name and no flags.
    void SetUp() override {
        ASSERT_EQ(reg::ImportRegText(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                     u"[HKEY_CURRENT_USER\\Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\\P1]\r\n"
                                     u"\"Name\"=\"Office Printer\"\r\n"
                                     u"\"NotifiedAccept\"=dword:00000002\r\n"
                                     u"\"MainteOrderDisable\"=dword:00000001\r\n\r\n"
                                     u"[HKEY_CURRENT_USER\\Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\\P2]\r\n"
                                     u"\"Name\"=\"OFFICE PRINTER\"\r\n"
                                     u"\"NotifiedAccept\"=dword:00000000\r\n\r\n"
                                     u"[HKEY_CURRENT_USER\\Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\\P3]\r\n"
                                     u"\"Name\"=\"Home Printer\"\r\n"
                                     u"\"NotifiedAccept\"=hex:01\r\n"
                                     u"\"MainteOrderDisable\"=dword:00000002\r\n\r\n"
                                     u"[HKEY_CURRENT_USER\\Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\\P4]\r\n"
                                     u"\"Name\"=\"Lab Printer\"\r\n"),
                  reg::ERROR_SUCCESS);
    }
    std::optional<uint32_t> NotifiedValue(const char16_t* subkey) {
        reg::Key key;
        if (reg::Key::Open(reg::HKEY_CURRENT_USER, std::u16string(kInvitationDataKey) + u"\\" + subkey, reg::KEY_READ,
                           key) != 0)
            return std::nullopt;
        return key.ReadDword(u"NotifiedAccept");
    }
    CQvm3Notified notified_;
};

// Names are compared without regard to case and the first match wins, so "office printer" gives P1
// although P2 fits too. An unknown, empty or null name gives an empty path.
TEST_F(NotifiedTest, FindsTheFirstSubkeyNamingThePrinter) {
    EXPECT_EQ(notified_.GetAccessKey(u"office printer"), std::u16string(kInvitationDataKey) + u"\\P1");
    EXPECT_EQ(notified_.GetAccessKey(u"Home Printer"), std::u16string(kInvitationDataKey) + u"\\P3");
    EXPECT_EQ(notified_.GetAccessKey(u"Unknown"), u"");
    EXPECT_EQ(notified_.GetAccessKey(u""), u"");
    EXPECT_EQ(notified_.GetAccessKey(nullptr), u"");
}

// The two readers differ on purpose in these expectations: a stored 2 counts as accepted for
// IsNotifiedAccept, while IsValueSet wants exactly 1 and answers 0 for it.
TEST_F(NotifiedTest, ReadsTheFlags) {
    EXPECT_EQ(notified_.IsNotifiedAccept(u"Office Printer"), 1);  // stored as 2
    EXPECT_EQ(notified_.IsNotifiedAccept(u"Home Printer"), 1);    // one byte, any type
    EXPECT_EQ(notified_.IsNotifiedAccept(u"Lab Printer"), 0);     // missing
    EXPECT_EQ(notified_.IsNotifiedAccept(u"Unknown"), 0);
    EXPECT_EQ(notified_.IsNotifiedAccept(nullptr), 0);
    EXPECT_EQ(notified_.IsValueSet(u"Office Printer", u"MainteOrderDisable"), 1);
    EXPECT_EQ(notified_.IsValueSet(u"Home Printer", u"MainteOrderDisable"), 0);  // 2 is not set
    EXPECT_EQ(notified_.IsValueSet(u"Lab Printer", u"MainteOrderDisable"), 0);
    EXPECT_EQ(notified_.IsValueSet(u"Office Printer", u""), 0);
    EXPECT_EQ(notified_.IsValueSet(u"Office Printer", nullptr), 0);
}

TEST_F(NotifiedTest, SetsAndClearsNotifiedAccept) {
    notified_.SetNotifiedAccept(u"Lab Printer", 1);
    EXPECT_EQ(NotifiedValue(u"P4"), 1u);
    EXPECT_EQ(notified_.IsNotifiedAccept(u"Lab Printer"), 1);
    notified_.SetNotifiedAccept(u"Lab Printer", 2);  // any other flag clears
    EXPECT_FALSE(NotifiedValue(u"P4"));

    // Comparing the text of the whole hive catches a key or value written anywhere, not only under
    // P4.
    const std::u16string before = reg::ExportHiveText(reg::HKEY_CURRENT_USER);
    notified_.SetNotifiedAccept(u"Lab Printer", 0);  // nothing to delete
    notified_.SetNotifiedAccept(u"Unknown", 1);      // no subkey: nothing is created
    EXPECT_EQ(reg::ExportHiveText(reg::HKEY_CURRENT_USER), before);
}

TEST(NotifiedNoKey, EverythingReadsAsNotSet) {
    Sandbox sandbox;
    CQvm3Notified notified;
    EXPECT_EQ(notified.GetAccessKey(u"Office Printer"), u"");
    EXPECT_EQ(notified.IsNotifiedAccept(u"Office Printer"), 0);
    EXPECT_EQ(notified.IsValueSet(u"Office Printer", u"MainteOrderDisable"), 0);
    // Setting a flag must not bring the key into being when the status monitor has not made it.
    notified.SetNotifiedAccept(u"Office Printer", 1);
    reg::Key key;
    EXPECT_EQ(reg::Key::Open(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_READ, key), reg::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace inkpopup::testing
