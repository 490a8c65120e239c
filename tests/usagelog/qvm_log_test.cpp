/*
 * Tests how CQvmLog counts for a printer and brings the counts into its log file. Increment comes
 * first: it names the printer, finds the log library and the switch, and adds to counters in
 * memory. WriteQvmLogFile reads the switch again, builds the file name from the printer's serial
 * number and hands the counters to the library, creating the file or merging an older one when the
 * library's answer asks for it. Each test works in a sandbox with an installed printer whose
 * serial number answers are scripted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "simulator/driver_package/sample_printer.h"
#include "simulator/log_library/log_store.h"
#include "tests/usagelog/test_printer.h"
#include "usagelog/log_library_contract.h"
#include "usagelog/qvm_log.h"

namespace inkpopup::testing {
namespace {

using namespace usagelog;
namespace loglib = sim::loglib;

constexpr int32_t kDetail = static_cast<int32_t>(LogKind::Detail);

// The printer library's serial number for one test.
class ScopedSerial {
public:
    // Null removes the variable and means a printer without a serial number. An empty string is
    // set as it is and stands for a printer that reports an empty number, which has a different
    // outcome below.
    explicit ScopedSerial(const char* serial) {
        if (serial)
            setenv("INKPOPUP_TEST_SERIAL", serial, 1);
        else
            unsetenv("INKPOPUP_TEST_SERIAL");
    }
    // Also removes the two scripted answers, which tests set by hand, so that they do not reach
    // the next test in the same process.
    ~ScopedSerial() {
        unsetenv("INKPOPUP_TEST_SERIAL");
        unsetenv("INKPOPUP_TEST_SERIAL_FIRST");
        unsetenv("INKPOPUP_TEST_SERIAL_SECOND");
    }
};

class QvmLogTest : public SandboxTest {
protected:
    std::vector<int32_t> FileCounters(const std::u16string& fileName) {
        loglib::LogFile file;
        if (loglib::LoadLogFile(fileName, file) != loglib::LoadResult::Ok) return {};
        return file.counters;
    }
    // An existing log file of this printer's device.
    void StoreLogFile(const std::u16string& fileName, const char16_t* version, int32_t value) {
        // Goes straight to the store, so the version can be older than the one CQvmLog writes. The
        // device is remembered as well, as it would be after a create.
        loglib::LogFile file;
        file.deviceId = loglib::DefaultDeviceId(printer_.name());
        file.version = version;
        file.counters.assign(76, value);
        ASSERT_TRUE(loglib::SaveLogFile(fileName, file));
        ASSERT_TRUE(loglib::RememberDevice(file.deviceId));
    }

    // The base class is built before these members, and TestPrinter installs itself in its
    // constructor, so the printer lands in this test's sandbox.
    ScopedSerial serial_{"ABC123"};
    TestPrinter printer_;
    CQvmLog log_;
    const std::u16string fileName_ = u"QVM_Detail_ABC123.xml";
};

TEST_F(QvmLogTest, FirstWriteCountsTheFileCreationAndCreatesIt) {
    EXPECT_EQ(log_.Increment(kDetail, BuyVornakInkClickNum, printer_.name().c_str()), kQvmLogDone);
    EXPECT_EQ(log_.DriverName(), u"Vornak PX 5 Driver");
    EXPECT_EQ(log_.DeviceId(), u"VKDEV_Vornak_PX_5");
    // A file that had to be created is answered with kLogDone, the library's own code. The second
    // write finds the file, adds to it and gives kQvmLogDone.
    EXPECT_EQ(log_.WriteQvmLogFile(), kLogDone);  // -5, counter 0 counted, created
    EXPECT_EQ(log_.LogFileName(), fileName_);
    auto counters = FileCounters(fileName_);
    ASSERT_EQ(counters.size(), 76u);
    EXPECT_EQ(counters[LogFileCreateNum], 1);
    EXPECT_EQ(counters[BuyVornakInkClickNum], 1);
    EXPECT_EQ(counters[PrintThisWindowClickNum], 0);

    // The next popup call writes the whole accumulation again; nothing is cleared.
    EXPECT_EQ(log_.WriteQvmLogFile(), kQvmLogDone);
    counters = FileCounters(fileName_);
    EXPECT_EQ(counters[BuyVornakInkClickNum], 2);
    EXPECT_EQ(log_.Counters()[BuyVornakInkClickNum], 1);
}

TEST_F(QvmLogTest, SwitchOffCountsAndWritesNothing) {
    // A 2 and a missing key are off just like 0. Each value gets a new CQvmLog, because one that
    // has found the switch on goes on counting, as the next test shows.
    for (std::optional<int> value : {std::optional<int>(0), std::optional<int>(2), std::optional<int>()}) {
        printer_.SetLogSwitch(value);
        CQvmLog log;
        EXPECT_EQ(log.Increment(kDetail, BuyVornakInkClickNum, printer_.name().c_str()), kQvmLogSwitchOff);
        EXPECT_TRUE(log.Counters().empty());
        EXPECT_EQ(log.WriteQvmLogFile(), kQvmLogFailed);
    }
    EXPECT_FALSE(std::filesystem::exists(loglib::LogFolder()));
}

TEST_F(QvmLogTest, SwitchIsReadAgainAtEveryWrite) {
    ASSERT_EQ(log_.Increment(kDetail, GoVornakResolveNum, printer_.name().c_str()), kQvmLogDone);
    printer_.SetLogSwitch(0);
    // Increment does not act on the switch again once it was found on, so this call still counts
    // and the counter reaches 2. The write does look again and creates no file.
    EXPECT_EQ(log_.Increment(kDetail, GoVornakResolveNum, printer_.name().c_str()), kQvmLogDone);
    EXPECT_EQ(log_.WriteQvmLogFile(), kQvmLogSwitchOff);
    EXPECT_EQ(log_.Counters()[GoVornakResolveNum], 2);
    EXPECT_FALSE(std::filesystem::exists(loglib::LogFilePath(fileName_)));
}

TEST_F(QvmLogTest, RefusesBadKindsIndicesAndNames) {
    struct Case {
        int32_t kind;
        int32_t index;
        const char16_t* printer;
    } cases[] = {
        {0, 1, u"Vornak PX 5"}, {4, 1, u"Vornak PX 5"}, {kDetail, 76, u"Vornak PX 5"},
        {kDetail, -1, u"Vornak PX 5"}, {kDetail, 1, u""}, {kDetail, 1, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(log_.Increment(c.kind, c.index, c.printer), kQvmLogFailed) << c.index;
    for (int32_t count : log_.Counters()) EXPECT_EQ(count, 0);
    EXPECT_EQ(log_.Increment(kDetail, 75, printer_.name().c_str()), kQvmLogDone);
}

// Creation writes the whole array, so entries 74 and 75 both start at 1. The second write adds to
// the existing file and leaves the last entry out: 74 becomes 2 and 75 stays at 1.
TEST_F(QvmLogTest, LastDetailEntryReachesTheFileOnlyWhenCreated) {
    ASSERT_EQ(log_.Increment(kDetail, 75, printer_.name().c_str()), kQvmLogDone);
    ASSERT_EQ(log_.Increment(kDetail, 74, printer_.name().c_str()), kQvmLogDone);
    ASSERT_EQ(log_.WriteQvmLogFile(), kLogDone);
    ASSERT_EQ(log_.WriteQvmLogFile(), kQvmLogDone);
    auto counters = FileCounters(fileName_);
    EXPECT_EQ(counters[75], 1);
    EXPECT_EQ(counters[74], 2);
}

// Because the device is already remembered, the library answers kLogNoFile and not kLogFirstUse.
// The file is created either way, but counter 0 is raised only for a first use.
TEST_F(QvmLogTest, MissingFileOfAKnownDeviceIsCreatedWithoutCountingIt) {
    ASSERT_TRUE(loglib::RememberDevice(loglib::DefaultDeviceId(printer_.name())));
    ASSERT_EQ(log_.Increment(kDetail, CellPhoneDeInkClickNum, printer_.name().c_str()), kQvmLogDone);
    EXPECT_EQ(log_.WriteQvmLogFile(), kLogDone);
    auto counters = FileCounters(fileName_);
    EXPECT_EQ(counters[LogFileCreateNum], 0);
    EXPECT_EQ(counters[CellPhoneDeInkClickNum], 1);
}

TEST_F(QvmLogTest, OlderFileIsMergedOnceAndRecreated) {
    // The old file holds 10 in each entry and memory holds 1 for the banner, so the new file gets
    // 10+1 there. Counter 0 stays at 10, since recreating the file is not counted as a creation.
    // Entry 56 is the last one carried over, and 57 starts again at zero.
    StoreLogFile(fileName_, u"1.0.0.0", 10);
    ASSERT_EQ(log_.Increment(kDetail, WastPadBannerPopupNum, printer_.name().c_str()), kQvmLogDone);
    EXPECT_EQ(log_.WriteQvmLogFile(), kLogDone);
    EXPECT_EQ(log_.MergeCount(), 1);
    auto counters = FileCounters(fileName_);
    ASSERT_EQ(counters.size(), 76u);
    EXPECT_EQ(counters[0], 10);
    EXPECT_EQ(counters[WastPadBannerPopupNum], 11);
    EXPECT_EQ(counters[56], 10);
    EXPECT_EQ(counters[57], 0);  // entries past 56 are not taken over
    EXPECT_EQ(counters[75], 0);
    loglib::LogFile file;
    ASSERT_EQ(loglib::LoadLogFile(fileName_, file), loglib::LoadResult::Ok);
    EXPECT_EQ(file.version, kQvmLogVersion);

    // A second older file in the same lifetime is not merged and nothing is written.
    StoreLogFile(fileName_, u"1.0.0.0", 3);
    EXPECT_EQ(log_.WriteQvmLogFile(), kQvmLogFailed);
    EXPECT_EQ(FileCounters(fileName_)[0], 3);
}

TEST_F(QvmLogTest, DeviceQueryFailureCountsNothingAndIsAskedAgain) {
    // Without a device identifier Increment still answers kQvmLogDone but drops the count, and the
    // write fails. The next Increment asks for the identifier again, so the counter ends at 1 and
    // not 2.
    ASSERT_TRUE(loglib::SetDeviceIdFor(printer_.name(), std::nullopt));
    EXPECT_EQ(log_.Increment(kDetail, BuyVornakInkClickNum, printer_.name().c_str()), kQvmLogDone);
    EXPECT_TRUE(log_.Counters().empty());
    EXPECT_EQ(log_.WriteQvmLogFile(), kQvmLogFailed);
    ASSERT_TRUE(loglib::SetDeviceIdFor(printer_.name(), sim::loglib::DefaultDeviceId(printer_.name())));
    EXPECT_EQ(log_.Increment(kDetail, BuyVornakInkClickNum, printer_.name().c_str()), kQvmLogDone);
    EXPECT_EQ(log_.Counters()[BuyVornakInkClickNum], 1);
}

TEST_F(QvmLogTest, LibraryAnswersArePassedBack) {
    ASSERT_EQ(log_.Increment(kDetail, BuyVornakInkClickNum, printer_.name().c_str()), kQvmLogDone);
    // A log file of another device under this printer's name.
    loglib::LogFile other;
    other.deviceId = u"SOMEONE_ELSE";
    other.version = kQvmLogVersion;
    other.counters.assign(76, 0);
    ASSERT_TRUE(loglib::SaveLogFile(fileName_, other));
    EXPECT_EQ(log_.WriteQvmLogFile(), kLogOtherDevice);
    EXPECT_EQ(log_.Counters()[BuyVornakInkClickNum], 1);  // kept for the next write
}

// A plain TEST with a sandbox for each row, since the fixture fixes the serial number. Digits and
// capital letters pass, while lower case letters, a hyphen or path characters do not. A printer
// without a number gets ten X in the file name instead.
TEST(QvmLogSerial, FileNameFollowsThePrintersSerialNumber) {
    struct Case {
        const char* serial;  // null: the printer has none
        const char* first;   // another answer to the first call
        int32_t expected;
        const char16_t* fileName;
    } cases[] = {
        {nullptr, nullptr, kQvmLogDone, u"QVM_Detail_XXXXXXXXXX.xml"},
        {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr, kQvmLogDone,
         u"QVM_Detail_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.xml"},
        {"abc123", nullptr, kQvmLogBadSerial, u""},
        {"AB-12", nullptr, kQvmLogBadSerial, u""},
        {"../../X", nullptr, kQvmLogBadSerial, u""},
        {"AB12", "-3", kQvmLogBadSerial, u""},  // other answers keep the (empty) number
        {"", nullptr, kQvmLogBadSerial, u""},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        ScopedSerial serial(c.serial);
        // Set by hand and removed by the destructor of ScopedSerial before the next row. The
        // answer -3 is neither -65 nor -59, so no number is fetched and the empty one is refused,
        // like the row with an empty serial.
        if (c.first) setenv("INKPOPUP_TEST_SERIAL_FIRST", c.first, 1);
        TestPrinter printer;
        CQvmLog log;
        ASSERT_EQ(log.Increment(kDetail, BuyVornakInkClickNum, printer.name().c_str()), kQvmLogDone);
        EXPECT_EQ(log.MakeLogFileName(), c.expected) << (c.serial ? c.serial : "(none)");
        EXPECT_EQ(log.LogFileName(), c.fileName);
        if (c.expected != kQvmLogDone) {
            // The write stops before the log library is asked anything.
            EXPECT_EQ(log.WriteQvmLogFile(), kQvmLogFailed);
            EXPECT_FALSE(std::filesystem::exists(loglib::LogFolder()));
        }
    }
}

TEST(QvmLogSerial, SecondCallFailureIsPassedBack) {
    Sandbox sandbox;
    ScopedSerial serial("AB12");
    // The test library copies the number before it gives the second answer, so the buffer looks
    // complete and only the answer tells of the failure. MakeLogFileName passes -8 on, while the
    // write turns it into kQvmLogFailed.
    setenv("INKPOPUP_TEST_SERIAL_SECOND", "-8", 1);
    TestPrinter printer;
    CQvmLog log;
    ASSERT_EQ(log.Increment(kDetail, BuyVornakInkClickNum, printer.name().c_str()), kQvmLogDone);
    EXPECT_EQ(log.MakeLogFileName(), -8);
    EXPECT_EQ(log.WriteQvmLogFile(), kQvmLogFailed);
}

// The module name comes from the driver information file, and what counts is where it leads:
// "log/../../libsimlog.so" starts inside the driver's folder but ends above it, while
// "./log/./libsimlog.so" stays within. Increment already needs the library, so a refusal shows at
// the first count.
TEST(QvmLogModule, LogLibraryIsAFileOfTheDriversFolder) {
    struct Case {
        const char* appLogModule;
        bool install;
        int32_t expected;
    } cases[] = {
        {"libsimlog.so", true, kQvmLogDone},
        {"libsimlog.so", false, kQvmLogFailed},     // named but not installed
        {"", true, kQvmLogFailed},                  // not named
        {"../libsimlog.so", true, kQvmLogFailed},   // outside the driver's folder
        {"/usr/lib/libsimlog.so", true, kQvmLogFailed},
        {"log/libsimlog.so", true, kQvmLogDone},    // a folder of the driver's own
        {"./log/./libsimlog.so", true, kQvmLogDone},
        {"log/../../libsimlog.so", true, kQvmLogFailed},
        {"log/", true, kQvmLogFailed},              // a folder, not a file
        {".", true, kQvmLogFailed},
        {"libserial_test_printer.so", true, kQvmLogFailed},  // a library without the entry points
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        ScopedSerial serial("ABC123");
        TestPrinterOptions options;
        options.appLogModule = c.appLogModule;
        options.installLogLibrary = c.install;
        TestPrinter printer(options);
        // The library also in a folder below the driver's and where the names that leave
        // the folder point, so only the rule refuses those.
        if (c.install) {
            std::filesystem::copy_file(printer.folder() / "libsimlog.so", printer.folder().parent_path() / "libsimlog.so");
            std::filesystem::create_directories(printer.folder() / "log");
            std::filesystem::copy_file(printer.folder() / "libsimlog.so", printer.folder() / "log" / "libsimlog.so");
        }
        CQvmLog log;
        EXPECT_EQ(log.Increment(kDetail, BuyVornakInkClickNum, printer.name().c_str()), c.expected) << c.appLogModule;
    }
}

TEST(QvmLogProfile, ProfileNamedAfterTheDevice) {
    Sandbox sandbox;
    ScopedSerial serial("ABC123");
    TestPrinterOptions options;
    // The data file then writes no Profile value under the driver key, only one named after the
    // device identifier, so the profile has to be found through that name.
    options.profileInDriverKey = false;
    TestPrinter printer(options);
    CQvmLog log;
    EXPECT_EQ(log.Increment(kDetail, BuyVornakInkClickNum, printer.name().c_str()), kQvmLogDone);
    EXPECT_EQ(text::ToUtf8(log.FindProfileFile()), (printer.folder() / "qvmprofile.ini").string());
    EXPECT_TRUE(log.LogSwitchOn());
}

// The sample driver package (which installs the log library and switches counting on for
// its printer), its printer library reporting no serial number or its own.
TEST(QvmLogSamplePrinter, CountsIntoTheFileOfThePrintersSerialNumber) {
    // The two rows differ only in the first answer: -65 means no serial number and gives the file
    // name with ten X, while -59 leads to the number the printer reports.
    struct Case {
        std::vector<int> serialAnswers;
        const char16_t* fileName;
    } cases[] = {
        {{-65, -59, 0}, u"QVM_Detail_XXXXXXXXXX.xml"},
        {{-59, -59, 0}, u"QVM_Detail_VK0001234.xml"},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        simulator::SamplePrinterOptions options;
        options.state->serialAnswers = c.serialAnswers;
        auto printer = simulator::InstallSamplePrinter(options);
        CQvmLog log;
        ASSERT_EQ(log.Increment(kDetail, PrintThisWindowClickNum, printer.printerName.c_str()), kQvmLogDone);
        EXPECT_EQ(log.WriteQvmLogFile(), kLogDone);
        loglib::LogFile file;
        ASSERT_EQ(loglib::LoadLogFile(c.fileName, file), loglib::LoadResult::Ok) << text::ToUtf8(c.fileName);
        EXPECT_EQ(file.deviceId, u"VKDEV_Vornak_PX_100");
        EXPECT_EQ(file.counters[PrintThisWindowClickNum], 1);
        EXPECT_EQ(file.counters[LogFileCreateNum], 1);
    }
}

TEST(QvmLogSamplePrinter, SwitchOfEachPrinterInThePackagesProfile) {
    Sandbox sandbox;
    simulator::SamplePrinterOptions options;
    options.usageLogSwitch = 0;
    const auto off = simulator::InstallSamplePrinter(options);
    // The options are reused, so each install keeps what was set before: the third printer has the
    // model of the second, with another name and no switch key.
    options.model = simulator::SampleModel::PX200;
    options.usageLogSwitch = 1;
    const auto on = simulator::InstallSamplePrinter(options);
    options.printerName = u"Front Desk";
    options.usageLogSwitch.reset();
    const auto unset = simulator::InstallSamplePrinter(options);

    // A later install keeps the sections of the printers installed before it.
    CQvmLog offLog, onLog, unsetLog;
    EXPECT_EQ(offLog.Increment(kDetail, PrintThisWindowClickNum, off.printerName.c_str()), kQvmLogSwitchOff);
    EXPECT_TRUE(offLog.Counters().empty());
    EXPECT_EQ(onLog.Increment(kDetail, PrintThisWindowClickNum, on.printerName.c_str()), kQvmLogDone);
    EXPECT_EQ(unsetLog.Increment(kDetail, PrintThisWindowClickNum, unset.printerName.c_str()), kQvmLogSwitchOff);

    ASSERT_TRUE(simulator::SetSampleUsageLogSwitch(off, 1));
    ASSERT_TRUE(simulator::SetSampleUsageLogSwitch(on, 0));
    // New objects read the changed switches, so the answers are swapped. onLog counted while its
    // switch was on, but its write finds it off, and offAgain is never written, so no log folder
    // appears.
    CQvmLog offAgain, onAgain;
    EXPECT_EQ(offAgain.Increment(kDetail, PrintThisWindowClickNum, off.printerName.c_str()), kQvmLogDone);
    EXPECT_EQ(onAgain.Increment(kDetail, PrintThisWindowClickNum, on.printerName.c_str()), kQvmLogSwitchOff);
    // The switch is read again at the write: counts already made are not written.
    EXPECT_EQ(onLog.WriteQvmLogFile(), kQvmLogSwitchOff);
    EXPECT_FALSE(std::filesystem::exists(loglib::LogFolder()));
}

}  // namespace
}  // namespace inkpopup::testing
