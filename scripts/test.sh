#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then every test again, the windows'
# included, under ASan+UBSan and without the desktop fonts (ZP_SKIP_SANITIZE=1 skips that
# second run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
if [ "${ZP_SKIP_SANITIZE:-}" != 1 ]; then
  ZP_BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DZP_SANITIZE=ON -DZP_GUI=ON
  # use_tls=0: the embedded Firebird engine loads and unloads plugins with thread-local storage,
  # which leaves stale dynamic-TLS ranges that crash the leak checker's scan at exit.
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0:use_tls=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The first run had the desktop fonts (fonts-noto-core, fonts-noto-cjk) beside the others; this
  # one sees the fonts without them, so pages and tests are proven with either set.
  FONTCONFIG_FILE=$("$root/scripts/fonts-without-desktop.sh" "$root/build-asan/fontconfig")
  export FONTCONFIG_FILE
  (cd "$root/build-asan" && ctest --output-on-failure -j"$(nproc)" --timeout 900)
fi
