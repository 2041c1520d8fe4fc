#!/usr/bin/env bash
# Smoke tests of the desktop shell on a virtual display: window placement at
# start, the boot page over the app scheme, the permission check, the asset
# scope, local storage across a restart, an edited timeline event across a
# close, the own look, spelling, pop-out windows, shortcuts and focus mode
# (through WebKitWebDriver), and a writer's path typed from the display (the
# first start's first words, "@" and codex names, forms closed at once).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PARVEL_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
for tool in xvfb-run WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "[shell] $tool is missing (setup/apt/50-shell.txt)"; exit 1; }
done
# The guard only ends a hung run: on two busy cores the checks take about ten minutes.
exec timeout 1500 xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 "$root/tests/shell/smoke/shell_smoke.py" "$build"
