#!/usr/bin/env bash
# The README's run command exactly as a newcomer types it: `./run.sh
# --export-project` reaches the program and prints its usage; `./run.sh
# --seed-demo-project` makes the sample book and `./run.sh --export-project`
# turns it into an EPUB that epubcheck passes; `./run.sh` with no argument
# opens the main window on a virtual display, which is then closed.
# Each run goes through the whole of run.sh (set-up, build, start); after
# test.sh's own set-up and build both find nothing to do.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
for tool in xvfb-run xwininfo java; do
  command -v "$tool" >/dev/null || { echo "[run.sh] $tool is missing (setup/apt)"; exit 1; }
done
epubcheck=/usr/share/java/epubcheck.jar
[ -f "$epubcheck" ] || { echo "[run.sh] epubcheck is missing (setup/apt)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A home of its own: nothing of the developer's settings or recent books is read or changed.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
unset PARVEL_CONFIG_DIR
mkdir -p "$HOME"
status=0
fail() {
  echo "[run.sh] FAILED: $1"
  status=1
}
pass() { echo "[run.sh] ok: $1"; }

# 1. The batch switch with no arguments: the program's usage and exit code 2.
out="$(./run.sh --export-project 2>&1 </dev/null)"
rc=$?
if [ $rc -eq 2 ] && grep -qxF "usage: --export-project <project.parvel> <out_dir> [target ...]" <<<"$out"; then
  pass "./run.sh --export-project prints the program's usage and exits 2"
else
  fail "./run.sh --export-project exited $rc; its last lines:"
  tail -n 8 <<<"$out"
fi

# 2. The sample book, made and exported to EPUB through run.sh.
if ./run.sh --seed-demo-project "$work/books" >"$work/seed.log" 2>&1 </dev/null; then
  book="$(find "$work/books" -name '*.parvel' -print -quit)"
  if [ -z "$book" ]; then
    fail "./run.sh --seed-demo-project made no .parvel file"
  elif ./run.sh --export-project "$book" "$work/out" generic >"$work/export.log" 2>&1 </dev/null; then
    epub="$(find "$work/out" -name '*.epub' -print -quit)"
    if [ -z "$epub" ]; then
      fail "./run.sh --export-project ... generic wrote no EPUB"
      tail -n 8 "$work/export.log"
    elif java -jar "$epubcheck" -q "$epub" >"$work/epubcheck.log" 2>&1; then
      pass "the sample book's EPUB from ./run.sh --export-project passes epubcheck"
    else
      fail "epubcheck rejects the EPUB of ./run.sh --export-project:"
      tail -n 20 "$work/epubcheck.log"
    fi
  else
    fail "./run.sh --export-project of the sample book failed:"
    tail -n 8 "$work/export.log"
  fi
else
  fail "./run.sh --seed-demo-project failed:"
  tail -n 8 "$work/seed.log"
fi

# 3. ./run.sh alone opens the main window. The window starts hidden and the
# interface shows it once its page is up, so a mapped top-level window named
# for the program means the whole start went through.
cat >"$work/window.sh" <<'EOF'
#!/usr/bin/env bash
# Runs on the virtual display: starts ./run.sh, waits for its main window to
# be mapped, then ends the program.
set -u
./run.sh >"$1/window.log" 2>&1 </dev/null &
pid=$!
shown=""
for _ in $(seq 1 900); do
  kill -0 "$pid" 2>/dev/null || break
  while read -r id rest; do
    case "$rest" in
      \"Parvel*)
        if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then shown="$id"; fi ;;
    esac
  done < <(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) \(".*\)$/\1 \2/p')
  [ -n "$shown" ] && break
  sleep 0.2
done
# run.sh replaced itself with the program, so this ends the program.
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$shown" ]
EOF
# The display sometimes refuses the program's first connection: a start that
# did not show the window is tried again, up to three times.
shown=0
for attempt in 1 2 3; do
  if timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/window.sh" "$work"; then
    shown=1
    break
  fi
  grep -q "needs a graphical display" "$work/window.log" 2>/dev/null || break
done
if [ $shown = 1 ]; then
  pass "./run.sh opens the main window"
else
  fail "./run.sh showed no main window; the last lines it wrote:"
  tail -n 12 "$work/window.log" 2>/dev/null
fi
exit $status
