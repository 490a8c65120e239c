/*
 * Runs a private CUPS server and checks what a client sees of it, over IPP and over the private
 * system bus. The tests change state through CupsServer (queues, ink reports, jobs, restarts) and
 * then read it back with Attributes, which sends one request when it is built and never refreshes,
 * so a new one is needed after every change. Each test declares its Sandbox before its CupsServer,
 * so the server is torn down while the sandbox still exists. NotifierListener must be listening
 * before the report whose signal it awaits, because the bus does not replay signals to late
 * listeners.
 */
#include "tests/support/cups_server.h"

#include <cups/cups.h>
#include <dbus/dbus.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;

// The printer's attributes as the private server answers them, on a bounded connection.
class Attributes {
public:
    // If the connection fails, answer_ stays null: Answered() is then false and Get() returns an
    // empty string for every name.
    Attributes(const CupsServer& server, const std::string& queue) {
        http_t* http = httpConnect2(server.ServerName().c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER,
                                    1, 5000, nullptr);
        if (!http)
            return;
        // With no callback to extend it, a server that stalls for 10 seconds ends the request
        // instead of hanging the test.
        httpSetTimeout(http, 10.0, nullptr, nullptr);
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     CupsServer::PrinterUri(queue).c_str());
        // cupsDoRequest frees the request whatever the outcome, so only the answer is left to
        // delete. The answer does not depend on the connection and stays readable after httpClose.
        answer_ = cupsDoRequest(http, request, "/");
        httpClose(http);
    }
    ~Attributes() { ippDelete(answer_); }
    // IPP success codes lie at or below this constant and error codes such as "not found" lie
    // above it, so a refused request counts as unanswered although an answer arrived.
    bool Answered() const { return answer_ && ippGetStatusCode(answer_) <= IPP_STATUS_OK_EVENTS_COMPLETE; }
    // Every value of an attribute joined with commas (integers as decimal text).
    std::string Get(const char* name) const {
        // IPP_TAG_ZERO matches an attribute of any value type. A missing attribute and a missing
        // answer both give an empty string, so a test that expects "" cannot tell the two apart
        // without Answered().
        ipp_attribute_t* a = answer_ ? ippFindAttribute(answer_, name, IPP_TAG_ZERO) : nullptr;
        std::string out;
        for (int i = 0; a && i < ippGetCount(a); ++i) {
            std::string v;
            if (ippGetValueTag(a) == IPP_TAG_INTEGER)
                v = std::to_string(ippGetInteger(a, i));
            else if (ippGetValueTag(a) == IPP_TAG_BOOLEAN)
                v = ippGetBoolean(a, i) ? "true" : "false";
            else if (const char* text = ippGetString(a, i, nullptr))
                v = text;
            // The comma depends on the index, not on the text so far, so an empty value keeps its
            // place: levels 40, 80, 5, 0 become "40,80,5,0".
            out += (i ? "," : "") + v;
        }
        return out;
    }

private:
    ipp_t* answer_ = nullptr;
};

// Every process whose command line, environment or working folder mentions `text`.
std::vector<std::string> ProcessesMentioning(const std::string& text) {
    // One process can be listed up to three times, once for each place that mentions the text,
    // which shows how it is tied to the server.
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string pid = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        for (const char* what : {"cmdline", "environ"}) {
            // Both files separate their strings with NUL bytes, so the whole content is searched
            // as one std::string. A file that cannot be read, as when the process has just ended,
            // gives an empty string and no match.
            std::ifstream in(entry.path() / what, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            if (s.str().find(text) != std::string::npos)
                found.push_back(pid + " (" + what + ")");
        }
        // The error code overload returns an empty path for a link that cannot be read, instead of
        // throwing.
        if (fs::read_symlink(entry.path() / "cwd", ec).string().find(text) != std::string::npos)
            found.push_back(pid + " (cwd)");
    }
    return found;
}

TEST(CupsServerTest, JobsReportTheInkOfTheQueueAndALaterJobReportsNewLevels) {
    Sandbox sandbox;
    CupsServer cups;
    ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
    ASSERT_TRUE(cups.AddQueue("PX100")) << cups.Diagnostics();
    // With low marks of 10, Magenta at 5 raises the low warning and Yellow at 0 the empty error;
    // Black at 40 and Cyan at 80 raise nothing.
    ASSERT_TRUE(cups.Report("PX100", InkReport::Cmyk({40, 80, 5, 0}))) << cups.Diagnostics();
    {
        Attributes a(cups, "PX100");
        ASSERT_TRUE(a.Answered());
        EXPECT_EQ(a.Get("marker-levels"), "40,80,5,0");
        EXPECT_EQ(a.Get("marker-names"), "Black,Cyan,Magenta,Yellow");
        EXPECT_EQ(a.Get("marker-colors"), "#000000,#00FFFF,#FF00FF,#FFFF00");
        EXPECT_EQ(a.Get("marker-low-levels"), "10,10,10,10");
        EXPECT_EQ(a.Get("marker-types"), "ink-cartridge,ink-cartridge,ink-cartridge,ink-cartridge");
        EXPECT_EQ(a.Get("printer-state-reasons"), "marker-supply-low-warning,marker-supply-empty-error");
        EXPECT_EQ(a.Get("device-uri"), "inktest:/PX100");
    }
    InkReport photo;
    // The second report has two markers instead of four, so leftovers of the first would show.
    // Photo Black at 90 is above its mark of 15, and the pad's -2 has to come through unchanged
    // without raising a supply reason.
    photo.markers = {{"Photo Black", "#101010", "ink-cartridge", 90, 15, 100},
                     {"Waste ink pad", "none", "waste-ink", -2, 0, 100}};
    ASSERT_TRUE(cups.Report("PX100", photo)) << cups.Diagnostics();
    Attributes a(cups, "PX100");
    EXPECT_EQ(a.Get("marker-levels"), "90,-2");
    EXPECT_EQ(a.Get("marker-names"), "Photo Black,Waste ink pad");
    EXPECT_EQ(a.Get("marker-low-levels"), "15,0");
    EXPECT_EQ(a.Get("printer-state-reasons"), "none") << "the warnings of the first report are lifted";
}

TEST(CupsServerTest, QueuesWithAndWithoutADeviceIdAndHeldJobs) {
    Sandbox sandbox;
    CupsServer cups;
    ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
    QueueOptions acme;
    acme.makeAndModel = "Acme InkJet 42";
    acme.deviceId = "MFG:Acme;MDL:InkJet 42;CMD:PCL;SN:ABC123;";
    acme.shared = true;
    acme.deviceUri = "inktest://acme/42";
    ASSERT_TRUE(cups.AddQueue("Acme42", acme)) << cups.Diagnostics();
    ASSERT_TRUE(cups.AddQueue("Plain")) << cups.Diagnostics();
    {
        Attributes a(cups, "Acme42");
        EXPECT_EQ(a.Get("printer-make-and-model"), "Acme InkJet 42");
        EXPECT_EQ(a.Get("printer-device-id"), acme.deviceId);
        EXPECT_EQ(a.Get("printer-is-shared"), "true");
        EXPECT_EQ(a.Get("device-uri"), "inktest://acme/42");
    }
    Attributes plain(cups, "Plain");
    EXPECT_EQ(plain.Get("printer-is-shared"), "false");
    EXPECT_EQ(plain.Get("printer-device-id"), "");
    EXPECT_EQ(plain.Get("marker-levels"), "") << "no job has reported anything yet";

    // The held job goes in first, so the next one can finish only if the queue passes over it.
    std::optional<int> held = cups.PrintJob("Acme42", true);
    ASSERT_TRUE(held) << cups.Diagnostics();
    std::optional<int> done = cups.PrintJob("Acme42");
    ASSERT_TRUE(done) << cups.Diagnostics();
    EXPECT_TRUE(cups.WaitForJobEnd("Acme42", *done)) << "a job queued behind a held one still prints";
    // A held job does not end by itself, so the wait is cut to 300 ms; the full default wait would
    // only slow the test.
    EXPECT_FALSE(cups.WaitForJobEnd("Acme42", *held, std::chrono::milliseconds(300)));

    ASSERT_TRUE(cups.DeleteQueue("Acme42")) << cups.Diagnostics();
    // The server still replies for the deleted queue, but with an error status. The check on Plain
    // shows that the server itself is still up.
    EXPECT_FALSE(Attributes(cups, "Acme42").Answered());
    EXPECT_TRUE(Attributes(cups, "Plain").Answered());
}

TEST(CupsServerTest, TheEnvironmentNamesThePrivateServerWhileItLives) {
    Sandbox sandbox;
    // Kept outside the block because it is needed after the server has been destroyed.
    std::string folder;
    {
        CupsServer cups;
        ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
        folder = cups.Folder().string();
        // Must stop the test when null, since the next line builds a std::string from the pointer.
        ASSERT_NE(std::getenv("CUPS_SERVER"), nullptr);
        EXPECT_EQ(std::string(std::getenv("CUPS_SERVER")), cups.ServerName());
        EXPECT_EQ(cups.Environment(), std::vector<std::string>{"CUPS_SERVER=" + cups.ServerName()});
        ASSERT_TRUE(cups.AddQueue("Kept"));
        ASSERT_TRUE(cups.Report("Kept", InkReport::Cmyk({50, 60})));
        ASSERT_TRUE(cups.Restart()) << cups.Diagnostics();
        Attributes a(cups, "Kept");
        EXPECT_TRUE(a.Answered()) << "queues survive a restart";
        // Reporting again shows that the restarted server still processes jobs for the queue, not
        // just that it remembers its name.
        ASSERT_TRUE(cups.Report("Kept", InkReport::Cmyk({55, 65}))) << cups.Diagnostics();
    }
    EXPECT_EQ(std::getenv("CUPS_SERVER"), nullptr);
    EXPECT_FALSE(fs::exists(folder)) << "nothing is left behind";
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // processes that remain.
    EXPECT_EQ(ProcessesMentioning(folder), std::vector<std::string>{}) << "no process outlives the server";
}

// A listener on the private system bus for the notifier's signals.
class NotifierListener {
public:
    explicit NotifierListener(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other users of libdbus in this process, so the
        // destructor may close it.
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        // A connection opened by address has to register with the bus before it can use it.
        // Passing an error to the match call makes it wait for the bus's reply, so the match is in
        // force when the constructor returns.
        if (connection_ && dbus_bus_register(connection_, &error))
            dbus_bus_add_match(connection_, "type='signal',interface='org.cups.cupsd.Notifier'", &error);
        if (dbus_error_is_set(&error)) {
            // The text is copied first because dbus_error_free releases it.
            problem_ = error.message;
            dbus_error_free(&error);
        }
    }
    ~NotifierListener() {
        if (connection_) {
            // libdbus requires a private connection to be closed before its last reference is
            // dropped.
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    bool Ready() const { return connection_ && problem_.empty(); }
    const std::string& Problem() const { return problem_; }
    // The printer name of the next PrinterStateChanged signal, waiting at most ~20 s.
    std::string NextStateChange() {
        // Call this only when Ready() is true, since the connection is used unchecked.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits in slices of at most 500 ms so that the deadline is looked at again even when
            // the bus is silent.
            dbus_connection_read_write(connection_, 500);
            // One read can bring in several messages, so the queue is emptied before waiting
            // again. Other messages, such as the bus's own greeting signals, are dropped.
            while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
                std::string name;
                const char *text = nullptr, *uri = nullptr, *printer = nullptr;
                if (dbus_message_is_signal(m, "org.cups.cupsd.Notifier", "PrinterStateChanged") &&
                    dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_STRING, &uri,
                                          DBUS_TYPE_STRING, &printer, DBUS_TYPE_INVALID))
                    name = printer;
                // The strings read from the message belong to it, so the printer name has been
                // copied into `name` before this release.
                dbus_message_unref(m);
                if (!name.empty())
                    return name;
            }
        }
        // An empty name means that the time ran out.
        return {};
    }

private:
    DBusConnection* connection_ = nullptr;
    std::string problem_;
};

TEST(CupsServerTest, NotifierSignalsReachThePrivateSystemBus) {
    Sandbox sandbox;
    CupsServer cups({.systemBus = true});
    ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
    EXPECT_EQ(std::string(std::getenv("DBUS_SYSTEM_BUS_ADDRESS")), cups.BusAddress());
    ASSERT_TRUE(cups.AddQueue("PX100")) << cups.Diagnostics();
    NotifierListener listener(cups.BusAddress());
    ASSERT_TRUE(listener.Ready()) << listener.Problem();

    http_t* http = httpConnect2(cups.ServerName().c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    ASSERT_NE(http, nullptr);
    httpSetTimeout(http, 10.0, nullptr, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    // The URI names no queue, so the subscription covers the server's printers as a whole.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    // The scheme of the recipient selects the notifier that delivers the events, here the D-Bus
    // one.
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr, "dbus://");
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr, "printer-state-changed");
    ipp_t* answer = cupsDoRequest(http, request, "/");
    httpClose(http);
    ASSERT_NE(answer, nullptr);
    EXPECT_LE(ippGetStatusCode(answer), IPP_STATUS_OK_EVENTS_COMPLETE) << cupsLastErrorString();
    ippDelete(answer);

    // Black at 5 is below the low mark of 10, so this report also changes the printer's state
    // reasons.
    ASSERT_TRUE(cups.Report("PX100", InkReport::Cmyk({5, 50, 50, 50}))) << cups.Diagnostics();
    EXPECT_EQ(listener.NextStateChange(), "PX100") << cups.Diagnostics();
}

}  // namespace
}  // namespace inkpopup::testing
