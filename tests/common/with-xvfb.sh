#!/bin/sh
# Runs a command under a private Xvfb. The server picks a free display itself (-displayfd), and
# runs on one machine take turns (flock): X servers started at the same moment can still collide
# on a display number, which shows up as a program that cannot connect to its display.
# ZP_XVFB_SCREEN sets the screen (WIDTHxHEIGHTxDEPTH, 1024x768x24 by default).
set -eu
if [ -z "${ZP_XVFB_LOCKED:-}" ] && command -v flock >/dev/null; then
  exec env ZP_XVFB_LOCKED=1 flock -w 900 /tmp/zephlin-xvfb.lock "$0" "$@"
fi
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 "${ZP_XVFB_SCREEN:-1024x768x24}" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
i=0
while [ ! -s "$dir/display" ]; do
  i=$((i + 1))
  if [ "$i" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:" >&2; cat "$dir/log" >&2; exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(head -n1 "$dir/display")" "$@"
