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
# Research material, so that a copy of the book takes a while.
mkdir -p "$HOME/books/Big/research/files"
head -c 200000000 /dev/zero >"$HOME/books/Big/research/files/scan.bin"

# Waits (at most ten seconds) for a path matching the glob, then kills the process.
kill_when() {  # kill_when <pid> <glob>
  local i
  for i in $(seq 1 2000); do
    if compgen -G "$2" >/dev/null; then kill -9 "$1" 2>/dev/null; wait "$1" 2>/dev/null; return 0; fi
    kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 1; }
    sleep 0.005
  done
  kill -9 "$1" 2>/dev/null; wait "$1" 2>/dev/null
  return 1
}

# --- DOCX export over an earlier manuscript ---
mkdir -p "$HOME/out"
"$parvel" --export-project "$book" "$HOME/out" docx >/dev/null 2>&1 || fail "first DOCX export"
[ -s "$HOME/out/Big.docx" ] || fail "no first DOCX"
cp "$HOME/out/Big.docx" "$HOME/earlier.docx"
# Aimed: killed once the new manuscript is being written.
"$parvel" --export-project "$book" "$HOME/out" docx >/dev/null 2>&1 &
kill_when $! "$HOME/out/.Big.docx.*" || fail "the DOCX export was not caught while writing"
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
"$invoke" "$book" >/dev/null 2>&1 <<<"{\"cmd\":\"save_project_as\",\"args\":{\"name\":\"Copy\",\"parentDir\":\"$HOME/copies\"}}" &
mkdir -p "$HOME/copies"
kill_when $! "$HOME/copies/.Copy.partial-*" || fail "Save As was not caught while copying"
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
