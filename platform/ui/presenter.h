// How windows reach a screen, and how input reaches windows.
//
// The window system owns the pixels: every top-level window has an image surface of its
// whole window size (frame included) into which it and its children paint. A presenter
// shows those surfaces somewhere (a GTK window per top-level window, or nowhere when
// headless), places native child widgets (the browser) over their child window, and feeds
// real input back through the Deliver* functions below, which are the one input path:
// the headless injection helpers call them too.
//
// Threads: presenter callbacks are made on the thread that owns the window concerned,
// with no window-system lock held, so a presenter may call back into the window system.
#pragma once

#include <poll.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ui/ui.h"

typedef struct _cairo_surface cairo_surface_t;

namespace inkpopup::win {

// File descriptors (and a time limit) the message-queue wait watches besides its own
// wake-up descriptor, so a presenter's event source (a GLib main context, an X
// connection) is served while a thread waits for messages.
struct WaitSet {
    std::vector<pollfd> fds;
    int timeoutMs = -1;  // -1: no limit of the presenter's own
};

class Presenter {
public:
    virtual ~Presenter() = default;

    // A top-level window was created (hidden) or destroyed.
    virtual void WindowCreated(HWND topLevel) = 0;
    virtual void WindowDestroyed(HWND topLevel) = 0;
    // Shown or hidden.
    virtual void WindowShown(HWND topLevel, bool visible) = 0;
    // Moved or resized (screen coordinates of the whole window). The surface is replaced
    // on a resize: fetch it again with WindowSurface.
    virtual void WindowMoved(HWND topLevel, const RECT& windowRect) = 0;
    // Raised to the top (activate: it also becomes the foreground window).
    virtual void WindowRaised(HWND topLevel, bool activate) = 0;
    // The caption text changed.
    virtual void WindowTextChanged(HWND topLevel) = 0;
    // Pixels of the surface changed (window coordinates of the top-level window).
    virtual void SurfaceUpdated(HWND topLevel, const RECT& area) = 0;

    // A native widget attached with AttachNativeChild is to be shown at this place
    // (window coordinates of its top-level window) or hidden; called on attach, move,
    // resize, show and hide of the child or any ancestor.
    virtual void NativeChildPlaced(HWND child, void* native, const RECT& rectInTopLevel, bool visible) = 0;
    virtual void NativeChildDetached(HWND child, void* native) = 0;

    // The window's icon changed (WM_SETICON; WM_GETICON tells which).
    virtual void WindowIconChanged(HWND topLevel) { (void)topLevel; }
    // For the accessibility layer: the keyboard focus moved to `focus` (a window of this
    // top-level window, or null when it left it), and a control's text, state or value
    // changed.
    virtual void FocusChanged(HWND topLevel, HWND focus) {
        (void)topLevel;
        (void)focus;
    }
    virtual void ControlChanged(HWND control) { (void)control; }
    // A control of the top-level window was shown, hidden, moved or destroyed: the set of
    // controls a reader sees may have changed.
    virtual void ControlsChanged(HWND topLevel) { (void)topLevel; }

    // The pointer's shape changed (StandardCursorId tells which standard cursor).
    virtual void CursorChanged(HCURSOR cursor) { (void)cursor; }

    // The message-loop wait (GetMessage, WaitMessage) of a thread that owns windows: add
    // descriptors before blocking, and dispatch native events after waking (also when
    // nothing of the presenter fired). Waits inside SendMessage and
    // WaitForFdServingMessages serve sent messages only, as on Windows, so native callbacks
    // are never re-entered from inside a send.
    virtual void PrepareWait(WaitSet& set) = 0;
    virtual void AfterWait(const WaitSet& set) = 0;
};

// The presenter in use (process-wide). Null restores the headless presenter. Install it
// before creating windows; windows created earlier stay headless.
void SetPresenter(std::shared_ptr<Presenter> presenter);
Presenter& CurrentPresenter();

// The surface of a top-level window (whole window, ARGB32), or null. Valid until the
// window is resized or destroyed; read it on the window's thread.
cairo_surface_t* WindowSurface(HWND topLevel);

// The density of a top-level window: surface pixels per logical pixel, 1 to 4. Its
// surface is that many times the window's size in each direction and carries that cairo
// device scale, so a presenter paints it 1:1 on a screen of that scale; drawing is done at
// the full resolution, while everything the program sees (window and client rectangles,
// mouse positions, dialog units, device-context coordinates, GetDeviceCaps) stays in
// logical pixels. New top-level windows take the machine setting "window_scale" (default
// 1; headless pictures at 2x use it); a presenter sets each window's from its screen.
// A change replaces the surface and repaints the window completely.
void SetWindowScale(HWND topLevel, int scale);
// The density of a window's top-level window (1 for an unknown window).
int GetWindowScale(HWND hwnd);

// Attaches a native widget (for a presenter that knows what it is) to a child window;
// the window system then reports the widget's placement. Null detaches.
void AttachNativeChild(HWND child, void* native);

// ---------------------------------------------------------------------------------------
// The input path (presenters call these; any thread)
// ---------------------------------------------------------------------------------------
enum class MouseAction { Press, Release, Move, DoubleClick };
enum class MouseButton { None, Left, Right, Middle };
// A mouse event at a screen position: routed to the capture window, else the window under
// the point (disabled windows and windows behind a modal dialog get nothing), posted to
// its thread as WM_*BUTTON* / WM_MOUSEMOVE in client coordinates, or as non-client
// messages over the frame (a press on the close box closes the window).
void DeliverMouse(MouseAction action, MouseButton button, POINT screen);
// A key event for the focus window (or the active window when nothing has the focus):
// WM_KEYDOWN / WM_KEYUP, WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is down. repeat: the key
// was already down (auto-repeat).
void DeliverKey(bool down, UINT virtualKey, bool repeat = false);
// A character typed (after DeliverKey for keys that produce none through VK codes).
void DeliverChar(char16_t ch);

// ---------------------------------------------------------------------------------------
// Headless helpers (tests, the demo's PNG output)
// ---------------------------------------------------------------------------------------
// Paints everything pending of the window's top-level window (on its own thread; from
// another thread the work is sent there and waited for) and saves the window as PNG: a
// top-level window with its frame, a child window as its rectangle. The picture has the
// window's surface pixels, what a screen of its scale shows (twice the logical size at
// scale 2).
bool SaveWindowPng(HWND hwnd, const std::filesystem::path& file);
// The window's pixels as a 0x00RRGGBB value per pixel, row by row (for pixel checks).
struct WindowImage {
    int width = 0;
    int height = 0;
    int scale = 1;  // image pixels per logical pixel
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// In logical pixels, whatever the window's scale: on a high-density window each pixel is
// the mean of the surface pixels it covers.
WindowImage CaptureWindow(HWND hwnd, bool clientOnly = false);
// The surface pixels themselves (scale x the logical size).
WindowImage CaptureWindowPixels(HWND hwnd, bool clientOnly = false);

// Injection at client coordinates of a window (converted to the screen, then the input
// path above). Click = press and release of the left button.
void InjectMouse(HWND hwnd, MouseAction action, POINT client, MouseButton button = MouseButton::Left);
void InjectClick(HWND hwnd, POINT client);
// Clicks the centre of the window.
void InjectClick(HWND hwnd);
void InjectKey(UINT virtualKey, bool down);
// Down and up.
void InjectKeyPress(UINT virtualKey);

}  // namespace inkpopup::win
