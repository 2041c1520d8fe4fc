#!/usr/bin/env bash
# Drives the interface through the loopback test bridge in Debian's Chromium
# with Playwright (the interface's playwright-core; no browser download).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PARVEL_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -d "$root/src/ui/node_modules/playwright-core" ]; then
  echo "[shell] src/ui/node_modules/playwright-core is missing (the interface's npm set-up step installs it)"
  exit 1
fi
exec timeout 300 node "$root/tests/shell/smoke/bridge_playwright.mjs" "$build"
