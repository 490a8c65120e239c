// What the browser tests share: a GTK window holding a control, waiting on the main
// context until something has happened, an event log, X input through xdotool and
// screenshots.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser_control.h"

typedef struct _GtkWidget GtkWidget;

namespace inkpopup::testing {

// Serves the default main context (blocking, no polling) until `done` holds. A safety
// limit of 30 s ends a wait that would otherwise never end; false then.
bool RunUntil(const std::function<bool()>& done);
// Serves the main context until it has nothing ready to do.
void RunPending();

// A record of a control's events, one line each:
//   "before top|frame <url> post=<bytes>", "newwindow <url>", "navigate top|frame <url>",
//   "document top|frame <url>", "begin", "end", "title <text>", "status <text>",
//   "error top|frame <url> <status as 0x%08X or decimal>". Progress is counted, not logged.
class EventLog : public platform::browser::BrowserEvents {
public:
    void OnBeforeNavigate(const platform::browser::BeforeNavigateEvent& e, bool& cancel) override;
    void OnNewWindow(const std::u16string& url, bool& cancel) override;
    void OnNavigateComplete(bool topLevel, const std::u16string& url) override;
    void OnDocumentComplete(bool topLevel, const std::u16string& url) override;
    void OnDownloadBegin() override { lines.push_back("begin"); }
    void OnDownloadComplete() override { lines.push_back("end"); }
    void OnProgressChange(long progress, long progressMax) override;
    void OnStatusTextChange(const std::u16string& text) override;
    void OnTitleChange(const std::u16string& text) override;
    void OnNavigateError(bool topLevel, const std::u16string& url, const std::u16string& frame, uint32_t status,
                         bool& cancel) override;
    bool OnKeyMessage(const platform::browser::KeyMessage& key) override;

    bool Has(const std::string& line) const;
    size_t Count(const std::string& prefix) const;
    // The lines that start with one of the prefixes, in order.
    std::vector<std::string> Filter(const std::vector<std::string>& prefixes) const;

    std::vector<std::string> lines;
    std::vector<platform::browser::KeyMessage> keys;
    std::vector<uint8_t> lastPostData;
    long progressEvents = 0;
    long lastProgress = -1, lastProgressMax = -1;
    bool cancelErrors = true;
    bool cancelNewWindows = false;
    bool cancelNavigations = false;
};

// A top-level GTK window of 640x480 with a fixed container; the control's widget is put
// at (x, y) with the given size.
class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    void Put(platform::browser::BrowserControl& control, int x, int y, int width, int height);
    GtkWidget* window() const { return window_; }
    // The screen position of a point inside the control's widget.
    bool ScreenPointOf(platform::browser::BrowserControl& control, int x, int y, int& sx, int& sy);
    bool SavePng(const std::filesystem::path& file);

private:
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
};

// Starts xdotool with the arguments and serves the main context until it has ended
// (never waiting for it from the GTK thread synchronously). false when it could not run.
bool RunXdotool(const std::vector<std::string>& args);

std::string Utf8(const std::u16string& s);
std::u16string Utf16(const std::string& s);

}  // namespace inkpopup::testing
