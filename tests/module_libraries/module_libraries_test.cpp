// The module maps libcups (and the many libraries it brings along) only once a call needs
// it, and never libcurl or OpenSSL: its downloads use libsoup and GLib's TLS, which the
// embedded browser brings anyway. Each test is a fresh host process (the library probe)
// that loads the module, makes one kind of call and reports what it maps after each step.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "tests/host/host_runner.h"
#include "tests/support/cups_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kNone[] = "libcurl=0 libssl=0 libcrypto=0 libcups=0";

// The probe's line for `step` without the step ("loaded libcurl=0 ..." gives "libcurl=0 ...").
std::string Mapped(const HostRun& run, const std::string& step) {
    const size_t at = ("\n" + run.out).find("\n" + step + " ");
    if (at == std::string::npos) return "(no line for " + step + ")";
    const size_t from = at + step.size() + 1;
    return run.out.substr(from, run.out.find('\n', from) - from);
}

class ModuleLibrariesTest : public SandboxTest {
protected:
    HostRun Probe(std::vector<std::string> args, const std::vector<std::string>& environment = {}) {
        args.insert(args.begin(), INKPOPUP_MODULE_PATH);
        return RunProgram(INKPOPUP_LIBRARY_PROBE, sandbox_.root(), args, environment);
    }
    static bool HasDisplay() {
        const char* display = std::getenv("DISPLAY");
        return display && *display;
    }
    // A queue of the private server with a held job of the user, the spooler's printers
    // taken from CUPS, and the module's trace switched on.
    void PrepareQueueWithHeldJob(CupsServer& cups) {
        ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
        ASSERT_TRUE(cups.AddQueue("plain")) << cups.Diagnostics();
        ASSERT_TRUE(cups.PrintJob("plain", true)) << cups.Diagnostics();
        ASSERT_TRUE(platform::SetMachineSetting("spooler", "cups"));
        namespace reg = platform::registry;
        reg::Key traceKey;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, traceKey),
                  0);
        ASSERT_EQ(traceKey.WriteDword(u"log", 1), 0);
        fs::create_directories(platform::CommonAppDataFolder() / "VORNAK/QVM3");
    }
    static std::string InvitationTrace() {
        return ReadFile(platform::CommonAppDataFolder() / "VORNAK/QVM3/K_R72QP.log");
    }
    // LD_LIBRARY_PATH for a probe that finds a library without the functions the module
    // looks for under the soname `soname`.
    std::string UnusableLibrary(const std::string& soname) {
        const fs::path folder = sandbox_.root() / "unusable";
        fs::create_directories(folder);
        fs::create_symlink(INKPOPUP_EMPTY_LIBRARY, folder / soname);
        return "LD_LIBRARY_PATH=" + folder.string();
    }
    static constexpr char kSavedPage[] = "box/ProgramData/VORNAK/QVM3/Vornak PX-100 Series/default.htm";
    static constexpr char kPopupTrace[] = "box/ProgramData/VORNAK/QVM3/K_R72QP.log";
    static constexpr char kPrintingNow[] = "This chance is skiped. Because printing now.";
};

TEST_F(ModuleLibrariesTest, NeitherIsMappedAfterLoadingNorAfterAnOfflinePopup) {
    if (!HasDisplay()) GTEST_SKIP() << "no X display";
    const HostRun run = Probe({"popup", "offline"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("banner=1"), std::string::npos) << "the resource page never showed:\n" << run.out;
    for (const char* step : {"start", "loaded", "popup"}) EXPECT_EQ(Mapped(run, step), kNone) << step;
}

// The probe, like a status monitor, loads the module (and GTK with it) with RTLD_LOCAL. The
// templates GTK builds its own widgets from (a tooltip's window, on the first pointer
// event) must still find their types without GTK registering all of them.
TEST_F(ModuleLibrariesTest, APopupRegistersOnlyTheGtkTypesItNeeds) {
    if (!HasDisplay()) GTEST_SKIP() << "no X display";
    const HostRun run = Probe({"popup", "offline"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("banner=1"), std::string::npos) << "the resource page never showed:\n" << run.out;
    EXPECT_NE(run.out.find("gtk_all_types=0"), std::string::npos) << run.out;
}

// The cache worker's copy of the online banner is a download; it maps neither libcurl nor
// a second TLS stack beside the browser's.
TEST_F(ModuleLibrariesTest, TheOnlineBannersDownloadMapsNeitherLibcurlNorOpenSsl) {
    if (!HasDisplay()) GTEST_SKIP() << "no X display";
    const HostRun run = Probe({"popup", "online"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("banner=1"), std::string::npos) << "the online banner never showed:\n" << run.out;
    for (const char* step : {"start", "loaded", "popup"}) EXPECT_EQ(Mapped(run, step), kNone) << step;
    const fs::path saved = sandbox_.root() / kSavedPage;
    EXPECT_NE(ReadFile(saved).find("<title>Low Ink Reminder banner</title>"), std::string::npos)
        << "the page the download saved: " << saved;
}

TEST_F(ModuleLibrariesTest, LibcupsIsMappedOnceAPrinterIsAskedOfCupsAndAnswers) {
    CupsServer cups;
    PrepareQueueWithHeldJob(cups);
    const HostRun run = Probe({"invitation", "plain", "Generic CUPS Printer"}, cups.Environment());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Mapped(run, "start"), kNone);
    EXPECT_EQ(Mapped(run, "loaded"), kNone);
    EXPECT_EQ(Mapped(run, "invitation"), "libcurl=0 libssl=0 libcrypto=0 libcups=1");
    // The held job came back from the server: the invitation waits for the printing to end.
    EXPECT_NE(InvitationTrace().find(kPrintingNow), std::string::npos) << InvitationTrace();
}

// A libcurl on the library path that could not be used changes nothing: the download never
// opens it.
TEST_F(ModuleLibrariesTest, AnUnusableLibcurlDoesNotStopTheDownload) {
    if (!HasDisplay()) GTEST_SKIP() << "no X display";
    const HostRun run = Probe({"popup", "online"}, {UnusableLibrary("libcurl.so.4")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("banner=1"), std::string::npos) << run.out;
    EXPECT_EQ(Mapped(run, "popup"), kNone);
    const std::string trace = ReadFile(sandbox_.root() / kPopupTrace);
    EXPECT_EQ(trace.find("Download failed"), std::string::npos) << trace;
    EXPECT_NE(ReadFile(sandbox_.root() / kSavedPage).find("<title>Low Ink Reminder banner</title>"), std::string::npos);
}

// A libcups that cannot be used makes CUPS a server that cannot be reached: no such printer.
TEST_F(ModuleLibrariesTest, AnUnusableLibcupsIsAnUnreachableServer) {
    CupsServer cups;
    PrepareQueueWithHeldJob(cups);
    std::vector<std::string> environment = cups.Environment();
    environment.push_back(UnusableLibrary("libcups.so.2"));
    const HostRun run = Probe({"invitation", "plain", "Generic CUPS Printer"}, environment);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Mapped(run, "invitation"), kNone);
    const std::string trace = InvitationTrace();
    EXPECT_NE(trace.find("IsAllowInvitation"), std::string::npos) << "the call left no trace";
    EXPECT_EQ(trace.find(kPrintingNow), std::string::npos) << trace;
}

}  // namespace
}  // namespace inkpopup::testing
