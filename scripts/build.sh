#!/usr/bin/env bash
# Configures (when needed) and builds into build/ (or $PARVEL_BUILD_DIR).
# The build is optimised without debug information, which roughly halves the
# compile time of the template-heavy sources; a developer who wants to debug
# configures a folder of their own with -DCMAKE_BUILD_TYPE=RelWithDebInfo.
# Another kind of build (scripts/sanitize.sh) names its own folder, flavour,
# compile flags ($PARVEL_BUILD_FLAGS), link flags ($PARVEL_LINK_FLAGS) and
# further CMake settings ($PARVEL_CMAKE_ARGS).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${PARVEL_BUILD_DIR:-build}"
flavor="${PARVEL_BUILD_FLAVOR:-release-O2-v1}"
flags="${PARVEL_BUILD_FLAGS:--O2 -DNDEBUG}"
configured=""
if [ -f "$build/build.ninja" ] && [ -f "$build/CMakeCache.txt" ]; then
  configured="$(sed -n 's/^PARVEL_BUILD_FLAVOR:STRING=//p' "$build/CMakeCache.txt")"
fi
if [ "$configured" != "$flavor" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$flags" \
    -DCMAKE_CXX_FLAGS_RELEASE="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="${PARVEL_LINK_FLAGS:-}" \
    -DCMAKE_SHARED_LINKER_FLAGS="${PARVEL_LINK_FLAGS:-}" \
    -DPARVEL_BUILD_FLAVOR:STRING="$flavor" ${PARVEL_CMAKE_ARGS:-}
fi
# Arguments name targets to build; without them everything is built.
# PARVEL_BUILD_JOBS caps the parallel compiles (default: every core).
jobs="${PARVEL_BUILD_JOBS:-$(nproc)}"
if [ "$#" -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "$@"
else
  cmake --build "$build" -j "$jobs"
fi
