/*
 * Checks the same spooler interface when its printers come from a CUPS server. The fixture starts
 * a server with two queues and writes driver packages to the sandbox; handles and listings are
 * then compared with what the server holds. Further tests cover the choice between CUPS and the
 * file inventory, servers that are silent or absent, a server reached over TCP, and the parsing of
 * server addresses. The settings and environment variables have to be in place before the spooler
 * call that depends on them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/core/root.h"
#include "platform/cups/ipp_client.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "tests/support/cups_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::spooler {
namespace {

using testing::CupsServer;
using testing::QueueOptions;

// A private cupsd with two queues and two installed driver packages: one that claims the
// Acme printer by its device ID, and the generic one.
class CupsSpoolerTest : public ::testing::Test {
protected:
    // Sets up the server, settings, packages and queues in turn. ASSERT stops at the first
    // failure, so a server that did not start is reported with its diagnostics and not as a series
    // of odd mismatches.
    void SetUp() override {
        ASSERT_TRUE(cups_.Running()) << cups_.Diagnostics();
        ASSERT_TRUE(SetMachineSetting("spooler", "cups"));
        ASSERT_TRUE(SetMachineSetting("driver_packages", sandbox_.Path("packages").string()));
        // This package is chosen by device ID, while the generic one below serves queues that no
        // other package claims.
        sandbox_.WriteFile("packages/acme.driver",
                           "[Driver]\nName=Acme InkJet Series\nDriverPath=ACME.DRV\nDataFile=ACME42.VIF\n"
                           "[Models]\nDeviceId=MFG:Acme;MDL:InkJet 42;\n");
        sandbox_.WriteFile("packages/generic.driver",
                           "[Driver]\nName=Generic Ink Printer\nDriverPath=GENERIC.DRV\nDataFile=GENERIC.VIF\n"
                           "[Models]\nGeneric=1\n");
        QueueOptions acme;
        acme.makeAndModel = "Acme InkJet 42";
        // The serial number is not in the package's DeviceId. The package must still match,
        // because the maker and model it names agree.
        acme.deviceId = "MFG:Acme;MDL:InkJet 42;SN:ABC123;";
        acme.shared = true;
        acme.info = "Acme in the hall";
        ASSERT_TRUE(cups_.AddQueue("Acme42", acme)) << cups_.Diagnostics();
        // Added without options, so it has no device ID and must fall back to the generic driver.
        ASSERT_TRUE(cups_.AddQueue("plain")) << cups_.Diagnostics();
    }

    // Declared before the server, so it is built first and destroyed last; the sandbox root
    // outlasts the server.
    testing::Sandbox sandbox_;
    CupsServer cups_;
};

TEST_F(CupsSpoolerTest, QueuesArePrintersWithTheDriverOfTheirPackage) {
    EXPECT_TRUE(UsesCups());
    EXPECT_EQ(PrinterNames(), (std::vector<std::u16string>{u"Acme42", u"plain"}));
    // The shared attribute follows the queue's own option. The second queue was given no
    // description, so its comment is expected to be the queue name.
    struct Case {
        const char16_t* name;
        const char16_t* driver;
        const char16_t* port;
        DWORD attributes;
        const char16_t* comment;
    } cases[] = {
        {u"Acme42", u"Acme InkJet Series", u"inktest:/Acme42",
         PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED, u"Acme in the hall"},
        {u"plain", u"Generic Ink Printer", u"inktest:/plain", PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL,
         u"plain"},
    };
    for (const Case& c : cases) {
        PrinterHandle h;
        ASSERT_TRUE(OpenPrinter(c.name, h)) << text::ToUtf8(c.name);
        std::optional<PrinterInfo2> p = h.GetPrinter2();
        ASSERT_TRUE(p) << text::ToUtf8(c.name);
        EXPECT_EQ(p->printerName, c.name);
        EXPECT_EQ(p->driverName, c.driver);
        EXPECT_EQ(p->portName, c.port);
        EXPECT_EQ(p->attributes, c.attributes) << text::ToUtf8(c.name);
        EXPECT_EQ(p->comment, c.comment);
        EXPECT_EQ(p->jobs, 0u);
        std::optional<DriverInfo3> d = h.GetPrinterDriver3();
        ASSERT_TRUE(d) << text::ToUtf8(c.name);
        EXPECT_EQ(d->name, c.driver);
        // The packages name their driver files without a folder, so the path must have been
        // completed with the package folder.
        EXPECT_TRUE(d->driverPath.starts_with(text::FromUtf8(sandbox_.Path("packages").string() + "/")));
    }
    std::vector<DriverInfo3> drivers = EnumPrinterDrivers();
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0].name, u"Acme InkJet Series");
    EXPECT_EQ(drivers[1].name, u"Generic Ink Printer");
}

TEST_F(CupsSpoolerTest, OpeningGoesByTheServersNamesAndAMissingQueueFailsAsInTheFiles) {
    PrinterHandle h;
    ASSERT_TRUE(OpenPrinter(u"ACME42", h));
    EXPECT_EQ(h.name(), u"Acme42") << "the server's spelling";
    // None of these is a queue. The one with a slash must not be cut down to the existing Acme42,
    // nor the one with a server prefix.
    for (const char16_t* missing : {u"", u"nosuch", u"\\\\srv\\Acme42", u"Acme42/extra", u"two words"}) {
        PrinterHandle m;
        EXPECT_FALSE(OpenPrinter(missing, m)) << text::ToUtf8(missing);
        EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
        EXPECT_FALSE(m.IsOpen());
    }
    // The handle stays open while its queue disappears. Its queries must then fail with the same
    // error as the file inventory gives for a removed printer.
    ASSERT_TRUE(cups_.DeleteQueue("Acme42"));
    EXPECT_FALSE(h.GetPrinter2());
    EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_FALSE(h.EnumJobs1(0, 2));
    EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(PrinterNames(), std::vector<std::u16string>{u"plain"});
}

TEST_F(CupsSpoolerTest, JobsNotCompletedWithTheirNamesAndUsers) {
    PrinterHandle h;
    ASSERT_TRUE(OpenPrinter(u"plain", h));
    std::optional<std::vector<JobInfo1>> none = h.EnumJobs1(0, 2);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    std::optional<int> done = cups_.PrintJob("plain");
    // Waits for the job to end; without this it could still be active and appear in the list
    // below.
    ASSERT_TRUE(done && cups_.WaitForJobEnd("plain", *done)) << cups_.Diagnostics();
    // These two are held, so they stay in the queue while the test looks at it.
    std::optional<int> first = cups_.PrintJob("plain", true);
    std::optional<int> second = cups_.PrintJob("plain", true);
    ASSERT_TRUE(first && second) << cups_.Diagnostics();

    std::optional<std::vector<JobInfo1>> jobs = h.EnumJobs1(0, 2);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 2u) << "the completed job is not listed";
    EXPECT_EQ((*jobs)[0].jobId, static_cast<DWORD>(*first));
    EXPECT_EQ((*jobs)[1].jobId, static_cast<DWORD>(*second));
    EXPECT_EQ((*jobs)[0].document, u"inktest job");
    EXPECT_FALSE((*jobs)[0].userName.empty());
    EXPECT_EQ((*jobs)[0].printerName, u"plain");
    // A held job is reported with the paused status.
    EXPECT_EQ((*jobs)[0].status, JOB_STATUS_PAUSED) << "held";
    EXPECT_EQ((*jobs)[0].position, 1u);
    EXPECT_EQ((*jobs)[1].position, 2u);

    // Skips one of the two jobs, so the limit of 5 leaves just the second.
    std::optional<std::vector<JobInfo1>> tail = h.EnumJobs1(1, 5);
    ASSERT_TRUE(tail);
    ASSERT_EQ(tail->size(), 1u);
    EXPECT_EQ((*tail)[0].jobId, static_cast<DWORD>(*second));
    // The fallback holds one job and so is not empty. A failed call therefore fails the check, and
    // only a successful, empty result passes.
    EXPECT_TRUE(h.EnumJobs1(2, 5).value_or(std::vector<JobInfo1>{JobInfo1{}}).empty());
    EXPECT_EQ(h.GetPrinter2().value_or(PrinterInfo2{}).jobs, 2u);
}

TEST(CupsSpoolerChoiceTest, FilesInASandboxCupsOtherwiseAndTheSettingDecides) {
    testing::Sandbox sandbox;
    EXPECT_FALSE(UsesCups()) << "a sandbox keeps the file inventory";
    ASSERT_TRUE(SetMachineSetting("spooler", "cups"));
    EXPECT_TRUE(UsesCups());
    ASSERT_TRUE(SetMachineSetting("spooler", "files"));
    EXPECT_FALSE(UsesCups());

    // Without a sandbox the settings come from the user's configuration folder.
    const std::string root = sandbox.root().string();
    // Points to a folder inside the sandbox, so the settings of whoever runs the test cannot
    // decide the outcome.
    setenv("XDG_CONFIG_HOME", (sandbox.root() / "config").c_str(), 1);
    unsetenv("INKPOPUP_ROOT");
    // Stored now and checked after the environment is restored, as the answer depends on the
    // variables at the time of the call.
    const bool withoutSandbox = UsesCups();
    setenv("INKPOPUP_ROOT", root.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(withoutSandbox);
}

TEST(CupsSpoolerUnreachableTest, AServerThatNeverAnswersIsNoPrinterWithinTheTimeout) {
    testing::Sandbox sandbox;
    ASSERT_TRUE(SetMachineSetting("spooler", "cups"));
    // Limits how long the silent server can hold up the test.
    ASSERT_TRUE(SetMachineSetting("cups_timeout", "1"));
    testing::SilentServer silent;
    ASSERT_TRUE(silent.Listening());
    // Makes sure the client would really ask the silent server; otherwise the failures below could
    // have another cause.
    EXPECT_EQ(cups::Server().host, silent.ServerName());

    PrinterHandle h;
    EXPECT_FALSE(OpenPrinter(u"PX100", h));
    EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
    // Taken after the first failure. The listing and the second opening must then fail without
    // connecting again, so the count has to stay the same, whatever number of tries the first call
    // made.
    const int asked = silent.Connections();
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(PrinterNames().empty());
    EXPECT_FALSE(OpenPrinter(u"PX100", h));
    EXPECT_EQ(silent.Connections(), asked) << "a server that ran out of time is left alone for a while";
}

TEST(CupsSpoolerUnreachableTest, NoServerAtAllIsNoPrinter) {
    testing::Sandbox sandbox;
    ASSERT_TRUE(SetMachineSetting("spooler", "cups"));
    // Nothing listens at this socket path, so connecting fails, unlike the silent server that
    // accepts and never answers.
    setenv("CUPS_SERVER", (sandbox.root() / "nobody.sock").c_str(), 1);
    PrinterHandle h;
    EXPECT_FALSE(OpenPrinter(u"PX100", h));
    EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_TRUE(PrinterNames().empty());
    unsetenv("CUPS_SERVER");
}

TEST(CupsSpoolerTcpTest, AServerNamedByHostAndPort) {
    testing::Sandbox sandbox;
    CupsServer cups({.tcp = true});
    ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
    ASSERT_TRUE(cups.AddQueue("PX100")) << cups.Diagnostics();
    ASSERT_TRUE(SetMachineSetting("spooler", "cups"));
    // The client now finds the server by host and port, not by a socket path.
    setenv("CUPS_SERVER", cups.TcpServerName().c_str(), 1);
    EXPECT_EQ(PrinterNames(), std::vector<std::u16string>{u"PX100"});
    PrinterHandle h;
    ASSERT_TRUE(OpenPrinter(u"PX100", h));
    std::optional<PrinterInfo2> p = h.GetPrinter2();
    ASSERT_TRUE(p);
    // A TCP connection alone does not make the printer remote; the loopback address still gives
    // the local attribute.
    EXPECT_EQ(p->attributes, PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL) << "127.0.0.1 is this machine";
}

TEST(CupsServerAddressTest, TheFormsOfCupsServer) {
    // The default port of 631 applies where the text gives none. A socket path is kept whole, a
    // version suffix is dropped, and brackets stay part of the host. The bare "fe80::1" has
    // several colons, so its final 1 belongs to the address and is not a port.
    struct Case {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"/run/cups/cups.sock", "/run/cups/cups.sock", 631},
        {"printhost", "printhost", 631},
        {"printhost:8631", "printhost", 8631},
        {"printhost/version=1.1", "printhost", 631},
        {"[::1]:8631", "[::1]", 8631},
        {"[fe80::1]", "[fe80::1]", 631},
        {"fe80::1", "fe80::1", 631},
    };
    for (const Case& c : cases) {
        cups::ServerAddress a = cups::ParseServer(c.text, 631);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
    // Socket paths and loopback hosts count as this machine, whatever the port.
    for (const char* local : {"/run/cups/cups.sock", "localhost", "127.0.0.1:8631", "[::1]:631"})
        EXPECT_TRUE(cups::IsLocalServer(cups::ParseServer(local, 631))) << local;
    // An address on a private network or a link-local one is still another machine, even with the
    // default port.
    for (const char* remote : {"printhost", "10.0.0.5", "[fe80::1]:631", "print.example.org:631"})
        EXPECT_FALSE(cups::IsLocalServer(cups::ParseServer(remote, 631))) << remote;
}

}  // namespace
}  // namespace inkpopup::platform::spooler
