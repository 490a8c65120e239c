// The status monitor stand-in: the request it builds from its options, and its commands
// run as the built program inside the test's sandbox (the program inherits INKPOPUP_ROOT).
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/popup_request.h"
#include "host/trace_follower.h"
#include "host_runner.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using host::CartridgeSpec;
using host::ParseCartridge;
using host::RequestRecord;

// The printer's name and its driver's name differ by the word Series. The invitation commands take
// both, printer first, while delete-cache takes the driver name, which also names the cache
// folder.
constexpr char kPrinter[] = "Vornak PX-100";
constexpr char kDriver[] = "Vornak PX-100 Series";

class HostRequestTest : public SandboxTest {};

// Covers the accepted spellings: numbers may be decimal or hexadecimal (0x0A gives 10), condition
// takes the words low (1) and end (2) or a plain number, and a backslash keeps a comma or another
// backslash in the name. A key left out yields 0, except the colour, whose absence is reported by
// its own flag.
TEST_F(HostRequestTest, CartridgeOptions) {
    struct Case {
        const char* text;
        std::u16string name;
        int color;  // -1: not given
        uint8_t level, condition, m1, m2;
        uint32_t extra, param;
    } cases[] = {
        {"Black|Photo,color=1,level=40,condition=1", u"Black|Photo", 1, 40, 1, 0, 0, 0, 0},
        {"Cyan", u"Cyan", -1, 0, 0, 0, 0, 0, 0},
        {"Magenta,condition=low,level=0x0A", u"Magenta", -1, 10, 1, 0, 0, 0, 0},
        {"Yellow,condition=end", u"Yellow", -1, 0, 2, 0, 0, 0, 0},
        {"Odd,condition=7,color=255", u"Odd", 255, 0, 7, 0, 0, 0, 0},
        {"Meter,m1=3,m2=4,extra=4294967295,param=2", u"Meter", -1, 0, 0, 3, 4, 4294967295u, 2},
        {"Gray\\, light\\\\dark,color=9", u"Gray, light\\dark", 9, 0, 0, 0, 0, 0, 0},
        {"Schwarz \xc3\xa4|\xd7\xa9\xd7\x97\xd7\x95\xd7\xa8", u"Schwarz \u00e4|\u05e9\u05d7\u05d5\u05e8", -1, 0, 0, 0, 0,
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto spec = ParseCartridge(c.text, error);
        ASSERT_TRUE(spec) << error;
        EXPECT_EQ(spec->name, c.name);
        // The table's -1 stands for an option without a colour. The flag is compared in both
        // cases, the value just when one was given, so the test fixes no value for a colour that
        // is absent.
        EXPECT_EQ(spec->colorGiven, c.color >= 0);
        if (c.color >= 0) {
            EXPECT_EQ(spec->color, c.color);
        }
        EXPECT_EQ(spec->level, c.level);
        EXPECT_EQ(spec->condition, c.condition);
        EXPECT_EQ(spec->m1, c.m1);
        EXPECT_EQ(spec->m2, c.m2);
        EXPECT_EQ(spec->extra, c.extra);
        EXPECT_EQ(spec->viewParam, c.param);
    }
}

// The numeric cases sit just past the limits: 256 does not fit the one-byte level, and 4294967296
// is one more than a 32-bit extra can hold. An empty value and a negative colour are refused as
// well, not read as 0.
TEST_F(HostRequestTest, MalformedCartridgesAreRefusedWithTheReason) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"Black,colour=1", "unknown cartridge key"}, {"Black,level=256", "bad value for level"},
        {"Black,level", "is not key=value"},         {"Black,condition=worse", "bad value for condition"},
        {"Black,color=-1", "bad value for color"},   {"Black,extra=4294967296", "bad value for extra"},
        {"Black\\x", "a backslash"},                 {"Black,level=", "bad value for level"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseCartridge(c.text, error)) << c.text;
        // The reason is looked for as a part of the message, so the wording around it can change
        // without breaking the test.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

// Follows three parsed cartridges into the record that is handed over: their order is kept, the
// count becomes nColorMax, and the level arrives in the field m3. The first cartridge sets all the
// optional values checked here, the others leave most of them out.
TEST_F(HostRequestTest, RecordsFollowTheOptionsInOrder) {
    std::vector<CartridgeSpec> specs;
    for (const char* text : {"Black|Photo,color=7,level=40,condition=1,extra=5,param=2", "Cyan,level=90", "Yellow"}) {
        std::string error;
        specs.push_back(*ParseCartridge(text, error));
    }
    const RequestRecord record(u"AUTO10", 11, specs);
    const PopupRequest* request = record.get();
    ASSERT_NE(request->ViewType, nullptr);
    EXPECT_EQ(std::u16string(request->ViewType), u"AUTO10");
    EXPECT_EQ(request->nViewMode, 11);
    ASSERT_EQ(request->nColorMax, 3);
    ASSERT_NE(request->pCartridges, nullptr);

    const CartridgeInfo& first = request->pCartridges[0];
    EXPECT_EQ(std::u16string(first.pszName), u"Black|Photo");
    EXPECT_EQ(first.nNotyfyColor, 7);
    EXPECT_EQ(first.m3, 40);
    EXPECT_EQ(first.byCondition, 1);
    EXPECT_EQ(first.dwExtra, 5u);
    EXPECT_EQ(first.dwViewParam, 2u);
    // Without a colour a cartridge takes its position; unread bytes stay zero.
    EXPECT_EQ(std::u16string(request->pCartridges[1].pszName), u"Cyan");
    // Positions count from 1, so the cartridge at index 1 gets colour 2 and the one at index 2
    // gets colour 3. The first keeps its given 7.
    EXPECT_EQ(request->pCartridges[1].nNotyfyColor, 2);
    EXPECT_EQ(request->pCartridges[1].m3, 90);
    EXPECT_EQ(request->pCartridges[1].reserved2, 0);
    EXPECT_EQ(std::u16string(request->pCartridges[2].pszName), u"Yellow");
    EXPECT_EQ(request->pCartridges[2].nNotyfyColor, 3);
    EXPECT_EQ(request->pCartridges[2].byCondition, 0);
}

// A missing view type becomes a null pointer, not an empty string, and an empty cartridge list
// becomes a null array with a count of 0.
TEST_F(HostRequestTest, NoCartridgesAndNoMode) {
    const RequestRecord record(std::nullopt, 10, {});
    EXPECT_EQ(record.get()->ViewType, nullptr);
    EXPECT_EQ(record.get()->nColorMax, 0);
    EXPECT_EQ(record.get()->pCartridges, nullptr);
}

TEST_F(HostRequestTest, SampleCartridgesFillTheSampleTemplate) {
    const auto cartridges = host::SampleCartridges();
    ASSERT_EQ(cartridges.size(), 6u);  // the six slots of the sample dialog template
    int low = 0, empty = 0;
    for (const auto& c : cartridges) {
        EXPECT_NE(c.color, 0);
        // The comparisons add 1 for a match and 0 otherwise, which counts the cartridges per
        // condition: 1 is low and 2 is empty, the numbers that the words low and end parse to.
        low += c.condition == 1;
        empty += c.condition == 2;
    }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(empty, 1);
    EXPECT_NE(cartridges[0].name.find(u'|'), std::u16string::npos);
}

// The demo's watcher follows the module's trace as it grows, written by another thread.
TEST_F(HostRequestTest, TraceFollowerWakesForLinesAndForStop) {
    const fs::path file = sandbox_.Path("trace/K_R72QP.log");
    host::TraceFollower follower(file);
    // A far deadline that a working follower does not reach. It only bounds the test when a
    // wake-up is lost.
    const auto later = host::TraceFollower::Clock::now() + std::chrono::seconds(30);
    std::thread writer([&] {
        // The file is opened and closed for each line, so it grows in two steps and the follower
        // may wake with only the first line there. The predicate asks for the second line, so such
        // an early wake-up must not end the wait.
        for (const char* line : {"enter one.\r\n", "exit one.\r\n"}) {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << line;
        }
    });
    EXPECT_TRUE(follower.WaitFor([](const std::string& text) { return text.find("exit one.") != std::string::npos; },
                                 later));
    writer.join();
    EXPECT_EQ(follower.Text(), "enter one.\r\nexit one.\r\n");
    // A deadline already passed: the text as it is decides.
    EXPECT_FALSE(follower.WaitFor([](const std::string& t) { return t.empty(); }, host::TraceFollower::Clock::now()));

    // The predicate never holds, so the stop is what ends this wait before the 30 seconds are
    // over. Whether the stop comes before or during the wait, the answer is false.
    std::thread stopper([&] { follower.Stop(); });
    EXPECT_FALSE(follower.WaitFor([](const std::string&) { return false; }, later));
    stopper.join();
    EXPECT_TRUE(follower.Stopped());
    // The stop stays in force: a sleep begun after it also answers false instead of running to the
    // deadline.
    EXPECT_FALSE(follower.SleepUntil(later));
}

// The built program run with these arguments inside the test's sandbox.
class HostProgramTest : public SandboxTest {
protected:
    // Output goes to the same two files in the sandbox root each time, and a new run truncates
    // them. The returned HostRun holds its own copy of the text, so earlier results stay usable.
    HostRun Host(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
        return RunHost(sandbox_.root(), args, environment);
    }

    // Tests that need the sample printer call this first. It is a void function because the ASSERT
    // macros return without a value when they fail.
    void MakeSandbox() {
        const HostRun run = Host({"sandbox", sandbox_.root().string()});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_NE(run.out.find("INKPOPUP_ROOT=" + sandbox_.root().string() + "\n"), std::string::npos) << run.out;
    }
};

// Checks the set-up by what it leaves behind: files under the root, the machine setting and the
// registry. The test process sees the child's settings because both work on the same sandbox root.
TEST_F(HostProgramTest, SandboxHoldsThePrinterResourcesAndOfflineSetting) {
    MakeSandbox();
    const fs::path root = sandbox_.root();
    for (const char* file : {"VKPOPSTR.DLL", "VKPOPSTR1.DLL", "VKPOPBMP.DLL", "UT_English.ini", "UT_Hebrew.ini"})
        EXPECT_TRUE(fs::is_regular_file(root / "monitor" / file)) << file;
    const fs::path driverFolder = root / "spool" / "driverfiles" / "VornakSample";
    for (const char* file : {"VKSADAT.DAT", "VKPX100.VIF", "libprinter_library.so", "printer_library.state", "eregistration"})
        EXPECT_TRUE(fs::is_regular_file(driverFolder / file)) << file;
    EXPECT_EQ(platform::MachineSetting("online"), "0");
    EXPECT_TRUE(fs::is_regular_file(platform::CommonAppDataFolder() / "VORNAK" / kDriver / "UT" / "Corporate_Logo.png"));
    platform::registry::Key mobile;
    EXPECT_EQ(platform::registry::Key::Open(platform::registry::HKEY_LOCAL_MACHINE,
                                            u"software\\VORNAK\\Vornak PX-100 Series IO_URL",
                                            platform::registry::KEY_READ, mobile),
              platform::registry::ERROR_SUCCESS);

    // A second sandbox in the same root finds the printer already there.
    const HostRun again = Host({"sandbox", root.string()});
    // A refused set-up is a failure of the command (1), not a usage error (2).
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("cannot set up the sandbox"), std::string::npos) << again.err;
}

TEST_F(HostProgramTest, OnlineSandboxWithTheTraceSwitchedOn) {
    const HostRun run = Host({"sandbox", "--online", "--trace", sandbox_.root().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(platform::MachineSetting("online"));  // the real connected state decides
    const fs::path trace = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "K_R72QP.log";
    EXPECT_TRUE(fs::is_directory(trace.parent_path()));
    EXPECT_TRUE(Contains(run, "trace=" + trace.string() + "\n")) << run.out;
    // The module writes its trace there once it is loaded.
    EXPECT_TRUE(Contains(Host({"delete-cache", kDriver}), " answered 0"));
    // The trace names the function without the W or A that the program prints, and shows the
    // driver name it was called with. The file is read after the child has ended, so its lines are
    // there.
    EXPECT_NE(ReadFile(trace).find("enter FY07BrisvoDeleteCash(\"Vornak PX-100 Series\")."), std::string::npos);
}

TEST_F(HostProgramTest, InvitationQuestionsForTheSamplePrinter) {
    MakeSandbox();
    // The local clock is pinned so that the answers depend on the times set here and not on when
    // the test runs. The timer answers in milliseconds: 60 minutes x 60 x 1000 = 3600000.
    ASSERT_TRUE(platform::SetMachineSetting("clock_local", "2026-05-04 09:15:00"));
    // The first question creates the history: ask again in an hour ("InvTimer" 60 minutes).
    EXPECT_TRUE(Contains(Host({"invitation-timer", kPrinter, kDriver}), "FY08BrisvoIsInvitationTimerW answered 3600000"));
    EXPECT_TRUE(Contains(Host({"allow-invitation", kPrinter, kDriver, "", "0"}),
                         "FY08BrisvoIsAllowInvitationW answered 0: not allowed"));
    // Exactly one hour after the first question, so this also fixes the boundary: the invitation
    // is allowed once the full 60 minutes have passed, not only after them.
    ASSERT_TRUE(platform::SetMachineSetting("clock_local", "2026-05-04 10:15:00"));
    // Both modes are asked at the same time, one after the other. The allowed answer to mode 0
    // must not use up the invitation for mode 1.
    for (const char* mode : {"0", "1"}) {
        const HostRun run = Host({"allow-invitation", kPrinter, kDriver, "", mode});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run, "FY08BrisvoIsAllowInvitationW answered 1: allowed")) << mode << ": " << run.out;
    }
    // The narrow forms are not supported and answer 0 whatever is asked.
    EXPECT_TRUE(Contains(Host({"allow-invitation", "--ansi", kPrinter, kDriver, "", "0"}),
                         "FY08BrisvoIsAllowInvitationA answered 0"));
    // Still 10:15, when the wide question was just allowed, so the 0 from the narrow forms does
    // not come from the clock.
    EXPECT_TRUE(Contains(Host({"invitation-timer", "--ansi", kPrinter, kDriver}), "FY08BrisvoIsInvitationTimerA answered 0"));
}

// Runs once for the wide and once for the narrow form. No sample printer is set up, so the
// deletion has to work from the driver name alone.
TEST_F(HostProgramTest, DeleteCacheRemovesThePrintersCacheFolder) {
    const fs::path folder = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / kDriver;
    for (const char* form : {"W", "A"}) {
        SCOPED_TRACE(form);
        // The first pass deletes the folder, so the file is written again for each form. WriteFile
        // gets a path relative to the sandbox root, hence the conversion.
        sandbox_.WriteFile(fs::relative(folder / "pages" / "banner.htm", sandbox_.root()).string(), "<html></html>");
        ASSERT_TRUE(fs::is_regular_file(folder / "pages" / "banner.htm"));
        std::vector<std::string> args = {"delete-cache"};
        if (std::string(form) == "A") args.push_back("--ansi");
        args.push_back(kDriver);
        const HostRun run = Host(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run, std::string("FY07BrisvoDeleteCash") + form + " answered 0")) << run.out;
        EXPECT_FALSE(fs::exists(folder));
        // Only the printer's own folder may go; the folder above it, where the trace is kept too,
        // has to remain.
        EXPECT_TRUE(fs::is_directory(folder.parent_path()));
        // Absent now: still 0.
        EXPECT_TRUE(Contains(Host(args), " answered 0"));
    }
}

// Calls that come back without waiting for a user. The wide and narrow forms differ for an empty
// printer name: closing answers 0 in the wide form and -3 in the narrow one.
TEST_F(HostProgramTest, CallsThatAnswerWithoutADialog) {
    MakeSandbox();
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"close-ex", ""}, "FY07BrisvoCloseExW answered 0\n"},
        {{"close-ex", "--ansi", ""}, "FY07BrisvoCloseExA answered -3: argument missing\n"},
        {{"close-ex", kPrinter}, "FY07BrisvoCloseExW answered 0\n"},
        {{"close"}, "FY07BrisvoClose returned"},
        {{"delete-cache", "--ansi", ""}, "FY07BrisvoDeleteCashA answered -3: argument missing\n"},
        {{"maintenance-fy09", "--ansi"}, "FY09BrisvoMaintenancePopUpA answered -1: failure\n"},
        // Requests the dialog set-up refuses before anything is shown.
        {{"popup", "--sample-cartridges", "--view-mode", "99"}, "FY09BrisvoPopupW answered -1: failure\n"},
        {{"popup", "--fy07", "--cartridge", "Black,color=0"}, "FY07BrisvoPopupW answered -1: failure\n"},
        {{"popup", "--fy07", "--ansi"}, "FY07BrisvoPopupA answered -1: failure\n"},
        {{"popup", "--ansi", "--printer", ""}, "FY09BrisvoPopupA answered -3: argument missing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const HostRun run = Host(c.args);
        // The exit status says that the call was made, not how it went: a negative answer from the
        // module still exits with 0 and shows only in the printed line.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run, c.line)) << run.out;
    }
}

TEST_F(HostProgramTest, UsageErrorsAndAMissingModuleExitNonZero) {
    // Covers missing and surplus arguments, unknown names, options that exclude each other and
    // values out of range. A bad cartridge text counts as well: level=300 does not fit a byte, so
    // the program stops with the usage text.
    const std::vector<std::string> usage[] = {
        {},
        {"bogus"},
        {"close-ex"},
        {"close", "extra"},
        {"delete-cache", "a", "b"},
        {"allow-invitation", kPrinter, kDriver, "", "often"},
        {"invitation-timer", kPrinter},
        {"popup", "--cartridge", "Black,level=300"},
        {"popup", "--cartridge"},
        {"popup", "--fy07", "--read-ink-codes"},
        {"popup", "--ansi", "--string-file", "x.ini"},
        {"popup", "--mode", "MENU", "--no-mode"},
        {"popup", "--view-mode", "ten"},
        {"popup", "--unknown"},
        {"sandbox"},
        {"demo", "extra"},
        {"demo", "--online", "--offline"},
        {"demo", "--banner", "bogus"},
        {"demo", "--offline", "--banner", "alir"},
        {"--module"},
    };
    for (const auto& args : usage) {
        const HostRun run = Host(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(run.err.find("usage: inkpopup-host"), std::string::npos) << run.err;
    }
    // This command line is well formed, so the exit status is 1 and not 2: the failure comes from
    // loading the module.
    const HostRun missing = Host({"--module", (sandbox_.root() / "no-such-module.so").string(), "close"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load the module"), std::string::npos) << missing.err;
}

// Asking for help is not an error: the same usage text that goes to standard error with status 2
// after a bad command line comes on standard output with status 0 here.
TEST_F(HostProgramTest, HelpAndVersionAnswerOnStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"--version"}, std::string("inkpopup-host ") + INKPOPUP_TEST_PROJECT_VERSION + "\n"},
        {{"--help"}, "usage: inkpopup-host [OPTIONS] [COMMAND]"},
        {{"help"}, "Commands:\n  popup"},
        {{"popup", "--help"}, "usage: inkpopup-host popup [OPTIONS]"},
        {{"allow-invitation", "--help"}, "usage: inkpopup-host allow-invitation [OPTIONS] PRINTER DRIVER MODEL MODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const HostRun run = Host(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run, c.shown)) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(HostProgramTest, SandboxPointsThePrinterLibraryAtAWebService) {
    // No server is started on this port. The test looks only at the state file and the setting
    // that the set-up writes.
    const std::string base = "http://127.0.0.1:18999/banner";
    const HostRun run = Host({"sandbox", "--online", "--base-url", base, sandbox_.root().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path state = sandbox_.root() / "spool" / "driverfiles" / "VornakSample" / "printer_library.state";
    EXPECT_NE(ReadFile(state).find("base_url=" + base + "\n"), std::string::npos) << ReadFile(state);
    // The service is on this machine: online whatever the network says.
    EXPECT_EQ(platform::MachineSetting("online"), "1");
}

// A picture needs a screen: without one the demo says so before it makes anything.
TEST_F(HostProgramTest, DemoPictureWithoutADisplayIsRefused) {
    // A name without an equals sign removes the variable from the child's environment, so the test
    // gives the same result on a machine with a screen.
    const HostRun run = Host({"demo", "--png", (sandbox_.root() / "popup.png").string()}, {"DISPLAY"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--png needs an X display"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(sandbox_.root() / "popup.png"));
}

}  // namespace
}  // namespace inkpopup::testing
