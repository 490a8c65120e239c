#!/bin/sh
# Runs a test program on a private X server, so the tests need no display of their own
# and parallel runs never share or fight over one: Xvfb picks a free display itself
# (-displayfd). Without Xvfb, xvfb-run -a is tried; without either the program runs as it
# is and its display tests skip. INKPOPUP_XVFB_SCREEN sets the screen (default 1280x1024x24).
here=$(cd "$(dirname "$0")" && pwd)
screen=${INKPOPUP_XVFB_SCREEN:-1280x1024x24}
LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

if command -v Xvfb >/dev/null 2>&1; then
  dir=$(mktemp -d) || exit 1
  mkfifo "$dir/display" || exit 1
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  read -r number <"$dir/display"
  if [ -n "$number" ]; then
    DISPLAY=":$number" "$@"
    status=$?
  else
    cat "$dir/xvfb.log" >&2
    status=1
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
  exit $status
fi
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 $screen" "$@"
fi
exec "$@"
