#!/usr/bin/env bash
# Writes killed part-way (kill -9): a DOCX export over an earlier one, and
# "Save As" of a book. The earlier file stays whole, nothing half-made takes
# the finished file's name, a retry works, and the next start removes what the
# killed run left behind.
set -u
parvel="$(realpath "$1")"
invoke="$(dirname "$parvel")/parvel-invoke"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config"
trap 'rm -rf "$HOME"' EXIT
data="$XDG_DATA_HOME/com.parvel.app"

# A book with one long chapter, so that writing it out takes a while.
mkdir -p "$HOME/books"
draft="$(printf '%s\n' "{\"cmd\":\"create_project\",\"args\":{\"name\":\"Big\",\"parentDir\":\"$HOME/books\"}}" |
  "$invoke" 2>/dev/null | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["ok"]["draftId"])')"
book="$HOME/books/Big/Big.parvel"
python3 - "$draft" "$book" "$invoke" <<'PY'
import json, subprocess, sys
draft, project, invoke = sys.argv[1:4]
out = subprocess.run([invoke, project], input=json.dumps({"cmd": "create_document", "args": {
    "parentId": draft, "name": "Long", "docType": "chapter", "position": 0}}) + "\n",
    capture_output=True, text=True).stdout
doc_id = json.loads(out.splitlines()[0])["ok"]["id"]
paras = [{"type": "paragraph", "content": [{"type": "text", "text": f"Paragraph {i} of the long chapter, "
          "where the rain came over the harbour wall and nobody went out. " * 6}]} for i in range(12000)]
line = json.dumps({"cmd": "update_document_content", "args": {"id": doc_id,
                  "content": json.dumps({"type": "doc", "content": paras})}})
r = subprocess.run([invoke, project], input=line + "\n", capture_output=True, text=True)
assert r.stdout.startswith('{"ok"'), r.stdout[:300]
PY
# Research material, so that a copy of the book takes a while: one large
# file and many small ones.
mkdir -p "$HOME/books/Big/research/files"
head -c 100000000 /dev/zero >"$HOME/books/Big/research/files/scan.bin"
python3 -c '
import os, sys
for i in range(30000):
    with open(os.path.join(sys.argv[1], "note%05d.txt" % i), "w") as f:
        f.write("note %d\n" % i)' "$HOME/books/Big/research/files"

# Runs the command and kills it (kill -9) as soon as a path matching the glob
# appears; fails when the command ended first or nothing appeared within
# twenty seconds.
run_and_kill_when() {  # run_and_kill_when <glob> <stdin text> <command...>
  python3 - "$@" <<'PY'
import glob, signal, subprocess, sys, time
pattern, stdin_text, command = sys.argv[1], sys.argv[2], sys.argv[3:]
p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
if stdin_text:
    p.stdin.write(stdin_text.encode())
p.stdin.close()
end = time.time() + 20
while time.time() < end:
    if glob.glob(pattern):
        p.send_signal(signal.SIGKILL)
        p.wait()
        sys.exit(0)
    if p.poll() is not None:
        sys.exit(1)
p.kill()
p.wait()
sys.exit(1)
PY
}

# --- DOCX export over an earlier manuscript ---
mkdir -p "$HOME/out"
"$parvel" --export-project "$book" "$HOME/out" docx >/dev/null 2>&1 || fail "first DOCX export"
[ -s "$HOME/out/Big.docx" ] || fail "no first DOCX"
cp "$HOME/out/Big.docx" "$HOME/earlier.docx"
# Aimed: killed once the new manuscript is being written.
# (An export that ends before it is caught is tried again.)
caught=0
for attempt in 1 2 3 4 5 6 7 8; do
  if run_and_kill_when "$HOME/out/.Big.docx.*" "" "$parvel" --export-project "$book" "$HOME/out" docx; then
    caught=1
    break
  fi
  cp "$HOME/out/Big.docx" "$HOME/earlier.docx"
done
[ "$caught" == 1 ] || fail "the DOCX export was not caught while writing"
cmp -s "$HOME/out/Big.docx" "$HOME/earlier.docx" || fail "a killed DOCX export changed the earlier manuscript"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).testzip()' "$HOME/out/Big.docx" ||
  fail "the earlier DOCX is no longer a whole zip"
# At random moments.
for delay in 0.05 0.15 0.3 0.5 0.8; do
  "$parvel" --export-project "$book" "$HOME/out" docx >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None' "$HOME/out/Big.docx" ||
    fail "after a kill at $delay s the DOCX is not whole"
done

# --- Save As, killed while the copy is made ---
mkdir -p "$HOME/copies"
run_and_kill_when "$HOME/copies/.Copy.partial-*" \
  "{\"cmd\":\"save_project_as\",\"args\":{\"name\":\"Copy\",\"parentDir\":\"$HOME/copies\"}}"$'\n' \
  "$invoke" "$book" || fail "Save As was not caught while copying"
[ ! -e "$HOME/copies/Copy" ] || fail "a killed Save As left a folder under the copy's name"
compgen -G "$HOME/copies/.Copy.partial-*" >/dev/null || fail "the killed copy's hidden folder is not where expected"
out="$(printf '%s\n' '{"cmd":"get_current_file","args":{}}' | "$invoke" 2>/dev/null)"
[ "$out" == '{"ok":null}' ] || fail "a plain start answered [$out]"
! compgen -G "$HOME/copies/.Copy.partial-*" >/dev/null || fail "the next start left the killed copy's hidden folder"
! compgen -G "$HOME/out/.Big.docx.*" >/dev/null || fail "the next start left the killed export's hidden file"
out="$("$invoke" "$book" 2>/dev/null <<<"{\"cmd\":\"save_project_as\",\"args\":{\"name\":\"Copy\",\"parentDir\":\"$HOME/copies\"}}")"
[[ "$out" == '{"ok":{"projectFolder":'* ]] || fail "a retried Save As answered [$out]"
[ "$(sqlite3 "$HOME/copies/Copy/Copy.parvel" "SELECT count(*) FROM documents WHERE name='Long'")" == 1 ] ||
  fail "the retried copy lacks the chapter"
cmp -s "$HOME/books/Big/research/files/scan.bin" "$HOME/copies/Copy/research/files/scan.bin" ||
  fail "the retried copy lacks the research file"

if [ "$fails" -ne 0 ]; then echo "$fails failure(s)" >&2; exit 1; fi
echo "interrupted writes: ok"
