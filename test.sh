#!/usr/bin/env bash
# Sets up what is missing, builds everything, and runs every test suite
# (the set-up check, CTest, then scripts/test.d/*.sh). Exits non-zero when anything fails.
# With --sanitize: builds the backend and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own and runs CTest there
# (scripts/sanitize.sh) instead.
# With --without-ctest: builds only the programs (no test or benchmark
# programs) and runs the set-up check and the shell suites; CI runs the CTest
# suites on the sanitizer build instead (.ci/run).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
start=$SECONDS
bash scripts/setup.sh
echo "[test] set-up done after $((SECONDS - start)) s"
ctest=1
if [ "${1:-}" = "--sanitize" ]; then
  bash scripts/sanitize.sh
  exit
elif [ "${1:-}" = "--without-ctest" ]; then
  ctest=0
elif [ $# -gt 0 ]; then
  echo "usage: ./test.sh [--sanitize | --without-ctest]" >&2
  exit 2
fi
# Every package the build, the tests and the program use must be named in
# setup/apt, so that a fresh machine gets it from the set-up.
/usr/bin/python3 scripts/check_setup.py
status=0
if [ $ctest = 1 ]; then
  bash scripts/build.sh
  echo "[test] build done after $((SECONDS - start)) s"
  (cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=1
else
  # What the program and the shell suites need: the executables, the desktop
  # library, the library the fuzz targets link, and the fonts beside them.
  bash scripts/build.sh parvel parvel-invoke parvel_desktop parvel-test-bridge parvel_core parvel_fonts_link
  echo "[test] build done after $((SECONDS - start)) s"
fi
# Each suite's output is also kept in build/test-logs/, and what a failed
# suite said of its failure is gathered into build/test-logs/failed.txt and
# printed at the end, where a long log's tail still shows it (.ci/run prints
# it once more after the sanitizer run).
logs="$root/build/test-logs"
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs/failed.txt"
for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  echo "[test] $suite"
  log="$logs/$(basename "$suite" .sh).log"
  if ! bash "$suite" 2>&1 | tee "$log"; then
    status=1
    bash scripts/failure_lines.sh "$suite" "$log" >>"$logs/failed.txt"
  fi
done
echo "[test] finished after $((SECONDS - start)) s"
if [ -s "$logs/failed.txt" ]; then
  cat "$logs/failed.txt"
fi
exit $status
