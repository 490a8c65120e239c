// The waste-pad maintenance popups end to end: the sample printer with its simulated
// printer library, the banner page on a loopback server, and the dialogs run modally and
// headless from the sample string module, their browser being the scripted control.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/context/multi_exec.h"
#include "entry/dbglog.h"
#include "entry/operations.h"
#include "invitation/qvm3_notified.h"
#include "maintenance/maintenance_dlg.h"
#include "platform/core/root.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "scripted_browser.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/page_server.h"
#include "tests/support/picture_compare.h"
#include "tests/support/sandbox.h"
#include "trace_lines.h"
#include "usagelog/qvm_log_kinds.h"
#include "util/draw_bitmap.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using entry::TheApp;
using maintenance::IDC_MAINTE_CLOSE;
using maintenance::IDC_MAINTE_DESCRIPTION;
using maintenance::IDC_MAINTE_NOAGAIN;
using namespace inkpopup::win;

// The check looks for this title with exact letter case in tag and text alike. The failure cases
// below change one or the other, so an edit here has to keep the title element as it is.
constexpr char kBannerPage[] =
    "<html><head><title>Waste Pad Banner</title></head><body><h1>Waste ink pads</h1></body></html>";
// Reaches the printer library as the option text "WIP=AB12", which the trace and journal
// expectations spell out.
constexpr char16_t kWpbParam[] = u"AB12";

// Runs a step once inside the next modal loop of this thread, with the maintenance dialog
// it shows. A dialog that never shows never runs it.
class WhenShown {
public:
    using Step = std::function<void(HWND dialog)>;
    // The timer belongs to the thread and not to a window, because the dialog does not exist yet.
    // Its callback receives no pointer of ours, so the object is reached through current_, and
    // therefore only one WhenShown may be alive at a time.
    explicit WhenShown(Step step) : step_(std::move(step)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 1, &WhenShown::Tick);
    }
    // If no dialog came up the timer is still running, so it is stopped here. Clearing current_
    // makes a late tick return at once instead of using a dead object.
    ~WhenShown() {
        Stop();
        current_ = nullptr;
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;
    bool ran() const { return ran_; }

private:
    void Stop() {
        if (timer_) KillTimer(nullptr, timer_);
        timer_ = 0;
    }
    // Returning TRUE continues the enumeration and FALSE ends it at the first match. The process
    // id keeps out windows of other test processes on the same desktop, and the close button's id
    // tells the maintenance dialog from other visible windows.
    static BOOL FindDialog(HWND window, LPARAM out) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != platform::kernel::CurrentProcessId() || !IsWindowVisible(window) ||
            !GetDlgItem(window, IDC_MAINTE_CLOSE))
            return TRUE;
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
    }
    // Ticks come only while messages are being dispatched, which is what the modal loop does.
    // Until the dialog is visible a tick does nothing and the timer tries again.
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        WhenShown* self = current_;
        if (!self || self->ran_) return;
        HWND dialog = nullptr;
        EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&dialog));
        if (!dialog) return;
        // The timer is stopped and ran_ is set before the step runs, so a message loop entered
        // inside the step cannot start the step a second time.
        self->Stop();
        self->ran_ = true;
        self->step_(dialog);
    }

    static inline WhenShown* current_ = nullptr;
    Step step_;
    UINT_PTR timer_ = 0;
    bool ran_ = false;
};

ScriptedBrowser::Document Page(const std::u16string& url, const std::u16string& title = u"") {
    ScriptedBrowser::Document d;
    d.url = url;
    d.title = title;
    return d;
}

// GetWindowRect answers in screen coordinates. Mapping the rectangle as two points turns both
// corners into the dialog's client coordinates, which are the ones the captured pictures use.
RECT ClientRectOf(HWND dialog, HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Sends the message a button sends when clicked. It is sent and not posted, so the dialog has
// handled it when this returns. It does not change a check box, which is why the tests tick the
// box with BM_CLICK.
void Click(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

class MaintenanceDialogTest : public SandboxTest {
protected:
    // Tests with several cases call SetUp and TearDown themselves, inside a Sandbox of their own
    // for each case. Everything a dialog needs must therefore be set here and not in the
    // constructor.
    void SetUp() override {
        entry::CDialogFramework::Reset();
        TheApp();
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        key.WriteDword(u"log", 1);
        ResetDbgLog();
        ASSERT_TRUE(platform::SetMachineSetting("online", "1"));
        server_.Serve("/wastepad", kBannerPage);
        bannerUrl_ = text::FromUtf8(server_.Url("/wastepad"));
        // The two popups ask the library for different address kinds. Both are pointed at the same
        // local page, so either popup can pass the check without leaving the machine.
        options_.state->urlOverrides[maintenance::kWastePadUrlKind] = server_.Url("/wastepad");
        options_.state->urlOverrides[maintenance::kWastePadUrlKindFY11] = server_.Url("/wastepad");
    }
    void TearDown() override {
        // The context is ended while the framework it was begun in still exists. After a test that
        // loops over cases gtest calls this once more, so each step has to bear being repeated.
        TheApp().EndPopupContext();
        entry::CDialogFramework::Reset();
        ResetDbgLog();
    }

    // Installs the printer as options_ say, with the package's logo in its product data
    // folder, and begins the popup call's context with the sample modules.
    void Begin(const char* stringFile = kEnglishStringFile) {
        // The printer is built from options_ as they are now, so a test that changes the options
        // does so before Begin. SetBannerSize and SetMainteOrderDisable use printer_ and come
        // after it.
        printer_ = simulator::InstallSamplePrinter(options_);
        const fs::path folder = platform::CommonAppDataFolder() / "VORNAK" / text::ToUtf8(printer_.driverName) / "UT";
        fs::create_directories(folder);
        // copy_file without options throws when the target is already there, so this is meant to
        // run once in a sandbox.
        fs::copy_file(SampleResourceFolder() / "images" / "Corporate_Logo.png", folder / "Corporate_Logo.png");
        const std::u16string strings = text::FromUtf8(SampleModule(kStringModule).string());
        const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
        const std::u16string file = text::FromUtf8(SampleModule(stringFile).string());
        ASSERT_TRUE(entry::BeginPopupContext(strings, bitmaps, printer_.printerName, file));
    }
    // The status monitor's flag that the user asked not to be shown the popup again.
    void SetMainteOrderDisable() {
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, std::u16string(invitation::kInvitationDataKey) + u"\\P1",
                                   reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        // The flag is found through this name. The subkey's own name, P1, plays no part in the
        // search.
        key.WriteString(u"Name", printer_.printerName);
        key.WriteDword(maintenance::kMainteOrderDisable, 1);
    }
    void SetBannerSize(int width, int height) {
        std::string sa = ReadFile(printer_.saDatFile);
        // Looks for the sizes the sample file ships with, 600 and 130. If the sample changes, the
        // failure names the missing text. The ASSERT leaves only the lambda, so the rest of the
        // helper still runs.
        const auto replace = [&](const std::string& from, const std::string& to) {
            const size_t at = sa.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            sa.replace(at, from.size(), to);
        };
        replace("SOBunnerWidth=600", "SOBunnerWidth=" + std::to_string(width));
        replace("SOBunnerHeight=130", "SOBunnerHeight=" + std::to_string(height));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a dialog reads it.
        std::ofstream(printer_.saDatFile, std::ios::binary | std::ios::trunc) << sa;
    }

    int32_t RunFY09(WhenShown::Step step) {
        // The call below does not return until the dialog closes, so the step has to be armed
        // first, and the step itself must bring about the closing or the test hangs. A dialog that
        // does not show leaves shown_ false.
        WhenShown when(std::move(step));
        const int32_t result = entry::RunMaintenanceDialogFY09(printer_.printerName);
        shown_ = when.ran();
        return result;
    }
    int32_t RunFY11(WhenShown::Step step) {
        WhenShown when(std::move(step));
        const int32_t result = entry::RunMaintenanceDialogFY11(printer_.printerName, kWpbParam);
        shown_ = when.ran();
        return result;
    }

    // In the shown dialog: "about:blank" completes (the dialog then asks for the banner)
    // and the banner page loads.
    ScriptedBrowser& LoadBanner() {
        ScriptedBrowser* control = factory_.last();
        EXPECT_NE(control, nullptr);
        // The order matters: the dialog asks for the banner only after the blank page has
        // completed. The second load then plays the engine's answer to that request.
        control->LoadPage(Page(u"about:blank"));
        control->LoadPage(Page(bannerUrl_, u"Waste Pad Banner"));
        return *control;
    }
    // Compares the whole recorded call, so an address that merely begins the same is not counted.
    // Without a control the answer is 0.
    size_t Navigations(const std::string& url) const {
        size_t n = 0;
        if (ScriptedBrowser* control = factory_.last())
            for (const std::string& call : control->calls) n += call == "Navigate " + url;
        return n;
    }
    // An index past the end of the list reads as 0. The tests compare with a value taken
    // beforehand, so counts from earlier popups do not disturb them.
    static int32_t Counter(int32_t index) {
        const auto& counters = TheApp().UsageLog().Counters();
        return static_cast<size_t>(index) < counters.size() ? counters[index] : 0;
    }
    std::vector<std::string> TraceLines() const { return TraceLinesOf(ReadFile(text::ToUtf8(DbgLog().Path()))); }
    static long IndexOf(const std::vector<std::string>& lines, const std::string& line) {
        return FindRun(lines, {line});
    }
    // Saves the dialog into the gallery when one is named.
    static void SaveToGallery(HWND dialog, const std::string& name) {
        // Pictures are written only when the environment names a folder, so an ordinary run leaves
        // no files behind.
        if (const char* dir = std::getenv("INKPOPUP_GALLERY")) {
            fs::create_directories(dir);
            EXPECT_TRUE(SaveWindowPng(dialog, fs::path(dir) / name));
        }
    }

    PageServer server_;
    ScopedScriptedFactory factory_;
    simulator::SamplePrinterOptions options_;
    simulator::SamplePrinter printer_;
    std::u16string bannerUrl_;
    bool shown_ = false;
};

// ---------------------------------------------------------------------------------------
// The banner check
// ---------------------------------------------------------------------------------------
struct FailedCheck {
    // Arrange runs after SetUp and before Begin, so its changes are in place when the printer is
    // installed. The two numbers are the expected answers: -1 when no dialog is shown, and 2 when
    // one is shown and then closed.
    const char* name;
    std::function<void(MaintenanceDialogTest&, simulator::SamplePrinterOptions&, PageServer&)> arrange;
    int32_t fy09;
    int32_t fy11;
};

TEST_F(MaintenanceDialogTest, AFailedBannerCheckShowsNothing) {
    const std::vector<FailedCheck> cases = {
        {"offline", [](auto&, auto&, auto&) { platform::SetMachineSetting("online", "0"); }, -1, -1},
        {"no printer library", [](auto&, auto& options, auto&) { options.printerLibrary.clear(); }, -1, -1},
        {"promotions refused",
         [](auto&, auto& options, auto&) {
             // Only the FY09 check asks whether promotions are accepted, so this refusal stops
             // FY09 with -1 while FY11 still shows and answers 2.
             options.state->acceptPromotion = 0;
             options.state->acceptPromotionByMode[1] = 0;
         },
         -1, 2},
        {"no address", [](auto&, auto& options, auto&) { options.state->urlResult = 1; }, -1, -1},
        {"title in another letter case",
         [](auto&, auto&, auto& server) {
             // Only the letter case of the tag differs here, and that is enough for the check to
             // fail.
             server.Serve("/wastepad", "<html><head><TITLE>Waste Pad Banner</TITLE></head></html>");
         },
         -1, -1},
        {"another page", [](auto&, auto&, auto& server) { server.Serve("/wastepad", "<title>Low Ink</title>"); }, -1,
         -1},
        {"page not found",
         [](auto&, auto& options, auto& server) {
             // Both kinds must lead to the missing page; with one left alone, that popup would
             // still find the banner.
             options.state->urlOverrides[maintenance::kWastePadUrlKind] = server.Url("/gone");
             options.state->urlOverrides[maintenance::kWastePadUrlKindFY11] = server.Url("/gone");
         },
         -1, -1},
    };
    for (const FailedCheck& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;  // a fresh printer, registry and machine for the case
        // Runs after the new sandbox is in place, so the log switch and the online setting land in
        // the registry and machine of this case.
        SetUp();
        c.arrange(*this, options_, server_);
        Begin();
        const int32_t popupsBefore = Counter(usagelog::WastPadBannerPopupNum);
        const int browsersBefore = factory_.created();
        // The step closes the dialog even where none is expected, so a popup shown by mistake ends
        // as a failed expectation and not as a test that hangs.
        EXPECT_EQ(RunFY09([](HWND dialog) { Click(dialog, IDC_MAINTE_CLOSE); }), c.fy09);
        EXPECT_EQ(shown_, c.fy09 > 0);
        EXPECT_EQ(RunFY11([](HWND dialog) { Click(dialog, IDC_MAINTE_CLOSE); }), c.fy11);
        EXPECT_EQ(shown_, c.fy11 > 0);
        // For "promotions refused" this is 0 + 1 = 1 and for the other cases 0. Browsers created
        // and popups counted must both grow by exactly this number, so nothing is created or
        // counted for a popup that fails its check.
        const int shownCount = (c.fy09 > 0) + (c.fy11 > 0);
        EXPECT_EQ(factory_.created() - browsersBefore, shownCount) << "a browser only for a shown dialog";
        EXPECT_EQ(Counter(usagelog::WastPadBannerPopupNum) - popupsBefore, shownCount);
        TearDown();
        options_ = {};
        server_.Serve("/wastepad", kBannerPage);
    }
}

TEST_F(MaintenanceDialogTest, CheckWastePadBannerTraceLines) {
    Begin();
    const std::string name = text::ToUtf8(printer_.printerName);
    const std::string url = text::ToUtf8(bannerUrl_);
    // The check is called on a dialog object that is never shown, so the trace holds the check's
    // own lines without those of a modal run.
    maintenance::CMaintenanceDlg fy09;
    ASSERT_EQ(maintenance::CheckWastePadBanner(fy09), 1);
    EXPECT_EQ(fy09.BannerUrl(), bannerUrl_);
    std::vector<std::string> lines = TraceLines();
    EXPECT_GE(FindRun(lines, {"enter CMaintenanceDlg::CheckWastePadBanner.", "CBidirection::BIDLoading(\"" + name +
                                                                                 "\").",
                              "before pfnPrIsAcceptPromotion2(" + name + ").", "after pfnPrIsAcceptPromotion2() = 1."}),
              0);
    EXPECT_GE(FindRun(lines, {"csGoVornakInkPadUrl = \"" + url + "\".", "GetHtmlSource 1", "GetHtmlSource 2",
                              "GetHtmlSource 3", "GetHtmlSource 4", "CBidirection::BIDUnLoading().",
                              "exit CMaintenanceDlg::CheckWastePadBanner. (1)"}),
              0)
        << ::testing::PrintToString(lines);

    // Removing the log leaves only the FY11 lines in the next reading, which the tests for the
    // last line and for the missing AcceptPromotion lines depend on.
    fs::remove(text::ToUtf8(DbgLog().Path()));
    maintenance::CMaintenanceDlgFY11 fy11;
    ASSERT_EQ(maintenance::CheckWastePadBanner(fy11, kWpbParam), 1);
    lines = TraceLines();
    EXPECT_GE(FindRun(lines, {"enter CMaintenanceDlgFY11::CheckWastePadBanner.",
                              "CBidirection::BIDLoading(\"" + name + "\").", "csAddOption = \"WIP=AB12\"."}),
              0);
    EXPECT_GE(FindRun(lines, {"csGoVornakInkPadUrl = \"" + url + "\".", "GetHtmlSource 1"}), 0);
    // The position equals the index of the last line, so the check ends with this line and traces
    // nothing after it.
    EXPECT_EQ(IndexOf(lines, "exit CMaintenanceDlgFY11::CheckWastePadBanner. (1)"),
              static_cast<long>(lines.size()) - 1);
    for (const std::string& line : lines) EXPECT_EQ(line.find("AcceptPromotion"), std::string::npos) << line;
    // The library was asked for kind 65 with the option text.
    const auto journal = simulator::PrinterLibraryJournal::Read(printer_.journalFile);
    // Counts the requests carrying both the kind and the option text; exactly one shows that the
    // library is not asked twice.
    size_t asked = 0;
    for (const std::string& line : journal.lines)
        asked += line.starts_with("PrGetGoVornakUrl2 ") && line.find(" code=65 option=WIP=AB12") != std::string::npos;
    EXPECT_EQ(asked, 1u);

    // A refused check leaves the dialog without an address.
    server_.Serve("/wastepad", "<html><title>waste pad banner</title></html>");
    maintenance::CMaintenanceDlg refused;
    EXPECT_EQ(maintenance::CheckWastePadBanner(refused), 0);
    EXPECT_TRUE(refused.BannerUrl().empty());
    EXPECT_EQ(TraceLines().back(), "exit CMaintenanceDlg::CheckWastePadBanner. (0)");
}

// ---------------------------------------------------------------------------------------
// FY09
// ---------------------------------------------------------------------------------------
TEST_F(MaintenanceDialogTest, FY09LoadsTheBannerOnceAfterTheFirstDocumentComplete) {
    Begin();
    // Taken before the popup because the test cares about the increase: the popup counter must
    // already be one higher while the dialog is open, and the page counter must not move for FY09.
    const int32_t popups = Counter(usagelog::WastPadBannerPopupNum);
    const int32_t pages = Counter(usagelog::WastPadPageShownNum);
    const int32_t result = RunFY09([&](HWND dialog) {
        EXPECT_EQ(GetWindowTextString(dialog), printer_.printerName);
        EXPECT_EQ(Counter(usagelog::WastPadBannerPopupNum), popups + 1);
        // Shown in the middle of the primary screen.
        RECT frame;
        GetWindowRect(dialog, &frame);
        EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2);
        EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2);
        ScriptedBrowser* control = factory_.last();
        ASSERT_NE(control, nullptr);
        // Only the blank page has been requested so far; the banner waits for that page to
        // complete.
        EXPECT_EQ(control->calls, (std::vector<std::string>{"Navigate about:blank"}));
        // Notifications other than DocumentComplete change nothing.
        control->FireNavigateComplete(u"about:blank");
        control->FireTitle(u"about:blank");
        EXPECT_EQ(Navigations(text::ToUtf8(bannerUrl_)), 0u);
        LoadBanner();
        // The banner's own completion, and this further one, must not start another navigation. If
        // they did, the dialog would reload its banner each time the banner finished loading.
        control->FireDocumentComplete(bannerUrl_);
        EXPECT_EQ(Navigations(text::ToUtf8(bannerUrl_)), 1u);
        EXPECT_EQ(Navigations("about:blank"), 1u);
        Click(dialog, IDC_MAINTE_CLOSE);
    });
    EXPECT_TRUE(shown_);
    // IDCANCEL is 2, the same number the last trace line reports.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(Counter(usagelog::WastPadPageShownNum), pages) << "FY09 does not count the page";
    const std::vector<std::string> lines = TraceLines();
    EXPECT_GE(IndexOf(lines, "m_CqvmLog Increment WastPadBannerPopupNum GetFriendlyName = \"" +
                                 text::ToUtf8(printer_.printerName) + "\"."),
              0);
    EXPECT_GE(FindRun(lines, {"enter CMaintenanceDlg::OnNavigateComplete2.", "enter CSimpleBrowserMaintenance::Navigate.",
                              "URL = \"" + text::ToUtf8(bannerUrl_) + "\"."}),
              0);
    EXPECT_EQ(IndexOf(lines, "DoModalOwn is 2."), static_cast<long>(lines.size()) - 1);
}

// How the FY09 dialog was closed, and with which state of the box.
struct Fy09Close {
    const char* name;
    bool flagSet;      // "MainteOrderDisable" set by the status monitor
    bool userTicks;    // the user ticks the box
    UINT closeBy;      // WM_COMMAND of the close button, WM_CLOSE, or the Esc key
    // 1 means that the box was ticked when the dialog closed, and 2 that it was not, whichever way
    // it was closed.
    int32_t expected;
};

TEST_F(MaintenanceDialogTest, FY09AnswersOneForATickedBoxAndTwoOtherwise) {
    const std::vector<Fy09Close> cases = {
        {"flag set: box hidden but ticked", true, false, WM_COMMAND, 1},
        {"flag set, close box", true, false, WM_CLOSE, 1},
        {"user ticks the box", false, true, WM_COMMAND, 1},
        {"box not ticked", false, false, WM_COMMAND, 2},
        {"box not ticked, close box", false, false, WM_CLOSE, 2},
        {"box not ticked, Esc", false, false, WM_KEYDOWN, 2},
        // Esc closes as the close button does: the box's state decides, so a tick is not
        // lost to the key the user closed with.
        {"user ticks the box, Esc", false, true, WM_KEYDOWN, 1},
        {"flag set, Esc", true, false, WM_KEYDOWN, 1},
    };
    for (const Fy09Close& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        SetUp();
        Begin();
        // Needs the printer's name from Begin and has to be done before the dialog opens, because
        // the state of the box is examined as soon as the dialog is shown.
        if (c.flagSet) SetMainteOrderDisable();
        const int32_t result = RunFY09([&](HWND dialog) {
            HWND box = GetDlgItem(dialog, IDC_MAINTE_NOAGAIN);
            // With the flag set the box is hidden yet still ticked, so closing answers 1 without
            // the user touching it.
            EXPECT_EQ(IsWindowVisible(box) != 0, !c.flagSet);
            EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_MAINTE_NOAGAIN), c.flagSet ? BST_CHECKED : BST_UNCHECKED);
            EXPECT_EQ(GetWindowTextString(box), u"Do not display this message again until repairs.");
            // BM_CLICK makes the box change its own state as a user's click would; the Click
            // helper would only report a click.
            if (c.userTicks) SendMessageW(box, BM_CLICK, 0, 0);
            if (c.closeBy == WM_COMMAND) Click(dialog, IDC_MAINTE_CLOSE);
            // Posted, so the modal loop handles it after the step has returned, as it would a real
            // click on the close box.
            if (c.closeBy == WM_CLOSE) PostMessageW(dialog, WM_CLOSE, 0, 0);
            // Esc has to pass through the dialog's message loop, because that is where the key is
            // turned into a cancel command; sending it straight to a window would skip that. It
            // goes to the window with the focus, as a typed key does.
            if (c.closeBy == WM_KEYDOWN) PostMessageW(GetFocus() ? GetFocus() : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        EXPECT_TRUE(shown_);
        EXPECT_EQ(result, c.expected);
        // The choice is the host's to store: the module only reads the flag.
        EXPECT_EQ(invitation::CQvm3Notified().IsValueSet(printer_.printerName.c_str(), maintenance::kMainteOrderDisable),
                  c.flagSet ? 1 : 0);
        TearDown();
        options_ = {};
        options_.state->urlOverrides[maintenance::kWastePadUrlKind] = server_.Url("/wastepad");
    }
}

TEST_F(MaintenanceDialogTest, BrowserCreationFailureEndsWithMinusTen) {
    Begin();
    factory_.FailCreation(true);
    // A popup is counted only once its dialog is up, so after both failed attempts the number must
    // be the same.
    const int32_t popups = Counter(usagelog::WastPadBannerPopupNum);
    EXPECT_EQ(RunFY09([](HWND dialog) { Click(dialog, IDC_MAINTE_CLOSE); }), -10);
    EXPECT_FALSE(shown_);
    EXPECT_EQ(RunFY11([](HWND dialog) { Click(dialog, IDC_MAINTE_CLOSE); }), -10);
    EXPECT_FALSE(shown_);
    EXPECT_EQ(Counter(usagelog::WastPadBannerPopupNum), popups);
    // The FY11 window took its marker with it.
    EXPECT_TRUE(entry::WastePadPopupGuard().MarkerName().empty());
}

// ---------------------------------------------------------------------------------------
// Banner size
// ---------------------------------------------------------------------------------------
TEST_F(MaintenanceDialogTest, TheBannerSizeResizesTheBrowserOnlyWhenBothHalvesAreKnown) {
    struct Size {
        int width, height;
        bool resized;
    };
    for (const Size& s : {Size{600, 130, true}, Size{480, 100, true}, Size{0, 130, false}, Size{600, 0, false}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        Sandbox sandbox;
        SetUp();
        Begin();
        // Changes the file that Begin has just installed, and has to be done before the dialog
        // opens and reads the size.
        SetBannerSize(s.width, s.height);
        RunFY09([&](HWND dialog) {
            // The rectangle is used as position and size, not as two corners. MapDialogRect scales
            // each member by itself, so right comes out as a width in pixels and bottom as a
            // height.
            RECT placeholder{10, 38, 400, 80};  // the template's item 17550: x, y, cx, cy in dialog units
            MapDialogRect(dialog, &placeholder);
            const RECT r = ClientRectOf(dialog, GetDlgItem(dialog, browser::IDC_BROWSER));
            EXPECT_EQ(r.left, placeholder.left);
            EXPECT_EQ(r.top, placeholder.top);
            // A known size gets a margin of 25 across and 5 down: 600 by 130 gives a browser of
            // 625 by 135, and 480 by 100 gives 505 by 105. If either half is 0 the placeholder's
            // size stays in both directions, and the position does not move in any case.
            EXPECT_EQ(r.right - r.left, s.resized ? s.width + 25 : placeholder.right);
            EXPECT_EQ(r.bottom - r.top, s.resized ? s.height + 5 : placeholder.bottom);
            Click(dialog, IDC_MAINTE_CLOSE);
        });
        EXPECT_TRUE(shown_);
        TearDown();
        options_ = {};
        options_.state->urlOverrides[maintenance::kWastePadUrlKind] = server_.Url("/wastepad");
    }
}

// ---------------------------------------------------------------------------------------
// FY11
// ---------------------------------------------------------------------------------------
TEST_F(MaintenanceDialogTest, FY11AlwaysAnswersTwoAndCountsTheFirstPage) {
    Begin();
    // Set to show that FY11 takes no notice of it: the box is hidden and, unlike in FY09, not
    // ticked.
    SetMainteOrderDisable();
    // The open dialog carries a window property of this name whose value is its own handle. The
    // printer's name is part of it, so popups for different printers do not block one another.
    const std::u16string marker = u"WASTEPAD_FY11_" + printer_.printerName;
    const int32_t pages = Counter(usagelog::WastPadPageShownNum);
    const int32_t result = RunFY11([&](HWND dialog) {
        EXPECT_EQ(GetPropW(dialog, marker.c_str()), static_cast<HANDLE>(dialog));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_MAINTE_NOAGAIN))) << "FY11 never offers the box";
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_MAINTE_NOAGAIN), BST_UNCHECKED);
        LoadBanner();
        // The page is counted when the banner has loaded. The completion fired after this may
        // neither count again nor navigate again.
        EXPECT_EQ(Counter(usagelog::WastPadPageShownNum), pages + 1);
        factory_.last()->FireDocumentComplete(bannerUrl_);
        EXPECT_EQ(Counter(usagelog::WastPadPageShownNum), pages + 1) << "counted once";
        EXPECT_EQ(Navigations(text::ToUtf8(bannerUrl_)), 1u);
        // Whatever the box says.
        CheckDlgButton(dialog, IDC_MAINTE_NOAGAIN, BST_CHECKED);
        Click(dialog, IDC_MAINTE_CLOSE);
        // Can be looked at straight after the click because Click sends its message, so the
        // closing code has already run while the window still exists.
        EXPECT_EQ(GetPropW(dialog, marker.c_str()), nullptr) << "the marker goes at closing";
    });
    EXPECT_TRUE(shown_);
    EXPECT_EQ(result, IDCANCEL);
    const std::vector<std::string> lines = TraceLines();
    EXPECT_GE(FindRun(lines, {"enter CMaintenanceDlgFY11::OnNavigateComplete2.",
                              "enter CSimpleBrowserMaintenance::Navigate."}),
              0);
    EXPECT_GE(IndexOf(lines, "m_CqvmLog Increment WastPadPageShownNum GetFriendlyName = \"" +
                                 text::ToUtf8(printer_.printerName) + "\"."),
              0);
}

TEST_F(MaintenanceDialogTest, FY11CloseBoxAnswersTwo) {
    Begin();
    EXPECT_EQ(RunFY11([](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); }), IDCANCEL);
    EXPECT_TRUE(shown_);
}

// With both parameters zero the request is refused: the answer is 0 and the dialog stays. A
// nonzero value in either one makes the dialog close and answer with the process id.
TEST_F(MaintenanceDialogTest, FY11CloseRequestWhileThePrinterIsPresentIsRefused) {
    struct Request {
        WPARAM wp;
        LPARAM lp;
    };
    for (const Request& closing : {Request{1, 0}, Request{0, 1}}) {
        SCOPED_TRACE(std::to_string(closing.wp) + "," + std::to_string(closing.lp));
        Sandbox sandbox;
        SetUp();
        Begin();
        // The starting values are ones the expectations reject, so a step that did not run cannot
        // pass as a success.
        LRESULT refused = -1, agreed = 0;
        bool openAfterRefusal = false;
        const int32_t result = RunFY11([&](HWND dialog) {
            refused = SendMessageW(dialog, entry::WM_OWN_CLOSEWINDOW, 0, 0);
            openAfterRefusal = IsWindowVisible(dialog) != 0;
            // This request itself ends the dialog, so the step needs no click on the close button.
            agreed = SendMessageW(dialog, entry::WM_OWN_CLOSEWINDOW, closing.wp, closing.lp);
        });
        EXPECT_TRUE(shown_);
        EXPECT_EQ(refused, 0);
        EXPECT_TRUE(openAfterRefusal);
        EXPECT_EQ(agreed, static_cast<LRESULT>(platform::kernel::CurrentProcessId()));
        EXPECT_EQ(result, IDCANCEL);
        const std::vector<std::string> lines = TraceLines();
        EXPECT_GE(FindRun(lines, {"enter CHTMLBrowseDialogDlg::OnCloseWindowOwn.", "bClosing = 0."}), 0);
        EXPECT_GE(FindRun(lines, {"enter CHTMLBrowseDialogDlg::OnCloseWindowOwn.", "bClosing = 1."}), 0);
        TearDown();
        options_ = {};
        options_.state->urlOverrides[maintenance::kWastePadUrlKindFY11] = server_.Url("/wastepad");
    }
}

TEST_F(MaintenanceDialogTest, ASecondFY11PopupForThePrinterBringsTheFirstToTheFront) {
    Begin();
    int32_t second = 0;
    HWND foreground = nullptr;
    const int32_t result = RunFY11([&](HWND dialog) {
        // The user works in another window meanwhile.
        HWND other = CreateWindowExW(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                     nullptr, nullptr);
        // Takes the front away from the dialog, so that finding the dialog there afterwards is the
        // work of the second call.
        SetForegroundWindow(other);
        // Calls the entry function directly, since RunFY11 would create a second WhenShown and
        // take over current_ while the first is still in use. It has to return at once with -1; a
        // second modal dialog would have no step to close it.
        second = entry::RunMaintenanceDialogFY11(printer_.printerName, kWpbParam);
        // Read before the other window is destroyed, because destroying the front window can
        // itself bring another one forward.
        foreground = GetForegroundWindow();
        DestroyWindow(other);
        EXPECT_EQ(foreground, dialog);
        Click(dialog, IDC_MAINTE_CLOSE);
    });
    EXPECT_EQ(second, -1);
    EXPECT_EQ(factory_.created(), 1) << "no second dialog";
    EXPECT_EQ(result, IDCANCEL);
}

// ---------------------------------------------------------------------------------------
// The look
// ---------------------------------------------------------------------------------------
class MaintenanceLookTest : public MaintenanceDialogTest {
protected:
    // The dialog as drawn: red bold description in its line, the logo at the picture's
    // size, a white background, and the gallery picture.
    void ExpectTheLook(HWND dialog, const std::string& picture, bool withBox) {
        // Carries out any painting still waiting, so the capture does not show a half-drawn
        // dialog.
        UpdateWindow(dialog);
        const WindowImage image = CaptureWindow(dialog, true);
        ASSERT_GT(image.width, 0);
        const RECT line = ClientRectOf(dialog, GetDlgItem(dialog, IDC_MAINTE_DESCRIPTION));
        // Counts only pure red, so softened edges of letters do not add to it. The limit of 200
        // asks for a fair amount of text without tying the test to exact letter shapes.
        int red = 0;
        for (int y = line.top; y < line.bottom; ++y)
            for (int x = line.left; x < line.right; ++x) red += image.At(x, y) == 0xFF0000;
        EXPECT_GT(red, 200) << "the description line is drawn in red";
        EXPECT_EQ(image.At(2, image.height - 2), 0xFFFFFFu) << "white background";

        HWND logo = GetDlgItem(dialog, kLogoItemId);
        const RECT logoRect = ClientRectOf(dialog, logo);
        CDrawBitmap reference;
        const fs::path logoFile = SampleResourceFolder() / "images" / "Corporate_Logo.png";
        // Loads the same file again to learn its true size, so the expected logo size follows the
        // picture and is not written down here. The bitmap is released by DeleteObject below.
        HBITMAP bitmap = reference.LoadPngFile(text::FromUtf8(logoFile.string()));
        ASSERT_NE(bitmap, nullptr);
        DIBSECTION dib{};
        GetObjectW(bitmap, sizeof dib, &dib);
        EXPECT_EQ(logoRect.right - logoRect.left, dib.dsBmih.biWidth);
        EXPECT_EQ(logoRect.bottom - logoRect.top, dib.dsBmih.biHeight);
        DeleteObject(bitmap);
        // Matching the size only proves the layout; counting pixels that are not white proves that
        // a picture was really drawn in it.
        int coloured = 0;
        for (int y = logoRect.top; y < logoRect.bottom; ++y)
            for (int x = logoRect.left; x < logoRect.right; ++x) coloured += image.At(x, y) != 0xFFFFFF;
        EXPECT_GT(coloured, 100) << "the logo is painted";

        EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, IDC_MAINTE_NOAGAIN)) != 0, withBox);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_MAINTE_CLOSE)));
        EXPECT_EQ(GetWindowTextString(GetDlgItem(dialog, IDC_MAINTE_CLOSE)), u"Close");
        SaveToGallery(dialog, picture);
    }
};

TEST_F(MaintenanceLookTest, FY09AndFY11Dialogs) {
    Begin();
    // Both dialogs run one after the other in a single popup context, so the second also shows
    // that the first left nothing behind that blocks it. Only FY09 is expected to offer the box.
    for (const bool fy11 : {false, true}) {
        const WhenShown::Step look = [&](HWND dialog) {
            LoadBanner();
            ExpectTheLook(dialog, fy11 ? "maintenance-fy11.png" : "maintenance-fy09.png", !fy11);
            Click(dialog, IDC_MAINTE_CLOSE);
        };
        EXPECT_EQ(fy11 ? RunFY11(look) : RunFY09(look), IDCANCEL);
        EXPECT_TRUE(shown_);
    }
}

// On a high-density screen (window scale 2): the same look and layout, twice the pixels,
// which shrunk back are the 1x picture but for the edges of text and logo.
TEST_F(MaintenanceLookTest, FY09DialogAtTwiceTheDensity) {
    Begin();
    struct Seen {
        RECT window{}, client{}, description{};
        WindowImage logical, pixels;
    } seen[2];
    for (const int scale : {1, 2}) {
        // Set before the dialog is created, so the window has its scale from the start. Index 0 of
        // seen holds the run at scale 1 and index 1 the run at scale 2.
        ASSERT_TRUE(platform::SetMachineSetting("window_scale", std::to_string(scale)));
        Seen& s = seen[scale - 1];
        EXPECT_EQ(RunFY09([&](HWND dialog) {
                      EXPECT_EQ(GetWindowScale(dialog), scale);
                      LoadBanner();
                      ExpectTheLook(dialog, "maintenance-fy09-" + std::to_string(scale) + "x.png", true);
                      GetWindowRect(dialog, &s.window);
                      GetClientRect(dialog, &s.client);
                      s.description = ClientRectOf(dialog, GetDlgItem(dialog, IDC_MAINTE_DESCRIPTION));
                      s.logical = CaptureWindow(dialog, true);
                      s.pixels = CaptureWindowPixels(dialog, true);
                      Click(dialog, IDC_MAINTE_CLOSE);
                  }),
                  IDCANCEL);
    }
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // Programs keep working in logical units, so the rectangles must be identical at both scales;
    // only the number of real pixels doubles.
    EXPECT_TRUE(same(seen[1].window, seen[0].window));
    EXPECT_TRUE(same(seen[1].client, seen[0].client));
    EXPECT_TRUE(same(seen[1].description, seen[0].description));
    ASSERT_EQ(seen[1].pixels.width, 2 * seen[0].pixels.width);
    ASSERT_EQ(seen[1].pixels.height, 2 * seen[0].pixels.height);
    const Picture one{seen[0].logical.width, seen[0].logical.height, seen[0].logical.pixels};
    const Picture two{seen[1].pixels.width, seen[1].pixels.height, seen[1].pixels.pixels};
    // Halving the 2x picture should give nearly the 1x one. The allowance of 3.0 on average covers
    // the edges of text and logo, which are drawn more finely at 2x.
    EXPECT_LT(MeanDifference(Shrink(two, 2), one), 3.0);
    const RECT& d = seen[0].description;
    // Enlarging the 1x picture in plain blocks adds no real detail, so it must measure 0. That is
    // the yardstick for the next line: only text truly drawn at 2x can give a high value there.
    EXPECT_EQ(FineDetail(Blocks(one, 2), 2, d.left, d.top, d.right, d.bottom), 0.0);
    EXPECT_GT(FineDetail(two, 2, d.left, d.top, d.right, d.bottom), 50000.0) << "the text is drawn at 2x";
}

TEST_F(MaintenanceLookTest, RightToLeftStringFileKeepsThePrinterNameLeftToRight) {
    Begin(kHebrewStringFile);
    EXPECT_EQ(RunFY09([&](HWND dialog) {
                  // With a right-to-left string file the title gets the left-to-right mark U+200E
                  // at its end, so it is not equal to the bare printer name that the English run
                  // shows.
                  EXPECT_EQ(GetWindowTextString(dialog), printer_.printerName + u"\u200E");
                  // The string file's texts, not the built-in English ones.
                  const std::u16string noAgain = TheApp().LoadStringByName(u"IDS_STRING_DISPNOAGAIN");
                  // Two empty texts would compare equal below, so the loaded string is first shown
                  // to hold something, and something other than the English text.
                  EXPECT_FALSE(noAgain.empty());
                  EXPECT_NE(noAgain, u"Do not display this message again until repairs.");
                  EXPECT_EQ(GetWindowTextString(GetDlgItem(dialog, IDC_MAINTE_NOAGAIN)), noAgain);
                  EXPECT_EQ(GetWindowTextString(GetDlgItem(dialog, IDC_MAINTE_CLOSE)),
                            TheApp().LoadStringByName(u"IDS_STRING_BTNCLOSE"));
                  LoadBanner();
                  UpdateWindow(dialog);
                  SaveToGallery(dialog, "maintenance-fy09-hebrew.png");
                  Click(dialog, IDC_MAINTE_CLOSE);
              }),
              IDCANCEL);
}

TEST_F(MaintenanceLookTest, WithoutAStringFileTheTemplatesDescriptionIsDrawn) {
    Begin(kEnglishStringFile);
    // Begin is used for the printer and its logo, and then its context is replaced by one with an
    // empty string file name. Calling Begin again would install the printer and copy the logo a
    // second time.
    TheApp().EndPopupContext();
    const std::u16string strings = text::FromUtf8(SampleModule(kStringModule).string());
    const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
    ASSERT_TRUE(entry::BeginPopupContext(strings, bitmaps, printer_.printerName, u""));
    EXPECT_EQ(RunFY09([&](HWND dialog) {
                  HWND box = GetDlgItem(dialog, IDC_MAINTE_NOAGAIN);
                  // The text now comes from the dialog template. It reads the same as in the
                  // English string file, so the look can be checked in the same way as in the
                  // other tests.
                  EXPECT_EQ(GetWindowTextString(box), u"Do not display this message again until repairs.");
                  ExpectTheLook(dialog, "maintenance-fy09-template-texts.png", true);
                  Click(dialog, IDC_MAINTE_CLOSE);
              }),
              IDCANCEL);
}

}  // namespace
}  // namespace inkpopup::testing
