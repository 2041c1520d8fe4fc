#!/usr/bin/env bash
# Builds the backend, its test programs and the programs the tests run with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ (or
# $PARVEL_SANITIZE_DIR; the settings are in scripts/sanitize-env.sh), then
# runs every CTest suite there.
# usage: scripts/sanitize.sh [--programs | --build-only]
#   --programs    builds only the programs: those the CTest suites run
#                 (parvel, parvel-invoke) and those the shell suites run (the
#                 desktop library, the test bridge, the library the fuzz
#                 targets link), so that CI can start the shell suites on
#                 them while the test programs are still being built
#   --build-only  builds the programs and the test programs, runs nothing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/sanitize-env.sh
build="$PARVEL_BUILD_DIR"
start=$SECONDS
bash scripts/build.sh parvel parvel-invoke parvel_desktop parvel-test-bridge parvel_core parvel_fonts_link
echo "[sanitize] programs built after $((SECONDS - start)) s"
[ "${1:-}" = "--programs" ] && exit 0
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(test_[A-Za-z0-9_]*\): phony$/\1/p')
bash scripts/build.sh "${targets[@]}"
echo "[sanitize] build done after $((SECONDS - start)) s"
[ "${1:-}" = "--build-only" ] && exit 0

# Any report of either sanitizer stops the program it found it in, so its test fails.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
tests_start=$SECONDS
# Every CTest suite, the set-up checks included: in CI this is the only CTest run.
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900) || status=1
echo "[sanitize] CTest took $((SECONDS - tests_start)) s; finished after $((SECONDS - start)) s"
exit $status
