// The two invitation questions end to end: the sample printer installed with its
// simulated printer and driver-data libraries, the clock set for every process of the
// sandbox, and the answers and the history block read back from the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <string>

#include "entry/dbglog.h"
#include "invitation/invite_ctrl.h"
#include "invitation/qvm3_notified.h"
#include "invitation/qvm3_user_control.h"
#include "platform/core/root.h"
#include "platform/profile/text_file.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/invitation/fy08_api.h"
#include "tests/invitation/scoped_time_zone.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

using namespace invitation;
namespace reg = platform::registry;
namespace spooler = platform::spooler;
using simulator::InstallSamplePrinter;
using simulator::SamplePrinterOptions;

// The sample PX-100 printer's history value: the model identifier its library reports and
// its serial number.
constexpr char16_t kValueName[] = u"PX-100_VK0001234";

// Runs each test body against one of the two ways to reach the questions, chosen by the test
// parameter. The helpers ask about the printer in printer_, so Install has to come before Allow or
// Timer.
class InvitationFY08Test : public ::testing::TestWithParam<Fy08ApiKind> {
protected:
    // A fatal failure here, such as a module that cannot be loaded, makes gtest skip the test
    // body, so the helpers never call a null function pointer.
    void SetUp() override {
        api_ = LoadFy08Api(GetParam());
        ASSERT_TRUE(api_.allow && api_.timer) << api_.error;
        reg::Key key;
        // The questions do not make this key themselves. Without it Timer would still answer but
        // store no history block, and Allow would stay at 0.
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_ALL_ACCESS, key), 0);
        SetClock("2026-05-04 09:15:00");
    }

    void Install(SamplePrinterOptions options = {}) { printer_ = InstallSamplePrinter(options); }
    // ASSERT_TRUE returns from this helper only; the calling test goes on with the clock it had
    // before.
    void SetClock(const std::string& local) { ASSERT_TRUE(platform::SetMachineSetting("clock_local", local)); }

    // Mode 1 is the question asked from the tray icon, 0 any other. With a null modelId the
    // identifier reported by the printer's library is used, which gives the value name in
    // kValueName.
    int32_t Allow(int32_t mode = 0, const char16_t* modelId = nullptr) {
        return api_.allow(printer_.printerName.c_str(), printer_.driverName.c_str(), modelId, nullptr, nullptr, mode);
    }
    int32_t Timer() { return api_.timer(printer_.printerName.c_str(), printer_.driverName.c_str()); }

    // Answers nullopt alike for a missing key, a missing value and bytes that DecodeInviteCtrl
    // rejects; a test that must tell these apart has to read the registry itself.
    std::optional<INVITE_CTRL> StoredBlock(const char16_t* valueName = kValueName) {
        reg::Key key;
        if (reg::Key::Open(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_READ, key) != 0) return std::nullopt;
        auto bytes = key.ReadBinary(valueName);
        return bytes ? DecodeInviteCtrl(*bytes) : std::nullopt;
    }

    // Declared first, so it is set up before the other members and destroyed after them. The fixed
    // UTC zone keeps the local clock times used here free of daylight saving jumps.
    Sandbox sandbox_;
    ScopedTimeZone zone_{"UTC"};
    Fy08Api api_;
    simulator::SamplePrinter printer_;
};

// SetUp left the clock at 09:15:00, which Timer stamps into the new block. At 10:14:59 only 3599
// seconds have passed and the answer is 0; at 10:15:00 it is 3600 and the answer turns to 1.
TEST_P(InvitationFY08Test, TimerCreatesTheHistoryAndTheInvitationWaitsAnHour) {
    Install();
    EXPECT_EQ(Timer(), 60 * 60000);  // "InvTimer" 0x3C minutes
    auto block = StoredBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->flag, kInviteCreated);
    EXPECT_EQ(block->time.wHour, 9);
    // The hive file itself holds the 20 bytes: flag 0, then 2026-05 ...
    const std::string hive =
        text::ToUtf8(platform::profile::DecodeText(ReadFile(reg::HiveFile(reg::HKEY_CURRENT_USER))));
    // The numbers are little-endian: four bytes of flag, then the year as ea,07, which is 0x07EA
    // or 2026, then the month as 05,00.
    EXPECT_NE(hive.find("\"PX-100_VK0001234\"=hex:00,00,00,00,ea,07,05,00"), std::string::npos) << hive;

    SetClock("2026-05-04 10:14:59");
    EXPECT_EQ(Allow(), 0);
    SetClock("2026-05-04 10:15:00");
    EXPECT_EQ(Allow(), 1);
    EXPECT_EQ(Allow(1), 1);  // from the tray icon, nothing printing

    // After the invitation has been carried out: again from the same clock time tomorrow.
    CQvm3UserControl control;
    // The result is stored through the linked library even when the questions go to the module, so
    // this also needs both to work on the same registry. Done at 18:30 on the 4th, the block
    // refuses at 18:29 on the 5th and allows at 18:30.
    SetClock("2026-05-04 18:30:00");
    EXPECT_EQ(control.SetInvitationResult(printer_.printerName.c_str(), printer_.driverName.c_str(), u"PX-100",
                                          u"VK0001234"),
              1);
    SetClock("2026-05-05 18:29:00");
    EXPECT_EQ(Allow(), 0);
    SetClock("2026-05-05 18:30:00");
    EXPECT_EQ(Allow(), 1);
    EXPECT_EQ(Timer(), 60 * 60000);
    EXPECT_EQ(StoredBlock()->flag, kInviteDone);  // the timer leaves an existing block alone
}

TEST_P(InvitationFY08Test, NewBlockForAnotherModelIdAnswersNoButExistsAfterwards) {
    Install();
    // Timer is not called first, so Allow makes the block itself. Its age is then zero, less than
    // the hour, hence the 0. The blanks of the model identifier become underscores in the value
    // name.
    EXPECT_EQ(Allow(0, u"PX 100 X"), 0);
    auto block = StoredBlock(u"PX_100_X_VK0001234");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->flag, kInviteCreated);
}

TEST_P(InvitationFY08Test, TimerAnswers) {
    SamplePrinterOptions options;
    options.model = simulator::SampleModel::PX200;
    Install(options);
    EXPECT_EQ(Timer(), 30 * 60000);
    // The answer is minutes times 60000, and a missing entry counts as -1 minute. A null driver
    // name is different: it gives plain 0.
    EXPECT_EQ(api_.timer(printer_.printerName.c_str(), u"No Such Driver"), -60000);  // missing: -1 minute
    EXPECT_EQ(api_.timer(printer_.printerName.c_str(), nullptr), 0);
    EXPECT_EQ(api_.timer(nullptr, nullptr), 0);

    // The stored minutes, with a value too large for the milliseconds held at the maximum.
    const std::string original = ReadFile(printer_.saDatFile);
    // The line must match the installed file exactly; if find fails, replace throws
    // std::out_of_range and the test fails.
    const std::string line = "REGENTER=PX200,\"InvTimer\",30";
    struct Case {
        const char* minutes;
        // Hexadecimal and negative minutes are accepted: 0x3C is 60, so 3600000, and -5 gives
        // -300000. 40000 minutes would be 2400000000 milliseconds, above the int32_t maximum of
        // 2147483647, so that maximum is answered.
        int32_t expected;
    } cases[] = {{"0", 0}, {"0x3C", 3600000}, {"-5", -300000}, {"40000", 2147483647}};
    for (const auto& c : cases) {
        std::string text = original;
        text.replace(text.find(line), line.size(), "REGENTER=PX200,\"InvTimer\"," + std::string(c.minutes));
        // The unnamed stream is closed at the end of this statement, so the whole text is on disk
        // before Timer reads it.
        std::ofstream(printer_.saDatFile, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(Timer(), c.expected) << c.minutes;
    }
}

// Without the status monitor's invitation key the timer still answers, and the key is
// not made.
TEST_P(InvitationFY08Test, TimerNeverCreatesTheInvitationKey) {
    // This inner sandbox starts with a registry of its own, without the key SetUp created in the
    // fixture's. Install must follow it, so that the printer lands in this one.
    Sandbox sandbox;
    Install();
    EXPECT_EQ(Timer(), 60 * 60000);
    EXPECT_EQ(Allow(), 0);
    reg::Key key;
    // Opens the parent of the invitation key: if even that is absent, nothing below it was made
    // either.
    EXPECT_EQ(reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3\\QVMData", reg::KEY_READ, key),
              reg::ERROR_FILE_NOT_FOUND);
}

// The program the package's data names is there: the e-registration stand-in.
TEST(InvitationExe, SamplePackageInstallsTheProgramItNames) {
    Sandbox sandbox;
    CQvm3UserControl control;
    for (auto model : {simulator::SampleModel::PX100, simulator::SampleModel::PX200}) {
        SamplePrinterOptions options;
        options.model = model;
        const auto printer = InstallSamplePrinter(options);
        // GetInvitationExe takes the driver name first and the printer name second, the reverse of
        // the FY08 questions. Both are strings, so a swap would still compile.
        const std::u16string exe = control.GetInvitationExe(printer.driverName.c_str(), printer.printerName.c_str());
        EXPECT_EQ(text::ToUtf8(exe), printer.eregistration.string());
        const auto status = std::filesystem::status(printer.eregistration);
        EXPECT_TRUE(std::filesystem::is_regular_file(status));
        EXPECT_NE(status.permissions() & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
        // Comparing the bytes with the built program shows that the package installs that very
        // file and not merely something executable under the same name.
        EXPECT_EQ(ReadFile(printer.eregistration),
                  ReadFile(BuildRoot() / "simulator" / "eregistration" / "sim_eregistration"));
    }
    SamplePrinterOptions without;
    without.eregistration = false;
    without.printerName = u"No Program";
    EXPECT_TRUE(InstallSamplePrinter(without).eregistration.empty());
}

TEST(InvitationFY08Module, AnsiFormsAnswerZero) {
    Sandbox sandbox;
    std::string error;
    void* module = fy08_detail::Module(error);
    ASSERT_TRUE(module) << error;
    for (const char* name : {"FY08BrisvoIsAllowInvitationA", "FY08BrisvoIsInvitationTimerA"}) {
        // Called without arguments, as the test takes these two exports to answer 0 without
        // reading any.
        auto ansi = reinterpret_cast<int32_t (*)()>(dlsym(module, name));
        ASSERT_TRUE(ansi) << name;
        EXPECT_EQ(ansi(), 0) << name;
    }
}

// One thing that rules the invitation out (or, for the cases answering 1, that must not).
struct RuleCase {
    const char* name;
    // Changes the printer before it is installed.
    std::function<void(SamplePrinterOptions&)> options;
    // Runs after the block was made and the clock moved on, just before the question is asked.
    std::function<void(const simulator::SamplePrinter&)> after;
    int32_t mode;
    // Passes a null driver name in the question, while the printer itself is installed normally.
    bool nullDriver;
    int32_t expected;
};

class InvitationRulesTest : public InvitationFY08Test {};

// Each case starts from a printer that gets the answer 1 and changes one thing, so a differing
// answer can be put down to that change.
TEST_P(InvitationRulesTest, EachRule) {
    auto none = [](SamplePrinterOptions&) {};
    auto noAfter = [](const simulator::SamplePrinter&) {};
    auto job = [](const char16_t* document) {
        // Keeps only the pointer to the document name, so callers must pass text that outlives the
        // case, as the string literals below do.
        return [document](const simulator::SamplePrinter& p) {
            spooler::JobInfo1 info;
            info.document = document;
            ASSERT_EQ(spooler::AddJob(p.printerName, info), spooler::ERROR_SUCCESS);
        };
    };
    // Rewrites one line of the installed SA data file.
    auto datLine = [](std::string from, std::string to) {
        // Copies both strings, because the returned function runs long after datLine has returned.
        // The ASSERT_NE inside ends only this function, but it still marks the test as failed, so
        // a line that is no longer in the file cannot go unnoticed.
        return [from, to](const simulator::SamplePrinter& p) {
            std::string text = ReadFile(p.saDatFile);
            size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
            std::ofstream(p.saDatFile, std::ios::binary | std::ios::trunc) << text;
        };
    };
    // The monitoring switch in the registry instead of the monitor data.
    auto registrySwitch = [datLine](std::optional<std::u16string> value) {
        return [datLine, value](const simulator::SamplePrinter& p) {
            // RegistryBaseQVM=1 moves the lookup of the switch from the data file to the driver's
            // key under HKEY_LOCAL_MACHINE.
            datLine("RegistryBaseQVM=0", "RegistryBaseQVM=1")(p);
            std::u16string reg = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                 u"[HKEY_LOCAL_MACHINE\\Software\\Vornak\\QVM3\\Driver\\" + p.driverName + u"]\r\n";
            // The key is written in either case, so nullopt stands for a present key that lacks
            // the value.
            if (value) reg += u"\"HvuMonitoring\"=" + *value + u"\r\n";
            ASSERT_EQ(reg::ImportRegText(reg), reg::ERROR_SUCCESS);
        };
    };
    auto setting = [](const char* key, const char* value) {
        return [key, value](const simulator::SamplePrinter&) { ASSERT_TRUE(platform::SetMachineSetting(key, value)); };
    };
    // Some rows only make sense as pairs. A user's job refuses in mode 1 but not in mode 0, and
    // the monitor's own documents never count as one. Attribute 0x08 is shared and 0x40 local, so
    // 0x48 is allowed. In the monitor data the switch only has to exist, so a stored 0 still
    // allows; in the registry a 0 refuses just as a missing value does.
    const RuleCase cases[] = {
        {"healthy", none, noAfter, 0, false, 1},
        {"user job, tray icon", none, job(u"Report.pdf"), 1, false, 0},
        {"user job, not from the tray icon", none, job(u"Report.pdf"), 0, false, 1},
        {"monitor's own job", none, job(u"local downlevel document"), 1, false, 1},
        {"status check job", none, job(u"<<<*** Checking printer status. ***>>>"), 1, false, 1},
        {"shared, not local", [](SamplePrinterOptions& o) { o.attributes = 0x08; }, noAfter, 0, false, 0},
        {"shared and local", [](SamplePrinterOptions& o) { o.attributes = 0x48; }, noAfter, 0, false, 1},
        {"server", none, setting("os_product_type", "3"), 0, false, 0},
        {"domain controller", none, setting("os_product_type", "2"), 0, false, 0},
        {"promotion not accepted", [](SamplePrinterOptions& o) { o.state->acceptPromotion = 0; }, noAfter, 0, false,
         0},
        {"no printer library", [](SamplePrinterOptions& o) { o.printerLibrary.clear(); }, noAfter, 0, false, 0},
        {"no serial number", [](SamplePrinterOptions& o) { o.state->serialAnswers = {-1}; }, noAfter, 0, false, 0},
        {"no driver name", none, noAfter, 0, true, 0},
        {"monitoring stored as 0 in the monitor data", none,
         datLine("REGENTER=PX100,\"HvuMonitoring\",1", "REGENTER=PX100,\"HvuMonitoring\",0"), 0, false, 1},
        {"monitoring missing from the monitor data", none, datLine("REGENTER=PX100,\"HvuMonitoring\",1", ""), 0,
         false, 0},
        {"monitoring on in the registry", none, registrySwitch(u"dword:00000001"), 0, false, 1},
        {"monitoring 0 in the registry", none, registrySwitch(u"dword:00000000"), 0, false, 0},
        {"monitoring missing from the registry", none, registrySwitch(std::nullopt), 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox for each case keeps jobs, machine settings and edited data files from
        // reaching the next one. It also lacks the invitation key, which is therefore made again.
        Sandbox sandbox;
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_ALL_ACCESS, key), 0);
        SamplePrinterOptions options;
        c.options(options);
        Install(options);
        // The block exists and its hour has passed.
        SetClock("2026-05-04 09:15:00");
        // Called for the block it stores, not for its answer. Stamped 09:15 and asked at 12:00,
        // the healthy case's block is 165 minutes old, well past its 60.
        Timer();
        SetClock("2026-05-04 12:00:00");
        // Has to follow Timer: the change should meet the question and not the making of the
        // block.
        c.after(printer_);
        // Calls the function pointer directly, since the Allow helper cannot pass a null driver
        // name.
        int32_t answer = api_.allow(printer_.printerName.c_str(), c.nullDriver ? nullptr : printer_.driverName.c_str(),
                                    nullptr, nullptr, nullptr, c.mode);
        EXPECT_EQ(answer, c.expected);
    }
}

// Makes every test of the suite run twice, with names ending in /Library and /Module.
INSTANTIATE_TEST_SUITE_P(Through, InvitationFY08Test, ::testing::ValuesIn(AvailableFy08Apis()), Fy08ApiName);
// A derived fixture counts as a suite of its own; without this line its tests would never run, and
// gtest would report them as not instantiated.
INSTANTIATE_TEST_SUITE_P(Through, InvitationRulesTest, ::testing::ValuesIn(AvailableFy08Apis()), Fy08ApiName);

// The trace of one eligibility test, switched on for this sandbox.
class InvitationTraceTest : public InvitationFY08Test {
protected:
    void SetUp() override {
        // The base comes first: it creates the sandbox's keys and sets the clock. The log is reset
        // only after the switch is written, so that the next trace line meets a log set up with
        // tracing on.
        InvitationFY08Test::SetUp();
        reg::Key traceKey;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, traceKey), 0);
        ASSERT_EQ(traceKey.WriteDword(u"log", 1), 0);
        ResetDbgLog();
    }
    // Runs before the members are destroyed, so the log is let go while its sandbox still exists.
    void TearDown() override { ResetDbgLog(); }

    // The lines appear in this order (other lines may come between them).
    void ExpectInOrder(const std::vector<std::string>& lines) {
        const std::string trace = ReadFile(text::ToUtf8(DbgLog().Path()));
        size_t at = 0;
        for (const auto& line : lines) {
            // Including the line break ties a match to the end of a trace line but not to its
            // start, so text in front of the expected words is accepted.
            size_t found = trace.find(line + "\r\n", at);
            ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << trace;
            // The next search starts behind this match, so a line listed twice must also occur
            // twice in the trace.
            at = found + line.size();
        }
    }
};

TEST_P(InvitationTraceTest, EligibilityTraceLines) {
    Install();
    Timer();
    SetClock("2026-05-04 10:15:00");
    ASSERT_EQ(Allow(), 1);
    // The null model and serial arguments are traced as NUL. The blank after the data file's path
    // belongs to the trace line; without it the match up to the line break would fail. The 3600
    // seconds are the exact limit, from 09:15 to 10:15.
    ExpectInOrder({
        "CQvm3UserControl::IsAllowInvitation : lpszFriendlyName=\"Vornak PX-100\", lpszDriverName=\"Vornak PX-100 "
        "Series\", lpszModelID=\"NUL\", lpSerialID=\"NUL\", nMode=0.",
        "CQvm3UserControl::IsAllowInvitation : bAlreadyAcception=\"1\".",
        "CQvm3UserControl::IsAllowInvitation : ModelID=\"PX-100\".",
        "CQvm3UserControl::IsAllowInvitation : bConnectPrinter=1.",
        "CQvm3UserControl::IsAllowInvitation : csDatFile=" + (printer_.driverFolder / "VKSADAT.DAT").string() + " ",
        "CQvm3UserControl::IsAllowInvitation : CQVMDatReader HvuMonitoring =1.",
        "CQvm3UserControl::IsAllowInvitation : csSerialID=\"VK0001234\".",
        "CQvm3UserControl::GetAccessKey(\"Vornak PX-100\") = \"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\".",
        "difftime = 3600.000000",
        "CQvm3UserControl::IsAllowInvitation (1).",
    });
}

TEST_P(InvitationTraceTest, TimerTraceLines) {
    Install();
    reg::Key key;
    ASSERT_EQ(reg::Key::Open(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_ALL_ACCESS, key), 0);
    // A valid block has 20 bytes; with 16 the size check fails, and the value is deleted and made
    // anew.
    ASSERT_EQ(key.WriteBinary(kValueName, std::vector<uint8_t>(16, 0)), 0);  // damaged
    // The damaged block does not change the answer, which comes from the driver data's 60 minutes.
    ASSERT_EQ(Timer(), 3600000);
    const std::string keyText = "\"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\"";
    ExpectInOrder({
        "csMasterKey=" + keyText + " csControlValue=\"PX-100_VK0001234\".",
        "start checking invitation timing.",
        "[HKCU] " + keyText + " = 0. <Check History Block>",
        "CQvm3UserControl::IsAllowPeriodInvitation : delete oldest value. (mismatch size)",
        "[HKCU] " + keyText + " = 0. <Create History Block>",
        "CQvm3UserControl::IsAllowPeriodInvitation : !!! Making INVITE_CTRL.",
        "CQvm3UserControl::IsAllowInvitation : CQVMDatReader InvTimer =60.",
        "CQvm3UserControl::IsAllowPeriodInvitation(\"Vornak PX-100\", \"Vornak PX-100 Series\") - 3600000.",
    });
    // The value decodes again, so the damaged bytes really were replaced and not just reported.
    EXPECT_EQ(StoredBlock()->flag, kInviteCreated);
}

// Sets up two reasons to refuse at once. In mode 1 the waiting job ends the question first. In
// mode 0 the job is ignored, and the question gets as far as the refused promotion, which is why
// the closing (0) line is expected twice.
TEST_P(InvitationTraceTest, PrintingAndRefusalLines) {
    SamplePrinterOptions options;
    options.state->acceptPromotion = 0;
    Install(options);
    spooler::JobInfo1 job;
    job.document = u"Report.pdf";
    ASSERT_EQ(spooler::AddJob(printer_.printerName, job), spooler::ERROR_SUCCESS);
    EXPECT_EQ(Allow(1), 0);
    EXPECT_EQ(Allow(0), 0);
    ExpectInOrder({
        "This chance is skiped. Because printing now. (by TrayIcon)",
        "CQvm3UserControl::IsAllowInvitation (0).",
        "CQvm3UserControl::IsAllowInvitation : bAlreadyAcception=\"0\".",
        "CQvm3UserControl::IsAllowInvitation : bConnectPrinter=0.",
        "CQvm3UserControl::IsAllowInvitation : csSerialID=\"VK0001234\".",
        "CQvm3UserControl::IsAllowInvitation : !!! Can't communication or not accept.",
        "CQvm3UserControl::IsAllowInvitation (0).",
    });
}

// The module decides its trace path once, when it is loaded: its lines are checked
// through the library only.
INSTANTIATE_TEST_SUITE_P(Through, InvitationTraceTest, ::testing::Values(Fy08ApiKind::Library), Fy08ApiName);

TEST(InvitationExe, ProgramOfTheMonitorDataOrTheDriverInformation) {
    Sandbox sandbox;
    CQvm3UserControl control;
    auto px100 = InstallSamplePrinter();
    // For this model the monitor data names the program itself, so the driver information file is
    // not needed.
    EXPECT_EQ(text::ToUtf8(control.GetInvitationExe(px100.driverName.c_str(), px100.printerName.c_str())),
              (px100.driverFolder / "eregistration").string());
    SamplePrinterOptions options;
    options.model = simulator::SampleModel::PX200;
    auto px200 = InstallSamplePrinter(options);
    // "VIF": the driver information file's "inv", in the driver directory.
    EXPECT_EQ(text::ToUtf8(control.GetInvitationExe(px200.driverName.c_str(), px200.printerName.c_str())),
              (px200.driverFolder / "eregistration").string());
    // Without an open printer "VIF" stays as it is.
    EXPECT_EQ(control.GetInvitationExe(px200.driverName.c_str(), u"Nobody"), u"VIF");
    // Neither a null nor an unknown driver name is an error: both give an empty string.
    EXPECT_EQ(control.GetInvitationExe(nullptr, px200.printerName.c_str()), u"");
    EXPECT_EQ(control.GetInvitationExe(u"Unknown Driver", px200.printerName.c_str()), u"");

    // Only "VIF" as written names the driver information's program.
    const std::string dat = ReadFile(px200.saDatFile);
    std::string lower = dat;
    // 14 is the length of the text being replaced, quotes and comma included. Only the case of VIF
    // changes.
    lower.replace(lower.find("\"InvExe\",\"VIF\""), 14, "\"InvExe\",\"vif\"");
    std::ofstream(px200.saDatFile, std::ios::binary | std::ios::trunc) << lower;
    EXPECT_EQ(control.GetInvitationExe(px200.driverName.c_str(), px200.printerName.c_str()), u"vif");
    // Puts the original data back, because the cases below need the exact VIF to reach the driver
    // information file.
    std::ofstream(px200.saDatFile, std::ios::binary | std::ios::trunc) << dat;

    // The driver information names a program of the driver directory, never one elsewhere.
    const std::filesystem::path vif = px200.driverFolder / "VKPX200.VIF";
    const std::string original = ReadFile(vif);
    // A subdirectory of the driver directory is accepted, and this test creates no such file, so
    // the path is answered without it. A path climbing out with .., an absolute path and an empty
    // name all give an empty string.
    struct Case {
        const char* inv;
        std::string expected;
    } cases[] = {
        {"tools/register", (px200.driverFolder / "tools/register").string()},
        {"../../bin/sh", ""},
        {"/bin/sh", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each case edits a new copy of the original text, so the entry searched for is there
        // every time.
        std::string text = original;
        text.replace(text.find("inv=eregistration"), std::strlen("inv=eregistration"), std::string("inv=") + c.inv);
        std::ofstream(vif, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(text::ToUtf8(control.GetInvitationExe(px200.driverName.c_str(), px200.printerName.c_str())),
                  c.expected)
            << c.inv;
    }
}

}  // namespace
}  // namespace inkpopup::testing
