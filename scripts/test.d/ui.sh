#!/usr/bin/env bash
# The interface's test suites: unit and component tests (Vitest, jsdom), then
# the screen tests that run the built page in Debian's Chromium.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PARVEL_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
# The screen tests drive the page against the test bridge of that build; they
# would skip its tests without it.
export PARVEL_TEST_BRIDGE="${PARVEL_TEST_BRIDGE:-$build/parvel-test-bridge}"
[ -x "$PARVEL_TEST_BRIDGE" ] || { echo "[ui] $PARVEL_TEST_BRIDGE is missing (test.sh builds it)"; exit 1; }
cd "$root/src/ui"
# The set-up step installs the packages and rebuilds the page when a source changed.
bash "$root/setup/steps/20-ui.sh"
npx vitest run --reporter=dot
npx vitest run --reporter=dot --config vitest.e2e.config.ts
