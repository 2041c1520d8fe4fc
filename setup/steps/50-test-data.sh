#!/usr/bin/env bash
# Installs the npm packages whose Word files the import tests read (their own
# test documents, made by Word). Nothing of them is run: install scripts are
# off. Does nothing when node_modules was installed from the current lockfile.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root/setup/test-data"

stamp_file=node_modules/.parvel-lock.sha256
want="$(sha256sum package.json package-lock.json | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$want" ]; then
  exit 0
fi

echo "[setup] test data: npm ci"
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
echo "$want" >"$stamp_file"
