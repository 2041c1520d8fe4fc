#!/usr/bin/env bash
# Installs the typesetting engine host's npm packages (the engine package and
# its native addon for this platform). Does nothing when node_modules was
# installed from the current lockfile and the addon loads.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
host="$root/src/typst_engine/host"
cd "$host"

stamp_file=node_modules/.parvel-lock.sha256
want="$(sha256sum package.json package-lock.json | sha256sum | cut -d' ' -f1)"

engine_loads() {
  node -e "require('@myriaddreamin/typst-ts-node-compiler').NodeCompiler; require('citeproc')" >/dev/null 2>&1
}

if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$want" ] && engine_loads; then
  exit 0
fi

echo "[setup] engine: npm ci"
npm ci --no-audit --no-fund --loglevel=error
if ! engine_loads; then
  echo "[setup] engine: the typesetting engine package does not load on this platform" >&2
  exit 1
fi
echo "$want" >"$stamp_file"
