#!/usr/bin/env bash
# One set-up for run.sh and test.sh: installs what is missing (Debian packages
# listed in setup/apt/*.txt), then runs setup/steps/*.sh in name order
# (npm installs, fonts, interface build). Safe to run again: every step checks
# what is already there and does only what is missing, so a second run takes
# a moment and touches nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "[setup] root rights are needed to install: run as root or install sudo" >&2
    exit 1
  fi
}

# Debian packages: one name per line, '#' starts a comment.
mapfile -t wanted < <(cat setup/apt/*.txt 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

# Names already satisfied: installed packages and what they provide (for
# example a Node.js build that brings its own npm provides "npm").
have="$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}\n' 2>/dev/null |
  awk -F'|' '$1 ~ /^ii/ {
      print $2
      n = split($3, p, ",")
      for (i = 1; i <= n; i++) { sub(/\(.*/, "", p[i]); gsub(/[ \t]/, "", p[i]); sub(/:.*/, "", p[i]); if (p[i] != "") print p[i] }
    }' | sort -u)"

missing=()
for p in "${wanted[@]}"; do
  if ! grep -qxF "$p" <<<"$have"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing Debian packages: ${missing[*]}"
  apt_opts=(-o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends)
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install "${missing[@]}"
fi

for step in setup/steps/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
