#!/bin/sh
# Runs a test program on a private X server as a high-density screen: GTK scales every
# window by 2 (GDK_SCALE), on a screen large enough for a popup at twice its size.
here=$(cd "$(dirname "$0")" && pwd)
GDK_SCALE=2
INKPOPUP_XVFB_SCREEN=2560x2048x24
export GDK_SCALE INKPOPUP_XVFB_SCREEN
exec "$here/with_display.sh" "$@"
