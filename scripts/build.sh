#!/usr/bin/env bash
# Configures and builds into build/ (or $ZP_BUILD_DIR) with Ninja: every target, or only those
# named in $ZP_BUILD_TARGETS (space-separated) and what they need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZP_BUILD_DIR:-$root/build}
launcher=()
if command -v ccache >/dev/null; then
  # Several checkouts of one tree share compiled objects.
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
targets=()
for t in ${ZP_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
