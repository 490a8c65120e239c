#!/bin/sh
# Runs a test program as the one client of a private Wayland compositor: weston's headless
# backend (no screen, no input devices), in a folder of its own, so parallel runs never
# share one. The compositor logs every protocol request it receives to the file named by
# INKPOPUP_WAYLAND_LOG, which is what the tests read: what a desktop learns of a window.
# Without weston, or when it cannot start here, the program runs without a Wayland display
# and its tests skip.
here=$(cd "$(dirname "$0")/../platform_browser" && pwd)
LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
unset WAYLAND_DISPLAY INKPOPUP_WAYLAND_LOG

command -v weston >/dev/null 2>&1 || exec "$@"
dir=$(mktemp -d) || exit 1
chmod 700 "$dir"
XDG_RUNTIME_DIR="$dir" weston --backend=headless-backend.so --socket=compositor --idle-time=0 \
  --logger-scopes=log,proto --log="$dir/protocol.log" >"$dir/weston.out" 2>&1 &
weston=$!
# The socket listens from the moment it exists: a client connecting then is served as soon
# as the compositor runs. Weston making it takes milliseconds; 10 s is the bound.
tries=0
while [ ! -S "$dir/compositor" ] && kill -0 "$weston" 2>/dev/null && [ "$tries" -lt 200 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
if [ -S "$dir/compositor" ]; then
  # GTK looks for the socket in the runtime folder (a path alone is not enough for it).
  XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY=compositor GDK_BACKEND=wayland INKPOPUP_WAYLAND_LOG="$dir/protocol.log" "$@"
  status=$?
else
  echo "with_wayland.sh: weston did not start; the Wayland tests skip:" >&2
  cat "$dir/weston.out" >&2
  "$@"
  status=$?
fi
kill "$weston" 2>/dev/null
wait "$weston" 2>/dev/null
rm -rf "$dir"
exit $status
