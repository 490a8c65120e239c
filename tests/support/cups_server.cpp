/*
 * Runs a private cupsd, and on request a private D-Bus bus, in a temporary folder and points
 * CUPS_SERVER at it. The constructor writes the configuration, sets the environment, then starts
 * the bus and after it cupsd; the destructor undoes this. Ink levels take a detour: a report file
 * is written per queue, a printed job makes the shell backend copy it to stderr, cupsd turns those
 * lines into printer attributes, and polling over IPP shows when they have arrived. Failures are
 * collected as text for Diagnostics instead of being thrown. SilentServer is the counterpart that
 * accepts connections but never answers.
 */
#include "tests/support/cups_server.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace inkpopup::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The installed CUPS programs that our own ServerBin links to.
const fs::path kCupsLib = "/usr/lib/cups";
const fs::path kDbusNotifier = kCupsLib / "notifier" / "dbus";

// The reasons the backend clears when a report does not set them.
const char* const kSupplyReasons[] = {
    "marker-supply-low-warning", "marker-supply-empty-error", "toner-low-warning",
    "toner-empty-error",         "ink-low-warning",           "ink-empty-error",
};

// Writes a neighbour file and renames it over the target. Within one folder the rename is atomic,
// so a backend that reads a report at that moment gets the old text or the new one, not half of
// it.
bool WriteText(const fs::path& file, const std::string& text, fs::perms mode) {
    fs::path temp = file;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // The explicit flush brings write errors to light, which the stream's destructor would
        // swallow. A file that could not be opened also ends here, because the stream has already
        // failed.
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    fs::permissions(temp, mode, ec);
    fs::rename(temp, file, ec);
    return !ec;
}

// A missing file gives an empty string, so this can be used on logs that were never created. With
// 5000 bytes in the file and `bytes` 2000, the text from offset 3000 on is returned.
std::string Tail(const fs::path& file, size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string all = s.str();
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

// Waits up to `limit` for a pidfd to become readable (its process ended).
bool WaitForExit(int pidFd, milliseconds limit) {
    pollfd p{pidFd, POLLIN, 0};
    int ms = static_cast<int>(limit.count());
    for (;;) {
        // A limit of 0 makes poll return at once, which turns this into a plain question whether
        // the process has ended. Timeout (0) and real errors (-1) both come out as false.
        int r = poll(&p, 1, ms);
        if (r >= 0 || errno != EINTR)
            return r > 0;
    }
}

// Starts a program with the current environment plus `extraEnv`, its output appended to
// `output`. Returns the pid (and a pidfd in *pidFd), or -1.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          const fs::path& output, int* pidFd) {
    // The child's environment is built as a copy, so the test process keeps its own. Entries that
    // `extraEnv` sets anew are left out first, as with two entries of one name it would be up to
    // the child which one counts.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) {
            // The '=' is part of the comparison, so CUPS_SERVER does not also match a longer name
            // that merely begins with it.
            return x.compare(0, key.size() + 1, key + "=") == 0;
        });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // The pointer arrays point into the strings of `env` and `args`. Neither vector may change or
    // go away before posix_spawnp has returned, and both arrays must end with a null pointer.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added, so descriptor 1 has to be opened before it is
    // duplicated to 2. Appending keeps the output of earlier starts, for example across a Restart.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // The program is looked up in PATH. The error comes back as the return value and not through
    // errno.
    int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // From here on the child exists and has to be reaped by the caller. If pidfd_open fails,
    // *pidFd is -1 while the pid is still valid, and callers must cope with that pair.
    if (rc != 0)
        return -1;
    *pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return pid;
}

// Ends a child: SIGTERM, a bounded wait, then SIGKILL; always reaped.
void EndChild(int& pid, int& pidFd) {
    // A pid of -1 stands for never started or already ended, which makes a second call harmless.
    // The check matters, since kill with -1 would signal all processes the user may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Without a pidfd there is no bounded way to wait, so the child is killed right away. The
    // signal cannot hit a stranger: until waitpid below, an ended child keeps its pid.
    if (pidFd < 0 || !WaitForExit(pidFd, std::chrono::seconds(15)))
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidFd >= 0)
        close(pidFd);
    pid = -1;
    pidFd = -1;
}

// A port of 127.0.0.1 nobody listens on just now.
int FreeLoopbackPort() {
    // Binding to port 0 lets the kernel choose a port and getsockname tells which. The socket is
    // closed again so that cupsd can bind the port; 0 means failure, and Prepare then writes no
    // TCP Listen line.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// A successful connect proves that a process is listening; the mere presence of the socket file
// would not, as it can outlast its server.
bool SocketAnswers(const fs::path& socketPath) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sizeof - 1 bytes are copied into the zeroed address, so the path stays terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

// Polls `ready` with a growing pause (1 ms doubling up to 100 ms) until it holds, `gone`
// holds, or `limit` has passed.
template <typename Ready, typename Gone>
bool PollUntil(Ready ready, Gone gone, milliseconds limit) {
    // `ready` is asked before `gone` and the deadline, so it gets at least one try even with a
    // limit of 0, and success wins when both hold. The pauses run 1, 2, 4, 8, 16, 32, 64 and then
    // stay at 100 ms.
    auto deadline = Clock::now() + limit;
    milliseconds pause(1);
    for (;;) {
        if (ready())
            return true;
        if (gone() || Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(100));
    }
}

// One IPP request to the private server on a connection of its own with a bounded
// timeout; the answer (to be freed with ippDelete) or null.
ipp_t* Ask(const std::string& server, ipp_t* request, const std::string& resource) {
    // Ask takes over `request`: cupsDoRequest frees it, and when no connection comes about it is
    // freed here. Callers must not touch it afterwards. The limit of 5000 is in milliseconds, the
    // 10.0 below in seconds.
    http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http) {
        ippDelete(request);
        return nullptr;
    }
    httpSetTimeout(http, 10.0, nullptr, nullptr);
    ipp_t* answer = cupsDoRequest(http, request, resource.c_str());
    httpClose(http);
    // Status codes up to this one are the successful ones. Error answers are dropped here, so
    // callers only have to tell an answer from null.
    if (answer && ippGetStatusCode(answer) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(answer);
        return nullptr;
    }
    return answer;
}

// Get-Printer-Attributes (or Get-Job-Attributes of `jobId`) for one attribute of a queue.
ipp_t* AskQueue(const std::string& server, const std::string& queue, const char* attribute, int jobId = 0) {
    // Job ids start at 1, which leaves 0 free to mean the queue itself.
    ipp_t* request = ippNewRequest(jobId ? IPP_OP_GET_JOB_ATTRIBUTES : IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 CupsServer::PrinterUri(queue).c_str());
    if (jobId)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, attribute);
    return Ask(server, request, "/");
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

// A value of an ATTR: line: quoted when it holds anything the option parser would split on.
std::string AttrValue(const std::vector<std::string>& items) {
    std::string joined = Joined(items);
    // The comma is not in this set, because it separates the items and must stay visible to the
    // parser. One pair of quotes goes around the whole list: "Photo Black" and "Cyan" become
    // 'Photo Black,Cyan', and an apostrophe inside gets a backslash.
    if (joined.find_first_of(" \t'\"\\") == std::string::npos)
        return joined;
    std::string quoted = "'";
    for (char c : joined) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// A PPD that makes cupsd answer a make-and-model and a device ID; no filters, so the
// fixture sends its jobs raw.
std::string Ppd(const QueueOptions& options) {
    // The manufacturer is the first word of the model, "Ink" for "Ink Test Printer". A model
    // without a space is used whole, since find then returns npos.
    std::string model = options.makeAndModel.empty() ? "Ink Test Printer" : options.makeAndModel;
    std::ostringstream p;
    p << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
      << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"INKTEST.PPD\"\n"
      << "*Manufacturer: \"" << model.substr(0, model.find(' ')) << "\"\n"
      << "*Product: \"(" << model << ")\"\n*ModelName: \"" << model << "\"\n"
      << "*ShortNickName: \"" << model << "\"\n*NickName: \"" << model << "\"\n";
    if (!options.deviceId.empty())
        p << "*1284DeviceID: \"" << options.deviceId << "\"\n";
    // A4 is the only page size, in points. The printable area leaves a margin of 18 on each side:
    // 595 - 18 = 577 and 842 - 18 = 824.
    p << "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n"
      << "*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n*TTRasterizer: Type42\n"
      << "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
      << "*DefaultPageSize: A4\n*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
      << "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
      << "*DefaultPageRegion: A4\n*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
      << "*CloseUI: *PageRegion\n*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"18 18 577 824\"\n"
      << "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n";
    return p.str();
}

// cupsd calls a backend without arguments to list devices, with five for data on standard input
// and with six or more for files. Standard input is drained so that the sender does not hit a
// broken pipe. Two levels above bin/backend lies the fixture's folder, and stderr is where cupsd
// looks for ATTR: and STATE: lines. Without a report the job simply succeeds.
const char kBackend[] = R"(#!/bin/sh
# Test backend: reports the ink of the queue it prints for from reports/<queue>.
if [ $# -eq 0 ]; then
  echo 'direct inktest "Unknown" "Ink test printer"'
  exit 0
fi
# A job without a file argument comes on standard input.
if [ $# -lt 6 ]; then cat >/dev/null; fi
report="$(dirname "$0")/../../reports/$PRINTER"
if [ -r "$report" ]; then cat "$report" >&2; fi
exit 0
)";

}  // namespace

InkReport InkReport::Cmyk(const std::vector<int>& levels) {
    static const char* const names[] = {"Black", "Cyan", "Magenta", "Yellow"};
    static const char* const colors[] = {"#000000", "#00FFFF", "#FF00FF", "#FFFF00"};
    InkReport report;
    bool low = false, empty = false;
    // Levels are matched to the inks by position, black first. Fewer than four give fewer markers,
    // and those after the fourth are ignored.
    for (size_t i = 0; i < levels.size() && i < 4; ++i) {
        report.markers.push_back(TestMarker{names[i], colors[i], "ink-cartridge", levels[i], 10, 100});
        // Negative levels count as neither low nor empty, while 0 counts as both. With {50, 8, 0,
        // -1} the 8 sets `low`, the 0 sets `empty`, and the report carries both reasons. The limit
        // matches the 10 stored in each marker.
        low = low || (levels[i] >= 0 && levels[i] <= 10);
        empty = empty || levels[i] == 0;
    }
    if (low)
        report.stateReasons.push_back("marker-supply-low-warning");
    if (empty)
        report.stateReasons.push_back("marker-supply-empty-error");
    return report;
}

std::string InkReport::BackendLines() const {
    std::ostringstream out;
    if (!markers.empty()) {
        // The lists run in parallel: position i in each of them belongs to marker i, which is why
        // a single loop fills them all.
        std::vector<std::string> names, colors, types, levels, lows, highs;
        for (const auto& m : markers) {
            names.push_back(m.name);
            colors.push_back(m.color);
            types.push_back(m.type);
            levels.push_back(std::to_string(m.level));
            lows.push_back(std::to_string(m.lowLevel));
            highs.push_back(std::to_string(m.highLevel));
        }
        // Texts go through AttrValue, as "#00FFFF" may pass bare but a name with a space may not.
        // The numbers hold only digits, minus signs and commas and need no quotes.
        out << "ATTR: marker-names=" << AttrValue(names) << "\n"
            << "ATTR: marker-colors=" << AttrValue(colors) << "\n"
            << "ATTR: marker-types=" << AttrValue(types) << "\n"
            << "ATTR: marker-levels=" << Joined(levels) << "\n"
            << "ATTR: marker-low-levels=" << Joined(lows) << "\n"
            << "ATTR: marker-high-levels=" << Joined(highs) << "\n";
    }
    for (const auto& reason : stateReasons)
        out << "STATE: +" << reason << "\n";
    // State reasons stay on a printer until they are taken away, so an earlier report would shine
    // through without these lines. A report with just marker-supply-low-warning gives one line
    // with + and five with -.
    for (const char* reason : kSupplyReasons)
        if (std::find(stateReasons.begin(), stateReasons.end(), reason) == stateReasons.end())
            out << "STATE: -" << reason << "\n";
    return out.str();
}

CupsServer::CupsServer() : CupsServer(Options{}) {}

CupsServer::CupsServer(Options options) : options_(options) {
    // A flag is kept beside the old value, because a variable set to an empty string is not the
    // same as an unset one and the destructor restores either case.
    if (const char* prev = std::getenv("CUPS_SERVER")) {
        previousServer_ = prev;
        hadPreviousServer_ = true;
    }
    if (const char* prev = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        previousBus_ = prev;
        hadPreviousBus_ = true;
    }
    if (!Prepare())
        return;
    // This has to follow Prepare, since both addresses are derived from `folder_`. The programs
    // started below inherit the variables too.
    setenv("CUPS_SERVER", ServerName().c_str(), 1);
    if (options_.systemBus)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", BusAddress().c_str(), 1);
    // The bus must answer before cupsd starts, so that cupsd and its notifiers find it. If the bus
    // fails, cupsd is not tried.
    running_ = (!options_.systemBus || StartBus()) && StartCupsd();
}

CupsServer::~CupsServer() {
    // The servers have to be gone before the folder is removed, or they would still be writing
    // into it.
    Stop();
    if (hadPreviousServer_)
        setenv("CUPS_SERVER", previousServer_.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
    if (hadPreviousBus_)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", previousBus_.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // An empty `folder_` means that none was created. Setting INKPOPUP_KEEP_SANDBOX to whatever
    // value keeps the files for inspection.
    if (!folder_.empty() && !std::getenv("INKPOPUP_KEEP_SANDBOX")) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

// Messages add up, one per line, so Diagnostics shows the whole chain of failures and not just the
// last.
void CupsServer::Fail(const std::string& what) const { problems_ += what + "\n"; }

std::string CupsServer::Diagnostics() const {
    return problems_ + "--- cupsd output:\n" + Tail(folder_ / "log" / "cupsd.out", 2000) + "--- error_log:\n" +
           Tail(folder_ / "log" / "error_log", 4000);
}

bool CupsServer::Running() const { return running_; }

// libcups takes a server name that begins with a slash as the path of a Unix socket, so this
// serves both for CUPS_SERVER and for httpConnect2.
std::string CupsServer::ServerName() const { return (folder_ / "run" / "cups.sock").string(); }

std::string CupsServer::TcpServerName() const {
    return tcpPort_ ? "127.0.0.1:" + std::to_string(tcpPort_) : std::string();
}

std::string CupsServer::BusAddress() const {
    return options_.systemBus ? "unix:path=" + (folder_ / "dbus" / "system_bus.sock").string() : std::string();
}

// The host part can stay fixed: the connection decides which server is asked, and the URI only
// picks the queue.
std::string CupsServer::PrinterUri(const std::string& queue) { return "ipp://localhost/printers/" + queue; }

std::vector<std::string> CupsServer::Environment() const {
    std::vector<std::string> env{"CUPS_SERVER=" + ServerName()};
    if (options_.systemBus)
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + BusAddress());
    return env;
}

// The folders and configuration files. The folder is world-readable (cupsd and its
// backends run as lp); what cupsd writes belongs to lp.
bool CupsServer::Prepare() {
    // mkdtemp replaces the X characters in place, hence the writable string. `folder_` is set only
    // after success, so the destructor has nothing to remove otherwise.
    std::string pattern = (fs::temp_directory_path() / "inkpopup-cups-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        Fail("cannot create a folder for cupsd");
        return false;
    }
    folder_ = pattern;
    // The array must also hold the closing zero byte, so a path exactly as long as the array is
    // already too long.
    if ((folder_ / "run" / "cups.sock").string().size() >= sizeof(sockaddr_un::sun_path)) {
        Fail("the temporary folder's path is too long for a Unix socket: " + folder_.string());
        return false;
    }
    // As root, cupsd runs its backends as lp (it refuses root) and lp owns what cupsd
    // writes; as anybody else, everything runs as that user.
    const bool asRoot = geteuid() == 0;
    // Both lookups return storage that the next passwd lookup may overwrite. The names are copied
    // below, but `runAs` is still read in the chown loop, so no further lookup may come in
    // between.
    const passwd* runAs = asRoot ? getpwnam("lp") : getpwuid(geteuid());
    const group* runAsGroup = runAs ? getgrgid(asRoot ? runAs->pw_gid : getegid()) : nullptr;
    if (!runAs || !runAsGroup) {
        Fail(asRoot ? "there is no user lp" : "the current user has no name");
        return false;
    }
    const std::string user = runAs->pw_name, groupName = runAsGroup->gr_name;
    std::error_code ec;
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp creates the folder with mode 0700, which would keep lp out of everything below it.
    // `open` amounts to 0755.
    fs::permissions(folder_, open, ec);
    for (const char* sub : {"etc", "bin/backend", "bin/notifier", "reports", "dbus"}) {
        fs::create_directories(folder_ / sub, ec);
        fs::permissions(folder_ / sub, open, ec);
    }
    // Creating bin/backend made this parent as well, with a mode that depends on the umask, and
    // the loop only set the modes of the last folders.
    fs::permissions(folder_ / "bin", open, ec);
    // The log folder must exist before the first Spawn, which opens its output file there.
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "run"}) {
        fs::create_directories(folder_ / sub, ec);
        fs::permissions(folder_ / sub, open, ec);
        if (asRoot && chown((folder_ / sub).c_str(), runAs->pw_uid, runAs->pw_gid) != 0) {
            Fail("cannot give " + std::string(sub) + " to lp: " + std::strerror(errno));
            return false;
        }
    }
    // The installed helpers cupsd runs (cups-exec, filters), except the notifiers: ours
    // point the D-Bus notifier at the private bus (cupsd's SetEnv does not reach them).
    for (const char* sub : {"daemon", "filter"})
        fs::create_directory_symlink(kCupsLib / sub, folder_ / "bin" / sub, ec);
    // The notifiers are linked one by one, because the folder must be our own to hold the dbus
    // wrapper. Without a private bus no wrapper is written, and the installed dbus notifier is
    // linked like the rest.
    if (fs::exists(kCupsLib / "notifier")) {
        for (const auto& entry : fs::directory_iterator(kCupsLib / "notifier", ec))
            if (entry.path().filename() != "dbus" || !options_.systemBus)
                fs::create_symlink(entry.path(), folder_ / "bin" / "notifier" / entry.path().filename(), ec);
    }
    const auto exec = open;
    // cupsd chooses the backend by the scheme of the device URI, so this file name has to match
    // the "inktest:" in AddQueue.
    bool ok = WriteText(folder_ / "bin" / "backend" / "inktest", kBackend, exec);
    // The exec lets the notifier replace the shell, so it keeps the pid, standard input and
    // arguments that cupsd gave.
    if (options_.systemBus)
        ok = ok && WriteText(folder_ / "bin" / "notifier" / "dbus",
                             "#!/bin/sh\nDBUS_SYSTEM_BUS_ADDRESS='" + BusAddress() +
                                 "'\nexport DBUS_SYSTEM_BUS_ADDRESS\nexec " + kDbusNotifier.string() + " \"$@\"\n",
                             exec);

    // The port must be known before cupsd.conf is written. It goes into the file and so stays the
    // same over a Restart.
    if (options_.tcp)
        tcpPort_ = FreeLoopbackPort();
    const std::string d = folder_.string();
    const auto text = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    ok = ok && WriteText(folder_ / "etc" / "cups-files.conf",
                         "ServerRoot " + d + "/etc\nRequestRoot " + d + "/spool\nTempDir " + d +
                             "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nServerBin " + d +
                             "/bin\nDataDir /usr/share/cups\nAccessLog " + d + "/log/access_log\nErrorLog " + d +
                             "/log/error_log\nPageLog " + d + "/log/page_log\nUser " + user + "\nGroup " + groupName +
                             "\n",
                         text);
    // DirtyCleanInterval 0 has cupsd save changes at once instead of after a delay. The open
    // location and policy let lpadmin and the IPP requests through without a password.
    ok = ok && WriteText(folder_ / "etc" / "cupsd.conf",
                         "LogLevel debug\nListen " + ServerName() +
                             (tcpPort_ ? "\nListen 127.0.0.1:" + std::to_string(tcpPort_) : std::string()) +
                             "\nWebInterface No\nBrowsing No\nDirtyCleanInterval 0\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                             "</Policy>\n",
                         text);
    // The policy lets each user own names, send and listen. When the tests run as root, the
    // notifiers run as lp, so the two sides of the bus are different users.
    if (options_.systemBus)
        ok = ok && WriteText(folder_ / "dbus" / "bus.conf",
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                             "  <type>system</type>\n  <listen>" + BusAddress() + "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow receive_sender=\"*\"/>\n    <allow eavesdrop=\"true\"/>\n"
                             "  </policy>\n</busconfig>\n",
                             text);
    if (!ok)
        Fail("cannot write the configuration below " + d);
    return ok;
}

bool CupsServer::StartBus() {
    fs::path socketPath = folder_ / "dbus" / "system_bus.sock";
    // With --nofork the daemon stays our direct child. If it went to the background, the watched
    // process would end at once and look like a failed start.
    busPid_ = Spawn({"dbus-daemon", "--config-file=" + (folder_ / "dbus" / "bus.conf").string(), "--nofork",
                     "--nopidfile"},
                    {}, folder_ / "log" / "dbus.out", &busPidFd_);
    if (busPid_ < 0) {
        Fail("cannot start dbus-daemon");
        return false;
    }
    // Waiting ends when the socket answers, when the daemon has ended, or after 20 seconds.
    // Without a pidfd the early end goes unnoticed and only the time limit applies. After a
    // failure the pid is kept, so Stop still ends the process.
    bool up = PollUntil([&] { return SocketAnswers(socketPath); },
                        [&] { return busPidFd_ >= 0 && WaitForExit(busPidFd_, milliseconds(0)); },
                        std::chrono::seconds(20));
    if (!up)
        Fail("dbus-daemon did not start: " + Tail(folder_ / "log" / "dbus.out", 1000));
    return up;
}

bool CupsServer::StartCupsd() {
    fs::path socketPath = ServerName();
    std::error_code ec;
    fs::remove(socketPath, ec);
    // -f keeps cupsd in the foreground for the same reason as --nofork above. Both files are named
    // explicitly, so the machine's own configuration stays out of play.
    cupsdPid_ = Spawn({"cupsd", "-f", "-c", (folder_ / "etc" / "cupsd.conf").string(), "-s",
                       (folder_ / "etc" / "cups-files.conf").string()},
                      {}, folder_ / "log" / "cupsd.out", &cupsdPidFd_);
    if (cupsdPid_ < 0) {
        Fail("cannot start cupsd (is cups-daemon installed?)");
        return false;
    }
    bool up = PollUntil([&] { return SocketAnswers(socketPath); },
                        [&] { return cupsdPidFd_ >= 0 && WaitForExit(cupsdPidFd_, milliseconds(0)); },
                        std::chrono::seconds(30));
    if (!up)
        Fail("cupsd did not start");
    return up;
}

void CupsServer::StopCupsd() { EndChild(cupsdPid_, cupsdPidFd_); }

// Ends things in the reverse order of the start. Calling it again, as the destructor does after an
// explicit Stop, does nothing more.
void CupsServer::Stop() {
    StopCupsd();
    EndChild(busPid_, busPidFd_);
    running_ = false;
}

// The bus keeps running, so clients connected to it stay connected. Folder, socket path and
// configuration are reused, and cupsd finds its saved queues again. After Stop a fixture with a
// bus gets false here, because `busPid_` is no longer positive.
bool CupsServer::Restart() {
    StopCupsd();
    running_ = StartCupsd() && (!options_.systemBus || busPid_ > 0);
    return running_;
}

bool CupsServer::RunTool(const std::vector<std::string>& argv) {
    fs::path output = folder_ / "log" / "tools.out";
    int pidFd = -1;
    int pid = Spawn(argv, Environment(), output, &pidFd);
    if (pid < 0) {
        Fail("cannot start " + argv[0]);
        return false;
    }
    // A missing pidfd counts as not ended, so the tool is killed rather than waited for without a
    // limit.
    bool ended = pidFd >= 0 && WaitForExit(pidFd, std::chrono::seconds(60));
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidFd >= 0)
        close(pidFd);
    // Success takes all three: it ended in time, it exited by itself and not by a signal, and its
    // code was 0.
    bool ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        std::string line;
        for (const auto& a : argv)
            line += a + " ";
        // All tools append to the same file, so the tail can also hold output of earlier runs.
        Fail(line + (ended ? "failed" : "did not end") + ": " + Tail(output, 1000));
    }
    return ok;
}

bool CupsServer::AddQueue(const std::string& queue, const QueueOptions& options) {
    // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept jobs,
    // before -p it would ask for encryption. A queue "q1" without a device URI gets "inktest:/q1".
    std::vector<std::string> argv{"lpadmin", "-p", queue, "-E", "-v",
                                  options.deviceUri.empty() ? "inktest:/" + queue : options.deviceUri,
                                  "-D", options.info.empty() ? queue : options.info,
                                  "-o", std::string("printer-is-shared=") + (options.shared ? "true" : "false")};
    // A PPD is only needed to carry a model or a device ID; otherwise the queue is raw. The PPD's
    // suffix keeps it apart from the queue's report in the same folder.
    if (options.makeAndModel.empty() && options.deviceId.empty()) {
        argv.insert(argv.end(), {"-m", "raw"});
    } else {
        fs::path ppd = folder_ / "reports" / (queue + ".ppd");
        if (!WriteText(ppd, Ppd(options), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read)) {
            Fail("cannot write the PPD of " + queue);
            return false;
        }
        argv.insert(argv.end(), {"-P", ppd.string()});
    }
    return RunTool(argv);
}

bool CupsServer::DeleteQueue(const std::string& queue) {
    std::error_code ec;
    // The report goes too, so that a later queue of the same name does not start with old ink
    // levels. A report that was never written is no error.
    fs::remove(folder_ / "reports" / queue, ec);
    return RunTool({"lpadmin", "-x", queue});
}

// This only stores the report. cupsd learns of it when the next job on the queue runs the backend.
bool CupsServer::SetReport(const std::string& queue, const InkReport& report) {
    bool ok = WriteText(folder_ / "reports" / queue, report.BackendLines(),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    if (!ok)
        Fail("cannot write the report of " + queue);
    return ok;
}

std::optional<int> CupsServer::PrintJob(const std::string& queue, bool hold) {
    // One connection carries all the steps, since starting, writing and finishing a document are
    // parts of a single HTTP request.
    http_t* http = httpConnect2(ServerName().c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000,
                                nullptr);
    if (!http) {
        Fail("cannot connect to cupsd");
        return std::nullopt;
    }
    httpSetTimeout(http, 10.0, nullptr, nullptr);
    cups_option_t* options = nullptr;
    int count = 0;
    // A job held this way stays pending until it is released or cancelled, so WaitForJobEnd would
    // run into its limit.
    if (hold)
        count = cupsAddOption("job-hold-until", "indefinite", count, &options);
    int id = cupsCreateJob(http, queue.c_str(), "inktest job", count, options);
    cupsFreeOptions(count, options);
    bool ok = id > 0;
    if (ok) {
        static const char page[] = "test page\n";
        // The chain stops at the first step that fails. Ten bytes are sent, because sizeof(page) -
        // 1 leaves out the closing zero byte.
        ok = cupsStartDocument(http, queue.c_str(), id, "page", CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE &&
             cupsWriteRequestData(http, page, sizeof(page) - 1) == HTTP_STATUS_CONTINUE &&
             cupsFinishDocument(http, queue.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }
    if (!ok)
        Fail("printing on " + queue + " failed: " + cupsLastErrorString());
    httpClose(http);
    // When the document fails, the id is withheld although cupsd has already created the job.
    return ok ? std::optional<int>(id) : std::nullopt;
}

bool CupsServer::WaitForJobEnd(const std::string& queue, int jobId, milliseconds limit) {
    int state = 0;
    bool ended = PollUntil(
        [&] {
            ipp_t* answer = AskQueue(ServerName(), queue, "job-state", jobId);
            // If a request fails, the last known state is kept and the next round asks again.
            if (ipp_attribute_t* a = answer ? ippFindAttribute(answer, "job-state", IPP_TAG_ENUM) : nullptr)
                state = ippGetInteger(a, 0);
            ippDelete(answer);
            // The states canceled (7), aborted (8) and completed (9) are the final ones. True thus
            // means the job is over, not that it was printed.
            return state >= IPP_JSTATE_CANCELED;
        },
        [] { return false; }, limit);
    if (!ended)
        Fail("job " + std::to_string(jobId) + " of " + queue + " did not end (state " + std::to_string(state) + ")");
    return ended;
}

bool CupsServer::WaitForMarkers(const std::string& queue, const std::vector<int>& levels, milliseconds limit) {
    std::vector<int> seen;
    bool ok = PollUntil(
        [&] {
            ipp_t* answer = AskQueue(ServerName(), queue, "marker-levels");
            // Cleared in each round, so a failure message shows the latest answer and not a
            // mixture. The comparison is exact in count and order: {50, 8} does not match {50, 8,
            // 0}.
            seen.clear();
            if (ipp_attribute_t* a = answer ? ippFindAttribute(answer, "marker-levels", IPP_TAG_INTEGER) : nullptr)
                for (int i = 0; i < ippGetCount(a); ++i)
                    seen.push_back(ippGetInteger(a, i));
            ippDelete(answer);
            return seen == levels;
        },
        [] { return false; }, limit);
    if (!ok) {
        std::string text;
        for (int level : seen)
            text += std::to_string(level) + " ";
        Fail("the marker levels of " + queue + " stayed at [" + text + "]");
    }
    return ok;
}

bool CupsServer::Report(const std::string& queue, const InkReport& report) {
    // The report must be in place before the job is sent, as the backend reads it while the job
    // runs.
    if (!SetReport(queue, report))
        return false;
    std::optional<int> job = PrintJob(queue);
    if (!job || !WaitForJobEnd(queue, *job))
        return false;
    // An empty list would also equal the empty result of a failed request, so waiting for it would
    // tell nothing.
    if (report.markers.empty())
        return true;
    std::vector<int> levels;
    for (const auto& m : report.markers)
        levels.push_back(m.level);
    return WaitForMarkers(queue, levels);
}

SilentServer::SilentServer() {
    if (const char* prev = std::getenv("CUPS_SERVER")) {
        previous_ = prev;
        hadPrevious_ = true;
    }
    std::string pattern = (fs::temp_directory_path() / "inkpopup-silent-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    folder_ = pattern;
    // Set before the socket is made and restored by the destructor, even if one of the following
    // steps fails.
    setenv("CUPS_SERVER", ServerName().c_str(), 1);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (ServerName().size() >= sizeof(addr.sun_path) || pipe2(wake_, O_CLOEXEC) != 0)
        return;
    std::strncpy(addr.sun_path, ServerName().c_str(), sizeof(addr.sun_path) - 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket that cannot be bound or listened on is given up and marked with -1, and then no
    // thread is started.
    if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd_, 64) != 0)) {
        close(fd_);
        fd_ = -1;
    }
    // The thread comes last because Run uses the socket and the wake pipe from its first step.
    if (fd_ >= 0)
        thread_ = std::thread([this] { Run(); });
}

// Accepts every connection and never reads from it; ends when the wake pipe is written.
void SilentServer::Run() {
    for (;;) {
        // Built anew in each round, so `revents` is zero when a signal interrupts poll and the
        // checks below simply fall through.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // The wake pipe is checked first, so waiting connections cannot delay the end.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // The lock is needed because Connections reads the list from another thread. The
                // descriptors are kept open, since closing one would give the client an end of
                // file instead of silence.
                std::lock_guard<std::mutex> lock(mutex_);
                clients_.push_back(client);
            }
        }
    }
}

// Counts all connections accepted so far, including those whose client has hung up, as none is
// taken off the list.
int SilentServer::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
}

SilentServer::~SilentServer() {
    // The thread must be joined before its descriptors are closed. After that nothing else changes
    // `clients_`, so the loop below needs no lock.
    if (thread_.joinable()) {
        const char stop = 1;
        while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int client : clients_)
        close(client);
    for (int fd : {fd_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
    if (hadPrevious_)
        setenv("CUPS_SERVER", previous_.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
    std::error_code ec;
    if (!folder_.empty())
        fs::remove_all(folder_, ec);
}

}  // namespace inkpopup::testing
