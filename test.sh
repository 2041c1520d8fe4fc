#!/usr/bin/env bash
# Sets up what is missing, builds everything, and runs every test suite
# (the set-up check, CTest, then scripts/test.d/*.sh). Exits non-zero when anything fails.
# With --sanitize: builds the backend and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own and runs CTest there
# (scripts/sanitize.sh) instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
start=$SECONDS
bash scripts/setup.sh
echo "[test] set-up done after $((SECONDS - start)) s"
if [ "${1:-}" = "--sanitize" ]; then
  bash scripts/sanitize.sh
  exit
elif [ $# -gt 0 ]; then
  echo "usage: ./test.sh [--sanitize]" >&2
  exit 2
fi
# Every package the build, the tests and the program use must be named in
# setup/apt, so that a fresh machine gets it from the set-up.
/usr/bin/python3 scripts/check_setup.py
bash scripts/build.sh
echo "[test] build done after $((SECONDS - start)) s"
status=0
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=1
for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  echo "[test] $suite"
  bash "$suite" || status=1
done
echo "[test] finished after $((SECONDS - start)) s"
exit $status
