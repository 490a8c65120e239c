/*
 * Drives a modal ink reminder dialog from inside its own message loop. Private messages and
 * timers, posted or set on the dialog's window, run the test's steps between the dialog's
 * messages, and OnMessage passes the dialog's own messages to the real handler, records the answer
 * and then tells the watcher. Calls made on the scripted control are searched by prefix, and a
 * copy outlives the window. BannerTest prepares the settings and the log; Begin must then install
 * the sample printer and open the call context before a dialog is run.
 */
#include "banner_fixture.h"

#include <filesystem>

#include "browser/simple_browser.h"
#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/platform_resources/sample_modules.h"

namespace inkpopup::testing {

using namespace win;
using entry::TheApp;
namespace ui = inkdialog;

namespace {

constexpr UINT kStart = WM_APP + 0x310;
constexpr UINT kLater = WM_APP + 0x311;
constexpr UINT_PTR kTickTimer = 0x7E50;
constexpr UINT_PTR kGiveUpTimer = 0x7E51;


}  // namespace

void BannerDialog::Later(Step step) {
    // One message is posted per stored step, so steps run first in, first out, and other queued
    // messages get their turn between them.
    later_.push_back(std::move(step));
    PostMessageW(GetSafeHwnd(), kLater, 0, 0);
}

void BannerDialog::WhenNavigated(const std::string& prefix, Step step) {
    // There is room for one waiting step; a second call before the first has fired replaces it.
    // OnMessage compares the prefix after a default-banner message.
    navigatedPrefix_ = "Navigate " + prefix;
    whenNavigated_ = std::move(step);
}

std::u16string BannerDialog::Navigated(const std::string& prefix) const {
    const int at = CallIndex("Navigate " + prefix);
    // "Navigate " is 9 characters long, so what remains is the address alone. Without such a call
    // the result is empty.
    return at < 0 ? std::u16string() : text::FromUtf8(Calls()[static_cast<size_t>(at)].substr(9));
}

ScriptedBrowser::Document BannerDialog::NavigatedPage(const std::string& prefix, const std::u16string& title) const {
    ScriptedBrowser::Document page;
    page.url = Navigated(prefix);
    page.title = title;
    return page;
}

int BannerDialog::Count(UINT msg) const {
    int n = 0;
    for (const OwnMessage& m : own) n += m.msg == msg;
    return n;
}

int BannerDialog::CallIndex(const std::string& prefix) const {
    const std::vector<std::string>& calls = Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].starts_with(prefix)) return static_cast<int>(i);
    return -1;
}

bool BannerDialog::Called(const std::string& prefix) const { return CallIndex(prefix) >= 0; }

void BannerDialog::BrowserStarted() {
    ScriptedBrowser::Document blank;
    blank.url = u"about:blank";
    control->SetDocument(blank);
    control->readyState = platform::browser::ReadyState::Complete;
    control->busy = false;
    // The event comes last, so a handler that looks at the control finds the document in place,
    // complete and not busy.
    control->FireNavigateComplete(u"about:blank");
}

void BannerDialog::BrowserReady() {
    // Has to be set before the completion event is fired, as the dialog's handling of that event
    // is what it is meant to affect.
    m_bSyncStartupFlag = 1;
    BrowserStarted();
}

BOOL BannerDialog::OnInitDialog() {
    // Queued ahead of whatever the initialisation posts, so the first step comes first.
    PostMessageW(GetSafeHwnd(), kStart, 0, 0);
    const BOOL result = CHTMLBrowseDialogDlg::OnInitDialog();
    return result;
}

bool BannerDialog::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == kStart) {
        control = factory_ ? factory_->last() : nullptr;
        // The timers are set before the first step runs, so a tick or time limit assigned inside
        // that step comes too late to get one.
        if (tick) SetTimer(GetSafeHwnd(), kTickTimer, tickMs, nullptr);
        if (giveUpMs) SetTimer(GetSafeHwnd(), kGiveUpTimer, giveUpMs, nullptr);
        if (start) start(*this);
        result = 0;
        return true;
    }
    if (msg == kLater) {
        if (!later_.empty()) {
            // The step is moved out and erased before it runs, because it may call Later itself
            // and so change the vector.
            Step step = std::move(later_.front());
            later_.erase(later_.begin());
            step(*this);
        }
        result = 0;
        return true;
    }
    if (msg == WM_TIMER && wp == kTickTimer) {
        if (tick) tick(*this);
        return true;
    }
    if (msg == WM_TIMER && wp == kGiveUpTimer) {
        EndDialog(kGaveUp);
        return true;
    }
    if (msg == WM_DESTROY) {
        // The control goes with the child windows right after this.
        const bool handled = CHTMLBrowseDialogDlg::OnMessage(msg, wp, lp, result);
        if (control) {
            finalCalls_ = control->calls;
            finallyOffline = control->Offline();
            control = nullptr;
        }
        return handled;
    }
    if (!ui::IsOwnDialogMessage(msg)) return CHTMLBrowseDialogDlg::OnMessage(msg, wp, lp, result);
    OwnMessage seen{msg, wp, lp, InSendMessage() != 0, 0};
    // A held message skips the dialog's handler and is answered with 0, but it is still recorded
    // and shown to the watcher like the others.
    const bool held = !runPromotion && (msg == ui::WM_OWN_PROMOTIONWINDOW || msg == ui::WM_OWN_EREGIST);
    if (held) {
        result = 0;
    } else if (!CHTMLBrowseDialogDlg::OnMessage(msg, wp, lp, result)) {
        result = 0;
    }
    seen.answer = result;
    own.push_back(seen);
    if (whenNavigated_ && msg == ui::WM_OWN_DEFAULTBANNER && Called(navigatedPrefix_)) {
        Later([step = std::move(whenNavigated_)](BannerDialog& d) {
            // The wait for the worker happens in a later step, not here, so the default-banner
            // message is finished first.
            EXPECT_EQ(d.m_NavigateWorker.Wait(30000), WAIT_OBJECT_0);
            step(d);
        });
        // A moved-from std::function has no defined content, so it is emptied by hand to make the
        // step run just once.
        whenNavigated_ = nullptr;
    }
    if (after) after(*this, seen);
    return true;
}

void BannerTest::SetUp() {
    entry::CDialogFramework::Reset();
    TheApp();
    Online(true);
    namespace reg = platform::registry;
    reg::Key key;
    reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key);
    key.WriteDword(u"log", 1);
    // The log is reset after the registry value is written, so the test starts it with that value
    // in place.
    ResetDbgLog();
}

void BannerTest::TearDown() {
    TheApp().EndPopupContext();
    entry::CDialogFramework::Reset();
    ResetDbgLog();
}

void BannerTest::Online(bool online) { ASSERT_TRUE(platform::SetMachineSetting("online", online ? "1" : "0")); }

void BannerTest::Begin(const simulator::PrinterLibraryState& state) {
    simulator::SamplePrinterOptions options;
    options.state = state;
    printer_ = simulator::InstallSamplePrinter(options);
    const std::u16string strings = text::FromUtf8(SampleModule(kStringModule).string());
    const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
    const std::u16string stringFile = text::FromUtf8(SampleModule(kEnglishStringFile).string());
    ASSERT_EQ(TheApp().BeginPopupContext(strings.c_str(), bitmaps.c_str(), printer_.printerName.c_str(),
                                         stringFile.c_str()),
              1);
    // The maker's logo where the product data folder of the printer is.
    const std::filesystem::path folder = text::ToUtf8(TheApp().ProductDataFolder());
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    // A logo already there is kept; without this option the copy would throw when the file exists.
    std::filesystem::copy_file(SampleResourceFolder() / "images" / "Corporate_Logo.png", folder / "Corporate_Logo.png",
                               std::filesystem::copy_options::skip_existing);
}

INT_PTR BannerTest::Run(BannerDialog& dialog) { return dialog.DoModal(); }

std::string BannerTest::Trace() const { return ReadFile(text::ToUtf8(DbgLog().Path())); }

int BannerTest::TraceCount(const std::string& line) const {
    const std::string trace = Trace();
    // The colon before and the line end after make this match whole lines: "exit one." is not
    // counted inside a longer line that goes on after it.
    const std::string needle = ": " + line + "\r\n";
    int n = 0;
    for (size_t at = trace.find(needle); at != std::string::npos; at = trace.find(needle, at + needle.size())) ++n;
    return n;
}

std::filesystem::path BannerTest::CacheFolder() const {
    return text::ToUtf8(browser::CSimpleBrowser::GetNavigateHistoryPath(printer_.driverName));
}

}  // namespace inkpopup::testing
