#!/usr/bin/env bash
# Sets up what is missing, builds, and runs Parvel with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$root/scripts/setup.sh"
# The executable, the desktop library its window loads and the fonts beside it.
bash "$root/scripts/build.sh" parvel parvel_desktop parvel_fonts_link
build="${PARVEL_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
exec "$build/parvel" "$@"
