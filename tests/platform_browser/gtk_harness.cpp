/*
 * Drives a browser control from a test on the GTK thread. TestWindow puts the control's widget on
 * screen, EventLog turns the control's callbacks into text lines that a test can search, and
 * RunXdotool sends input from a child process. Waiting goes through RunUntil, which serves the
 * default main context so that GTK, the control and the child watch can make progress while the
 * test blocks. Call these helpers from the thread that owns that context.
 */
#include "gtk_harness.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/text.h"

#include <gtk/gtk.h>

namespace inkpopup::testing {

std::string Utf8(const std::u16string& s) { return text::ToUtf8(s); }
std::u16string Utf16(const std::string& s) { return text::FromUtf8(s); }

// Checks `done` before each blocking iteration, so a condition that already holds returns without
// serving anything. The timer does two jobs: it sets the flag, and as a source of the same context
// it wakes an iteration that would otherwise sleep for good.
bool RunUntil(const std::function<bool()>& done) {
    bool expired = false;
    guint limit = g_timeout_add_seconds(
        30, [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // The timer holds a pointer to the local `expired`, so it must be gone before this returns.
    // Once it has fired, G_SOURCE_REMOVE has already removed it, and a second removal would make
    // GLib complain.
    if (!expired) g_source_remove(limit);
    if (expired) fprintf(stderr, "RunUntil: safety limit reached\n");
    // Asked again, so a condition that came true in the same iteration as the limit still counts
    // as met.
    return done();
}

void RunPending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

namespace {
std::string Where(bool topLevel) { return topLevel ? "top" : "frame"; }
std::string Status(uint32_t status) {
    char buf[16];
    // Codes with the top bit set read best in hex, small ones in decimal: 0x800C0005 becomes
    // "0x800C0005" and 404 becomes "404".
    if (status >= 0x80000000u) std::snprintf(buf, sizeof buf, "0x%08X", status);
    else std::snprintf(buf, sizeof buf, "%u", status);
    return buf;
}
}  // namespace

void EventLog::OnBeforeNavigate(const platform::browser::BeforeNavigateEvent& e, bool& cancel) {
    lines.push_back("before " + Where(e.topLevel) + " " + Utf8(e.url) + " post=" +
                    std::string(e.postData.begin(), e.postData.end()));
    // A later navigation without a body leaves the last posted one in place for the test to
    // inspect.
    if (!e.postData.empty()) lastPostData = e.postData;
    cancel = cancelNavigations;
}
void EventLog::OnNewWindow(const std::u16string& url, bool& cancel) {
    lines.push_back("newwindow " + Utf8(url));
    cancel = cancelNewWindows;
}
void EventLog::OnNavigateComplete(bool topLevel, const std::u16string& url) {
    lines.push_back("navigate " + Where(topLevel) + " " + Utf8(url));
}
void EventLog::OnDocumentComplete(bool topLevel, const std::u16string& url) {
    lines.push_back("document " + Where(topLevel) + " " + Utf8(url));
}
void EventLog::OnProgressChange(long progress, long progressMax) {
    ++progressEvents;
    lastProgress = progress;
    lastProgressMax = progressMax;
}
void EventLog::OnStatusTextChange(const std::u16string& text) { lines.push_back("status " + Utf8(text)); }
void EventLog::OnTitleChange(const std::u16string& text) { lines.push_back("title " + Utf8(text)); }
void EventLog::OnNavigateError(bool topLevel, const std::u16string& url, const std::u16string&, uint32_t status,
                               bool& cancel) {
    lines.push_back("error " + Where(topLevel) + " " + Utf8(url) + " " + Status(status));
    cancel = cancelErrors;
}
bool EventLog::OnKeyMessage(const platform::browser::KeyMessage& key) {
    keys.push_back(key);
    return false;
}

bool EventLog::Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

// Searching backwards from position 0 can match only at the start of the line, so this is a prefix
// test. An empty prefix counts every line.
size_t EventLog::Count(const std::string& prefix) const {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> EventLog::Filter(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
        for (const auto& p : prefixes)
            if (l.rfind(p, 0) == 0) {
                out.push_back(l);
                // A line that matches several prefixes is still listed once.
                break;
            }
    return out;
}

TestWindow::TestWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    fixed_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    gtk_widget_show_all(window_);
}

// Destroying the top-level window also destroys the widgets inside it, including a control's
// widget that is still there.
TestWindow::~TestWindow() { gtk_widget_destroy(window_); }

// The widget must not have a parent yet, since gtk_fixed_put adopts it. Mapping and size
// allocation happen later in the main loop, hence the wait: without it a test could click or take
// a screenshot before the control has its place.
void TestWindow::Put(platform::browser::BrowserControl& control, int x, int y, int width, int height) {
    auto* widget = static_cast<GtkWidget*>(control.NativeWidget());
    gtk_widget_set_size_request(widget, width, height);
    gtk_fixed_put(GTK_FIXED(fixed_), widget, x, y);
    gtk_widget_show_all(window_);
    RunUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(widget) == width; });
}

// Adds the window's origin on the screen to the point's offset within the window. With the origin
// at (100, 50) and the widget put at (10, 20), point (5, 5) gives (115, 75). When it returns
// false, `sx` and `sy` are unchanged.
bool TestWindow::ScreenPointOf(platform::browser::BrowserControl& control, int x, int y, int& sx, int& sy) {
    auto* widget = static_cast<GtkWidget*>(control.NativeWidget());
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    int wx = 0, wy = 0;
    if (!gtk_widget_translate_coordinates(widget, window_, x, y, &wx, &wy)) return false;
    sx = ox + wx;
    sy = oy + wy;
    return true;
}

bool TestWindow::SavePng(const std::filesystem::path& file) {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    if (!pixbuf) return false;
    const bool ok = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    return ok;
}

bool RunXdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    // argv needs writable strings, and its pointers lead into `copy` and `program`, so neither may
    // change until the spawn call has returned.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and the watch below
    // could not collect its exit status.
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                       nullptr))
        return false;
    bool ended = false;
    int status = 0;
    struct Result {
        bool* ended;
        int* status;
    } result{&ended, &status};
    g_child_watch_add(
        pid,
        [](GPid p, gint st, gpointer data) {
            auto* r = static_cast<Result*>(data);
            *r->status = st;
            *r->ended = true;
            g_spawn_close_pid(p);
        },
        &result);
    RunUntil([&] { return ended; });
    // A non-zero exit or death by a signal gives false as well.
    return ended && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace inkpopup::testing
