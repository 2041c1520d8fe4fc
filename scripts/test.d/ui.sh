#!/usr/bin/env bash
# The interface's test suites: unit and component tests with Vitest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root/src/ui"
if [ ! -d node_modules ]; then
  bash "$root/setup/steps/20-ui.sh"
fi
npx vitest run --reporter=dot
