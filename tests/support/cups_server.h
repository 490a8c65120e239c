// A private CUPS server for one test: a cupsd of its own in a temporary folder (its own
// configuration, spool, cache, state and logs, listening only on a Unix socket there,
// running backends as User lp, or as the current user when the tests do not run as
// root), optionally with a private system bus so that the D-Bus
// notifier's org.cups.cupsd.Notifier signals reach the test, and a test backend
// ("inktest") that reports ink as real backends do: "ATTR: marker-levels=..." and
// "STATE: +marker-supply-low-warning" lines on its standard error for every job it prints.
// The machine's own cupsd, printers and CUPS settings are never touched.
//
// Use:
//     CupsServer cups;                        // or CupsServer cups({.systemBus = true});
//     ASSERT_TRUE(cups.Running()) << cups.Diagnostics();
//     ASSERT_TRUE(cups.AddQueue("PX100"));
//     ASSERT_TRUE(cups.Report("PX100", InkReport::Cmyk({40, 80, 5, 0})));  // prints a job
//     ... code under test talks to CUPS_SERVER (set for this process while `cups` lives)
//     cups.SetReport("PX100", InkReport::Cmyk({90, 80, 70, 60}));         // the next job
//     ASSERT_TRUE(cups.PrintJob("PX100") && cups.WaitForMarkers("PX100", {90, 80, 70, 60}));
//     cups.DeleteQueue("PX100");
// The destructor stops cupsd (and the bus), waits for them and removes the folder.
//
// While the object lives, CUPS_SERVER (and with a bus DBUS_SYSTEM_BUS_ADDRESS) name the
// private server in this process's environment; Environment() gives the same settings
// for programs a test starts itself. libcups remembers a server per thread once it has
// looked: start the server before the code under test first asks libcups for one.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace inkpopup::testing {

// One marker (cartridge, toner, waste box ...) as the backend reports it.
struct TestMarker {
    std::string name;  // may hold blanks, not commas or quotes
    std::string color;  // "#RRGGBB", "none", or several joined: "#00FFFF#FF00FF"
    std::string type = "ink-cartridge";
    int level = 100;  // percent; -1 unavailable, -2 unknown, -3 some remaining
    int lowLevel = 10;
    int highLevel = 100;
};

// What the test backend reports with each job of one queue.
struct InkReport {
    std::vector<TestMarker> markers;  // none: no marker attributes at all
    // State reasons the backend sets ("STATE: +reason"); the marker supply reasons it does
    // not name are cleared ("STATE: -reason"), so a later report can lift a warning.
    std::vector<std::string> stateReasons;

    // Black, Cyan, Magenta, Yellow ink cartridges with these levels (low level 10 each);
    // a level at or below 10 adds marker-supply-low-warning, a level of 0
    // marker-supply-empty-error.
    static InkReport Cmyk(const std::vector<int>& levels);
    // The standard error lines of the backend for one job.
    std::string BackendLines() const;
};

// How a queue is set up. With any of make/model/deviceId set the queue gets a small PPD
// (no filters: jobs are sent raw) so that CUPS answers printer-make-and-model and
// printer-device-id; otherwise it is a raw queue ("Local Raw Printer", no device ID).
struct QueueOptions {
    std::string deviceUri;  // default "inktest:/<queue>"
    std::string makeAndModel;
    std::string deviceId;  // IEEE 1284 device ID, e.g. "MFG:Acme;MDL:Jet 42;SN:X1;"
    bool shared = false;   // printer-is-shared
    std::string info;      // printer-info; default the queue name
};

class CupsServer {
public:
    struct Options {
        bool systemBus = false;  // a private system bus with the D-Bus notifier wired to it
        bool tcp = false;        // cupsd listens on a free port of 127.0.0.1 as well
    };

    CupsServer();
    explicit CupsServer(Options options);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // True once cupsd answers (and the bus runs, when asked for); false after a failed start.
    bool Running() const;
    // What went wrong, with the tail of cupsd's error log: for failure messages.
    std::string Diagnostics() const;

    const std::filesystem::path& Folder() const { return folder_; }
    // The value of CUPS_SERVER for this server (its Unix socket).
    std::string ServerName() const;
    // "127.0.0.1:<port>" with Options::tcp, else empty.
    std::string TcpServerName() const;
    // "unix:path=..." of the private system bus; empty without one.
    std::string BusAddress() const;
    // "ipp://localhost/printers/<queue>" (cupsd goes by the path only).
    static std::string PrinterUri(const std::string& queue);
    // "CUPS_SERVER=..." (and "DBUS_SYSTEM_BUS_ADDRESS=...") for a child's environment.
    std::vector<std::string> Environment() const;

    // lpadmin -p <queue> -E ... : an enabled, accepting queue on the test backend.
    bool AddQueue(const std::string& queue, const QueueOptions& options = {});
    // lpadmin -x <queue>.
    bool DeleteQueue(const std::string& queue);
    // What the backend reports with the queue's next jobs (written atomically).
    bool SetReport(const std::string& queue, const InkReport& report);
    // Submits a small job; its id, or nullopt. A held job (job-hold-until=indefinite)
    // stays in the queue, not completed, until the queue is deleted.
    std::optional<int> PrintJob(const std::string& queue, bool hold = false);
    // Waits (bounded) until the job has ended: completed, aborted or canceled.
    bool WaitForJobEnd(const std::string& queue, int jobId,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits (bounded) until the queue's marker-levels are exactly `levels`.
    bool WaitForMarkers(const std::string& queue, const std::vector<int>& levels,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));
    // SetReport + PrintJob + WaitForJobEnd + WaitForMarkers (a report without markers
    // waits for the job only).
    bool Report(const std::string& queue, const InkReport& report);

    // Stops cupsd and starts it again on the same folders: queues and subscriptions stay,
    // connections and queued events do not.
    bool Restart();
    // Stops cupsd and the bus (bounded waits; killed if they do not end). Idempotent.
    void Stop();

private:
    bool Prepare();
    bool StartCupsd();
    bool StartBus();
    void StopCupsd();
    bool RunTool(const std::vector<std::string>& argv);
    void Fail(const std::string& what) const;

    Options options_;
    std::filesystem::path folder_;
    int cupsdPid_ = -1;
    int cupsdPidFd_ = -1;
    int busPid_ = -1;
    int busPidFd_ = -1;
    bool running_ = false;
    int tcpPort_ = 0;
    mutable std::string problems_;
    std::string previousServer_;
    bool hadPreviousServer_ = false;
    std::string previousBus_;
    bool hadPreviousBus_ = false;
};

// A server that accepts connections and never answers: a Unix socket in a temporary
// folder whose connections the kernel completes but nobody reads. While it lives,
// CUPS_SERVER names it (the previous value comes back afterwards).
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool Listening() const { return fd_ >= 0; }
    std::string ServerName() const { return (folder_ / "silent.sock").string(); }
    // Connections accepted so far (each is held open, unanswered, until the end).
    int Connections() const;

private:
    void Run();

    std::filesystem::path folder_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<int> clients_;
    mutable std::mutex mutex_;
    std::thread thread_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace inkpopup::testing
