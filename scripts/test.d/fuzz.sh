#!/usr/bin/env bash
# Builds every fuzz target (fuzz/build.sh, into build-fuzz/ or $PARVEL_FUZZ_DIR)
# so that none can stop building unnoticed, then runs each once over its seeds
# and saved crash inputs (fuzz/seeds/<target>/, fuzz/crashes/<target>/):
# no fuzzing, only the inputs kept. Some targets link the libparvel_core.a of
# build/ (or of $PARVEL_BUILD_DIR), so that build comes first (test.sh runs it
# before these suites).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
out="$root/${PARVEL_FUZZ_DIR:-build-fuzz}"
# Unoptimised: a third less compile time, and the kept inputs run in moments.
export FUZZ_OPT="${FUZZ_OPT:--O0}"
# The kept inputs are checked for leaks too, whatever the programs of the
# other suites were told.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
start=$SECONDS
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! sh fuzz/build.sh "$out" >"$log" 2>&1; then
  echo "[fuzz] the fuzz targets do not build:"
  grep -v '^\[[0-9]*/[0-9]*\] ' "$log" | tail -n 80
  exit 1
fi
mapfile -t programs < <(grep "^$out/" "$log")
echo "[fuzz] ${#programs[@]} targets built after $((SECONDS - start)) s"
status=0
for program in "${programs[@]}"; do
  target="$(basename "$program")"
  inputs=()
  for d in "fuzz/seeds/$target" "fuzz/crashes/$target"; do
    [ -d "$d" ] && inputs+=("$d")
  done
  if [ ${#inputs[@]} -eq 0 ]; then
    echo "[fuzz] $target: no seeds in fuzz/seeds/$target"
    status=1
    continue
  fi
  # -runs=0: the kept inputs only; nothing new is written into the seed folders.
  if "$program" -runs=0 -timeout=120 "${inputs[@]}" >"$log" 2>&1; then
    echo "[fuzz] $target: $(find -L "${inputs[@]}" -type f | wc -l) inputs ok"
  else
    echo "[fuzz] $target FAILED on its kept inputs:"
    tail -n 60 "$log"
    status=1
  fi
done
echo "[fuzz] finished after $((SECONDS - start)) s"
exit $status
