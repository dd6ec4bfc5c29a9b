#!/bin/sh
# Runs a command on $DISPLAY under the openbox window manager, which frames windows with a title
# bar and keeps a 32-pixel panel strip at the bottom of the screen out of the work area (as a
# desktop's task bar does). Usage: with-openbox.sh COMMAND...
set -eu
dir=$(mktemp -d)
cat >"$dir/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>32</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
openbox --config-file "$dir/rc.xml" >"$dir/log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -rf "$dir"' EXIT
# The manager is ready once it has published the work area.
i=0
until xprop -root _NET_WORKAREA 2>/dev/null | grep -q '='; do
  i=$((i + 1))
  if [ "$i" -gt 100 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "openbox did not start:" >&2; cat "$dir/log" >&2; exit 1
  fi
  sleep 0.1
done
"$@"
