#!/usr/bin/env bash
# Blocks nested inside each other 17, 40 and 70 levels deep (quotes, lists,
# verse, written notes, inset blocks, attributions and conversations, as
# imports can make them) leave the program in every format with their words
# (before, a PDF of 17 quotes failed, and 70 verse blocks left the e-book and
# the DOCX empty):
# the PDF, the e-book and the DOCX manuscript each set the deepest levels at
# the depth it can, and the export warns naming each chapter it flattened.
# The files are read by pdftotext, epubcheck and pandoc.
set -u
parvel="$(realpath "$1")"
invoke="$(dirname "$parvel")/parvel-invoke"
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config"
trap 'rm -rf "$HOME"' EXIT
cd "$HOME"
# The shared helpers of these checks (invoke_lines.py).
export PYTHONPATH="$(dirname "$(realpath "${BASH_SOURCE[0]}")")${PYTHONPATH:+:$PYTHONPATH}"

python3 - "$invoke" "$HOME" <<'PY'
import json, subprocess, sys, zipfile, re
invoke, home = sys.argv[1:3]
fails = []

from invoke_lines import runner
run = runner(invoke)

def para(t):
    return {"type": "paragraph", "content": [{"type": "text", "text": t}]}

# Each wrapper around the blocks it holds, one level.
WRAPPERS = {
    "QU": lambda inner: {"type": "blockquote", "content": [inner]},
    "BL": lambda inner: {"type": "bulletList", "content": [{"type": "listItem", "content": [inner]}]},
    "OL": lambda inner: {"type": "orderedList", "content": [{"type": "listItem", "content": [inner]}]},
    "VE": lambda inner: {"type": "verseBlock", "content": [inner]},
    "WN": lambda inner: {"type": "writtenNote", "content": [inner]},
    "IN": lambda inner: {"type": "insetBlock", "content": [inner]},
    "AT": lambda inner: {"type": "attributionBlock", "content": [inner]},
    # A message holds its line; what an import puts in a conversation besides
    # its messages stands in it directly.
    "CO": lambda inner: {"type": "conversation", "content": [
        {"type": "conversationMessage", "attrs": {"msgType": "received"}, "content": [{"type": "text", "text": "Hi"}]},
        inner]},
}
DEPTHS = [17, 40, 70]
# Levels of the writers' limit each takes: a list and its item take two.
COST = {"BL": 2, "OL": 2}

src = run(None, [{"cmd": "create_project", "args": {"name": "Deep", "parentDir": home}}])[0]["ok"]
db = src["dbPath"]
chapters = {}  # title -> the word at its deepest level
position = 0
for code, wrap in WRAPPERS.items():
    for depth in DEPTHS:
        title = f"Nest {code} {depth}"
        word = f"W{depth}X{code}"
        node = para(word + " ends.")
        for _ in range(depth):
            node = wrap(node)
        made = run(db, [{"cmd": "create_document", "args": {"parentId": src["draftId"], "name": title,
                                                            "docType": "chapter", "position": position}}])[0]["ok"]
        position += 1
        run(db, [{"cmd": "update_document_content", "args": {"id": made["id"], "content": json.dumps(
            {"type": "doc", "content": [para(f"Top of {code} {depth}."), node]})}}])
        chapters[title] = word

style = run(db, [{"cmd": "get_project_style", "args": {}}])[0]["ok"]

def export(fmt):
    out = f"{home}/deep.{fmt}"
    request = {"format": fmt, "target": "generic", "theme_id": "", "output_path": out,
               "metadata": {"title": "Deep", "subtitle": "", "author": "T", "publisher": "", "language": "en",
                            "year": "2026", "is_fiction": False},
               "options": {"scenes_on_new_page": False, "include_toc": False, "project_mode": "book"},
               "overrides": {}, "theme_config": style}
    answer = run(db, [{"cmd": "compile_document", "args": {"request": request}}])
    if not answer or "ok" not in answer[0]:
        fails.append(f"{fmt}: the export failed: {answer}")
        return out, []
    # The reply is the export's warnings.
    return out, [w["message"] for w in answer[0]["ok"] if w.get("kind") == "structure"]

def words_of(text):
    return re.sub(r"\s+", " ", text)

limits = {"pdf": None, "epub": 40, "docx": 40}
for fmt in ["pdf", "epub", "docx"]:
    path, warned = export(fmt)
    if fmt == "pdf":
        text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
    elif fmt == "epub":
        check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", path], capture_output=True, text=True)
        if check.returncode != 0:
            fails.append("epubcheck: " + check.stdout[-3000:] + check.stderr[-1000:])
        with zipfile.ZipFile(path) as z:
            text = " ".join(re.sub(r"<[^>]*>", "", z.read(n).decode()) for n in z.namelist()
                            if n.startswith("OEBPS/Text/"))
    else:
        text = subprocess.run(["pandoc", "-f", "docx", "-t", "plain", "--wrap=none", path],
                              capture_output=True, text=True).stdout
    text = words_of(text)
    flattened = []
    for title, word in chapters.items():
        if word not in text:
            fails.append(f"{fmt}: the words at the bottom of {title!r} are missing")
        code, depth = title.split()[1], int(title.split()[2])
        # (the chapter's drop cap sets its first letter apart)
        if f"op of {code} {depth}." not in text:
            fails.append(f"{fmt}: the top of {title!r} is missing")
        named = [w for w in warned if f'"{title}"' in w]
        if len(named) > 1:
            fails.append(f"{fmt}: {title!r} is warned of {len(named)} times")
        if named:
            flattened.append(depth)
        limit = limits[fmt]
        if limit is not None and (depth * COST.get(code, 1) > limit) != bool(named):
            fails.append(f"{fmt}: {title!r} ({depth} levels) warned: {named}")
    if fmt == "pdf":
        # The print engine sets fewer levels than the e-book: the deepest are
        # always flattened, and so is anything deeper than what it flattened.
        if 70 not in flattened or (17 in flattened and 40 not in flattened):
            fails.append(f"pdf: flattened depths {sorted(set(flattened))}")
    print(f"{fmt}: {len(warned)} warnings; depths flattened {sorted(set(flattened))}")

for f in fails:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if fails else 0)
PY
status=$?
[ "$status" -eq 0 ] && echo "deep nesting: all checks passed"
exit "$status"
