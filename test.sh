#!/usr/bin/env bash
# Sets up what is missing, builds everything, and runs every test suite
# (the set-up check, CTest, then scripts/test.d/*.sh). Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
start=$SECONDS
bash scripts/setup.sh
echo "[test] set-up done after $((SECONDS - start)) s"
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
