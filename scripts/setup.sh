#!/usr/bin/env bash
# One set-up for run.sh and test.sh: installs what is missing (Debian packages
# listed in setup/apt/*.txt), then runs setup/steps/*.sh in name order
# (npm installs, fonts, interface build). Safe to run again: every step checks
# what is already there and does only what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian packages: one name per line, '#' starts a comment.
mapfile -t wanted < <(cat setup/apt/*.txt 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for step in setup/steps/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
