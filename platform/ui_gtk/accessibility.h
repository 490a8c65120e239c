// The window system's controls as ATK objects, so screen readers (through AT-SPI) see the
// buttons, texts, links and gauges a popup draws itself.
//
// Each top-level window's GtkWindow shows its surface in a drawing area of our own type,
// whose accessible object has one child per control the window system describes
// (platform/ui/accessibility.h), in reading order. A native child (the browser's web view)
// sits next to the drawing area and brings its own accessible tree.
#pragma once

#include "platform/ui/ui.h"

typedef struct _GtkWidget GtkWidget;

namespace inkpopup::platform::ui_gtk {

// A drawing area for the surface of `topLevel`, exposing its controls.
GtkWidget* NewSurfaceArea(win::HWND topLevel);

// Announcements: the focus moved to `focus` (null: it left the window), a control's
// text, state or value changed.
void AnnounceFocus(GtkWidget* area, win::HWND focus);
void AnnounceControlChange(GtkWidget* area, win::HWND control);

}  // namespace inkpopup::platform::ui_gtk
