// The exports as the host sees them: the shared library loaded with dlopen, every
// argument rule checked through the real entry points.
#include <dlfcn.h>
#include <cstddef>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inkpopup/inkpopup.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// The module, loaded once per test after the sandbox exists, as the host loads it. It
// stays mapped after the last close: the toolkit libraries it pulls in keep process-wide
// caches that are released only at process exit, which the leak checker would report
// against an unmapped module. CTest runs every test in a process of its own, so each
// test still sees the module load (and decide its trace path) in its own sandbox.
class Module {
public:
    // RTLD_NOW resolves the functions the module needs at load time, so an unresolved one fails
    // here and not in the middle of a call. A failed load leaves the handle null, which is why
    // tests check loaded() before they use get().
    Module() { handle_ = dlopen(INKPOPUP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }
    // Whether an earlier test of this process loaded the module already (when the test
    // program runs on its own rather than under CTest); the module then decided its trace
    // path in that test's sandbox.
    static bool LoadedBefore() {
        // RTLD_NOLOAD yields a handle only if the module is already in the process and never loads
        // it. That handle counts as a reference of its own, so it has to be closed again.
        void* h = dlopen(INKPOPUP_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }
    ~Module() {
        // This gives back the reference but does not unmap the module, so its static state carries
        // over to the next Module built in the same process.
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    template <class F>
    F* get(const char* name) const {
        // Nothing checks that F matches the export, so callers pass decltype of the header's
        // declaration where they need its parameters. An unknown name gives null. The handle must
        // not be null: glibc takes a null handle as a request to search the program's global
        // scope.
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

private:
    void* handle_ = nullptr;
};

class ExportsTest : public testing::SandboxTest {
protected:
    // Tests of trace lines need the module to load in their own sandbox.
    void SetUp() override {
        // This has to be asked before the test builds its own Module, because from then on the
        // answer would be true in any case.
        if (Module::LoadedBefore()) loadedBefore_ = true;
    }
    // Turns the trace on and creates its folder. Call it before building the Module, which settles
    // its trace path while loading; the folder is needed because the log does not create it.
    void SwitchTraceOn() {
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(key.WriteDword(u"log", 1), reg::ERROR_SUCCESS);
        traceFile_ = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "K_R72QP.log";
        fs::create_directories(traceFile_.parent_path());
    }
    std::string Trace() const { return testing::ReadFile(traceFile_); }
    // The trace's lines without their tick prefix and line end; every line must carry
    // the prefix "%08ld: " and end in CR LF.
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        const std::string all = Trace();
        // The longest 32-bit tick has ten digits, as in -2147483648.
        const std::regex prefix("^-?[0-9]{8,10}: ");
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "a line without CR LF";
            // The EXPECT above does not stop the loop, so an unfinished last line is taken up to
            // the end of the text. The start then moves past the end and the loop finishes.
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(start, end - start);
            std::smatch m;
            EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
            // A line without the prefix is kept whole, so it also shows up in the caller's
            // comparison.
            lines.push_back(m.empty() ? line : m.suffix().str());
            // Steps over CR LF. For "00000007: x\r\n" the end is 11 and the next start is 13, the
            // size of the text, so no empty last line is added.
            start = end + 2;
        }
        return lines;
    }

    // Empty until SwitchTraceOn() has run, so Trace() and TraceLines() are of use only after it.
    fs::path traceFile_;
    bool loadedBefore_ = false;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper while the test ran on.
#define SKIP_IF_LOADED_BEFORE()                                                              \
    if (loadedBefore_) GTEST_SKIP() << "the module was loaded by an earlier test of this "  \
                                       "process; CTest runs each test in its own"

// Where `line` is in `lines`, or -1.
long IndexOf(const std::vector<std::string>& lines, const std::string& line, size_t from = 0) {
    // Whole lines are compared, so a text that is only part of a line is not found.
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<long>(i);
    return -1;
}

// Each call lacks at least one required argument, either null or, in the narrow forms, empty. The
// string file and the extra parameter of the maintenance popups are not among the required ones: a
// later test passes null for them and gets -1, the result of a call that got past this check.
TEST_F(ExportsTest, PopupsRefuseMissingArgumentsWithMinusThree) {
    Module m;
    ASSERT_TRUE(m.loaded()) << dlerror();
    auto popup7 = m.get<decltype(FY07BrisvoPopupW)>("FY07BrisvoPopupW");
    auto popup9 = m.get<decltype(FY09BrisvoPopupW)>("FY09BrisvoPopupW");
    auto popup7a = m.get<decltype(FY07BrisvoPopupA)>("FY07BrisvoPopupA");
    auto popup9a = m.get<decltype(FY09BrisvoPopupA)>("FY09BrisvoPopupA");
    auto mainte9 = m.get<decltype(FY09BrisvoMaintenancePopUpW)>("FY09BrisvoMaintenancePopUpW");
    auto mainte11 = m.get<decltype(FY11BrisvoMaintenancePopUpW)>("FY11BrisvoMaintenancePopUpW");
    // Every pointer is checked before the first call, since a name that was not exported would be
    // called through null.
    ASSERT_TRUE(popup7 && popup9 && popup7a && popup9a && mainte9 && mainte11);

    // A request without cartridges is enough, because each call that passes it is refused for some
    // other argument.
    PopupRequest request{u"MENU", 0, 0, nullptr};
    const char16_t* n = u"Printer";
    EXPECT_EQ(popup7(nullptr, n, n, &request), -3);
    EXPECT_EQ(popup7(n, nullptr, n, &request), -3);
    EXPECT_EQ(popup7(n, n, nullptr, &request), -3);
    EXPECT_EQ(popup7(n, n, n, nullptr), -3);
    EXPECT_EQ(popup9(n, n, n, nullptr, 1, 0, u"strings.ini"), -3);
    // An empty narrow name becomes a null wide one.
    EXPECT_EQ(popup7a("", "b.dll", "s.dll", &request), -3);
    EXPECT_EQ(popup9a("p", nullptr, "s.dll", &request, 0, 0), -3);
    EXPECT_EQ(mainte9(n, n, nullptr, nullptr), -3);
    EXPECT_EQ(mainte11(nullptr, n, n, u"param", nullptr), -3);
    EXPECT_EQ(popup9(nullptr, n, n, &request, 0, 0, nullptr), -3);
    EXPECT_EQ(popup9(n, nullptr, n, &request, 0, 0, nullptr), -3);
    EXPECT_EQ(popup9(n, n, nullptr, &request, 0, 0, nullptr), -3);
    EXPECT_EQ(popup7a("p", "b.dll", "s.dll", nullptr), -3);
    EXPECT_EQ(popup7a("p", "", "s.dll", &request), -3);
    EXPECT_EQ(popup7a("p", "b.dll", nullptr, &request), -3);
    EXPECT_EQ(popup9a(nullptr, "b.dll", "s.dll", &request, 0, 0), -3);
    EXPECT_EQ(popup9a("p", "b.dll", "", &request, 0, 0), -3);
    EXPECT_EQ(popup9a("p", "b.dll", "s.dll", nullptr, 0, 0), -3);
    EXPECT_EQ(mainte9(nullptr, n, n, u"strings.ini"), -3);
    EXPECT_EQ(mainte9(n, nullptr, n, u"strings.ini"), -3);
    EXPECT_EQ(mainte11(n, nullptr, n, nullptr, nullptr), -3);
    EXPECT_EQ(mainte11(n, n, nullptr, u"param", u"strings.ini"), -3);
}

TEST_F(ExportsTest, TheTwoNarrowInvitationFormsAreOneEntryPoint) {
    Module m;
    ASSERT_TRUE(m.loaded());
    // Addresses are compared, not results: two functions at different addresses would fail here
    // even if both answered 0.
    EXPECT_EQ(m.get<int32_t()>("FY08BrisvoIsAllowInvitationA"), m.get<int32_t()>("FY08BrisvoIsInvitationTimerA"));
}

// The C view of the header (header_layout.c) and the C++ view agree.
extern "C" size_t inkpopup_c_sizeof_cartridge(void);
extern "C" size_t inkpopup_c_sizeof_request(void);

TEST(PublicHeader, RecordsHaveTheSameLayoutInCAndCxx) {
    // These sizes come from a C source file, so they can be compared only when the test runs,
    // while the offsets below are checked when it is compiled.
    EXPECT_EQ(inkpopup_c_sizeof_cartridge(), sizeof(CartridgeInfo));
    EXPECT_EQ(inkpopup_c_sizeof_request(), sizeof(PopupRequest));
    // With 8-byte pointers pszName is at 8, dwExtra at 16 and the record ends at 24; with 4-byte
    // pointers the numbers are 8, 12 and 20. Reordering or resizing a field that moves one of
    // these stops the build.
    static_assert(offsetof(CartridgeInfo, pszName) == 8);
    static_assert(offsetof(CartridgeInfo, dwExtra) == 8 + sizeof(void*));
    static_assert(offsetof(PopupRequest, nViewMode) == sizeof(void*));
    static_assert(offsetof(PopupRequest, nColorMax) == sizeof(void*) + 4);
    static_assert(sizeof(CartridgeInfo) == (sizeof(void*) == 8 ? 24 : 20));
}

TEST_F(ExportsTest, InvitationQuestionsForAnUnknownPrinterAnswerNo) {
    Module m;
    ASSERT_TRUE(m.loaded());
    auto allow = m.get<decltype(FY08BrisvoIsAllowInvitationW)>("FY08BrisvoIsAllowInvitationW");
    auto timer = m.get<decltype(FY08BrisvoIsInvitationTimerW)>("FY08BrisvoIsInvitationTimerW");
    EXPECT_EQ(allow(nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(allow(u"No Such Printer", u"No Driver", u"M", nullptr, nullptr, 1), 0);
    // Missing data is never an error: the timer answers some waiting time, without failing.
    (void)timer(nullptr, nullptr);
    (void)timer(u"No Such Printer", u"No Driver");
}

TEST_F(ExportsTest, CloseEveryPopupWithNoneRunningReturns) {
    Module m;
    ASSERT_TRUE(m.loaded());
    // There is no result to compare: the test passes when the call comes back, so a hang or a
    // crash is what it would catch.
    m.get<decltype(FY07BrisvoClose)>("FY07BrisvoClose")();
}

TEST_F(ExportsTest, UnsupportedNarrowFormsAnswerTheirFixedValues) {
    Module m;
    ASSERT_TRUE(m.loaded());
    // These three are called without arguments, so their answers cannot depend on a printer.
    EXPECT_EQ(m.get<int32_t()>("FY08BrisvoIsAllowInvitationA")(), 0);
    EXPECT_EQ(m.get<int32_t()>("FY08BrisvoIsInvitationTimerA")(), 0);
    EXPECT_EQ(m.get<int32_t()>("FY09BrisvoMaintenancePopUpA")(), -1);
}

TEST_F(ExportsTest, CloseExportsCheckTheirArgument) {
    Module m;
    ASSERT_TRUE(m.loaded());
    auto closeW = m.get<decltype(FY07BrisvoCloseExW)>("FY07BrisvoCloseExW");
    auto closeA = m.get<decltype(FY07BrisvoCloseExA)>("FY07BrisvoCloseExA");
    EXPECT_EQ(closeW(nullptr), -3);
    EXPECT_EQ(closeW(u""), 0);  // an empty name finds nothing
    EXPECT_EQ(closeA(nullptr), -3);
    // The wide form accepts an empty name and finds nothing, but the narrow form turns an empty
    // name into a null one and so refuses it with -3.
    EXPECT_EQ(closeA(""), -3);
    EXPECT_EQ(closeA("No Such Printer"), 0);
}

TEST_F(ExportsTest, UnconvertibleNarrowTextCountsAsMissing) {
    // Whether a byte can be converted depends on the code page, so the test fixes it instead of
    // relying on a default.
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "CP1252"));
    Module m;
    ASSERT_TRUE(m.loaded());
    // 0x81 has no character in CP1252.
    EXPECT_EQ(m.get<decltype(FY07BrisvoCloseExA)>("FY07BrisvoCloseExA")("\x81"), -3);
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashA)>("FY07BrisvoDeleteCashA")("\x81"), -3);
}

TEST_F(ExportsTest, DeleteCacheRemovesOnlyThePrintersFolder) {
    Module m;
    ASSERT_TRUE(m.loaded());
    auto del = m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW");
    auto delA = m.get<decltype(FY07BrisvoDeleteCashA)>("FY07BrisvoDeleteCashA");
    const fs::path cacheRoot = platform::CommonAppDataFolder() / "VORNAK" / "QVM3";
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/default.htm", "<html></html>");
    // A file in a subfolder, so the driver's folder goes away only if the removal is recursive.
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/images/a.png", "png");
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver B/default.htm", "<html></html>");
    // This lies in ProgramData, the folder that "../.." reaches from VORNAK/QVM3. Its survival at
    // the end shows that the escaping names were not followed.
    sandbox_.WriteFile("ProgramData/outside.txt", "keep");

    EXPECT_EQ(del(nullptr), -3);
    // A folder that is not there counts as removed, so the answer is 0 and not an error.
    EXPECT_EQ(del(u"Missing Driver"), 0);
    EXPECT_EQ(del(u"Driver A"), 0);
    EXPECT_FALSE(fs::exists(cacheRoot / "Driver A"));
    EXPECT_TRUE(fs::exists(cacheRoot / "Driver B" / "default.htm"));
    EXPECT_EQ(delA("Driver B"), 0);
    EXPECT_FALSE(fs::exists(cacheRoot / "Driver B"));
    // Names that would leave the cache tree remove nothing.
    for (const char16_t* escape : {u"..", u"../..", u".", u"x/../..", u"..\\x"}) EXPECT_EQ(del(escape), -1) << text::ToUtf8(escape);
    EXPECT_TRUE(fs::exists(platform::CommonAppDataFolder() / "outside.txt"));
}

TEST_F(ExportsTest, DeleteCacheOfAnEmptyNameRemovesNothing) {
    SKIP_IF_LOADED_BEFORE();
    SwitchTraceOn();
    Module m;
    ASSERT_TRUE(m.loaded());
    const fs::path cacheRoot = platform::CommonAppDataFolder() / "VORNAK" / "QVM3";
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/default.htm", "<html></html>");
    // Joined to the cache root, an empty name is the root itself, which holds every driver's
    // folder. The call therefore has to fail; it answers -1, as for a name that leaves the tree,
    // and not the -3 of a null name.
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW")(u""), -1);
    EXPECT_TRUE(fs::exists(cacheRoot / "Driver A" / "default.htm"));
    // The trace file lives in the same folder and is still being written.
    EXPECT_THAT(Trace(), ::testing::HasSubstr("leave FY07BrisvoDeleteCash() - -1."));
}

TEST_F(ExportsTest, DeleteCacheReportsAFolderThatStaysAsMinusTwo) {
    Module m;
    ASSERT_TRUE(m.loaded());
    fs::path locked = sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/default.htm", "x");
    // A second file without a lock, to show that the removal does not stop at the one it cannot
    // delete.
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/other.htm", "y");
    int fd = open(locked.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Another program holds the file for itself: the lock is taken before the fork, so the
    // child shares it and keeps it after this process closes its descriptor.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    pid_t child = fork();
    if (child == 0) {
        // The child only has to stay alive with its descriptor open, so it sleeps until it is
        // killed. Should a signal handler ever let it continue, _exit ends it without running the
        // test program's exit handlers.
        pause();
        _exit(0);
    }
    close(fd);
    // The removal is partial: -2 reports that the folder is still there with the locked file,
    // although other.htm is already gone.
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW")(u"Driver A"), -2);
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_FALSE(fs::exists(locked.parent_path() / "other.htm"));
    // Killing the child frees the lock, and waiting for it makes sure that it is gone before the
    // sandbox is cleaned up. The checks above are EXPECTs for this reason: an ASSERT that failed
    // there would return early and leave the child sleeping.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(ExportsTest, TraceLinesOfAnEarlyExit) {
    SKIP_IF_LOADED_BEFORE();
    SwitchTraceOn();
    Module m;
    ASSERT_TRUE(m.loaded());
    // The request itself is present, so the -3 below comes from the null printer name.
    PopupRequest request{u"AUTO10", 0, 1, nullptr};
    EXPECT_EQ(m.get<decltype(FY09BrisvoPopupW)>("FY09BrisvoPopupW")(nullptr, u"b", u"s", &request, 0, 0, nullptr), -3);
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW")(nullptr), -3);
    EXPECT_EQ(m.get<decltype(FY11BrisvoMaintenancePopUpW)>("FY11BrisvoMaintenancePopUpW")(u"P", u"b", nullptr, nullptr, nullptr), -3);
    // The raw text is used here and not TraceLines(), because the patterns check the tick and the
    // CR LF themselves.
    const std::string trace = Trace();
    using ::testing::ContainsRegex;
    // The ^ ties this pattern to the start of the file, so the enter line has to be the very first
    // one.
    EXPECT_THAT(trace, ContainsRegex("^-?[0-9]{8}: enter FY09BrisvoPopup\\.\r\n"));
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: exit FY09BrisvoPopup\\. \\(-3\\)\r\n"));
    // A null name still gets its enter line, printed as "(null)", before the call is refused.
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: enter FY07BrisvoDeleteCash\\(\"\\(null\\)\"\\)\\.\r\n"));
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: leave FY07BrisvoDeleteCash\\(\\) - -3\\.\r\n"));
    // Both lines are in one pattern, so nothing may stand between them: a refused maintenance
    // popup does not trace its arguments. The second tick may start with a minus sign.
    EXPECT_THAT(trace, ContainsRegex("[0-9]{8}: enter FY11BrisvoMaintenancePopUp\\.\r\n[-0-9]{8}: exit FY11BrisvoMaintenancePopUp\\. \\(-3\\)\r\n"));
    // The usage log is written only after a popup that got past its argument checks.
    EXPECT_EQ(trace.find("WriteQvmLogFile"), std::string::npos);
}

TEST_F(ExportsTest, InkPopupTraceFollowsTheStepOrder) {
    SKIP_IF_LOADED_BEFORE();
    SwitchTraceOn();
    Module m;
    ASSERT_TRUE(m.loaded());
    auto popup7 = m.get<decltype(FY07BrisvoPopupW)>("FY07BrisvoPopupW");
    auto popup9 = m.get<decltype(FY09BrisvoPopupW)>("FY09BrisvoPopupW");
    CartridgeInfo cartridge{10, 20, 0, 30, 1, 0, {0, 0}, u"Black", 0, 0};
    // The name is given in lower case, while the trace lines below show REQ=MENU: it is put into
    // upper case before it is traced.
    PopupRequest request{u"menu", 0, 1, &cartridge};
    // The product resource modules do not exist: the call context fails, the result is -1.
    EXPECT_EQ(popup7(u"P7", u"missing-bitmaps.dll", u"missing-strings.dll", &request), -1);
    std::vector<std::string> lines = TraceLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "enter FY07BrisvoPopup.");
    EXPECT_EQ(lines[1], "PropertyName = \"K_R72MWQ_P7\" [REQ=MENU].") << "the single-instance check comes next";
    EXPECT_EQ(lines.back(), "exit FY07BrisvoPopup. (-1)");
    EXPECT_EQ(IndexOf(lines, "WriteQvmLogFile = \"\"."), -1) << "only the FY09 popup writes the usage log";

    // The single-instance mutex stays with the module: the next call for the printer is refused.
    fs::remove(traceFile_);
    // The arguments are the same as before, and only the instance check makes the difference. The
    // call now ends with -2 right after the property name, before the missing resource modules
    // could turn the result into -1.
    EXPECT_EQ(popup7(u"P7", u"missing-bitmaps.dll", u"missing-strings.dll", &request), -2);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"enter FY07BrisvoPopup.",
                                                      "PropertyName = \"K_R72MWQ_P7\" [REQ=MENU].",
                                                      "exit FY07BrisvoPopup. (-2)"}));

    // Removing the file lets the line positions count from this call on. It works while the module
    // is loaded because the next line written creates the file again.
    fs::remove(traceFile_);
    // Another printer name is needed, since the mutex for P7 is still held and would turn this
    // call into a -2. The narrow call below uses P9A for the same reason.
    EXPECT_EQ(popup9(u"P9", u"missing-bitmaps.dll", u"missing-strings.dll", &request, 1, 0, u"strings.ini"), -1);
    lines = TraceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "enter FY09BrisvoPopup.");
    const long exit = IndexOf(lines, "exit FY09BrisvoPopup. (-1)");
    ASSERT_GE(exit, 0);
    ASSERT_LT(static_cast<size_t>(exit + 1), lines.size());
    EXPECT_EQ(lines[static_cast<size_t>(exit + 1)], "WriteQvmLogFile = \"\".") << "after the exit line, then the log";

    // The narrow form is the wide one with an empty string file.
    fs::remove(traceFile_);
    auto popup9a = m.get<decltype(FY09BrisvoPopupA)>("FY09BrisvoPopupA");
    EXPECT_EQ(popup9a("P9A", "missing-bitmaps.dll", "missing-strings.dll", &request, 0, 0), -1);
    lines = TraceLines();
    // Position 1 is the line straight after the enter line, the same place as in the wide form.
    EXPECT_EQ(IndexOf(lines, "PropertyName = \"K_R72MWQ_P9A\" [REQ=MENU]."), 1);
    EXPECT_GE(IndexOf(lines, "WriteQvmLogFile = \"\"."), 0);
}

TEST_F(ExportsTest, MaintenancePopupsTraceTheirArgumentsThenTheResult) {
    SKIP_IF_LOADED_BEFORE();
    SwitchTraceOn();
    Module m;
    ASSERT_TRUE(m.loaded());
    auto mainte9 = m.get<decltype(FY09BrisvoMaintenancePopUpW)>("FY09BrisvoMaintenancePopUpW");
    auto mainte11 = m.get<decltype(FY11BrisvoMaintenancePopUpW)>("FY11BrisvoMaintenancePopUpW");
    EXPECT_EQ(mainte9(u"P", u"b.dll", u"s.dll", nullptr), -1);
    std::vector<std::string> lines = TraceLines();
    ASSERT_GE(lines.size(), 5u);
    // Only the first four lines and the last one are fixed. What is traced between them, while the
    // call fails on the missing modules, is left open.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"enter FY09BrisvoMaintenancePopUp.", "FriendlyName(\"P\").",
                                        "BitmapResrcName(\"b.dll\").", "StringResrcName(\"s.dll\")."}));
    EXPECT_EQ(lines.back(), "exit FY09BrisvoMaintenancePopUp. (-1)");
    // This form has no such parameter, so it must not trace a line for it, not even an empty one.
    EXPECT_EQ(IndexOf(lines, "WPBParam(\"\")."), -1);

    fs::remove(traceFile_);
    EXPECT_EQ(mainte11(u"P", u"b.dll", u"s.dll", u"WIP-1", u"strings.ini"), -1);
    lines = TraceLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"enter FY11BrisvoMaintenancePopUp.", "FriendlyName(\"P\").",
                                        "BitmapResrcName(\"b.dll\").", "StringResrcName(\"s.dll\").",
                                        "WPBParam(\"WIP-1\")."}));
    EXPECT_EQ(lines.back(), "exit FY11BrisvoMaintenancePopUp. (-1)");

    fs::remove(traceFile_);
    EXPECT_EQ(mainte11(u"P", u"b.dll", u"s.dll", nullptr, nullptr), -1);
    lines = TraceLines();
    // A null parameter is still traced, as "(null)", and keeps its place after the enter line and
    // the three names.
    EXPECT_EQ(IndexOf(lines, "WPBParam(\"(null)\")."), 4);
}

TEST_F(ExportsTest, DeleteCacheTraceLines) {
    SKIP_IF_LOADED_BEFORE();
    SwitchTraceOn();
    Module m;
    ASSERT_TRUE(m.loaded());
    auto del = m.get<decltype(FY07BrisvoDeleteCashW)>("FY07BrisvoDeleteCashW");
    const std::string base = platform::CommonAppDataFolder().string();
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Driver A/default.htm", "x");
    EXPECT_EQ(del(u"Driver A"), 0);
    EXPECT_EQ(del(u"Driver B"), 0);
    EXPECT_EQ(del(u".."), -1);
    // The whole trace is compared, so one extra line would fail the test. Driver B has no folder
    // but gives the same lines and the same 0 as Driver A. For ".." the base folder line is absent
    // and the path is empty: the name is refused before a path is built.
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "enter FY07BrisvoDeleteCash(\"Driver A\").",
                                "GetSaveDocumentPath : BaseDir = \"" + base + "\".",
                                "csNavigateHistory - \"" + base + "/VORNAK/QVM3/Driver A\".",
                                "leave FY07BrisvoDeleteCash() - 0.",
                                "enter FY07BrisvoDeleteCash(\"Driver B\").",
                                "GetSaveDocumentPath : BaseDir = \"" + base + "\".",
                                "csNavigateHistory - \"" + base + "/VORNAK/QVM3/Driver B\".",
                                "leave FY07BrisvoDeleteCash() - 0.",
                                "enter FY07BrisvoDeleteCash(\"..\").",
                                "csNavigateHistory - \"\".",
                                "leave FY07BrisvoDeleteCash() - -1.",
                            }));
}

TEST_F(ExportsTest, NarrowArgumentsAreConvertedThroughTheAnsiCodePage) {
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "CP1252"));
    Module m;
    ASSERT_TRUE(m.loaded());
    const fs::path folder = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "Caf\xC3\xA9";  // "Café"
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Caf\xC3\xA9/default.htm", "x");
    // The argument holds é as the one byte E9, while the folder on disk is named with the UTF-8
    // bytes C3 A9. A result of 0 proves little by itself, because a missing folder also gives 0;
    // the check that the folder is gone shows that the name was converted.
    EXPECT_EQ(m.get<decltype(FY07BrisvoDeleteCashA)>("FY07BrisvoDeleteCashA")("Caf\xE9"), 0);
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace inkpopup
