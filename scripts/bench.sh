#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each; every one prints its figures and the ratio
# against the peer it measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
ZP_BUILD_DIR="$root/build-bench" "$root/scripts/build.sh" -DZP_BENCH=ON -DZP_GUI=OFF -DCMAKE_BUILD_TYPE=Release
for b in "$root"/build-bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
