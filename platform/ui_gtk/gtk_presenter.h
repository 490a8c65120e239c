// The GTK presenter: every top-level window of the window system is a real GtkWindow on
// the X display.
//
// A GtkWindow shows its window's whole surface, frame included (the frame is drawn by the
// window system, so the GtkWindow is undecorated), at the window's screen rectangle.
// Pointer and key events become the window system's input (screen coordinates, virtual
// keys); native children (the browser's web view) sit over their child window's
// rectangle. GLib's main context is served inside the window system's own blocking wait,
// so one wait covers both queues: modal loops, timers, worker sends and WebKit callbacks
// all progress, and an idle popup uses no processor.
//
// Installing it also makes browser controls WebKit controls; without a display the
// window system stays headless and no browser control can be created.
#pragma once

#include <filesystem>

#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"

typedef struct _GtkWidget GtkWidget;

namespace inkpopup::platform::ui_gtk {

// Opens the display and installs the presenter, the WebKit browser factory, the real
// screen size as the monitor layout and the carrier of browser calls from workers. Call
// on the UI thread before creating windows. false (nothing changed) without a display.
bool InstallGtkPresenter();
// Back to headless; windows created meanwhile should be gone.
void UninstallGtkPresenter();

// The GtkWindow showing a top-level window; null when there is none.
GtkWidget* GtkWindowOf(win::HWND topLevel);
// What the X server shows of that window (its page included) as a PNG, at the screen's
// pixels: twice the window's logical size on a screen of scale 2.
bool SaveScreenPng(win::HWND topLevel, const std::filesystem::path& file);
// The same pixels for checks (scale: screen pixels per logical pixel); empty when the
// window is not on the screen.
win::WindowImage ScreenImage(win::HWND topLevel);

}  // namespace inkpopup::platform::ui_gtk
