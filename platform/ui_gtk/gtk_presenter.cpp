/*
 * Mirrors each top-level window of the window system into an undecorated GtkWindow: a fixed
 * container with a drawing area at its origin and native widgets placed over it. Calls from the
 * window system look the window up in one map and change its widgets, while GTK signals travel the
 * other way as delivered mouse and key input or posted messages. PrepareWait and AfterWait work as
 * a pair around each blocking wait and run one round of GLib's main loop inside it. The presenter
 * learns of a window only through WindowCreated, so installation has to come before the first
 * window.
 */
#include "platform/ui_gtk/gtk_presenter.h"

#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/browser/gdk_keys.h"
#include "platform/browser/ui_thread.h"
#include "platform/browser/webkit_browser.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "platform/ui_gtk/accessibility.h"
#include "platform/ui_gtk/window_identity.h"

#include <cairo.h>
#include <gtk/gtk.h>

namespace inkpopup::platform::ui_gtk {

using win::HWND;
using win::RECT;

namespace {

// The widgets of one top-level window. The container and the area live inside the GtkWindow, so
// destroying the window takes both with it and these plain pointers end there.
struct TopLevel {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* area = nullptr;
    std::map<void*, bool> natives;  // widget -> placed in fixed
};

// One frame of the queue wait: the GLib descriptors added to the wait set.
struct WaitFrame {
    // False when the wait runs on another thread or the context could not be acquired; AfterWait
    // then drops the frame and leaves GLib alone.
    bool acquired = false;
    gint priority = 0;
    // Position of GLib's first descriptor in the wait set. An index stays right when the set's
    // vector grows and moves its storage.
    size_t start = 0;
    std::vector<GPollFD> fds;
};
// A stack, because waits nest: a callback dispatched after one wait may open a modal loop that
// waits again. Each thread pairs its own waits.
thread_local std::vector<WaitFrame> t_waits;

class GtkPresenter final : public win::Presenter {
public:
    // GTK is used from the thread that opened the display only. Windows of other threads
    // stay off screen, and their waits never serve GTK's events.
    GtkPresenter() : owner_(std::this_thread::get_id()) {}
    ~GtkPresenter() override {
        for (auto& [hwnd, top] : windows_) gtk_widget_destroy(top.window);
    }

    // A window of another thread gets no entry in the map, so later calls that look it up find
    // nothing and return.
    void WindowCreated(HWND hwnd) override {
        if (!OnOwnerThread()) return;
        TopLevel top;
        top.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(top.window), FALSE);
        gtk_window_set_title(GTK_WINDOW(top.window), "");
        SetWindowIdentity(GTK_WINDOW(top.window), (win::GetWindowLongW(hwnd, win::GWL_STYLE) & win::WS_CAPTION) != 0);
        top.fixed = gtk_fixed_new();
        top.area = NewSurfaceArea(hwnd);  // a drawing area whose accessible object lists the controls
        // The area must be able to take the keyboard focus, or a click beside the page could not
        // take the focus back from it.
        gtk_widget_set_can_focus(top.area, TRUE);
        gtk_widget_add_events(top.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        // Goes in first and at the origin, so area coordinates equal container coordinates and
        // native widgets added later lie over the surface.
        gtk_fixed_put(GTK_FIXED(top.fixed), top.area, 0, 0);
        gtk_container_add(GTK_CONTAINER(top.window), top.fixed);
        gtk_widget_show(top.fixed);
        gtk_widget_show(top.area);
        // Most handlers get the window handle as their data and ask the window system about it.
        // The key handlers get the presenter instead, because they need the record of held keys.
        auto* key = reinterpret_cast<gpointer>(hwnd);
        g_signal_connect(top.area, "draw", G_CALLBACK(OnDraw), key);
        g_signal_connect(top.area, "button-press-event", G_CALLBACK(OnButton), key);
        g_signal_connect(top.area, "button-release-event", G_CALLBACK(OnButton), key);
        g_signal_connect(top.area, "motion-notify-event", G_CALLBACK(OnMotion), key);
        g_signal_connect(top.window, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(top.window, "key-release-event", G_CALLBACK(OnKey), this);
        // Closing from outside (a window manager) is a click on our own close box.
        g_signal_connect(top.window, "delete-event", G_CALLBACK(OnDelete), key);
        // A popup that asked for attention has it once the user comes to it.
        g_signal_connect(top.window, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
        // The window's surface follows the density of the screen it is on (GDK_SCALE, or
        // the monitor's own scale), also when it moves to another one.
        g_signal_connect(top.window, "notify::scale-factor", G_CALLBACK(OnScaleFactor), key);
        // The entry must exist before the WindowMoved call below, which looks the window up and
        // would otherwise return without placing it.
        windows_[hwnd] = top;
        // The notify signal reports only later changes, so the first scale is handed over here.
        win::SetWindowScale(hwnd, gtk_widget_get_scale_factor(top.window));
        ApplyWindowIcon(GTK_WINDOW(top.window), hwnd);
        RECT r;
        if (win::GetWindowRect(hwnd, &r)) WindowMoved(hwnd, r);
    }

    void WindowDestroyed(HWND hwnd) override {
        auto it = windows_.find(hwnd);
        if (it == windows_.end()) return;
        // Native widgets belong to their controls: take them out before the window goes.
        for (auto& [native, placed] : it->second.natives)
            if (placed) gtk_container_remove(GTK_CONTAINER(it->second.fixed), static_cast<GtkWidget*>(native));
        gtk_widget_destroy(it->second.window);
        windows_.erase(it);
    }

    void WindowShown(HWND hwnd, bool visible) override {
        auto* top = Find(hwnd);
        if (!top) return;
        ApplyTopmost(hwnd, *top);
        if (visible) {
            // The caption a window was created with arrives after WindowCreated.
            WindowTextChanged(hwnd);
            DescribeWindowForReaders(top->area);
            BelongOver(hwnd, *top);
            // Over another application's full-screen window the popup waits to be noticed.
            const bool quiet = FullScreenWindowHasFocus(OurWindows());
            // Must be set before the window is shown, since it acts when the window is mapped. It
            // is written in both cases, so a quiet showing does not carry over to the next one.
            gtk_window_set_focus_on_map(GTK_WINDOW(top->window), quiet ? FALSE : TRUE);
            if (quiet) gtk_window_set_urgency_hint(GTK_WINDOW(top->window), TRUE);
        }
        visible ? gtk_widget_show(top->window) : gtk_widget_hide(top->window);
    }

    void FocusChanged(HWND hwnd, HWND focus) override {
        if (auto* top = Find(hwnd)) AnnounceFocus(top->area, focus);
    }

    void ControlChanged(HWND control) override {
        // The change names a control, but the accessible objects hang off the top-level window's
        // area, hence the step up to the root.
        if (auto* top = Find(win::GetAncestor(control, win::GA_ROOT))) AnnounceChanges(top->area);
    }

    void ControlsChanged(HWND hwnd) override {
        if (auto* top = Find(hwnd)) AnnounceChanges(top->area);
    }

    void WindowIconChanged(HWND hwnd) override {
        if (auto* top = Find(hwnd)) ApplyWindowIcon(GTK_WINDOW(top->window), hwnd);
    }

    void WindowMoved(HWND hwnd, const RECT& r) override {
        auto* top = Find(hwnd);
        if (!top) return;
        // GTK wants sizes of at least 1, so an empty rectangle, say left 10 and right 10, becomes
        // 1 wide instead of 0.
        const int w = std::max(1, static_cast<int>(r.right - r.left)), h = std::max(1, static_cast<int>(r.bottom - r.top));
        gtk_window_move(GTK_WINDOW(top->window), r.left, r.top);
        // The area's size request is also the least size the window can take, so it changes before
        // the resize; with the old request in force the window could not shrink.
        gtk_widget_set_size_request(top->area, w, h);
        gtk_window_resize(GTK_WINDOW(top->window), w, h);
        gtk_widget_queue_draw(top->area);
    }

    void WindowRaised(HWND hwnd, bool activate) override {
        auto* top = Find(hwnd);
        if (!top) return;
        ApplyTopmost(hwnd, *top);
        // Three outcomes: over a focused full-screen window an activation only sets the urgency
        // hint, otherwise it presents the window with focus. Without activation the window is just
        // raised in the stacking order, and only once it has a GdkWindow.
        if (activate && FullScreenWindowHasFocus(OurWindows()))
            gtk_window_set_urgency_hint(GTK_WINDOW(top->window), TRUE);
        else if (activate)
            gtk_window_present(GTK_WINDOW(top->window));
        else if (GdkWindow* g = gtk_widget_get_window(top->window)) gdk_window_raise(g);
    }

    void WindowTextChanged(HWND hwnd) override {
        if (auto* top = Find(hwnd))
            gtk_window_set_title(GTK_WINDOW(top->window), text::ToUtf8(win::GetWindowTextString(hwnd)).c_str());
    }

    void SurfaceUpdated(HWND hwnd, const RECT& r) override {
        // GTK takes a position and a size: left 10 and right 50 give a width of 40. This only
        // marks the region; OnDraw paints it later from the surface.
        if (auto* top = Find(hwnd))
            gtk_widget_queue_draw_area(top->area, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

    void NativeChildPlaced(HWND child, void* native, const RECT& r, bool visible) override {
        auto* top = Find(win::GetAncestor(child, win::GA_ROOT));
        if (!top || !native) return;
        auto* widget = static_cast<GtkWidget*>(native);
        // A widget seen for the first time gets a new entry with false, so it is put into the
        // container once and merely moved on later calls. Putting it in twice would give it a
        // second parent, which GTK refuses.
        bool& placed = top->natives[native];
        if (!placed) {
            gtk_fixed_put(GTK_FIXED(top->fixed), widget, r.left, r.top);
            placed = true;
        } else {
            gtk_fixed_move(GTK_FIXED(top->fixed), widget, r.left, r.top);
        }
        gtk_widget_set_size_request(widget, std::max(1, static_cast<int>(r.right - r.left)),
                                    std::max(1, static_cast<int>(r.bottom - r.top)));
        visible ? gtk_widget_show(widget) : gtk_widget_hide(widget);
    }

    void NativeChildDetached(HWND, void* native) override {
        // Searches by the widget alone, so the child's handle is not needed. Dropping the entry
        // also keeps WindowDestroyed from removing the same widget a second time.
        for (auto& [hwnd, top] : windows_) {
            auto it = top.natives.find(native);
            if (it == top.natives.end()) continue;
            if (it->second) gtk_container_remove(GTK_CONTAINER(top.fixed), static_cast<GtkWidget*>(native));
            top.natives.erase(it);
            return;
        }
    }

    // Does the first half of a GLib main loop round by hand: acquire, prepare and query. It then
    // adds GLib's descriptors and timeout to the window system's own wait. A frame is pushed even
    // when nothing was acquired, so that AfterWait always pops the one that belongs to it.
    void PrepareWait(win::WaitSet& set) override {
        WaitFrame frame;
        GMainContext* context = g_main_context_default();
        frame.acquired = OnOwnerThread() && g_main_context_acquire(context) != FALSE;
        if (frame.acquired) {
            const bool ready = g_main_context_prepare(context, &frame.priority) != FALSE;
            gint timeout = -1;
            frame.fds.resize(16);
            for (;;) {
                // The query returns how many descriptors GLib has, even when they do not fit. With
                // room for 16 and 20 needed, the list grows to 20 and the query runs again; with 5
                // it shrinks to 5 and the loop ends.
                const gint n = g_main_context_query(context, frame.priority, &timeout, frame.fds.data(),
                                                    static_cast<gint>(frame.fds.size()));
                if (static_cast<size_t>(n) <= frame.fds.size()) {
                    frame.fds.resize(static_cast<size_t>(n));
                    break;
                }
                frame.fds.resize(static_cast<size_t>(n));
            }
            // Taken before the append: if the set already holds 2 descriptors, start is 2 and
            // GLib's first one lands at index 2.
            frame.start = set.fds.size();
            for (const GPollFD& f : frame.fds) set.fds.push_back(pollfd{f.fd, static_cast<short>(f.events), 0});
            // A source that is ready already must not sit through a blocking wait, so the wait
            // becomes a mere poll.
            if (ready) timeout = 0;
            // The shorter limit wins, and a negative value means no limit. A set with -1 and GLib
            // with 50 gives 50; a set with 20 keeps 20; GLib with -1 changes nothing.
            if (timeout >= 0 && (set.timeoutMs < 0 || timeout < set.timeoutMs)) set.timeoutMs = timeout;
        }
        t_waits.push_back(std::move(frame));
    }

    // The second half of the round: copies the poll results back to GLib, lets it check its
    // sources and dispatches those that are ready.
    void AfterWait(const win::WaitSet& set) override {
        if (t_waits.empty()) return;
        // The frame leaves the stack before anything is dispatched, because a callback may wait
        // again and push and pop frames of its own.
        WaitFrame frame = std::move(t_waits.back());
        t_waits.pop_back();
        if (!frame.acquired) return;
        GMainContext* context = g_main_context_default();
        for (size_t i = 0; i < frame.fds.size() && frame.start + i < set.fds.size(); ++i)
            frame.fds[i].revents = static_cast<gushort>(set.fds[frame.start + i].revents);
        // The check needs the same priority and descriptors that prepare and query produced. The
        // context stays acquired until the callbacks have returned; a nested wait on this thread
        // can still acquire it, as GLib counts acquisitions by the owning thread.
        if (g_main_context_check(context, frame.priority, frame.fds.data(), static_cast<gint>(frame.fds.size())))
            g_main_context_dispatch(context);
        g_main_context_release(context);
    }

    // The pointer leads into the map and stays valid while other windows come and go, until this
    // window's own entry is erased.
    TopLevel* Find(HWND hwnd) {
        auto it = windows_.find(hwnd);
        return it == windows_.end() ? nullptr : &it->second;
    }

private:
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

    // The presenter hears of a z-order change, not of the topmost bit itself; the bit is
    // read whenever the window is shown or raised.
    static void ApplyTopmost(HWND hwnd, TopLevel& top) {
        const bool topmost = (win::GetWindowLongW(hwnd, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST) != 0;
        gtk_window_set_keep_above(GTK_WINDOW(top.window), topmost ? TRUE : FALSE);
    }

    std::set<GtkWidget*> OurWindows() const {
        std::set<GtkWidget*> ours;
        for (const auto& [hwnd, top] : windows_) ours.insert(top.window);
        return ours;
    }

    // Transient for the owner's window, or for the host application's own window when the
    // popup has no owner here: the desktop keeps it over that window and groups the two.
    void BelongOver(HWND hwnd, TopLevel& top) {
        GtkWindow* parent = nullptr;
        // Without an owner, or with one that has no entry here, the lookup gives null and the host
        // application's window is tried next.
        if (TopLevel* owner = Find(win::GetWindow(hwnd, win::GW_OWNER))) parent = GTK_WINDOW(owner->window);
        if (!parent) parent = HostWindow(OurWindows());
        if (parent && GTK_WIDGET(parent) != top.window) gtk_window_set_transient_for(GTK_WINDOW(top.window), parent);
    }

    static gboolean OnFocusIn(GtkWidget* window, GdkEvent*, gpointer) {
        // Returning FALSE lets GTK go on with its own focus handling.
        gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
        return FALSE;
    }

    static void OnScaleFactor(GtkWidget* window, GParamSpec*, gpointer key) {
        win::SetWindowScale(reinterpret_cast<HWND>(key), gtk_widget_get_scale_factor(window));
    }

    // The surface carries the window's device scale, so on a scaled screen it is painted
    // pixel for pixel, not stretched.
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer key) {
        auto hwnd = reinterpret_cast<HWND>(key);
        if (cairo_surface_t* surface = win::WindowSurface(hwnd)) {
            // Cairo applies the surface's device scale: at scale 2, a surface of 200 by 100 pixels
            // covers 100 by 50 units, which are again 200 by 100 pixels on the screen.
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
        }
        return TRUE;
    }

    static win::MouseButton ButtonOf(guint button) {
        switch (button) {
            case 1: return win::MouseButton::Left;
            case 2: return win::MouseButton::Middle;
            case 3: return win::MouseButton::Right;
            default: return win::MouseButton::None;
        }
    }

    static gboolean OnButton(GtkWidget* area, GdkEventButton* event, gpointer) {
        // GDK reports a double press on top of the second plain press; passing both would
        // press twice. A double click therefore arrives as two plain clicks, as for a window
        // class without CS_DBLCLKS.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
        const win::MouseButton button = ButtonOf(event->button);
        if (button == win::MouseButton::None) return TRUE;
        // OnKey leaves keys to a native widget while the focus is inside it, so a press on the
        // surface has to bring the focus back to the area.
        if (event->type == GDK_BUTTON_PRESS) gtk_widget_grab_focus(area);
        // Root coordinates are relative to the screen, as the window system expects, and the cast
        // drops the fraction: 10.7 becomes 10.
        const win::POINT pt{static_cast<win::LONG>(event->x_root), static_cast<win::LONG>(event->y_root)};
        win::DeliverMouse(event->type == GDK_BUTTON_PRESS ? win::MouseAction::Press : win::MouseAction::Release, button,
                          pt);
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer) {
        const win::POINT pt{static_cast<win::LONG>(event->x_root), static_cast<win::LONG>(event->y_root)};
        win::DeliverMouse(win::MouseAction::Move, win::MouseButton::None, pt);
        return TRUE;
    }

    static gboolean OnKey(GtkWidget* window, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkPresenter*>(data);
        // Keys for a native child (the page) go to it; it has its own filter.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
        // The focus may sit on a widget deep inside the native one, so ancestors count too. FALSE
        // lets GTK pass the key on to the focused widget.
        for (auto& [hwnd, top] : self->windows_) {
            if (top.window != window) continue;
            for (auto& [native, placed] : top.natives)
                if (focus && placed && (focus == native || gtk_widget_is_ancestor(focus, static_cast<GtkWidget*>(native))))
                    return FALSE;
        }
        const win::UINT vk = browser::VirtualKeyFromEvent(event);
        if (vk == 0) return FALSE;
        // Runs first, so that the modifiers are right by the time the key itself is delivered.
        self->SyncModifiers(vk, static_cast<GdkModifierType>(event->state));
        const bool down = event->type == GDK_KEY_PRESS;
        // A held key arrives as further presses without a release, so a press of a key already in
        // the set is a repeat. This must be read before the insert below, which would make every
        // press look like one.
        const bool repeat = down && self->keysDown_.count(vk) != 0;
        if (down) self->keysDown_.insert(vk);
        else self->keysDown_.erase(vk);
        win::DeliverKey(down, vk, repeat);
        return TRUE;
    }

    // Every key event says which modifiers are held. A release that went to another window
    // (ours closed on the press: Alt+letter ending a dialog) would otherwise leave the
    // modifier down for the next popup, turning its Esc into Alt+Esc.
    void SyncModifiers(win::UINT key, GdkModifierType state) {
        const std::pair<GdkModifierType, win::UINT> modifiers[] = {
            {GDK_SHIFT_MASK, win::VK_SHIFT}, {GDK_CONTROL_MASK, win::VK_CONTROL}, {GDK_MOD1_MASK, win::VK_MENU}};
        for (const auto& [mask, vk] : modifiers) {
            // The event's state describes the moment before the event: pressing Shift arrives with
            // the Shift bit still clear. Its own key is therefore left to OnKey.
            if (vk == key) continue;
            const bool held = (state & mask) != 0;
            // Nothing is sent when both records agree with the event: our set and the window
            // system's key state, where a negative value means down. If Alt is still in the set
            // but the event lacks its bit, Alt is erased and its release delivered.
            if (held == (keysDown_.count(vk) != 0) && held == (win::GetAsyncKeyState(static_cast<int>(vk)) < 0)) continue;
            if (held) keysDown_.insert(vk);
            else keysDown_.erase(vk);
            win::DeliverKey(held, vk, false);
        }
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer key) {
        win::PostMessageW(reinterpret_cast<HWND>(key), win::WM_CLOSE, 0, 0);
        // TRUE stops GTK from destroying the window itself. It goes only when the window system
        // handles the message and calls WindowDestroyed; otherwise the map would hold a dead
        // widget.
        return TRUE;
    }

    std::thread::id owner_;
    std::map<HWND, TopLevel> windows_;
    // One set for all windows, because a key can be pressed in one popup and released in another.
    std::set<win::UINT> keysDown_;
};

std::shared_ptr<GtkPresenter> g_presenter;

// Browser calls from workers arrive as messages sent to this window, which every wait of
// the UI thread serves (also a wait for that very worker).
constexpr win::UINT kRunUiCall = win::WM_APP + 0x3A0;
HWND g_callWindow = nullptr;

win::LRESULT CallWindowProc(HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
    // The parameter points to the caller's own function object, which stays alive because the
    // sender blocks until this returns.
    if (msg == kRunUiCall) {
        (*reinterpret_cast<const std::function<void()>*>(lp))();
        return 0;
    }
    return win::DefWindowProcW(hwnd, msg, wp, lp);
}

void InstallCallCarrier() {
    // The class is registered once per process, so installing again after an uninstall creates a
    // new window from the same class.
    static const bool registered = [] {
        win::WNDCLASSW wc{};
        wc.lpfnWndProc = CallWindowProc;
        wc.lpszClassName = u"InkpopupUiCalls";
        win::RegisterClassW(&wc);
        return true;
    }();
    (void)registered;
    if (!g_callWindow)
        g_callWindow = win::CreateWindowExW(0, u"InkpopupUiCalls", u"", 0, 0, 0, 0, 0, win::HWND_MESSAGE, nullptr,
                                            nullptr, nullptr);
    HWND target = g_callWindow;
    if (!target) return;
    // The handle is captured by value, so a worker never reads the global that the UI thread sets
    // and clears.
    browser::SetUiCallCarrier([target](const std::function<void()>& task) {
        // Sending, unlike posting, returns only after the task has run, which is what allows
        // passing a bare pointer to it.
        win::SendMessageW(target, kRunUiCall, 0, reinterpret_cast<win::LPARAM>(&task));
    });
}

void UseRealScreen() {
    GdkDisplay* display = gdk_display_get_default();
    // A display may name no primary monitor; the first one then stands in. With no monitor at all
    // the layout stays as it was.
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    // GDK gives a position and a size, the layout wants edges: x 1920 with width 1280 gives a
    // right edge of 3200. The second rectangle leaves out panels and docks.
    win::SetMonitorLayout({win::MonitorLayout{
        RECT{geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height},
        RECT{work.x, work.y, work.x + work.width, work.y + work.height}}});
}

}  // namespace

bool InstallGtkPresenter() {
    if (!browser::InitGtk()) return false;
    if (!g_presenter) {
        // The constructor records the calling thread as the one that may use GTK. A second call
        // keeps this presenter and only repeats the steps below.
        g_presenter = std::make_shared<GtkPresenter>();
        win::SetPresenter(g_presenter);
    }
    UseRealScreen();
    browser::InstallWebKitFactory();
    InstallCallCarrier();
    return true;
}

void UninstallGtkPresenter() {
    // The carrier goes before its window, so that no further browser call is sent to a destroyed
    // one. The presenter goes last, as it still has to hear of windows being destroyed.
    browser::SetUiCallCarrier(nullptr);
    browser::SetBrowserFactory(nullptr);
    if (g_callWindow) win::DestroyWindow(g_callWindow);
    g_callWindow = nullptr;
    win::SetMonitorLayout({});
    win::SetPresenter(nullptr);
    g_presenter.reset();
}

GtkWidget* GtkWindowOf(HWND topLevel) {
    if (!g_presenter) return nullptr;
    auto* top = g_presenter->Find(topLevel);
    return top ? top->window : nullptr;
}

namespace {

// What the X server shows of a top-level window; GDK answers at the window's scale.
GdkPixbuf* ScreenPixbuf(HWND topLevel) {
    GtkWidget* window = GtkWindowOf(topLevel);
    // A window that was never realized has no GdkWindow, so there is nothing to capture. A
    // returned pixbuf belongs to the caller, who must unref it.
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    if (!gdk) return nullptr;
    return gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
}

}  // namespace

bool SaveScreenPng(HWND topLevel, const std::filesystem::path& file) {
    GdkPixbuf* pixbuf = ScreenPixbuf(topLevel);
    if (!pixbuf) return false;
    // False covers a failed write as well as a window with no picture; the error details are not
    // asked for.
    const bool ok = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    return ok;
}

win::WindowImage ScreenImage(HWND topLevel) {
    win::WindowImage image;
    GdkPixbuf* pixbuf = ScreenPixbuf(topLevel);
    if (!pixbuf) return image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    GtkWidget* window = GtkWindowOf(topLevel);
    // The window cannot be null here, since the capture above succeeded through the same lookup.
    image.scale = std::max(1, gtk_widget_get_scale_factor(window));
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Rows may be padded, so the row start comes from the stride and not from the width.
            // With a stride of 304 and 3 channels, the pixel at x 2, y 1 starts at byte 310.
            const guchar* px = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
            // Packs red, green and blue from the high byte down, so 0x12, 0x34, 0x56 become
            // 0x123456. A fourth channel, if there is one, is skipped.
            image.pixels.push_back(static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2]);
        }
    g_object_unref(pixbuf);
    return image;
}

}  // namespace inkpopup::platform::ui_gtk
