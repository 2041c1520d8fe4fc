#!/usr/bin/env bash
# The command-line export of a book, as a writer runs it: the progress lines,
# the files and their checks by their real readers (epubcheck, qpdf, pandoc),
# the failures and their exit statuses, and two runs giving the same files.
set -u
parvel="$(realpath "$1")"
invoke="$(dirname "$parvel")/parvel-invoke"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: got [$1], want [$2]"; }

export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config"
trap 'rm -rf "$HOME"' EXIT

# A book: two chapters with text, made through the commands.
make_book() {  # make_book <folder> <name> <with chapters: 1|0>
  local out
  out="$(printf '%s\n' "{\"cmd\":\"create_project\",\"args\":{\"name\":\"$2\",\"parentDir\":\"$1\"}}" | "$invoke" 2>/dev/null)"
  local draft
  draft="$(printf '%s' "$out" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["ok"]["draftId"])')"
  if [ "$3" != 1 ]; then
    # Nothing at all in the Draft: the special pages a new project starts with go too.
    # (one program at a time: a book is open in one place only)
    local all deletes
    all="$(printf '%s\n' '{"cmd":"get_all_documents","args":{}}' | "$invoke" "$1/$2/$2.parvel" 2>/dev/null)"
    deletes="$(printf '%s\n' "$all" | python3 -c 'import json,sys
draft = sys.argv[1]
for d in json.loads(sys.stdin.readline())["ok"]:
    if d.get("parent_id") == draft:
        print(json.dumps({"cmd": "delete_document", "args": {"id": d["id"]}}))' "$draft")"
    printf '%s\n' "$deletes" | "$invoke" "$1/$2/$2.parvel" >/dev/null 2>&1
    return 0
  fi
  python3 - "$draft" "$1/$2/$2.parvel" "$invoke" <<'PY'
import json, subprocess, sys
draft, project, invoke = sys.argv[1:4]
def doc(text):
    para = lambda t: {"type": "paragraph", "content": [{"type": "text", "text": t}]}
    body = [para(text)]
    if "tower" in text:
        body += [{"type": "horizontalRule"}, para("At the top the lamp was cold.")]
    return json.dumps({"type": "doc", "content": body})
lines = []
for i, (name, text) in enumerate([("The Harbour", "Rain came over the harbour wall."), ("The Tower", "She climbed the tower stairs.")]):
    lines.append({"cmd": "create_document", "args": {"parentId": draft, "name": name, "docType": "chapter", "position": i}})
out = subprocess.run([invoke, project], input="\n".join(json.dumps(l) for l in lines) + "\n", capture_output=True, text=True).stdout
ids = [json.loads(l)["ok"]["id"] for l in out.splitlines() if l.startswith("{")]
texts = ["Rain came over the harbour wall.", "She climbed the tower stairs."]
lines = [{"cmd": "update_document_content", "args": {"id": i, "content": doc(t)}} for i, t in zip(ids, texts)]
subprocess.run([invoke, project], input="\n".join(json.dumps(l) for l in lines) + "\n", capture_output=True, text=True)
PY
}

mkdir -p "$HOME/books"
make_book "$HOME/books" "My Book" 1
make_book "$HOME/books" "Empty" 0

# Every EPUB target by default, in table order, into the current folder.
cd "$HOME/books/My Book"
out="$("$parvel" --export-project "My Book.parvel" 2>"$HOME/err")"; status=$?
expect_eq "$status" 0 "default export status"
# A new book's copyright page still holds its placeholders: each file is
# written, with the warnings under its line.
w_isbn="            warning: “Copyright” still says “[ISBN]”, which is printed as it stands. Fill in the ISBN in the book details, or delete it from the page."
w_publisher="            warning: “Copyright” still says “[Publisher Name]”, which is printed as it stands. Fill in the publisher in the book details, or delete it from the page."
expected="$(printf '%s\n' \
  "[   generic]  export ... ok, 2 warnings" "$w_isbn" "$w_publisher" "            ./My Book - generic.epub" \
  "[     apple]  export ... ok, 2 warnings" "$w_isbn" "$w_publisher" "            ./My Book - apple.epub" \
  "[    kindle]  export ... ok, 2 warnings" "$w_isbn" "$w_publisher" "            ./My Book - kindle.epub" \
  "[      kobo]  export ... ok, 2 warnings" "$w_isbn" "$w_publisher" "            ./My Book - kobo.epub")"
expect_eq "$out" "$expected" "default export lines"
for t in generic apple kindle kobo; do
  [ -s "My Book - $t.epub" ] || fail "no $t EPUB"
done
if [ -f /usr/share/java/epubcheck.jar ]; then
  for t in generic kindle; do
    java -jar /usr/share/java/epubcheck.jar "My Book - $t.epub" >/dev/null 2>"$HOME/epubcheck" \
      || { fail "epubcheck refused the $t EPUB"; cat "$HOME/epubcheck" >&2; }
  done
fi

# Words in any order: EPUBs in table order, then the PDF; no DOCX.
out="$("$parvel" --export-project "My Book.parvel" "$HOME/out/a/b/c" pdf kindle generic 2>/dev/null)"; status=$?
expect_eq "$status" 0 "pdf kindle generic status"
expect_eq "$(printf '%s\n' "$out" | grep '^\[')" "$(printf '%s\n' "[   generic]  export ... ok, 2 warnings" "[    kindle]  export ... ok, 2 warnings" "[       pdf]  export ... ok, 4 warnings")" "pdf kindle generic lines"
# The print PDF also tells that the two chapters stand above the front matter.
expect_eq "$(printf '%s\n' "$out" | grep -c 'is a chapter document placed above your front matter')" 2 "chapter order warnings"
[ -d "$HOME/out/a/b/c" ] || fail "the output folder three levels deep was not made"
[ ! -e "$HOME/out/a/b/c/My Book.docx" ] || fail "a DOCX was made without the word"
qpdf --check "$HOME/out/a/b/c/My Book.pdf" >/dev/null 2>&1 || fail "qpdf refused the PDF"
pdftotext "$HOME/out/a/b/c/My Book.pdf" - 2>/dev/null | tr '\n' ' ' | grep -q "came over the harbour wall" || fail "the PDF lacks the chapter text"

# DOCX: pandoc reads the chapters; two runs give the same PDF and DOCX bytes.
"$parvel" --export-project "My Book.parvel" "$HOME/run1" docx pdf >/dev/null 2>&1 || fail "first docx pdf run"
"$parvel" --export-project "My Book.parvel" "$HOME/run2" docx pdf >/dev/null 2>&1 || fail "second docx pdf run"
pandoc -f docx -t plain "$HOME/run1/My Book.docx" 2>/dev/null | grep -q "She climbed the tower stairs" || fail "pandoc finds no chapter text in the DOCX"
cmp -s "$HOME/run1/My Book.docx" "$HOME/run2/My Book.docx" || fail "two runs gave different DOCX files"
cmp -s "$HOME/run1/My Book.pdf" "$HOME/run2/My Book.pdf" || fail "two runs gave different PDF files"

# An empty Draft: both files fail with the compile's text; the count on standard error.
cd "$HOME"
out="$("$parvel" --export-project "books/Empty/Empty.parvel" "$HOME/empty" kobo pdf 2>"$HOME/err")"; status=$?
expect_eq "$status" 1 "empty draft status"
detail="            No content found in the Draft folder. Notes and Research are excluded from export. Please add documents to Draft before compiling."
expect_eq "$out" "$(printf '%s\n' "[      kobo]  export ... FAIL" "$detail" "[       pdf]  export ... FAIL" "$detail")" "empty draft lines"
expect_eq "$(tail -1 "$HOME/err")" "2 target(s) failed to export" "empty draft error"

# A plain file where the output folder should be.
touch "$HOME/plain"
"$parvel" --export-project "books/My Book/My Book.parvel" "$HOME/plain/x" >/dev/null 2>"$HOME/err"; status=$?
expect_eq "$status" 1 "blocked folder status"
expect_eq "$(cat "$HOME/err")" "Cannot create $HOME/plain/x: Not a directory" "blocked folder error"

# A project that does not exist is not made.
"$parvel" --export-project "$HOME/missing.parvel" "$HOME/none" >/dev/null 2>"$HOME/err"; status=$?
expect_eq "$status" 1 "missing project status"
expect_eq "$(cat "$HOME/err")" "Failed to open $HOME/missing.parvel: No such file or directory" "missing project error"
[ ! -e "$HOME/missing.parvel" ] || fail "a project was made at the missing path"
[ ! -e "$HOME/none" ] || fail "the output folder was made for a missing project"

# ---- --validate-epub ----
cd "$HOME/books/My Book"
mkdir -p "$HOME/val"
out="$(env -u EPUBCHECK_JAR PARVEL_VALIDATE_ONLY=kindle "$parvel" --validate-epub "My Book.parvel" "$HOME/val" 2>"$HOME/err")"; status=$?
expect_eq "$status" 0 "validate kindle status"
rule_targets="── Targets $(printf '─%.0s' $(seq 35))"
want="$(printf '%s\n' "Project : My Book" "DB      : My Book.parvel" "Output  : $HOME/val" "Scene breaks in draft: 1" "" \
  "EPUBCHECK_JAR not set — skipping epubcheck, exporting only." "" "$rule_targets" "[    kindle]  export ... ok, 2 warnings" "$w_isbn" "$w_publisher" "" \
  "── Scene-break styles $(printf '─%.0s' $(seq 24))" "Skipped — PARVEL_VALIDATE_ONLY narrows the run to one target." "" \
  "── Accessibility metadata $(printf '─%.0s' $(seq 20))" "[accessMode]  ... present" \
  "[accessibilityFeature]  ... present" "[accessibilityHazard]  ... present" \
  "[alternativeText]  not claimed (at least one image lacks alt text, or there are no images)" "" "All checks passed.")"
expect_eq "$out" "$want" "validate kindle report"
if [ -f /usr/share/java/epubcheck.jar ]; then
  out="$(EPUBCHECK_JAR=/usr/share/java/epubcheck.jar PARVEL_VALIDATE_ONLY=kindle "$parvel" --validate-epub "My Book.parvel" "$HOME/val" 2>/dev/null)"
  printf '%s\n' "$out" | grep -qx "\[    kindle\]  epubcheck ... PASS" || fail "epubcheck does not pass the kindle EPUB: $out"
fi

# A stand-in checker: its warning and error lines under FAIL, in order.
mkdir -p "$HOME/bin"
cat > "$HOME/bin/java" <<'SH'
#!/bin/sh
printf 'WARNING x\nplain\nFATAL y\nERROR z\n' >&2
exit 1
SH
chmod +x "$HOME/bin/java"
out="$(PATH="$HOME/bin:$PATH" EPUBCHECK_JAR=/x.jar PARVEL_VALIDATE_ONLY=kindle "$parvel" --validate-epub "My Book.parvel" "$HOME/val" 2>/dev/null)"; status=$?
expect_eq "$status" 1 "failing checker status"
expect_eq "$(printf '%s\n' "$out" | grep -A3 'epubcheck ... FAIL')" "$(printf '%s\n' "[    kindle]  epubcheck ... FAIL" "            WARNING x" "            FATAL y" "            ERROR z")" "failing checker lines"
printf '%s\n' "$out" | tail -1 | grep -qx "One or more checks failed." || fail "no failed verdict"
# The export checks its e-books too when a checker is given, and one the
# checker refuses counts as failed.
out="$(PATH="$HOME/bin:$PATH" EPUBCHECK_JAR=/x.jar "$parvel" --export-project "My Book.parvel" "$HOME/checked" kindle 2>"$HOME/err")"; status=$?
expect_eq "$status" 1 "export with a refusing checker status"
printf '%s\n' "$out" | grep -qxF "[    kindle]  epubcheck ... FAIL" || fail "no checker line in the export: $out"
expect_eq "$(tail -1 "$HOME/err")" "1 target(s) failed to export" "export with a refusing checker error"
out="$(PATH="$HOME/nothing" EPUBCHECK_JAR=/x.jar PARVEL_VALIDATE_ONLY=kindle "$parvel" --validate-epub "My Book.parvel" "$HOME/val" 2>/dev/null)"
printf '%s\n' "$out" | grep -q "^\[    kindle\]  epubcheck ... error running java: " || fail "no java: $out"

# The scene-break sweep over the five styles.
out="$(env -u EPUBCHECK_JAR -u PARVEL_VALIDATE_ONLY "$parvel" --validate-epub "My Book.parvel" "$HOME/val" 2>/dev/null)"; status=$?
expect_eq "$status" 0 "sweep status"
for label in "whitespace" " asterisks" "  asterism" "   fleuron" "  emdashes"; do
  printf '%s\n' "$out" | grep -qxF "[$label]  markup ... ok" || fail "no markup ok for [$label]"
done
[ -s "$HOME/val/scene-emdashes.epub" ] || fail "no scene-emdashes.epub"

# A target name that matches nothing.
out="$(PARVEL_VALIDATE_ONLY=Kindle "$parvel" --validate-epub "My Book.parvel" "$HOME/val" 2>"$HOME/err")"; status=$?
expect_eq "$status" 1 "unknown only status"
expect_eq "$out" "" "unknown only output"
expect_eq "$(cat "$HOME/err")" "PARVEL_VALIDATE_ONLY=Kindle matches no target (generic, apple, kindle, kobo)" "unknown only error"

# ---- --page-estimate-check ----
mkdir -p "$HOME/est"
out="$("$parvel" --page-estimate-check "My Book.parvel" "$HOME/est" 2>/dev/null)"; status=$?
expect_eq "$status" 0 "estimate status"
pdf="$HOME/est/My Book_page_estimate_check.pdf"
pages="$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p')"
printf '%s\n' "$out" | grep -qx "real print pages:  $pages" || fail "the real page count is not the PDF's ($pages): $out"
expect_eq "$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Title: *//p')" "My Book" "estimate PDF title"
printf '%s\n' "$out" | grep -qx "body_size_pt:      11" || fail "body size not printed as 11"
printf '%s\n' "$out" | grep -qx "chapter_count:     2" || fail "chapter count"
printf '%s\n' "$out" | grep -qx "── Estimates $(printf '─%.0s' $(seq 34))" || fail "estimates rule"
printf '%s\n' "$out" | grep -q "^real / estimate ratio: [0-9]\.[0-9][0-9][0-9]  ([+-][0-9.]*%)$" || fail "ratio line"
out="$("$parvel" --page-estimate-check "My Book.parvel" "$HOME/no-such-folder" 2>"$HOME/err")"; status=$?
expect_eq "$status" 1 "estimate missing folder status"
printf '%s\n' "$out" | tail -1 | grep -qx "── Compiling real PDF (this can take a bit) ──" || fail "report does not stop at the compile rule"
grep -q "^PDF compile failed: Failed to write PDF: " "$HOME/err" || fail "estimate missing folder error: $(cat "$HOME/err")"

# ---- what lies beside the book in its log's place ----
# A named pipe as the journal: the export sets it aside, says so, and ends.
mkdir -p "$HOME/piped"
cp "$HOME/books/My Book/My Book.parvel" "$HOME/piped/Piped.parvel"
mkfifo "$HOME/piped/Piped.parvel-journal"
out="$(timeout 120 "$parvel" --export-project "$HOME/piped/Piped.parvel" "$HOME/piped/out" docx 2>"$HOME/err")"; status=$?
expect_eq "$status" 0 "export beside a pipe status"
printf '%s
' "$out" | grep -qF "“Piped.parvel-journal” beside the book is a named pipe, not a log, so Parvel set it aside as “Piped.parvel-journal.not-this-book”" || fail "no word of the pipe: $out"
[ -p "$HOME/piped/Piped.parvel-journal.not-this-book" ] || fail "the pipe was not set aside"
[ -s "$HOME/piped/out/Piped.docx" ] || fail "no Piped.docx"
# A damaged book is refused in the writer's words, not the engine's.
printf 'SQLite format 3\0%01000d' 0 > "$HOME/piped/Broken.parvel"
out="$("$parvel" --export-project "$HOME/piped/Broken.parvel" "$HOME/piped/out" docx 2>"$HOME/err")"; status=$?
expect_eq "$status" 1 "export of a damaged book status"
grep -q "malformed\|not a database" "$HOME/err" && fail "the engine's words in the refusal: $(cat "$HOME/err")"
grep -q "^Failed to open $HOME/piped/Broken.parvel: " "$HOME/err" || fail "no refusal line: $(cat "$HOME/err")"

if [ "$fails" -ne 0 ]; then
  echo "$fails failed" >&2
  exit 1
fi
echo "command-line export: all checks passed"
