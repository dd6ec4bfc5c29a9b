#!/usr/bin/env bash
# Compares every page of every printout of the whole demo bank and its edge exercises (every
# exercise, every sheet type, both languages, addenda inline and at the end) as the preview
# draws it with the saved PDF's page, and a share of them with the printed job's pages. Not part
# of the test command: it takes minutes. Runs ZP_PARITY_JOBS processes at once (3 by default);
# the report goes to ZP_PARITY_OUT (build/parity-sweep by default): pages-*.tsv lists every
# page's largest cell difference, and the images of each page beyond the tolerance are kept.
# ZP_PARITY_BANK=small sweeps the small bank the test command prints instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZP_BUILD_DIR:-$root/build}
jobs=${ZP_PARITY_JOBS:-3}
out=${ZP_PARITY_OUT:-$build/parity-sweep}
full=(ZP_FULL_BANK=1)
[ "${ZP_PARITY_BANK:-}" = small ] && full=()
cmake --build "$build" -j"$jobs" --target test_client zephlin-demo-bank >/dev/null
rm -rf "$out"
mkdir -p "$out"
pids=()
for ((k = 0; k < jobs; k++)); do
  env "${full[@]}" QT_QPA_PLATFORM=offscreen ZP_PARITY_SWEEP=1 ZP_PARITY_SHARD="$k/$jobs" \
    ZP_PARITY_OUT="$out" "$build/tests/test_client" --gtest_filter='PageParity.Sweep' \
    >"$out/shard-$k.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
grep -h '^shard ' "$out"/shard-*.log || true
# Columns: printout, pdf or job, page, largest mean difference of a cell, at x, y, most pixels of
# ink in one rendering only in a cell, at x, y.
cat "$out"/pages-*.tsv | awk -F'\t' '
  { n[$2]++; if ($4 > mean[$2]) mean[$2] = $4; if ($7 > ink[$2]) ink[$2] = $7 }
  END { for (k in n) printf "%s: %d pages, the largest mean difference %d, the most lone ink %d\n",
                              k, n[k], mean[k], ink[k] }'
grep -h ' page ' "$out"/shard-*.log | sort || true
exit $status
