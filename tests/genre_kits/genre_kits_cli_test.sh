#!/usr/bin/env bash
# The genre-kit mode as a developer runs it over the fixture kits: the
# summary, the archives and their manifests, projects made from them, the
# scratch folders left behind (none), and the failures that stop a run.
set -u
parvel="$(realpath "$1")"
repo="$(realpath "$2")"
invoke="$(dirname "$parvel")/parvel-invoke"
fixture="$repo/tests/genre_kits/fixtures/kits"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: got [$1], want [$2]"; }

export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config" TMPDIR="$HOME/tmp"
mkdir -p "$TMPDIR"
trap 'rm -rf "$HOME"' EXIT

names=("Romance Outline" "Romance - Bring Your Manuscript" "Fantasy Outline" "Fantasy - Bring Your Manuscript"
  "Thriller Outline" "Thriller - Bring Your Manuscript" "Mystery Outline" "Mystery - Bring Your Manuscript"
  "Literary Novel Outline" "Memoir Outline" "Literary & Memoir - Bring Your Manuscript" "Non-Fiction Outline"
  "Non-Fiction - Bring Your Manuscript")

cd "$HOME"
cp -r "$fixture" kits
out="$("$parvel" --build-genre-kits kits out extra 2>"$HOME/err")"; status=$?
expect_eq "$status" 0 "build status"
want="Built 13 templates:"
for n in "${names[@]}"; do want="$want"$'\n'"  out/$n.parveltemplate"; done
expect_eq "$out" "$want" "summary"
expect_eq "$(ls "$TMPDIR" | grep -c '^parvel-kit-')" 0 "scratch folders left behind"
python3 - "$HOME/out" "${names[@]}" <<'PY' || fail "archive contents"
import json, sys, zipfile
folder, names = sys.argv[1], sys.argv[2:]
for n in names:
    z = zipfile.ZipFile(f"{folder}/{n}.parveltemplate")
    got = set(z.namelist())
    assert {"template.parvel", "template.json"} <= got, (n, got)
    m = json.loads(z.read("template.json"))
    assert m["creator_name"] == "Parvel" and m["schema_version"] == 1 and m["created_with_version"] == "1.8.5", m
    title = n.replace(" - Bring", ": Bring")
    assert m["template_name"] == title, (m, title)
PY

# Every archive makes a project that opens.
mkdir -p "$HOME/projects"
i=0
for n in "${names[@]}"; do
  i=$((i + 1))
  line="{\"cmd\":\"create_project_from_template\",\"args\":{\"zipPath\":\"$HOME/out/$n.parveltemplate\",\"name\":\"P$i\",\"parentDir\":\"$HOME/projects\"}}"
  printf '%s\n' "$line" | "$invoke" >"$HOME/reply" 2>/dev/null
  grep -q '"ok"' "$HOME/reply" || fail "no project from $n: $(cat "$HOME/reply")"
done
project="$(find "$HOME/projects/P1" -name '*.parvel' | head -1)"
[ -n "$project" ] && expect_eq "$(sqlite3 "$project" "SELECT count(*) FROM documents WHERE name = 'A (2 of 2)'")" 1 \
  "the outline's chapters in a project made from the archive"

run_fails() {  # run_fails <name> <expected stderr> <kits folder> <out folder>
  local got status
  got="$("$parvel" --build-genre-kits "$3" "$4" 2>"$HOME/err")"; status=$?
  expect_eq "$status" 1 "$1 status"
  expect_eq "$got" "" "$1 summary"
  expect_eq "$(cat "$HOME/err")" "$2" "$1 error"
}

rm -rf k1 && cp -r "$fixture" k1 && printf '## Labels\n- A | b\n' > k1/romance/setup.md
run_fails "incomplete setup" "Romance Outline: setup.md needs Labels, Statuses and a Word target" k1 o1

rm -rf k2 && cp -r "$fixture" k2 && rm k2/literary-memoir/outline-memoir.md
run_fails "missing memoir outline" "Memoir Outline: k2/literary-memoir/outline-memoir.md: No such file or directory" k2 o2
expect_eq "$(ls o2 | wc -l)" 9 "archives before the memoir outline"
[ -f "o2/Literary Novel Outline.parveltemplate" ] || fail "the literary outline was not written"

rm -rf k3 && cp -r "$fixture" k3 && rm k3/_shared/launch-checklist.md
run_fails "missing checklist" "k3/_shared/launch-checklist.md: No such file or directory" k3 o3
[ -d o3 ] || fail "the output folder was not made before the checklist was read"

rm -rf k4 && cp -r "$fixture" k4 && sed -i 's/- Label: Turn/- Label: Y/' k4/romance/outline.md
run_fails "undefined label" "Romance Outline: beat \"B\" has label \"Y\", which setup.md doesn't define" k4 o4
expect_eq "$(ls "$TMPDIR" | grep -c '^parvel-kit-')" 0 "scratch folders left behind after a failure"

# The shipped sources build every template, and each makes a project.
cd "$repo"
"$parvel" --build-genre-kits docs/affiliate-bonus/kits "$HOME/shipped" >"$HOME/out.txt" 2>"$HOME/err"; status=$?
expect_eq "$status" 0 "shipped kits status"
[ "$status" -eq 0 ] || cat "$HOME/err" >&2
i=0
for n in "${names[@]}"; do
  i=$((i + 1))
  line="{\"cmd\":\"create_project_from_template\",\"args\":{\"zipPath\":\"$HOME/shipped/$n.parveltemplate\",\"name\":\"S$i\",\"parentDir\":\"$HOME/projects\"}}"
  printf '%s\n' "$line" | "$invoke" >"$HOME/reply" 2>/dev/null
  grep -q '"ok"' "$HOME/reply" || fail "no project from the shipped $n: $(cat "$HOME/reply")"
done

if [ "$fails" -ne 0 ]; then
  echo "$fails failed" >&2
  exit 1
fi
echo "genre kits: all checks passed"
