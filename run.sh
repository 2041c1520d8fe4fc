#!/usr/bin/env bash
# Sets up what is missing, builds, and runs Parvel with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target parvel
build="${PARVEL_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
exec "$build/parvel" "$@"
