#!/usr/bin/env bash
# The set-up check passes on the lists as they stand, and names the package of
# a line taken out of them; the fonts link is made when missing and left alone
# when present.
set -uo pipefail
root="$1"
check="$root/scripts/check_setup.py"
fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

if /usr/bin/python3 "$check" >"$tmp/out" 2>&1; then ok "lists as they stand"; else bad "lists as they stand: $(cat "$tmp/out")"; fi

# Each case: a package line to drop, and the packages the check must name.
while IFS='|' read -r line want; do
  rm -rf "$tmp/apt" && cp -r "$root/setup/apt" "$tmp/apt"
  for f in "$tmp/apt"/*.txt; do
    grep -vxF "$line" "$f" >"$f.new" || true
    mv "$f.new" "$f"
  done
  if /usr/bin/python3 "$check" --apt-dir "$tmp/apt" >"$tmp/out" 2>&1; then
    bad "without '$line' the check passed"
    continue
  fi
  for pkg in $want; do
    if grep -q "Debian package $pkg," "$tmp/out"; then ok "without '$line': names $pkg"; else bad "without '$line': $pkg not named: $(cat "$tmp/out")"; fi
  done
done <<'CASES'
libqpdf-dev qpdf|libqpdf-dev qpdf
libzip-dev libzstd-dev zlib1g-dev|libzip-dev
libsodium-dev|libsodium-dev
sqlite3|sqlite3
CASES

# The fonts link: made when missing, kept when present.
mkdir -p "$tmp/src-fonts"
cmake -DSRC="$tmp/src-fonts" -DDST="$tmp/build-fonts" -P "$root/cmake/FontsLink.cmake"
if [ "$(readlink "$tmp/build-fonts")" = "$tmp/src-fonts" ]; then ok "fonts link made"; else bad "fonts link not made"; fi
mkdir -p "$tmp/own-fonts"
cmake -DSRC="$tmp/src-fonts" -DDST="$tmp/own-fonts" -P "$root/cmake/FontsLink.cmake"
if [ -d "$tmp/own-fonts" ] && [ ! -L "$tmp/own-fonts" ]; then ok "existing fonts folder kept"; else bad "existing fonts folder replaced"; fi
ln -s "$tmp/gone" "$tmp/dangling"
cmake -DSRC="$tmp/src-fonts" -DDST="$tmp/dangling" -P "$root/cmake/FontsLink.cmake"
if [ "$(readlink "$tmp/dangling")" = "$tmp/src-fonts" ]; then ok "dangling link replaced"; else bad "dangling link kept"; fi
exit $fail
