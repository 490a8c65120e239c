// The ink reminder dialog run modally from the sample string module for the sample
// printer, with the scripted browser control: a test hands the dialog an action that runs
// once the window is up, and the dialog records (without acting on them) the messages of
// its own banner flow, so a command's effects can be seen one by one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inkdialog/html_browse_dialog.h"
#include "scripted_browser.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {

struct OwnMessage {
    win::UINT msg = 0;
    win::WPARAM wp = 0;
    win::LPARAM lp = 0;
    bool sent = false;  // handled while the action ran (sent to the dialog), not posted
};

class CommandsDialog : public inkdialog::CHTMLBrowseDialogDlg {
public:
    // Runs once the window is up, on the dialog's thread. The dialog ends with 1 once the
    // messages the action posted have arrived, unless the action asks to wait for a
    // message (WaitFor).
    std::function<void(CommandsDialog&)> act;
    // Ends the dialog with 2 when this message of the dialog's own arrives.
    void WaitFor(win::UINT msg) { m_nWaitFor = msg; }

    // The dialog's own messages from the action on, in arrival order. They are only
    // recorded: the banner flow does not act on them (nor on those of the initialisation),
    // except for the e-registration messages, which go on to the e-registration command.
    std::vector<OwnMessage> own;
    // Every own message goes on to the dialog's message table, and the dialog ends only
    // by itself (the whole popup runs as the host would see it).
    bool live = false;
    // Whether the dialog window was ever visible.
    bool everVisible = false;
    // The first own message with this number, if any.
    std::optional<OwnMessage> Find(win::UINT msg) const;

protected:
    win::BOOL OnInitDialog() override;
    bool OnMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT& result) override;

private:
    win::UINT m_nWaitFor = 0;
    bool m_bActing = false;
    bool m_bInAction = false;
};

class CommandsTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The printer, before the popup context is set up; tests may change the options
    // first and call Install themselves.
    void Install(const simulator::SamplePrinterOptions& options = {});
    // Sets up the call context for the installed printer with this string module.
    void Begin(const char* stringModule = nullptr);
    // Installs the sample printer whose library answers as `change` makes it, and begins.
    void BeginWith(const std::function<void(simulator::PrinterLibraryState&)>& change);
    // Runs the dialog with the action; its modal result.
    win::INT_PTR Run(CommandsDialog& dialog, std::function<void(CommandsDialog&)> act);

    std::string Trace() const;
    static std::string Line(const std::string& line) { return line + "\r\n"; }
    simulator::PrinterLibraryJournal Journal() const { return simulator::PrinterLibraryJournal::Read(printer_.journalFile); }
    // Rewrites the printer library's state.
    void SetState(const simulator::PrinterLibraryState& state);
    // The usage counter now (0 before the log counted anything).
    int32_t Counter(int32_t index) const;

    simulator::SamplePrinter printer_;
    simulator::PrinterLibraryState state_;
    std::vector<std::u16string> opened_;  // what the shell was asked to open
    ScopedScriptedFactory factory_;
};

}  // namespace inkpopup::testing
