// How a popup's GtkWindow presents itself to the desktop: the application it belongs to
// (WM_CLASS), its kind (a dialog), its icon, the window it belongs over (transient for),
// and whether it may take the focus when it appears.
#pragma once

#include <set>

#include "platform/ui/ui.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GdkPixbuf GdkPixbuf;

namespace inkpopup::platform::ui_gtk {

// The WM_CLASS of every popup window on X11: the instance and class names a desktop
// matches windows to applications (and their launcher entries) by; on Wayland the instance
// name is the windows' app id.
inline constexpr char kWindowInstanceName[] = "inkpopup";
inline constexpr char kWindowClassName[] = "Inkpopup";

// Before the window is first shown: WM_CLASS (X11) or the app id each time the window is
// mapped (Wayland), the window role and, for captioned windows, the dialog type hint.
void SetWindowIdentity(GtkWindow* window, bool dialog);

// The icon as a picture with its transparency (the colour image and its mask, or its alpha
// channel); null for no icon. The caller unrefs it.
GdkPixbuf* PixbufFromIcon(win::HICON icon);
// Shows the window's own icons (WM_SETICON, big and small) as the GtkWindow's icon list;
// without any, the window has none of its own.
void ApplyWindowIcon(GtkWindow* window, win::HWND hwnd);

// A full-screen window of another application has the focus (a film, a presentation, a
// game): a popup then must not take it away. Known on X11 only; on Wayland the compositor
// keeps that rule itself.
bool FullScreenWindowHasFocus(const std::set<GtkWidget*>& ours);

// The host application's own window a popup without an owner belongs over: its active
// top-level window, else its only visible one; null when there is none.
GtkWindow* HostWindow(const std::set<GtkWidget*>& ours);

}  // namespace inkpopup::platform::ui_gtk
