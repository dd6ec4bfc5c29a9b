#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for ZP_FUZZ_SECONDS (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${ZP_FUZZ_SECONDS:-60}
"$root/scripts/deps.sh"
CC=clang CXX=clang++ ZP_BUILD_DIR="$root/build-fuzz" "$root/scripts/build.sh" -DZP_FUZZ=ON -DZP_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
status=0
for f in "$root"/build-fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$root/fuzz-corpus/$name"; mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  echo "== $name for ${secs}s"
  if ! "$f" -artifact_prefix="$root/build-fuzz/$name-" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) >"$root/build-fuzz/$name.log" 2>&1; then
    echo "FINDING in $name: see build-fuzz/$name.log"; tail -30 "$root/build-fuzz/$name.log"; status=1
  else
    grep -E '^(Done|#[0-9]+ *DONE)' "$root/build-fuzz/$name.log" | tail -1
  fi
done
exit $status
