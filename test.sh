#!/usr/bin/env bash
# Sets up what is missing, builds everything, and runs every test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh
status=0
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=1
for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  echo "[test] $suite"
  bash "$suite" || status=1
done
exit $status
