// The monitor against a private CUPS server with a private system bus: what it lists,
// when it raises popups, how it copes with cupsd restarting, a lost subscription, an
// unreachable or silent server and queues without markers. No display here: the popups
// it starts fail at once, which is all these tests need (they follow what the monitor
// says). The popup on screen is monitor_screen_test's.
#include <cups/cups.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "monitor_process.h"
#include "platform/registry/registry.h"
#include "tests/support/cups_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TestMarker Ink(const std::string& name, const std::string& color, int level) {
    TestMarker marker;
    marker.name = name;
    marker.color = color;
    marker.level = level;
    return marker;
}

// The arguments run black, cyan, magenta, yellow: Cmyk(40, 80, 5, 60) comes back from the monitor
// as "Black 40%, Cyan 80%, Magenta 5%, Yellow 60%".
InkReport Cmyk(int black, int cyan, int magenta, int yellow) { return InkReport::Cmyk({black, cyan, magenta, yellow}); }

// Counts over the whole text it is given, whatever WaitFor has consumed. The search resumes one
// character after each hit, so overlapping occurrences count too; an empty `what` would match at
// each position and once more at the end.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class MonitorOnCupsTest : public SandboxTest {
protected:
    // A failed assertion here is fatal, so googletest skips the test body and cups_ is not used
    // without a running server.
    void SetUp() override {
        cups_ = std::make_unique<CupsServer>(CupsServer::Options{true});
        ASSERT_TRUE(cups_->Running()) << cups_->Diagnostics();
    }
    // Each monitor of one test gets the same state directory, so a second one starts from what the
    // first left there. "DISPLAY" without "=" removes the variable.
    std::vector<std::string> Environment() const {
        std::vector<std::string> environment = cups_->Environment();
        environment.push_back("XDG_STATE_HOME=" + sandbox_.Path("state").string());
        environment.push_back("DISPLAY");  // no popup on any screen
        return environment;
    }
    // Returns once the monitor has read the queues for the first time. The wait consumes all
    // output up to that message, so a popup raised during the first reading can't be found by a
    // later WaitFor. EXPECT is used because ASSERT needs a function returning void; after a
    // failure the test goes on with this monitor.
    std::unique_ptr<MonitorProcess> Watch(std::vector<std::string> args = {}) {
        auto monitor = std::make_unique<MonitorProcess>(args, Environment());
        EXPECT_TRUE(monitor->WaitFor("queue(s) on the CUPS server")) << monitor->Output();
        return monitor;
    }
    std::unique_ptr<CupsServer> cups_;
};

TEST_F(MonitorOnCupsTest, ListShowsEachQueueWithItsMarkersInOrder) {
    ASSERT_TRUE(cups_->AddQueue("Office"));
    ASSERT_TRUE(cups_->AddQueue("Plain"));
    InkReport report;
    // The middle marker has a negative level, which stands for no percentage: the listing has to
    // say "some remaining" for -3, but a plain "0%" for the true zero of Cyan.
    report.markers = {Ink("Black", "#000000", 40), Ink("Photo Black", "#101010", -3),
                      Ink("Cyan", "#00FFFF", 0)};
    ASSERT_TRUE(cups_->Report("Office", report)) << cups_->Diagnostics();
    const MonitorRun run = RunMonitor({"--list"}, Environment());
    EXPECT_EQ(run.status, 0) << run.output;
    // Fields are separated by tabs and markers keep the order of the report; sorted by name, Cyan
    // would come before Photo Black.
    EXPECT_NE(run.output.find("Office\tidle\tBlack 40%\tPhoto Black some remaining\tCyan 0%\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Plain\tidle\tno markers\n"), std::string::npos) << run.output;
}

// The exit status tells the failures apart: 4 for a queue the server doesn't have, 1 for a queue
// that is there but reports no levels. An unreachable server gives 3 and a usage error 2, as later
// tests check.
TEST_F(MonitorOnCupsTest, ClearErrorsForAnUnknownQueueAndAQueueWithoutMarkers) {
    ASSERT_TRUE(cups_->AddQueue("Plain"));
    const MonitorRun unknown = RunMonitor({"--once", "Nowhere"}, Environment());
    EXPECT_EQ(unknown.status, 4) << unknown.output;
    EXPECT_NE(unknown.output.find("has no queue \"Nowhere\""), std::string::npos) << unknown.output;
    const MonitorRun plain = RunMonitor({"--once", "Plain"}, Environment());
    EXPECT_EQ(plain.status, 1) << plain.output;
    EXPECT_NE(plain.output.find("the printer of Plain reports no ink levels"), std::string::npos) << plain.output;
}

// Follows one printer through its states: Magenta at 5% raises AUTO05, 4% adds nothing, 90% clears
// the state, 5% raises AUTO05 again, and Yellow at 0% raises AUTO00 although no level rose in
// between.
TEST_F(MonitorOnCupsTest, RaisesOncePerStateUntilTheLevelRises) {
    ASSERT_TRUE(cups_->AddQueue("PX100"));
    auto monitor = Watch();
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 5, 60)));
    ASSERT_TRUE(monitor->WaitFor("raising the AUTO05 popup for PX100 (ink low: Black 40%, Cyan 80%, Magenta 5%, "
                                 "Yellow 60%)"))
        << monitor->Output();
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 4, 60)));   // the same state
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 90, 60)));  // Magenta replaced
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 5, 60)));   // low again
    // The first such line is already consumed, so this needs a second one. A popup wrongly raised
    // for 4% would not satisfy it, since the text asks for Magenta 5%, but it would show in the
    // count below.
    ASSERT_TRUE(monitor->WaitFor("raising the AUTO05 popup for PX100 (ink low: Black 40%, Cyan 80%, Magenta 5%"))
        << monitor->Output();
    EXPECT_EQ(Count(monitor->Output(), "raising the"), 2u) << monitor->Output();
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 5, 0)));    // empty: a worse state
    EXPECT_TRUE(monitor->WaitFor("raising the AUTO00 popup for PX100")) << monitor->Output();

    // The monitor keeps the printer's key where the module looks for its notification flags.
    namespace reg = platform::registry;
    // The test reads the registry in its own process, while the key was written by the monitor, a
    // separate process; both have to reach the same store.
    reg::Key base;
    ASSERT_EQ(reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget", reg::KEY_READ,
                             base),
              reg::ERROR_SUCCESS);
    reg::Key printer;
    ASSERT_EQ(base.OpenSubKey(u"PX100", reg::KEY_READ, printer), reg::ERROR_SUCCESS);
    EXPECT_EQ(printer.ReadString(u"Name").value_or(u""), u"PX100");

    // Status 0 shows that the monitor handles the signal and ends by itself; killed by an
    // unhandled SIGTERM it would give 128 + 15 = 143.
    monitor->Signal(SIGTERM);
    EXPECT_EQ(monitor->WaitForExit(), 0) << monitor->Output();
    EXPECT_NE(monitor->Output().find("inkpopup-monitor: stopping\n"), std::string::npos);
}

TEST_F(MonitorOnCupsTest, AStateAlreadyShownIsNotShownAgainAfterARestartOfTheMonitor) {
    ASSERT_TRUE(cups_->AddQueue("PX100"));
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 5, 60)));
    {
        // Started directly and not through Watch, which would consume the "raising" line together
        // with the "watching" line that follows it. The block ends this monitor before the next
        // one starts, as only one may watch for a user.
        MonitorProcess monitor({}, Environment());
        // The level was already low when the monitor started: it tells at once, while it
        // reads the queues for the first time.
        EXPECT_TRUE(monitor.WaitFor("raising the AUTO05 popup for PX100")) << monitor.Output();
        EXPECT_TRUE(monitor.WaitFor("watching 1 queue(s)")) << monitor.Output();
        monitor.Signal(SIGINT);
        EXPECT_EQ(monitor.WaitForExit(), 0) << monitor.Output();
    }
    auto monitor = Watch();
    // A second queue gives the test something to wait for: once its popup is announced, the
    // monitor is known to be raising popups, and the missing line for PX100 means something. Black
    // at 3% falls under AUTO05 just as 5% does.
    ASSERT_TRUE(cups_->AddQueue("Other"));
    ASSERT_TRUE(cups_->Report("Other", Cmyk(3, 80, 50, 60)));
    ASSERT_TRUE(monitor->WaitFor("raising the AUTO05 popup for Other")) << monitor->Output();
    // Output() belongs to the second monitor alone, so the popup the first one raised is not
    // counted.
    EXPECT_EQ(Count(monitor->Output(), "popup for PX100"), 0u) << monitor->Output();
}

TEST_F(MonitorOnCupsTest, QueuesWithoutMarkersRaiseNothing) {
    ASSERT_TRUE(cups_->AddQueue("Plain"));
    ASSERT_TRUE(cups_->AddQueue("PX100"));
    auto monitor = Watch();
    InkReport nothing;
    nothing.stateReasons = {"marker-supply-low-warning"};  // low, but not a single marker
    ASSERT_TRUE(cups_->Report("Plain", nothing));
    // Reported after Plain so that the wait below has an end. Without it the count would run at
    // once and find zero whether or not the monitor had seen Plain's report. Magenta at 9% is
    // above 5, hence AUTO10.
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 9, 60)));
    ASSERT_TRUE(monitor->WaitFor("raising the AUTO10 popup for PX100")) << monitor->Output();
    EXPECT_EQ(Count(monitor->Output(), "popup for Plain"), 0u) << monitor->Output();
}

TEST_F(MonitorOnCupsTest, KeepsWatchingAcrossARestartOfCupsd) {
    ASSERT_TRUE(cups_->AddQueue("PX100"));
    auto monitor = Watch();
    ASSERT_TRUE(cups_->Restart()) << cups_->Diagnostics();
    // The report is held back until the monitor has noticed the restart, so the popup below shows
    // that it still watches afterwards and not merely that it did before.
    ASSERT_TRUE(monitor->WaitFor("the CUPS server has started again; reading every queue")) << monitor->Output();
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 5, 60)));
    EXPECT_TRUE(monitor->WaitFor("raising the AUTO05 popup for PX100")) << monitor->Output();
}

// With a short lease the subscription lives only as long as the monitor renews it; one
// that CUPS no longer knows is made anew.
TEST_F(MonitorOnCupsTest, RenewsItsSubscriptionAndMakesANewOneWhenCupsForgotIt) {
    ASSERT_TRUE(cups_->AddQueue("PX100"));
    auto monitor = Watch({"--lease", "2"});
    std::this_thread::sleep_for(5s);  // more than twice the lease
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 5, 60)));
    ASSERT_TRUE(monitor->WaitFor("raising the AUTO05 popup for PX100")) << monitor->Output();

    // Every subscription of the server cancelled behind the monitor's back.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    ASSERT_NE(http, nullptr);
    // The test doesn't know the number of the monitor's subscription, so it tries 1 to 19. Numbers
    // that don't exist merely bring an error answer, which is not looked at.
    for (int id = 1; id < 20; ++id) {
        ipp_t* request = ippNewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        // cupsDoRequest frees the request itself; only the answer is left to delete, and ippDelete
        // accepts the null returned when there is none.
        ippDelete(cupsDoRequest(http, request, "/"));
    }
    httpClose(http);
    ASSERT_TRUE(monitor->WaitFor("no longer knows the monitor's subscription; making a new one")) << monitor->Output();
    // A worse state is needed here: AUTO05 has already been shown for this printer, so the same
    // levels again would raise nothing even with a working subscription.
    ASSERT_TRUE(cups_->Report("PX100", Cmyk(40, 80, 5, 0)));
    EXPECT_TRUE(monitor->WaitFor("raising the AUTO00 popup for PX100")) << monitor->Output();
}

// Finding another monitor is no error, so the second ends with 0. `first` has to stay alive until
// then; if the second went on watching, RunMonitor would run into its limit and give -1.
TEST_F(MonitorOnCupsTest, OneWatchingMonitorPerUser) {
    auto first = Watch();
    const MonitorRun second = RunMonitor({}, Environment());
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("another inkpopup-monitor is already watching for this user"), std::string::npos)
        << second.output;
}

// A server that is not there, and one that accepts connections but never answers.
class MonitorWithoutCupsTest : public SandboxTest {
protected:
    // Never the machine's own system bus: one that is not there, unless a test has its own.
    std::vector<std::string> Environment(const fs::path& server, const std::string& bus = "") const {
        // libcups takes a CUPS_SERVER that begins with a slash as the path of a Unix domain
        // socket, so no port is involved.
        return {"CUPS_SERVER=" + server.string(), "XDG_STATE_HOME=" + sandbox_.Path("state").string(), "DISPLAY",
                "DBUS_SYSTEM_BUS_ADDRESS=" + (bus.empty() ? "unix:path=" + sandbox_.Path("no-bus").string() : bus)};
    }
};

TEST_F(MonitorWithoutCupsTest, MissingServer) {
    const auto environment = Environment(sandbox_.root() / "no-cupsd.sock");
    // Both modes that run once give up at once with status 3, unlike a watching monitor, which
    // keeps trying. The first element spells out its type because the loop deduces the list's type
    // from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--list"}, {"--once", "PX100"}}) {
        const MonitorRun run = RunMonitor(args, environment);
        EXPECT_EQ(run.status, 3) << args[0] << ": " << run.output;
        EXPECT_NE(run.output.find("cannot connect to the CUPS server " + (sandbox_.root() / "no-cupsd.sock").string()),
                  std::string::npos)
            << run.output;
    }
}

TEST_F(MonitorWithoutCupsTest, WithoutASystemBusItSaysSo) {
    // The server is missing as well, yet the status is 1 and not 3: without the bus a watching
    // monitor ends instead of waiting for the server.
    const MonitorRun run = RunMonitor({}, Environment(sandbox_.root() / "no-cupsd.sock"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot connect to the system bus, where CUPS announces its events"), std::string::npos)
        << run.output;
}

// Watching, the monitor waits for a server that is not there yet and starts watching when
// it answers. The server's socket appears under the name the monitor was given.
TEST_F(MonitorWithoutCupsTest, WaitsForTheServerToComeAndWatchesIt) {
    CupsServer cups(CupsServer::Options{true});
    ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
    ASSERT_TRUE(cups.AddQueue("PX100"));
    const fs::path later = sandbox_.root() / "later.sock";
    // The bus has to be the real one of the private server, or the monitor would end with status 1
    // as in the test above. Only the server's name leads nowhere yet.
    MonitorProcess monitor({}, Environment(later, cups.BusAddress()));
    ASSERT_TRUE(monitor.WaitFor("cannot connect to the CUPS server " + later.string())) << monitor.Output();
    ASSERT_TRUE(monitor.WaitFor("trying again with growing pauses")) << monitor.Output();
    // Made only after both messages, so the monitor has certainly failed once under this name.
    // Connecting follows the symbolic link to the real socket.
    fs::create_symlink(cups.ServerName(), later);
    ASSERT_TRUE(monitor.WaitFor("watching 1 queue(s) on the CUPS server " + later.string())) << monitor.Output();
    ASSERT_TRUE(cups.Report("PX100", Cmyk(40, 80, 5, 60)));
    EXPECT_TRUE(monitor.WaitFor("raising the AUTO05 popup for PX100")) << monitor.Output();
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitForExit(), 0) << monitor.Output();
}

TEST_F(MonitorWithoutCupsTest, SilentServerFailsWithinTheRequestTimeout) {
    const fs::path socketPath = sandbox_.root() / "silent.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating null: strcpy checks no bounds and would
    // write past sun_path.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);  // accepted by the kernel, never answered
    // A monitor that waited forever would reach RunMonitor's own limit and give -1, so status 3
    // shows that it gave up by itself.
    const MonitorRun run = RunMonitor({"--list"}, Environment(socketPath));
    // The listener stays open through the run; closed earlier, it would make the connection fail
    // outright instead of staying silent.
    close(listener);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("the CUPS server " + socketPath.string()), std::string::npos) << run.output;
}

TEST_F(MonitorWithoutCupsTest, HelpVersionAndUsageErrors) {
    // Each row holds the arguments, the exit status and a piece of the expected output. The
    // environment names a missing server, so a row that tried to reach it would end with 3: these
    // answers come from the arguments alone.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "--once QUEUE"},
        {{"--version"}, 0, "inkpopup-monitor "},
        {{"--bogus"}, 2, "--bogus"},
        {{"--list", "--once", "PX100"}, 2, "excludes"},
        {{"--mode", "AUTO10"}, 2, "requires --once"},
        {{"--once", "PX100", "--mode", "SOMETIMES"}, 2, "SOMETIMES"},
    };
    for (const auto& c : cases) {
        const MonitorRun run = RunMonitor(c.args, Environment(sandbox_.root() / "no-cupsd.sock"));
        EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace inkpopup::testing
