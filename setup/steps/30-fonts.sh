#!/usr/bin/env bash
# Installs the 29 built-in book fonts into .cache/fonts/ (the build links
# build/fonts to it, next to the executable). Sources come from npm and
# Debian only; nothing is committed. Does nothing when the fonts were made
# from the current package lock and script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
src="$root/setup/fonts"
dest="$root/.cache/fonts"
cd "$src"

stamp_file="$dest/.stamp"
want="$(sha256sum package.json package-lock.json install_fonts.py | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$want" ] && [ -f "$dest/zillaslab-regular.ttf" ]; then
  exit 0
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  echo "[setup] fonts: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi
echo "[setup] fonts: installing the built-in book fonts"
mkdir -p "$dest"
# Debian's interpreter: its fontTools package serves it.
/usr/bin/python3 install_fonts.py "$dest"
echo "$want" >"$stamp_file"
