// The invitation mode of the ink reminder dialog: instead of showing anything, the dialog
// runs the printer's e-registration program (named by the monitor data) for the printer,
// records the invitation in the printer's history and closes itself.
//
// The worker copies what it needs from the dialog when it starts and talks back only by
// posting to the window handle, so it never touches the dialog object (a post to a window
// that has gone is dropped). The dialog's destructor waits for it.
//
// The close request follows the worker's end: the worker posts its end notice, and the
// dialog's thread waits for the worker to be gone before it asks itself to close. A close
// request posted by the worker itself could arrive while the worker still counts as
// running; the close would then be refused and the hidden dialog would never end.
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "inkdialog/html_browse_dialog.h"
#include "invitation/qvm3_user_control.h"
#include "platform/kernel/process.h"
#include "platform/text/text.h"
#include "printer/bidirection.h"
#include "printer/path_util.h"
#include "printer/serial_id.h"
#include "printer/sf.h"

namespace inkpopup::inkdialog {

using namespace win;
namespace kernel = platform::kernel;

namespace {

constexpr std::u16string_view kInviteMode = u"INVITE";
// WM_OWN_EREGIST with this first parameter: the worker's end notice.
constexpr WPARAM kERegistEnded = 1;
// The exit code traced when the program could not be started.
constexpr DWORD kNotStarted = 256;

// What the worker takes from the dialog when it starts.
struct ERegistRequest {
    HWND dialog = nullptr;
    std::u16string mode;
    std::u16string printerName;
};

// The program of an invitation command: a command that begins with a double quote names
// its program between the quotes and may carry arguments of its own after them.
std::vector<std::u16string> ProgramArguments(const std::u16string& program) {
    if (!program.empty() && program.front() == u'"') return kernel::SplitCommandLine(program);
    return {program};
}

std::u16string WithoutQuotes(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u'"') out.push_back(c);
    return out;
}

// The user level the mode names: the decimal digits after "INVITE" (0 without any).
int32_t UserLevelOf(std::u16string_view levelText) {
    std::string digits;
    for (char16_t c : levelText) {
        if (c < u'0' || c > u'9') break;
        digits.push_back(static_cast<char>(c));
    }
    int32_t level = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), level);
    return level;
}

// Whether the e-registration may run for a dialog in `mode` for the printer: always
// outside the invitation modes; in them, when the printer accepts promotions over its
// link (which fills in the user information of the application object) or when the
// application object already holds a complete user information.
BOOL CheckCommunication(const std::u16string& mode, const std::u16string& printerName) {
    if (mode.compare(0, kInviteMode.size(), kInviteMode) != 0) return 1;
    BOOL answer = 0;
    auto& info = entry::TheApp().UserInfo();
    const std::u16string driver = printer::DriverNameOfPrinter(printerName);
    const std::u16string program = invitation::CQvm3UserControl().GetInvitationExe(driver.c_str(), printerName.c_str());
    const std::vector<std::u16string> argv = ProgramArguments(program);
    printer::CBidirection bid;
    if (!argv.empty() && printer::FileExists(argv.front()) && printer::IsInternetConnected() &&
        bid.BIDLoading(printerName) == 1) {
        if (bid.PrIsAcceptPromotion(printerName, 2) == 1) {
            answer = 1;
            std::u16string modelId = bid.PrGetModelIdByComminication(printerName);
            DbgLog().Write(u"CHTMLBrowseDialogDlg::CheckComminication / csModelID = \"%s\".\n", modelId);
            if (modelId.empty()) modelId = printer::ModelNameOfPrinter(printerName);
            if (!modelId.empty()) info.modelId = modelId;

            int kind = 0;
            const std::u16string serial = printer::GetSerialID(bid, printerName, driver, kind, 0);
            if (!serial.empty()) {
                info.serialNumber = serial;
                info.serialKind = kind;
            }

            const std::u16string levelText = mode.substr(kInviteMode.size());
            const int32_t level = UserLevelOf(levelText);
            DbgLog().Write(u"csUserLevel is %s (%ld).\n", levelText, static_cast<long>(level));
            if (level != 0) info.userLevel = level;
        }
    }
    bid.BIDUnLoading();
    if (!info.modelId.empty() && !info.serialNumber.empty() && info.userLevel != 0) answer = 1;
    return answer;
}

// The program's arguments: each begins with its own blank in the command line text, and
// stands as one argument in the argument vector (with its value unquoted).
struct ERegistArguments {
    std::u16string text;
    std::vector<std::u16string> argv;

    void Add(std::u16string_view option, const std::u16string* value) {
        text += u" ";
        text += option;
        std::u16string arg(option);
        if (value) {
            const std::u16string clean = WithoutQuotes(*value);
            text += u"\"" + clean + u"\"";
            arg += clean;
        }
        argv.push_back(std::move(arg));
    }
};

void RunERegistration(const ERegistRequest& request) {
    if (CheckCommunication(request.mode, request.printerName) != 1) return;
    const std::u16string& printerName = request.printerName;
    if (printerName.empty()) return;
    const std::u16string driver = printer::DriverNameOfPrinter(printerName);
    const std::u16string program = invitation::CQvm3UserControl().GetInvitationExe(driver.c_str(), printerName.c_str());
    if (program.empty()) return;
    const auto info = entry::TheApp().UserInfo();
    if (info.modelId.empty()) return;

    ERegistArguments args;
    args.Add(u"-D:", &info.modelId);
    if (!info.serialNumber.empty()) args.Add(info.serialKind == 1 ? u"-S:" : u"-S2:", &info.serialNumber);
    args.Add(u"-VKW3", nullptr);
    const std::u16string region = printer::GetPrinterRegion(printerName);
    if (!region.empty()) args.Add(u"-R:", &region);
    DbgLog().Write(u"Region = \"%s\"\n", args.text);

    const std::u16string commandLine = (program.front() == u'"' ? program : u"\"" + program + u"\"") + args.text;
    // Started from its argument vector: nothing in the printer's answers is parsed again.
    std::vector<std::u16string> argv = ProgramArguments(program);
    argv.insert(argv.end(), args.argv.begin(), args.argv.end());
    DWORD exitCode = kNotStarted;
    if (std::unique_ptr<kernel::Process> process = kernel::Process::Start(argv)) {
        // No time limit: the program ends when the user is done with it. One blocking
        // wait; nothing is gained by waking up to look in between.
        const DWORD waited = process->Wait(kernel::INFINITE);
        if (waited == kernel::WAIT_OBJECT_0) exitCode = process->ExitCode().value_or(kNotStarted);
    }
    DbgLog().Write(u"Exec = \"%s\" => 0x%08X.\n", commandLine, exitCode);

    const int32_t saved = invitation::CQvm3UserControl().SetInvitationResult(
        printerName.c_str(), driver.c_str(), info.modelId.c_str(), info.serialNumber.c_str());
    DbgLog().Write(u"Save is %s.\n", saved == 1 ? u"ready" : u"not ready");
}

}  // namespace

LRESULT CHTMLBrowseDialogDlg::OnERegistOwn(WPARAM wp, LPARAM) {
    if (wp == kERegistEnded) {
        // The notice is the worker's last step: its end is a moment away.
        m_ERegistWorker.Wait(kernel::INFINITE);
        // The close request with a non-zero parameter always closes.
        PostMessageW(GetSafeHwnd(), WM_OWN_CLOSEWINDOW, 0, 1);
        return 0;
    }
    DbgLog().Write(u"CHTMLBrowseDialogDlg::OnERegistOwn.\n");
    if (!m_ERegistWorker.IsRunning()) {
        ERegistRequest request{GetSafeHwnd(), m_csMode, entry::TheApp().FriendlyName()};
        const HWND dialog = request.dialog;
        const bool started = m_ERegistWorker.Start([request = std::move(request)] {
            RunERegistration(request);
            PostMessageW(request.dialog, WM_OWN_EREGIST, kERegistEnded, 0);
        });
        // Without a worker the dialog would wait for nothing.
        if (!started) PostMessageW(dialog, WM_OWN_CLOSEWINDOW, 0, 1);
    }
    return 0;
}

BOOL CHTMLBrowseDialogDlg::CheckComminication() {
    return CheckCommunication(m_csMode, entry::TheApp().FriendlyName());
}

// The worker's work on the calling thread (the worker itself runs it from its copies).
void CHTMLBrowseDialogDlg::ThreadERegistProcessMain() {
    RunERegistration({GetSafeHwnd(), m_csMode, entry::TheApp().FriendlyName()});
    PostMessageW(GetSafeHwnd(), WM_OWN_CLOSEWINDOW, 0, 1);
}

}  // namespace inkpopup::inkdialog
