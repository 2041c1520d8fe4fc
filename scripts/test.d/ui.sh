#!/usr/bin/env bash
# The interface's test suites: unit and component tests (Vitest, jsdom), then
# the screen tests that run the built page in Debian's Chromium.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root/src/ui"
# The set-up step installs the packages and rebuilds the page when a source changed.
bash "$root/setup/steps/20-ui.sh"
npx vitest run --reporter=dot
npx vitest run --reporter=dot --config vitest.e2e.config.ts
