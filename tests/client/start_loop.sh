#!/bin/sh
# Starts the program COUNT times on $DISPLAY, one after another. Each start must either show
# its main window (a normal window titled "Zephlin Print", mapped by the window manager) or end
# saying why on its terminal. A shown window is ended with SIGTERM, which the program must
# acknowledge. One line per start, then "shown: N of COUNT".
# Usage: start_loop.sh PROGRAM COUNT (the settings come from the caller's environment).
set -u
program=$1 count=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
main_window_shown() {
  for id in $(xwininfo -root -tree 2>/dev/null | grep '"Zephlin Print"' | awk '{print $1}'); do
    props=$(xprop -id "$id" _NET_WM_WINDOW_TYPE WM_STATE 2>/dev/null)
    case $props in
      *_NET_WM_WINDOW_TYPE_NORMAL*"window state: Normal"*) return 0 ;;
    esac
  done
  return 1
}
shown=0
i=0
while [ "$i" -lt "$count" ]; do
  i=$((i + 1))
  "$program" >"$dir/out" 2>&1 &
  pid=$!
  seen=0 t=0
  while kill -0 "$pid" 2>/dev/null; do
    if main_window_shown; then seen=1; break; fi
    t=$((t + 1))
    [ "$t" -gt 300 ] && break  # 15 s
    sleep 0.05
  done
  if [ "$seen" = 1 ]; then
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    if [ "$status" = 0 ] && grep -q "ended by SIGTERM" "$dir/out"; then
      shown=$((shown + 1))
      echo "start $i: shown"
    else
      echo "start $i: shown, but SIGTERM ended it with status $status:"; cat "$dir/out"
    fi
  else
    if kill -0 "$pid" 2>/dev/null; then
      echo "start $i: no window after 15 s"; kill -KILL "$pid"
    fi
    wait "$pid"
    status=$?
    echo "start $i: ended with status $status without a window, saying:"; cat "$dir/out"
  fi
done
echo "shown: $shown of $count"
