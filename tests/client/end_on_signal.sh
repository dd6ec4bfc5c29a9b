#!/bin/sh
# Starts the program, waits until it has its database open, sends it a signal and reports how it
# ended: "exit: N" with its status, then whether the database can be attached afterwards.
# Usage: end_on_signal.sh PROGRAM DATABASE SIGNAL (the program's settings come from the caller's
# environment, ZEPHLIN_MACHINE_HIVE).
set -u
program=$1 database=$2 signal=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Watched through /proc, not by attaching: an attach of our own could make the program's fail.
holds() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "$database"; }
"$program" >"$dir/log" 2>&1 &
pid=$!
i=0
until holds; do
  i=$((i + 1))
  if [ "$i" -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "the program never opened its database"; cat "$dir/log"
    kill -KILL "$pid" 2>/dev/null; exit 1
  fi
  sleep 0.1
done
sleep 1  # start-up has ended: the login window waits
kill "-$signal" "$pid"
start=$(date +%s)
i=0
while kill -0 "$pid" 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then echo "still running 10 s after the signal"; kill -KILL "$pid"; break; fi
  sleep 0.1
done
wait "$pid"
echo "exit: $?"
echo "seconds: $(($(date +%s) - start))"
printf "CONNECT '%s';\nSELECT COUNT(*) AS ATTACHED FROM MON\$ATTACHMENTS;\n" "$database" >"$dir/probe.sql"
isql-fb -user SYSDBA -q -i "$dir/probe.sql" 2>&1
cat "$dir/log"
