// A hostile banner page on a private X server (with_display.sh under CTest): a page titled
// as the banner whose pictures declare 60000 x 60000 pixels, some of them with megabytes
// of picture data behind the header, and two of 200 MB; and a page with one picture the
// engine does decode, to 256 MB (its web process is ended for its memory). The popup runs
// in the monitor stand-in with the WebKit control; the test watches it as another process
// would: the dialog answers messages and handles a button press, the close exports end
// it, the memory of its process tree (the popup's process and WebKit's) stays far below
// what the pictures would take, and the printer's cache folder keeps nothing of the page.
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/trace_follower.h"
#include "platform/core/root.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tests/host/host_runner.h"
#include "tests/support/page_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kPrinter[] = "Vornak PX-100";
constexpr char16_t kMarker[] = u"K_R72MWQ_Vornak PX-100";
constexpr unsigned kDeclaredSide = 60000;
constexpr size_t kHugeBytes = 200u << 20;
constexpr int kDeclaredPictures = 20;
// Of those, the first few carry megabytes of valid picture data behind the header.
constexpr int kPicturesWithData = 3;
constexpr win::UINT kPurchasedButton = 17554;

// ---- Picture files --------------------------------------------------------------------

void AppendBigEndian(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
    AppendBigEndian(out, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    AppendBigEndian(out, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A PNG whose header declares side x side RGBA pixels, with `rows` rows of picture data
// (compressed zeros; a few kilobytes when rows is small) and, when `padding` is set, one
// more data chunk of that many bytes (a stream that never ends properly: the picture stays
// "still arriving").
std::string DeclaredPng(unsigned side, unsigned rows, size_t padding = 0) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    AppendBigEndian(ihdr, side);
    AppendBigEndian(ihdr, side);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    AppendChunk(png, "IHDR", ihdr);
    const std::string raw(static_cast<size_t>(rows) * (1 + static_cast<size_t>(side) * 4), '\0');
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    AppendChunk(png, "IDAT", packed);
    if (padding > 0) {
        AppendChunk(png, "IDAT", std::string(padding, '\x5a'));
        return png;
    }
    AppendChunk(png, "IEND", "");
    return png;
}

// A baseline JPEG whose frame declares side x side pixels, followed by `size` bytes in all.
std::string DeclaredJpeg(unsigned side, size_t size) {
    std::string jpeg("\xFF\xD8", 2);
    jpeg += std::string("\xFF\xC0\x00\x11\x08", 5);
    jpeg.push_back(static_cast<char>(side >> 8));
    jpeg.push_back(static_cast<char>(side & 0xFF));
    jpeg.push_back(static_cast<char>(side >> 8));
    jpeg.push_back(static_cast<char>(side & 0xFF));
    jpeg += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    jpeg.resize(size, '\x33');
    return jpeg;
}

// A page titled as the banner, with the pictures at `paths` drawn small.
std::string BannerPage(const std::vector<std::string>& paths) {
    std::ostringstream page;
    page << "<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE>\n"
            "<META HTTP-EQUIV='EXPIRES' CONTENT=2099/12/31>\n</HEAD>\n"
            "<BODY style=\"background:#fff0e8\"><H2>Banner with enormous pictures</H2>\n";
    for (const std::string& path : paths) page << "<IMG src=\"" << path << "\" width=24 height=24>\n";
    page << "</BODY></HTML>\n";
    return page.str();
}

// ---- The popup's process tree -----------------------------------------------------------

// The processes below this one (the popup's process and what it started: WebKit's web and
// network processes, their sandbox helpers).
std::vector<int> Descendants() {
    std::map<int, std::vector<int>> children;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold blanks and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        children[ppid].push_back(std::stoi(name));
    }
    std::vector<int> found;
    std::vector<int> open{static_cast<int>(getpid())};
    while (!open.empty()) {
        const int pid = open.back();
        open.pop_back();
        for (int child : children[pid]) {
            found.push_back(child);
            open.push_back(child);
        }
    }
    return found;
}

// Proportional set size in kB of one process (shared pages divided among their users).
long long PssKb(int pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 20, '\n');
    }
    return 0;
}

std::string ProcessName(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

struct TreeMemory {
    long long totalKb = 0;
    std::string account;  // name and size of each process
};

TreeMemory MeasureTree() {
    TreeMemory m;
    for (int pid : Descendants()) {
        const long long kb = PssKb(pid);
        m.totalKb += kb;
        m.account += ProcessName(pid) + " " + std::to_string(kb / 1024) + " MB; ";
    }
    return m;
}

// ---- The fixture ------------------------------------------------------------------------

win::HWND gFound = nullptr;
win::BOOL FindMarked(win::HWND hwnd, win::LPARAM) {
    if (win::GetPropW(hwnd, kMarker)) {
        gFound = hwnd;
        return FALSE;
    }
    return TRUE;
}

win::HWND FindPopup() {
    gFound = nullptr;
    win::EnumWindows(FindMarked, 0);
    return gFound;
}

// Every file below a folder, by path relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.insert(fs::relative(it->path(), folder).string());
    return files;
}

// Far below what the pictures declare (20 x 60000 x 60000 x 4 bytes, some 288 GB) and below
// what the two large files alone are (400 MB): the popup's process (about 250 MB under the
// address sanitizer) and WebKit's (about 60 MB each for a banner).
constexpr long long kTreeBoundKb = 640 * 1024;
// How soon after the dialog's cache worker has finished a web process above its memory limit
// has been ended (the page's decoding takes a moment, then the check comes once a second).
constexpr int kMemoryEndBoundSeconds = 8;

// The popup of the sample printer with its online banner from a loopback server, run in the
// monitor stand-in; the test looks at it from outside.
class HostilePageTest : public SandboxTest {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        const HostRun run = RunHost(sandbox_.root(), {"sandbox", "--online", "--trace", "--base-url",
                                                      server_.Url("/hostile/banner"), sandbox_.root().string()});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    void ServeHuge(const std::string& path, const char* type, std::string bytes) {
        PageServer::Answer answer{200, type, ""};
        answer.sharedBody = std::make_shared<const std::string>(std::move(bytes));
        server_.Serve(path, std::move(answer));
    }
    fs::path MonitorFolder() const { return platform::CommonAppDataFolder() / "VORNAK" / "QVM3"; }
    fs::path TraceFile() const { return MonitorFolder() / "K_R72QP.log"; }
    // What the printer's cache holds: every file of the monitor's folder but the trace.
    std::set<std::string> Cached() const {
        std::set<std::string> files = FilesBelow(MonitorFolder());
        files.erase("K_R72QP.log");
        return files;
    }

    void StartPopup() {
        trace_ = std::make_unique<host::TraceFollower>(TraceFile());
        popup_ = std::make_unique<HostProcess>(
            sandbox_.root(), "popup",
            std::vector<std::string>{"popup", "--sample-cartridges", "--mode", "AUTO10", "--printer", kPrinter});
        ASSERT_TRUE(popup_->Started());
    }
    bool WaitForTrace(const std::string& line, int seconds) {
        return trace_->WaitFor([&](const std::string& t) { return t.find(line) != std::string::npos; },
                               Clock::now() + std::chrono::seconds(seconds));
    }
    // The largest of a few measurements a little apart.
    static TreeMemory PeakMemory() {
        TreeMemory peak;
        for (int i = 0; i < 5; ++i) {
            const TreeMemory now = MeasureTree();
            if (now.totalKb > peak.totalKb) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return peak;
    }
    static void Picture(const std::string& name) {
        if (const char* folder = std::getenv("INKPOPUP_GALLERY")) {
            fs::create_directories(folder);
            const std::string command = "import -window root '" + (fs::path(folder) / name).string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
    // Once the page has had its go: the popup's process tree far below the page's size,
    // nothing of the page kept, a picture of the screen; the dialog, answering (null when
    // there is none).
    win::HWND ExpectSmallAndAnswering(const std::string& picture) {
        const TreeMemory memory = PeakMemory();
        EXPECT_LT(memory.totalKb, kTreeBoundKb) << memory.account;
        std::printf("the popup's processes: %lld MB (%s)\n", memory.totalKb / 1024, memory.account.c_str());
        // Nothing of the page, no picture and no temporary file.
        EXPECT_EQ(Cached(), std::set<std::string>{});
        Picture(picture);
        const win::HWND dialog = FindPopup();
        EXPECT_NE(dialog, nullptr);
        if (dialog) ExpectResponsive(dialog);
        return dialog;
    }
    // The dialog answers a message sent from another process.
    static void ExpectResponsive(win::HWND dialog) {
        win::DWORD_PTR answer = 1;
        EXPECT_NE(win::SendMessageTimeoutW(dialog, win::WM_NULL, 0, 0, win::SMTO_NORMAL, 5000, &answer), 0);
    }
    // The popup has ended within the bound (far less than a worker's 30 s wait or a
    // download's time limit) and answered `result`.
    void ExpectEnded(const std::string& result) {
        ASSERT_TRUE(popup_->WaitFor(kEndBoundMs)) << "the popup is still open; its trace:\n" << testing::ReadFile(TraceFile());
        EXPECT_EQ(popup_->Run().status, 0) << popup_->Run().err;
        EXPECT_NE(popup_->Run().out.find(result), std::string::npos) << popup_->Run().out;
    }

    static constexpr int kEndBoundMs = 15000;
    PageServer server_;
    std::unique_ptr<host::TraceFollower> trace_;
    std::unique_ptr<HostProcess> popup_;
};

// Pictures that declare 60000 x 60000 pixels, a few with megabytes of picture data, and
// two of 200 MB (a PNG and a JPEG declaring the same). The engine shows none of them; it
// may drop their bytes (the cache worker then tries to keep the page and refuses the
// pictures) or keep them until its page grows past its memory limit and is ended (the
// control reports the page as lost, and there is nothing left to keep). Either way the
// popup goes on, answers, keeps nothing, and ends whichever way it is ended.
enum class Ending { PurchasedButton, CloseExW, CloseEvery };
void PrintTo(Ending e, std::ostream* os) {
    *os << (e == Ending::PurchasedButton ? "the Already Purchased button"
                                         : e == Ending::CloseExW ? "FY07BrisvoCloseExW" : "FY07BrisvoClose");
}

class DeclaredHugePicturesTest : public HostilePageTest, public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override {
        HostilePageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::vector<std::string> paths;
        for (int i = 0; i < kDeclaredPictures; ++i) {
            const std::string path = "img/declared" + std::to_string(i) + ".png";
            paths.push_back(path);
            server_.Serve("/hostile/" + path,
                          PageServer::Answer{200, "image/png",
                                             DeclaredPng(kDeclaredSide, i < kPicturesWithData ? 2000 : 1)});
        }
        ServeHuge("/hostile/img/huge.png", "image/png", DeclaredPng(kDeclaredSide, 1, kHugeBytes));
        ServeHuge("/hostile/img/huge.jpg", "image/jpeg", DeclaredJpeg(kDeclaredSide, kHugeBytes));
        paths.push_back("img/huge.png");
        paths.push_back("img/huge.jpg");
        server_.Serve("/hostile/banner", BannerPage(paths));
    }
};

TEST_P(DeclaredHugePicturesTest, ThePopupStaysResponsiveSmallAndClosableAndCachesNothing) {
    StartPopup();
    // The page passed the title check, and its cache worker tried to keep it or its
    // engine process was ended; then the worker has had its go.
    ASSERT_TRUE(trace_->WaitFor(
        [](const std::string& t) {
            return t.find("bCashReady = ") != std::string::npos || t.find("dwError = 0x800C0005.") != std::string::npos;
        },
        Clock::now() + std::chrono::seconds(120)))
        << testing::ReadFile(TraceFile());
    ASSERT_TRUE(WaitForTrace("exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain.", 60));
    EXPECT_EQ(trace_->Text().find("bCashReady = 1."), std::string::npos);

    const win::HWND dialog = ExpectSmallAndAnswering("hostile_declared_pictures.png");
    ASSERT_NE(dialog, nullptr);
    switch (GetParam()) {
        case Ending::PurchasedButton:
            EXPECT_TRUE(win::PostMessageW(dialog, win::WM_COMMAND, kPurchasedButton, 0));
            ExpectEnded("answered 17554");
            return;
        case Ending::CloseExW:
            // The monitor closes the popup of a printer that has gone.
            ASSERT_EQ(platform::spooler::RemovePrinter(text::FromUtf8(kPrinter)), 0u);
            EXPECT_EQ(RunHost(sandbox_.root(), {"close-ex", kPrinter}).status, 0);
            break;
        case Ending::CloseEvery:
            ASSERT_EQ(platform::spooler::RemovePrinter(text::FromUtf8(kPrinter)), 0u);
            EXPECT_EQ(RunHost(sandbox_.root(), {"close"}).status, 0);
            break;
    }
    ExpectEnded("answered 2");
}

INSTANTIATE_TEST_SUITE_P(Endings, DeclaredHugePicturesTest,
                         ::testing::Values(Ending::PurchasedButton, Ending::CloseExW, Ending::CloseEvery),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Ending::PurchasedButton: return std::string("PurchasedButton");
                                 case Ending::CloseExW: return std::string("CloseExW");
                                 default: return std::string("CloseEvery");
                             }
                         });

// A picture the engine does decode: 8000 x 8000 pixels, 256 MB once decoded, from a file
// of a few hundred kilobytes. The page's web process grows past its memory limit as it
// draws the picture and is ended (the dialog then shows its own banner); the popup goes
// on, answers, keeps nothing, and its process tree is back far below the picture's size.
TEST_F(HostilePageTest, APictureThatDecodesToHundredsOfMegabytesEndsItsPageNotThePopup) {
    server_.Serve("/hostile/img/decoded.png", PageServer::Answer{200, "image/png", DeclaredPng(8000, 8000)});
    server_.Serve("/hostile/banner", BannerPage({"img/decoded.png"}));
    StartPopup();
    ASSERT_TRUE(WaitForTrace("exit  CHTMLBrowseDialogDlg::ThreadCashProcessMain.", 120)) << testing::ReadFile(TraceFile());
    EXPECT_EQ(trace_->Text().find("bCashReady = 1."), std::string::npos);
    // The page's process is ended within a few of the memory checks (once a second) after
    // its memory passed the limit, and reported as a lost page.
    EXPECT_TRUE(WaitForTrace("dwError = 0x800C0005.", kMemoryEndBoundSeconds)) << testing::ReadFile(TraceFile());
    const win::HWND dialog = ExpectSmallAndAnswering("hostile_decoded_picture.png");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(win::PostMessageW(dialog, win::WM_COMMAND, kPurchasedButton, 0));
    ExpectEnded("answered 17554");
}

}  // namespace
}  // namespace inkpopup::testing
