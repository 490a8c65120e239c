// The ink reminder dialog run modally from the sample product resource modules for the
// sample printer, headless, with the scripted browser control. A test gives the dialog a
// first step (run from the modal loop once the window is up) and a watcher that sees each
// of the dialog's own messages after the dialog handled it; steps fire the control's
// events, send or post messages, and end the run. The promotion and e-registration
// messages of the initialisation are recorded but held back, so the test plays their part
// and the banner flow is seen on its own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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
    bool sent = false;     // sent (by a worker or a handler), not posted
    win::LRESULT answer = 0;
};

class BannerDialog : public inkdialog::CHTMLBrowseDialogDlg {
public:
    using Step = std::function<void(BannerDialog&)>;
    using Watch = std::function<void(BannerDialog&, const OwnMessage&)>;

    explicit BannerDialog(ScopedScriptedFactory& factory) : factory_(&factory) {}
    // With whatever browser control the installed factory makes (no scripted control).
    BannerDialog() = default;

    Step start;   // once the window is up, before any message the initialisation posted
    Watch after;  // after each own message of the dialog was handled
    // Let the initialisation's promotion message reach its handler (the whole start-up).
    bool runPromotion = false;
    // Runs every tickMs from the message loop while set (for flows whose end shows only in
    // state, such as a worker that has finished).
    Step tick;
    win::UINT tickMs = 100;
    // The run ends with kGaveUp when it is still going after this long (0: never): a
    // broken flow fails its test instead of holding the test run.
    win::UINT giveUpMs = 60000;
    static constexpr win::INT_PTR kGaveUp = -4711;

    std::vector<OwnMessage> own;          // every own message, in the order handled
    // The dialog's browser control while the dialog's window lives (it goes with it).
    ScriptedBrowser* control = nullptr;
    // Every call made on the control, also after it is gone; and its offline state then.
    const std::vector<std::string>& Calls() const { return control ? control->calls : finalCalls_; }
    bool finallyOffline = false;
    // Runs step from the message loop, after what is queued now.
    void Later(Step step);
    // Runs step once (from the message loop, after the navigate worker has ended) when a
    // default-banner request has navigated the control to an address that begins with
    // prefix ("http", "file://").
    void WhenNavigated(const std::string& prefix, Step step);
    // That address.
    std::u16string Navigated(const std::string& prefix) const;
    // A document at that address with this title.
    ScriptedBrowser::Document NavigatedPage(const std::string& prefix, const std::u16string& title) const;
    // The number of own messages with this number handled so far.
    int Count(win::UINT msg) const;
    // Whether the control was ever asked for a call that begins with prefix.
    bool Called(const std::string& prefix) const;
    // The index of the first call that begins with prefix, or -1.
    int CallIndex(const std::string& prefix) const;

    // The control's first navigation (the blank page it starts with) completes, which
    // asks for the default banner.
    void BrowserStarted();
    // The same long done: the browser is ready and nothing is pending.
    void BrowserReady();

protected:
    win::BOOL OnInitDialog() override;
    bool OnMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT& result) override;

private:
    ScopedScriptedFactory* factory_ = nullptr;
    std::vector<Step> later_;
    std::vector<std::string> finalCalls_;
    std::string navigatedPrefix_;
    Step whenNavigated_;
};

class BannerTest : public SandboxTest {
protected:
    static constexpr win::INT_PTR kDone = 4711;

    void SetUp() override;
    void TearDown() override;

    // The sample printer with this printer library state, and the call context for it.
    void Begin(const simulator::PrinterLibraryState& state = {});
    // Runs the dialog modally; its result.
    win::INT_PTR Run(BannerDialog& dialog);
    void Online(bool online);

    std::string Trace() const;
    // How often a whole trace line (without its tick prefix) was written.
    int TraceCount(const std::string& line) const;
    // The printer's cache folder and page file, as the page cache names them.
    std::filesystem::path CacheFolder() const;
    std::filesystem::path CachedPage() const { return CacheFolder() / "default.htm"; }

    simulator::SamplePrinter printer_;
    ScopedScriptedFactory factory_;
};

}  // namespace inkpopup::testing
