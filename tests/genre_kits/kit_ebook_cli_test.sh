#!/usr/bin/env bash
# The kit e-book mode as a developer runs it: which source files become
# chapters and how they read, the stored book design, the progress lines, the
# files checked by their real readers, the failures, and the shipped sources.
set -u
parvel="$(realpath "$1")"
repo="$(realpath "$2")"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: got [$1], want [$2]"; }

export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config"
trap 'rm -rf "$HOME"' EXIT
title="From Parvel to the Stores"

src="$HOME/bonus/ebook"
kit="$HOME/bonus/kits/non-fiction"
mkdir -p "$src" "$kit"
cat > "$src/00-front.md" <<'MD'
# From Parvel to the Stores
### A short guide to publishing

## Copyright and credits
  Copyright © 2026 Parvel
All rights reserved. Copyright © applies to the text, not to your book.

## Introduction
Welcome.

> ### Tip
> Keep a copy.
> ---

[SCREENSHOT: export dialog]
MD
printf '# Notes\nnever a chapter\n' > "$src/00-notes.md"
printf '<!-- draft note -->\n# 3. Formatting\n\nText of formatting.\n\n| Store | Checks |\n|---|---|\n| Apple | EPUB |\n' > "$src/01-start.md"
printf 'A launch without a title line.\n\n- [ ] upload\n' > "$src/02-launch.md"
printf '# Readme\n' > "$src/README.md"
printf '# Intro\n' > "$src/1-intro.MD"
printf '{"body_size_pt": 12, "book_metadata": {"language": "en-GB", "title": "Kit"}}\n' > "$kit/style.json"

out="$HOME/out"
project="$out/$title/$title.parvel"
stdout="$("$parvel" --build-kit-ebook "$src" "$out" 2>"$HOME/err")"; status=$?
expect_eq "$status" 0 "build status"
expect_eq "$stdout" "$(printf '%s\n' "Built $project" "[   generic]  export ... ok" "            $out/$title - generic.epub" \
  "[       pdf]  export ... ok" "            $out/$title.pdf")" "build lines"
[ -d "$out/$title/research/images" ] || fail "no research/images folder"

q() { sqlite3 "$project" "$1"; }
draft_docs="SELECT name || '|' || doc_type || '|' || position FROM documents
  WHERE parent_id = (SELECT id FROM documents WHERE system_role = 'draft') ORDER BY position"
want_docs="$(printf '%s\n' "Title Page|title_page|0" "Copyright|copyright|1" "Contents|toc|2" "Introduction|preface|3" \
  "Formatting|chapter|4" "|chapter|5")"
expect_eq "$(q "$draft_docs")" "$want_docs" "draft documents"
expect_eq "$(q "SELECT content FROM documents WHERE name = 'Title Page'")" '{"type":"doc","content":[{"type":"paragraph"}]}' "title page content"
copyright="$(q "SELECT content FROM documents WHERE doc_type = 'copyright'")"
case "$copyright" in *"2026 Parvel"*) fail "the copyright line stayed: $copyright" ;; esac
case "$copyright" in *"Copyright © applies"*) ;; *) fail "the line that mentions copyright went: $copyright" ;; esac
intro="$(q "SELECT content FROM documents WHERE doc_type = 'preface'")"
printf '%s' "$intro" | python3 -c '
import json, sys
doc = json.load(sys.stdin)
quote = [n for n in doc["content"] if n["type"] == "blockquote"]
assert quote, doc
first = quote[0]["content"][0]["content"][0]
assert first["text"] == "Tip" and first["marks"] == [{"type": "bold"}], first
text = json.dumps(doc)
assert "SCREENSHOT" not in text and "horizontalRule" not in text and "---" not in text, text
' || fail "introduction content: $intro"
chapter="$(q "SELECT content FROM documents WHERE name = 'Formatting'")"
case "$chapter" in *"draft note"*|*'"heading"'*) fail "chapter kept its comment or heading: $chapter" ;; esac
case "$chapter" in *"Checks: EPUB"*) ;; *) fail "the table did not become a bullet: $chapter" ;; esac
case "$(q "SELECT content FROM documents WHERE position = 5 AND doc_type = 'chapter'")" in
  *"☐ upload"*) ;; *) fail "the task box was not made a ballot box" ;; esac

style="SELECT json_extract(value, '\$.book_metadata.title'), json_extract(value, '\$.book_metadata.subtitle'),
  json_extract(value, '\$.book_metadata.author'), json_extract(value, '\$.book_metadata.publisher'),
  json_extract(value, '\$.book_metadata.year'), json_extract(value, '\$.book_metadata.is_fiction'),
  json_extract(value, '\$.book_metadata.language'), json_extract(value, '\$.body_size_pt'),
  round(json_extract(value, '\$.special_pages.title_page.body_style.font_size_multiplier'), 4),
  json_extract(value, '\$.special_pages.title_page.title_style.font_family'),
  round(json_extract(value, '\$.special_pages.title_page.title_style.font_size_multiplier'), 4),
  round(json_extract(value, '\$.special_pages.title_page.title_style.line_height'), 4),
  json_extract(value, '\$.special_pages.title_page.title_style.bold')
  FROM project_metadata WHERE key = 'project_style'"
expect_eq "$(q "$style")" "$title|A short guide to publishing|Parvel|Parvel|2026|0|en-GB|12.0|1.1|display|2.6|1.15|1" "stored style"
expect_eq "$(q "SELECT value FROM project_metadata WHERE key = 'project_title'")" "$title" "project title"

if [ -f /usr/share/java/epubcheck.jar ]; then
  java -jar /usr/share/java/epubcheck.jar "$out/$title - generic.epub" >/dev/null 2>"$HOME/epubcheck" \
    || { fail "epubcheck refused the e-book"; cat "$HOME/epubcheck" >&2; }
fi
qpdf --check "$out/$title.pdf" >/dev/null 2>&1 || fail "qpdf refused the PDF"
pdftotext "$out/$title.pdf" - 2>/dev/null | tr '\n' ' ' | grep -q "Apple. Checks: EPUB" || fail "the PDF lacks the chapter text"

# A second run replaces the project.
"$parvel" --build-kit-ebook "$src" "$out" >/dev/null 2>&1 || fail "second run"
expect_eq "$(q "$draft_docs")" "$want_docs" "draft documents after a second run"
expect_eq "$(q "SELECT count(*) FROM documents WHERE doc_type = 'copyright'")" 1 "one copyright page after two runs"

# A front file without its Copyright section: nothing is written.
mkdir -p "$HOME/nocopy"
printf '## Introduction\nHi\n' > "$HOME/nocopy/00-front.md"
"$parvel" --build-kit-ebook "$HOME/nocopy" "$HOME/nocopy-out" >"$HOME/out.txt" 2>"$HOME/err"; status=$?
expect_eq "$status" 1 "no copyright status"
expect_eq "$(cat "$HOME/err")" '00-front.md has no "## Copyright"' "no copyright error"
expect_eq "$(cat "$HOME/out.txt")" "" "no copyright output"
[ ! -e "$HOME/nocopy-out" ] || fail "an output folder was made without a Copyright section"

# A misspelt key in the kit's style.
printf '{"body_fnt": "lora"}\n' > "$kit/style.json"
"$parvel" --build-kit-ebook "$src" "$HOME/out2" >/dev/null 2>"$HOME/err"; status=$?
expect_eq "$status" 1 "misspelt style status"
expect_eq "$(cat "$HOME/err")" "$kit/style.json: no setting \"body_fnt\"" "misspelt style error"

# The shipped sources build with their defaults beside them.
cd "$repo"
"$parvel" --build-kit-ebook docs/affiliate-bonus/ebook "$HOME/shipped" >"$HOME/out.txt" 2>"$HOME/err"; status=$?
expect_eq "$status" 0 "shipped sources status"
[ "$status" -eq 0 ] || cat "$HOME/out.txt" "$HOME/err" >&2
if [ -f /usr/share/java/epubcheck.jar ] && [ -f "$HOME/shipped/$title - generic.epub" ]; then
  java -jar /usr/share/java/epubcheck.jar "$HOME/shipped/$title - generic.epub" >/dev/null 2>"$HOME/epubcheck" \
    || { fail "epubcheck refused the shipped e-book"; cat "$HOME/epubcheck" >&2; }
fi

if [ "$fails" -ne 0 ]; then
  echo "$fails failed" >&2
  exit 1
fi
echo "kit e-book: all checks passed"
