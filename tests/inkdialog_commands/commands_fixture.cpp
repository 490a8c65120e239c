/*
 * Drives the reminder dialog through one modal run per test and keeps the global state around it
 * clean. Begin installs a default printer if the test has not, then opens the popup context that
 * the dialog depends on. Run stores the action and enters DoModal. OnInitDialog queues a start
 * message, OnMessage runs the action when it arrives, and an end message queued behind the
 * action's own posts closes the dialog. SetUp and TearDown both reset the application object's
 * state, so nothing carries over between tests.
 */
#include "commands_fixture.h"

#include <filesystem>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "tests/platform_resources/sample_modules.h"

namespace inkpopup::testing {

using namespace win;
using entry::TheApp;
namespace ui = inkdialog;

namespace {
// OnMessage tests these two before it asks whether a message is the dialog's own, so they must not
// share a number with one of those.
constexpr UINT kAct = WM_APP + 200;
constexpr UINT kEnd = WM_APP + 201;

}  // namespace

std::optional<OwnMessage> CommandsDialog::Find(UINT msg) const {
    for (const OwnMessage& m : own)
        if (m.msg == msg) return m;
    return std::nullopt;
}

BOOL CommandsDialog::OnInitDialog() {
    const BOOL result = CHTMLBrowseDialogDlg::OnInitDialog();
    // Queued behind what the initialisation posts (which is not acted on).
    PostMessageW(GetSafeHwnd(), kAct, 0, 0);
    return result;
}

bool CommandsDialog::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (IsWindowVisible(GetSafeHwnd())) everVisible = true;
    if (msg == kAct) {
        // m_bActing stays set for the rest of the run and opens the recording. m_bInAction covers
        // only the call itself, so an own message handled meanwhile must have been sent, because a
        // posted one waits for the message loop.
        m_bActing = true;
        m_bInAction = true;
        if (act) act(*this);
        m_bInAction = false;
        // What the action posted arrives first.
        if (!m_nWaitFor && !live) PostMessageW(GetSafeHwnd(), kEnd, 0, 0);
        result = 0;
        return true;
    }
    if (msg == kEnd) {
        EndDialog(1);
        result = 0;
        return true;
    }
    if (ui::IsOwnDialogMessage(msg)) {
        if (m_bActing || live) own.push_back({msg, wp, lp, m_bInAction});
        // The message is recorded before this ends the dialog, so Find still returns it after the
        // run.
        if (m_nWaitFor && msg == m_nWaitFor) EndDialog(2);
        if (live || msg == ui::WM_OWN_EREGIST) return CHTMLBrowseDialogDlg::OnMessage(msg, wp, lp, result);
        result = 0;
        return true;
    }
    return CHTMLBrowseDialogDlg::OnMessage(msg, wp, lp, result);
}

void CommandsTest::SetUp() {
    entry::CDialogFramework::Reset();
    TheApp();
    TheApp().UserInfo() = {};
    platform::SetMachineSetting("online", "1");
    namespace reg = platform::registry;
    reg::Key key;
    reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key);
    key.WriteDword(u"log", 1);
    std::filesystem::create_directories(platform::CommonAppDataFolder() / "VORNAK" / "QVM3");
    ResetDbgLog();
    // The hook captures this fixture, so TearDown has to clear it before the fixture is destroyed.
    platform::shell::SetOpenHook([this](std::u16string_view address) {
        opened_.emplace_back(address);
        return platform::shell::SHELL_EXECUTE_OK;
    });
}

void CommandsTest::TearDown() {
    platform::shell::SetOpenHook({});
    TheApp().EndPopupContext();
    TheApp().UserInfo() = {};
    entry::CDialogFramework::Reset();
    ResetDbgLog();
}

void CommandsTest::Install(const simulator::SamplePrinterOptions& options) {
    printer_ = simulator::InstallSamplePrinter(options);
    if (options.state) state_ = *options.state;
}

void CommandsTest::Begin(const char* stringModule) {
    // An empty printer name means that Install has not run, so a test's own options are kept.
    if (printer_.printerName.empty()) Install();
    const std::u16string strings = text::FromUtf8(SampleModule(stringModule ? stringModule : kStringModule).string());
    const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
    const std::u16string stringFile = text::FromUtf8(SampleModule(kEnglishStringFile).string());
    ASSERT_EQ(TheApp().BeginPopupContext(strings.c_str(), bitmaps.c_str(), printer_.printerName.c_str(),
                                         stringFile.c_str()),
              1);
}

void CommandsTest::BeginWith(const std::function<void(simulator::PrinterLibraryState&)>& change) {
    simulator::SamplePrinterOptions options;
    change(*options.state);
    Install(options);
    Begin();
}

INT_PTR CommandsTest::Run(CommandsDialog& dialog, std::function<void(CommandsDialog&)> act) {
    dialog.act = std::move(act);
    const INT_PTR result = dialog.DoModal();
    // The regular ends give 1 (end message) or 2 (awaited message), so zero or less means the
    // modal run failed.
    EXPECT_GT(result, 0) << "the dialog did not get up";
    return result;
}

std::string CommandsTest::Trace() const { return ReadFile(text::ToUtf8(DbgLog().Path())); }

void CommandsTest::SetState(const simulator::PrinterLibraryState& state) {
    state_ = state;
    ASSERT_TRUE(simulator::WritePrinterLibraryState(printer_.stateFile, state));
}

int32_t CommandsTest::Counter(int32_t index) const {
    const auto& counters = TheApp().UsageLog().Counters();
    return index < static_cast<int32_t>(counters.size()) ? counters[index] : 0;
}

}  // namespace inkpopup::testing
