#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo bank builder (not the tests), builds
# the demo question bank into demo/ when it is absent, and starts the program on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
ZP_BUILD_TARGETS="zephlin-print zephlin-demo-bank" "$root/scripts/build.sh"
demo="$root/demo"
if [ ! -f "$demo/zephlin-demo.fdb" ] || [ ! -f "$demo/machine.hive" ]; then
  "$root/build/tools/zephlin-demo-bank" --out "$demo" --force
fi
export ZEPHLIN_MACHINE_HIVE="$demo/machine.hive"
if [ ! -x "$root/build/client/zephlin-print" ]; then
  echo "The demo bank is in $demo; there is no window yet: the client program is not part of this build."
  exit 0
fi
exec "$root/build/client/zephlin-print" "$@"
