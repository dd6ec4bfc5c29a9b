#!/usr/bin/env bash
# Writes a fontconfig configuration that sees the fonts this machine has but the common desktop
# set (fonts-noto-core, fonts-noto-cjk), so that one test run proves the program and its tests
# with the fonts the packages install and the other with the desktop set beside them.
# Usage: fonts-without-desktop.sh DIR; writes DIR/fonts.conf (its cache beside it), prints its path.
set -euo pipefail
dir=$(mkdir -p "${1:?folder}" && cd "$1" && pwd)
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
  echo '<fontconfig>'
  echo '  <include>/etc/fonts/fonts.conf</include>'
  echo '  <selectfont><rejectfont>'
  for p in fonts-noto-core fonts-noto-cjk; do
    dpkg-query -L "$p" 2>/dev/null | grep -E '\.(ttf|otf|ttc)$' || true
  done | sed 's|^|    <glob>|; s|$|</glob>|'
  echo '  </rejectfont></selectfont>'
  echo "  <cachedir>$dir/cache</cachedir>"
  echo '</fontconfig>'
} >"$dir/fonts.conf"
echo "$dir/fonts.conf"
