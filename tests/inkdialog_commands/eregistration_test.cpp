// The invitation mode's e-registration: the communication check that fills in the user
// information, the program's command line and argument vector, and the worker that waits
// for the program, records the invitation and asks the dialog to close.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "entry/context/app.h"
#include "invitation/qvm3_notified.h"
#include "invitation/qvm3_user_control.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "simulator/eregistration/eregistration_record.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = inkdialog;
namespace ereg = sim::eregistration;
using namespace win;
using entry::TheApp;

// Adds the steps the e-registration tests share. The order matters: Install first, then
// MakeHistory where a test needs the history, then Begin, then RunWorker.
class ERegistrationTest : public CommandsTest {
protected:
    void TearDown() override {
        // The environment belongs to the whole test process, so an exit code left set would reach
        // the programs started by later tests.
        unsetenv("INKPOPUP_EREG_EXIT_CODE");
        CommandsTest::TearDown();
    }
    // The status monitor's invitation history for the printer, as the timer query makes it.
    void MakeHistory() {
        namespace reg = platform::registry;
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, invitation::kInvitationDataKey, reg::KEY_ALL_ACCESS, key),
                  0u);
        // Called for the history it leaves behind; the answer is not used. It needs the printer's
        // names, so Install must have run.
        invitation::CQvm3UserControl().IsAllowPeriodInvitation(printer_.printerName.c_str(),
                                                                printer_.driverName.c_str());
    }
    // Runs the worker from a dialog in `mode` and waits for its close request.
    OwnMessage RunWorker(const std::u16string& mode) {
        CommandsDialog dialog;
        // The close request comes from the worker some time after the action has returned. Without
        // this the end message would close the dialog with 1, possibly before the worker had
        // finished.
        dialog.WaitFor(ui::WM_OWN_CLOSEWINDOW);
        EXPECT_EQ(Run(dialog,
                      [&](CommandsDialog& d) {
                          d.m_csMode = mode;
                          d.OnERegistOwn(0, 0);
                      }),
                  2);
        auto close = dialog.Find(ui::WM_OWN_CLOSEWINDOW);
        EXPECT_TRUE(close);
        // If no request was recorded, the default message has lp 0, so a caller that expects lp 1
        // fails as well instead of reading an empty optional.
        return close.value_or(OwnMessage{});
    }
    std::vector<ereg::Run> Runs() const { return ereg::ReadRuns(ereg::RecordFile()); }
    std::string Program() const { return printer_.eregistration.string(); }
};

TEST_F(ERegistrationTest, InvitedPrinterRunsTheProgramRecordsTheInvitationAndCloses) {
    Install();
    MakeHistory();
    Begin();
    const OwnMessage close = RunWorker(u"INVITE3");
    EXPECT_EQ(close.wp, 0u);
    EXPECT_EQ(close.lp, 1);
    // Not sent means it arrived after the action had returned, so the worker posted its request
    // and did not handle it inside OnERegistOwn.
    EXPECT_FALSE(close.sent);

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The arguments arrive without the quotes that the traced command line carries: -D:"PX-100"
    // there is -D:PX-100 here. The 3 of INVITE3 becomes both the user level and the end of -VKW3.
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{Program(), "-D:PX-100", "-S2:VK0001234", "-VKW3", "-R:EU"}));
    EXPECT_EQ(runs[0].exitCode, 0);

    const auto& info = TheApp().UserInfo();
    EXPECT_EQ(info.modelId, u"PX-100");
    EXPECT_EQ(info.serialNumber, u"VK0001234");
    EXPECT_EQ(info.userLevel, 3);

    const std::string trace = Trace();
    const std::string name = text::ToUtf8(printer_.printerName);
    EXPECT_NE(trace.find(Line("CHTMLBrowseDialogDlg::OnERegistOwn.")), std::string::npos);
    EXPECT_NE(trace.find(Line("csUserLevel is 3 (3).")), std::string::npos) << trace;
    EXPECT_NE(trace.find(Line("Region = \" -D:\"PX-100\" -S2:\"VK0001234\" -VKW3 -R:\"EU\"\"")), std::string::npos);
    // The trace puts its own quotes around the whole command line, and the program path is quoted
    // inside it, hence the doubled quotes at the start.
    EXPECT_NE(trace.find(Line("Exec = \"\"" + Program() + "\" -D:\"PX-100\" -S2:\"VK0001234\" -VKW3 -R:\"EU\"\" => 0x00000000.")),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("CQvm3UserControl::SetInvitationResult(\"" + name + "\""), std::string::npos);
    EXPECT_NE(trace.find(Line("Save is ready.")), std::string::npos);
}

// The arguments that depend on the printer's answers.
TEST_F(ERegistrationTest, ArgumentsFollowThePrintersAnswers) {
    struct Case {
        const char* what;
        std::string modelId, serial, region;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {"no serial number", "PX-100", "", "EU", {"-D:PX-100", "-VKW3", "-R:EU"}, " -D:\"PX-100\" -VKW3 -R:\"EU\""},
        {"no region", "PX-100", "VK1", "", {"-D:PX-100", "-S2:VK1", "-VKW3"}, " -D:\"PX-100\" -S2:\"VK1\" -VKW3"},
        {"quotes in the values",
         "PX\"100",
         "VK\"1",
         "E\"U",
         {"-D:PX100", "-S2:VK1", "-VKW3", "-R:EU"},
         " -D:\"PX100\" -S2:\"VK1\" -VKW3 -R:\"EU\""},
        {"blanks and a trailing backslash",
         "PX 100\\",
         "VK 1",
         "E U",
         {"-D:PX 100\\", "-S2:VK 1", "-VKW3", "-R:E U"},
         " -D:\"PX 100\\\" -S2:\"VK 1\" -VKW3 -R:\"E U\""},
    };
    Install();
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record would otherwise still hold the previous row's run, and the count of one below
        // would fail.
        fs::remove(ereg::RecordFile());
        TheApp().UserInfo() = {};
        simulator::PrinterLibraryState state;
        state.modelId = c.modelId;
        state.serial = c.serial;
        // An empty serial number also needs the library's answer set to -1, just as an empty
        // region needs a result of 0 below.
        if (c.serial.empty()) state.serialAnswers = {-1};
        state.region = c.region;
        if (c.region.empty()) state.regionResult = 0;
        SetState(state);
        RunWorker(u"INVITE3");
        const auto runs = Runs();
        ASSERT_EQ(runs.size(), 1u);
        std::vector<std::string> expected{Program()};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runs[0].argv, expected);
        // The log is not reset between rows, so this searches the lines of earlier rows too. It
        // still proves the current row because no two rows have the same text.
        EXPECT_NE(Trace().find(Line("Exec = \"\"" + Program() + "\"" + c.text + "\" => 0x00000000.")),
                  std::string::npos);
    }
}

TEST_F(ERegistrationTest, TheProgramsExitCodeIsTraced) {
    Install();
    Begin();
    // Set before the worker starts the program, which gets its environment at that moment. The 7
    // comes back in the trace as 0x00000007.
    setenv("INKPOPUP_EREG_EXIT_CODE", "7", 1);
    RunWorker(u"INVITE3");
    EXPECT_NE(Trace().find(" -VKW3 -R:\"EU\"\" => 0x00000007.\r\n"), std::string::npos);
}

TEST_F(ERegistrationTest, AProgramThatCannotStartStillRecordsTheInvitationAndCloses) {
    Install();
    MakeHistory();
    Begin();
    // Without the execute bit the program file exists but cannot be started. The trace then shows
    // 0x00000100, which is 256 and so above the 0 to 255 that a program's own exit code can take.
    ASSERT_EQ(chmod(printer_.eregistration.c_str(), 0644), 0);
    const OwnMessage close = RunWorker(u"INVITE3");
    EXPECT_EQ(close.lp, 1);
    EXPECT_TRUE(Runs().empty());
    const std::string trace = Trace();
    EXPECT_NE(trace.find(" -VKW3 -R:\"EU\"\" => 0x00000100.\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(Line("Save is ready.")), std::string::npos);
}

TEST_F(ERegistrationTest, APrinterThatDoesNotAcceptRunsNothingButTheDialogStillCloses) {
    // The refusal makes the communication check answer 0. The worker then skips both the program
    // and the invitation result but still asks for the close, so the dialog cannot be left open.
    BeginWith([](simulator::PrinterLibraryState& s) { s.acceptPromotion = 0; });
    const OwnMessage close = RunWorker(u"INVITE3");
    EXPECT_EQ(close.lp, 1);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(Trace().find("Exec = "), std::string::npos);
    EXPECT_EQ(Trace().find("CQvm3UserControl::SetInvitationResult("), std::string::npos);
}

TEST_F(ERegistrationTest, ASecondRequestWhileTheWorkerRunsStartsNoSecondProgram) {
    Install();
    Begin();
    CommandsDialog dialog;
    dialog.WaitFor(ui::WM_OWN_CLOSEWINDOW);
    Run(dialog, [](CommandsDialog& d) {
        d.m_csMode = u"INVITE3";
        d.OnERegistOwn(0, 0);
        // Both calls are made inside one action, with no message handled between them, so the
        // second comes right behind the start of the first worker.
        d.OnERegistOwn(0, 0);
    });
    EXPECT_EQ(Runs().size(), 1u);
}

// The popup the host asks for in invitation mode: the initialisation starts the
// e-registration, nothing is shown, and the dialog closes itself with 2 once the program
// has ended.
TEST_F(ERegistrationTest, InvitationPopupRunsTheProgramUnseenAndEndsWith2) {
    Install();
    Begin();
    CartridgeInfo cartridge{};
    cartridge.m3 = 50;
    cartridge.nNotyfyColor = 1;
    cartridge.pszName = u"Black";
    const PopupRequest request{u"Invite3", 0, 1, &cartridge};
    CommandsDialog dialog;
    ASSERT_EQ(dialog.SetupView(&request, 0, 0), 1);
    // No action and no awaited message are set, and live keeps the fixture from posting its end
    // message. The 2 below is therefore the dialog's own result, not the fixture's.
    dialog.live = true;
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_FALSE(dialog.everVisible);
    EXPECT_EQ(Runs().size(), 1u);
    ASSERT_TRUE(dialog.Find(ui::WM_OWN_CLOSEWINDOW));
    EXPECT_EQ(dialog.Find(ui::WM_OWN_CLOSEWINDOW)->lp, 1);
    EXPECT_FALSE(dialog.Find(ui::WM_OWN_PROMOTIONWINDOW));
    EXPECT_EQ(TheApp().UserInfo().userLevel, 3);
}

// ---- the communication check ----------------------------------------------------------------

TEST_F(ERegistrationTest, CommunicationCheckFillsInTheUserInformation) {
    // The level is the digit after INVITE, and 0 without one. A mode that is no invitation passes
    // with 1, leaving the printer library unasked and the user information empty. A refusal
    // answers 0 and fills in nothing. If the library gives no model identifier, the driver's model
    // name takes its place.
    struct Case {
        const char* what;
        std::u16string mode;
        int accept;
        int modelIdResult;
        BOOL answer;
        std::optional<std::u16string> modelId;  // nullopt: the model name of the driver
        int32_t userLevel;
        bool libraryAsked;
    } cases[] = {
        {"not invited", u"AUTO10", 1, 1, 1, u"", 0, false},
        {"level 3", u"INVITE3", 1, 1, 1, u"PX-100", 3, true},
        {"no level", u"INVITE", 1, 1, 1, u"PX-100", 0, true},
        {"no model identifier from the printer", u"INVITE2", 1, 0, 1, std::nullopt, 2, true},
        {"not accepted", u"INVITE3", 0, 1, 0, u"", 0, true},
    };
    Install();
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheApp().UserInfo() = {};
        simulator::PrinterLibraryState state;
        state.acceptPromotion = c.accept;
        state.modelIdResult = c.modelIdResult;
        SetState(state);
        // The journal collects calls across rows, so it is removed to let the counts below speak
        // for this row alone.
        fs::remove(printer_.journalFile);
        // Neither 0 nor 1, so a row whose action never ran cannot match the expected answer.
        BOOL answer = -1;
        CommandsDialog dialog;
        Run(dialog, [&](CommandsDialog& d) {
            d.m_csMode = c.mode;
            answer = d.CheckComminication();
        });
        EXPECT_EQ(answer, c.answer);
        const auto& info = TheApp().UserInfo();
        EXPECT_EQ(info.modelId, c.modelId.value_or(printer_.modelName));
        EXPECT_EQ(info.userLevel, c.userLevel);
        // The serial number is filled in only if the library was asked and the printer accepted;
        // the other rows leave it empty.
        EXPECT_EQ(info.serialNumber, c.answer && c.libraryAsked ? u"VK0001234" : u"");
        EXPECT_EQ(Journal().Calls("PrIsAcceptPromotion2") > 0, c.libraryAsked);
        if (c.libraryAsked && c.accept) {
            EXPECT_EQ(Journal().Count("PrIsAcceptPromotion2 " + text::ToUtf8(printer_.printerName) + " mode=2"), 1u);
        }
    }
}

TEST_F(ERegistrationTest, AnEarlierCompleteUserInformationPassesTheCheckOffline) {
    Install();
    Begin();
    // SetUp puts the machine online, so this has to come after it. Offline, the answer rests on
    // what the user information already holds.
    platform::SetMachineSetting("online", "0");
    // The check passes only with the model identifier, the serial number and a level above 0
    // present. The second row lacks the level and the third the serial number, and each of them
    // alone turns the answer to 0.
    struct Case {
        entry::CK_R72MUVApp::UserInformation info;
        BOOL answer;
    } cases[] = {
        {{u"PX-100", u"VK1", 0, 3}, 1},
        {{u"PX-100", u"VK1", 0, 0}, 0},
        {{u"PX-100", u"", 0, 3}, 0},
    };
    for (const Case& c : cases) {
        TheApp().UserInfo() = c.info;
        BOOL answer = -1;
        CommandsDialog dialog;
        Run(dialog, [&](CommandsDialog& d) {
            d.m_csMode = u"INVITE3";
            answer = d.CheckComminication();
        });
        EXPECT_EQ(answer, c.answer);
    }
}

}  // namespace
}  // namespace inkpopup::testing
