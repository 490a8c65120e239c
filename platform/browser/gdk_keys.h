// GDK key events as Windows keyboard messages: virtual-key codes, WM_KEYDOWN / WM_KEYUP,
// WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held (and for F10), and the lParam layout
// (repeat count 1, scan code in bits 16-23, previous state and transition for key up).
// The GTK presenter and the browser's key filter share it.
#pragma once

// Our headers first: GLib's TRUE and FALSE macros would clash with the constants.
#include "platform/browser/browser_control.h"

#include <gdk/gdk.h>

namespace inkpopup::platform::browser {

// The virtual-key code of a GDK key value (letters and digits by their upper-case
// character, the keypad, function, navigation, modifier and punctuation keys); 0 when
// there is none.
UINT VirtualKeyFromKeyval(guint keyval);
// The virtual key of an event, read from the key's unshifted meaning so that Shift+1
// stays the key '1'.
UINT VirtualKeyFromEvent(const GdkEventKey* event);
KeyMessage KeyMessageFromEvent(const GdkEventKey* event);

}  // namespace inkpopup::platform::browser
