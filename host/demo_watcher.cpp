/*
 * Photographs the popup and then closes it from a second thread, while another thread is blocked
 * in the popup call. Run takes the steps in order: wait for the banner in the trace, take the
 * picture, let the cache worker finish, close the popup. The waits go through trace_, which also
 * carries the stop signal, so PopupEnded can cut them short and join. Only after that join may
 * written_ and problem_ be read, as no lock guards them.
 */
#include "host/demo_watcher.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/screen_capture.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace inkpopup::host {

namespace {

using Clock = TraceFollower::Clock;
using namespace std::chrono_literals;

// How long each step may take before the demo goes on without it.
constexpr auto kBannerLimit = 45s;
constexpr auto kWindowLimit = 10s;
constexpr auto kCacheLimit = 35s;
constexpr auto kCloseLimit = 45s;
constexpr auto kSettleStep = 250ms;
constexpr int kSettleSteps = 16;

}  // namespace

// trace_ takes its path from watch_, not from the moved-from parameter, and so relies on watch_
// being declared first. The thread starts in the body, once the members Run uses exist.
DemoWatcher::DemoWatcher(DemoWatch watch) : watch_(std::move(watch)), trace_(watch_.traceFile) {
    thread_ = std::thread([this] { Run(); });
}

DemoWatcher::~DemoWatcher() { PopupEnded(); }

// Stop comes before join, else join could wait out the remaining limits. The joinable check lets
// the destructor call this again.
void DemoWatcher::PopupEnded() {
    trace_.Stop();
    if (thread_.joinable()) thread_.join();
}

void DemoWatcher::Run() {
    const bool online = watch_.online;
    const bool shown = trace_.WaitFor([online](const std::string& text) { return BannerOnDisplay(text, online); },
                                      Clock::now() + kBannerLimit);
    if (trace_.Stopped()) {
        problem_ = "the popup ended before it showed its banner";
        return;
    }
    if (!shown)
        std::cout << "the popup's " << (online ? "online " : "") << "banner did not show within "
                  << std::chrono::seconds(kBannerLimit).count() << " s; the picture shows the popup as it is\n";
    if (!TakePicture() || trace_.Stopped()) return;
    // After an online banner the cache worker saves the page for the printer; it needs
    // the printer, so it finishes before the printer goes.
    if (CacheWorkerStarted(trace_.Text()))
        trace_.WaitFor(CacheWorkerEnded, Clock::now() + kCacheLimit);
    if (!trace_.Stopped()) ClosePopup();
}

bool DemoWatcher::TakePicture() {
    std::string error;
    auto screen = ScreenCapture::Open(&error);
    if (!screen) {
        problem_ = error;
        return false;
    }
    std::string title;
    unsigned long window = 0;
    // Looks at least once before the limit is checked; 0 means no window yet.
    for (const auto until = Clock::now() + kWindowLimit; !(window = screen->FindWindow(watch_.windowTitlePrefix, &title));) {
        if (Clock::now() >= until) {
            problem_ = "no window titled \"" + watch_.windowTitlePrefix + "...\" appeared on the display";
            return false;
        }
        if (!trace_.SleepUntil(Clock::now() + kSettleStep)) return false;
    }
    // The page paints shortly after its title arrives: wait until two looks agree.
    ScreenImage picture = screen->Capture(window);
    // At most 16 looks 250 ms apart, 4 s in all; after that the last look is used even if the page
    // still changes.
    for (int step = 0; step < kSettleSteps; ++step) {
        if (!trace_.SleepUntil(Clock::now() + kSettleStep)) return false;
        ScreenImage again = screen->Capture(window);
        // Two empty captures could compare equal, so an empty one does not count as settled.
        const bool settled = !again.pixels.empty() && again == picture;
        picture = std::move(again);
        if (settled) break;
    }
    if (picture.pixels.empty()) {
        problem_ = "the popup window went away before its picture was taken";
        return false;
    }
    if (!WritePng(picture, watch_.png, &error)) {
        problem_ = "cannot write " + watch_.png.string() + ": " + error;
        return false;
    }
    written_ = true;
    std::cout << "picture of the popup window \"" << title << "\" (" << picture.width << "x" << picture.height
              << ") written to " << watch_.png.string() << std::endl;
    return true;
}

void DemoWatcher::ClosePopup() {
    const std::string name = text::ToUtf8(watch_.printerName);
    std::cout << "closing the popup as a status monitor does when its printer goes away: \"" << name
              << "\" leaves the spooler, then FY07BrisvoCloseExW(\"" << name << "\")" << std::endl;
    if (platform::spooler::RemovePrinter(watch_.printerName) != 0)
        std::cout << "  the spooler did not remove the printer; the popup may refuse to close" << std::endl;
    // Called on the watcher's thread, while the popup call still holds the other one.
    const int32_t answer = watch_.closeEx(watch_.printerName.c_str());
    std::cout << "  FY07BrisvoCloseExW answered " << answer << std::endl;
    if (!trace_.SleepUntil(Clock::now() + kCloseLimit)) return;  // the popup has ended
    // A popup that neither closes nor answers would hold the demo for ever.
    std::cerr << "inkpopup-host: the popup did not close within " << std::chrono::seconds(kCloseLimit).count()
              << " s of the close request; the demo ends here\n";
    // _exit skips destructors and stream flushing, so the C streams are flushed by hand first.
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace inkpopup::host
