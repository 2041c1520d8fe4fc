#!/usr/bin/env bash
# Installs the interface's npm packages and builds the single-page app into
# src/ui/build/, from which the asset table is generated. Does nothing when
# the packages are installed and no source changed since the last build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ui="$root/src/ui"
cd "$ui"

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  echo "[setup] ui: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi

# The spelling dictionaries come from the Debian packages into static/.
node tools/dictionaries.mjs >/dev/null

# The build depends on the sources, the static files, the configuration and
# the installed packages; one hash over their contents and names says whether
# the last build is still current.
stamp_file=node_modules/.cache/parvel-ui-build.stamp
sources_hash() {
  {
    find src static tools -type f -print0 | sort -z | xargs -0 sha256sum
    sha256sum package.json package-lock.json svelte.config.js vite.config.ts tsconfig.json
    # the credits name what these install
    cat "$root"/setup/apt/*.txt "$root/setup/fonts/install_fonts.py" "$root/src/typst_engine/host/package-lock.json" | sha256sum
  } | sha256sum | cut -d' ' -f1
}
stamp="$(sources_hash)"

if [ -f build/index.html ] && [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
  exit 0
fi

echo "[setup] ui: building the interface"
rm -f "$stamp_file"
npm run --silent build >/dev/null
mkdir -p "$(dirname "$stamp_file")"
# Taken again: the build draws the logos into static/, so the hash taken
# before a first build would not match the next one's.
sources_hash >"$stamp_file"
