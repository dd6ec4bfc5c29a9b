#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each; every one prints its figures and the ratio
# against the peer it measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# The peers measured beside us; a benchmark whose peer is missing says so and prints no ratio.
if ! command -v pdflatex >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    texlive-latex-base >/dev/null || echo "pdflatex could not be installed"
fi
ZP_BUILD_DIR="$root/build-bench" "$root/scripts/build.sh" -DZP_BENCH=ON -DZP_GUI=ON -DCMAKE_BUILD_TYPE=Release
for b in "$root"/build-bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
