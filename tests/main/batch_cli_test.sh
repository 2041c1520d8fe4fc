#!/usr/bin/env bash
# The built program's batch modes, as a user runs them: exit statuses and the
# exact text on standard error. (What starts the desktop instead is checked by
# the unit tests, which never open a window.)
set -u
parvel="$1"
fails=0
check() {  # check <expected status> <expected stderr> -- args...
  local want_status="$1" want_err="$2"
  shift 3
  local err status
  err="$("$parvel" "$@" 2>&1 >/dev/null </dev/null)"
  status=$?
  if [ "$status" != "$want_status" ] || [ "$err" != "$want_err" ]; then
    echo "FAIL: parvel $*: status $status, stderr: $err" >&2
    fails=$((fails + 1))
  fi
}
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
check 2 "usage: --export-project <project.parvel> <out_dir> [target ...]" -- --export-project
check 2 'no known target in ["Kindle"]; known: generic apple kindle kobo pdf docx' -- --export-project b.parvel out Kindle
check 1 "Usage: --page-estimate-check <project.db> [out_dir]" -- --page-estimate-check

# The batch modes never load the window toolkit: it lives in the desktop
# library beside the program, which only the desktop start loads.
loaded="$(LD_DEBUG=libs "$parvel" --export-project 2>&1 >/dev/null </dev/null | grep -oE 'libgtk-3[^ ]*|libwebkit2gtk[^ ]*|parvel-desktop\.so' | sort -u)"
if [ -n "$loaded" ]; then
  echo "FAIL: a batch mode loaded: $loaded" >&2
  fails=$((fails + 1))
fi
# Without a display the desktop start loads that library and says so.
err="$(env -u DISPLAY -u WAYLAND_DISPLAY "$parvel" 2>&1 >/dev/null </dev/null)"; status=$?
if [ "$status" != 1 ] || [ "$err" != "Parvel needs a graphical display to open its window." ]; then
  echo "FAIL: desktop start without a display: status $status, stderr: $err" >&2
  fails=$((fails + 1))
fi
if [ "$fails" -ne 0 ]; then
  echo "$fails failed" >&2
  exit 1
fi
echo "batch switch: all checks passed"
