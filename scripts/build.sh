#!/usr/bin/env bash
# Configures (when needed) and builds into build/ (or $PARVEL_BUILD_DIR).
# The build is optimised without debug information, which roughly halves the
# compile time of the template-heavy sources; a developer who wants to debug
# configures a folder of their own with -DCMAKE_BUILD_TYPE=RelWithDebInfo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${PARVEL_BUILD_DIR:-build}"
flavor="release-O2-v1"
configured=""
if [ -f "$build/build.ninja" ] && [ -f "$build/CMakeCache.txt" ]; then
  configured="$(sed -n 's/^PARVEL_BUILD_FLAVOR:STRING=//p' "$build/CMakeCache.txt")"
fi
if [ "$configured" != "$flavor" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DPARVEL_BUILD_FLAVOR:STRING="$flavor"
fi
# Arguments name targets to build; without them everything is built.
if [ "$#" -gt 0 ]; then
  cmake --build "$build" -j "$(nproc)" --target "$@"
else
  cmake --build "$build" -j "$(nproc)"
fi
