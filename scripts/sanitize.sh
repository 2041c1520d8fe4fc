#!/usr/bin/env bash
# Builds the backend, its test programs and the two programs the tests run
# (parvel, parvel-invoke) with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ (or $PARVEL_SANITIZE_DIR), then runs every CTest suite
# there. Any report of either sanitizer stops the program it found it in, so
# its test fails. The build is kept cheap: -O1 with line tables only, and
# neither the benchmarks nor the desktop interface's test bridge. It is
# compiled with clang, whose sanitizer builds take half of g++'s time for the
# test programs and four fifths for the modules (the few sources that read
# qpdf's headers are compiled with g++: parvel_compile_with_gxx). The test
# programs' own sources, which only call the code under test, are compiled
# unoptimised and eight at a time (they share most of their headers and
# templates): about a third of their compile time, the code under test as
# optimised as before. The code under test is compiled eight sources of a
# module at a time as well.
# usage: scripts/sanitize.sh [--build-only]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${PARVEL_SANITIZE_DIR:-build-sanitize}"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
start=$SECONDS
export PARVEL_BUILD_DIR="$build" PARVEL_BUILD_FLAVOR="asan-ubsan-clang-O1-v4" PARVEL_BUILD_FLAGS="-O1 -g1 -DNDEBUG $sanitize"
export PARVEL_LINK_FLAGS="$sanitize"
export PARVEL_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPARVEL_BUILD_BENCH=OFF -DPARVEL_TEST_COMPILE_OPTIONS=-O0 -DPARVEL_TEST_UNITY_BATCH=8 -DPARVEL_MODULE_UNITY_BATCH=8"
bash scripts/build.sh parvel parvel-invoke
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(test_[A-Za-z0-9_]*\): phony$/\1/p')
bash scripts/build.sh "${targets[@]}"
echo "[sanitize] build done after $((SECONDS - start)) s"
[ "${1:-}" = "--build-only" ] && exit 0

export LSAN_OPTIONS="suppressions=$PWD/fuzz/leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
tests_start=$SECONDS
# Every CTest suite, the set-up checks included: in CI this is the only CTest run.
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900) || status=1
echo "[sanitize] CTest took $((SECONDS - tests_start)) s; finished after $((SECONDS - start)) s"
exit $status
