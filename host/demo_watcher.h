// What the demo does beside the popup call when it is asked for a picture: it waits
// until the popup shows its banner, writes a PNG of the popup window as it is on screen,
// and then closes the popup the way a status monitor does when the printer goes away:
// the printer leaves the spooler and the monitor asks the module to close its popup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "host/banner_marks.h"
#include "host/trace_follower.h"

namespace inkpopup::host {

struct DemoWatch {
    std::filesystem::path traceFile;  // the module's trace (switched on)
    std::u16string printerName;
    std::string windowTitlePrefix;    // how the popup's window title begins
    std::filesystem::path png;
    bool online = false;              // the online banner is awaited, not the resource page
    int32_t (*closeEx)(const char16_t*) = nullptr;  // FY07BrisvoCloseExW of the module
};

class DemoWatcher {
public:
    // Starts watching on a thread of its own.
    explicit DemoWatcher(DemoWatch watch);
    // The popup call has returned: stops waiting and joins the thread.
    ~DemoWatcher();
    DemoWatcher(const DemoWatcher&) = delete;
    DemoWatcher& operator=(const DemoWatcher&) = delete;

    void PopupEnded();
    // After PopupEnded: whether the PNG was written, and what went wrong if not.
    bool PngWritten() const { return written_; }
    const std::string& Problem() const { return problem_; }

private:
    void Run();
    bool TakePicture();
    void ClosePopup();

    DemoWatch watch_;
    TraceFollower trace_;
    bool written_ = false;
    std::string problem_;
    std::thread thread_;
};

}  // namespace inkpopup::host
