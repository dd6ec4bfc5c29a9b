#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the demo question bank.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
if [ ! -x "$root/build/client/zephlin-print" ]; then
  echo "Built everything; there is no window yet: the client program is not part of this build."
  exit 0
fi
exec "$root/build/client/zephlin-print" "$@"
