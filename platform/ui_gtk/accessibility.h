// The window system's controls as ATK objects, so screen readers (through AT-SPI) see the
// buttons, texts, links and gauges a popup draws itself.
//
// Each top-level window's GtkWindow shows its surface in a drawing area of our own type,
// whose accessible object has one child per control the window system describes
// (platform/ui/accessibility.h), in reading order; a group box holds the controls inside
// it. A native child (the browser's web view) sits next to the drawing area and brings its
// own accessible tree.
#pragma once

#include "platform/ui/ui.h"

typedef struct _GtkWidget GtkWidget;

namespace inkpopup::platform::ui_gtk {

// A drawing area for the surface of `topLevel`, exposing its controls.
GtkWidget* NewSurfaceArea(win::HWND topLevel);

// Announcements, once a reader has asked for the window's controls: the focus moved to
// `focus` (null: it left the window); controls changed (a text, state or value, or
// controls created, destroyed, shown or hidden): readers hear only what differs from what
// they were last told.
void AnnounceFocus(GtkWidget* area, win::HWND focus);
void AnnounceChanges(GtkWidget* area);

// The area's GtkWindow as readers see it: a dialog, or an alert described by its message
// line. Called before the window is shown; later changes come with AnnounceChanges.
void DescribeWindowForReaders(GtkWidget* area);

}  // namespace inkpopup::platform::ui_gtk
