#!/usr/bin/env bash
# A book leaves the program and comes back: exported as an e-book and as DOCX
# from the command line and as a Markdown folder, then imported into another
# project, it keeps its chapter names and paragraph texts in order (the
# e-book's chapter numbers and ornaments stay behind).
set -u
parvel="$(realpath "$1")"
invoke="$(dirname "$parvel")/parvel-invoke"
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config"
trap 'rm -rf "$HOME"' EXIT
cd "$HOME"
# The shared helpers of these checks (invoke_lines.py).
export PYTHONPATH="$(dirname "$(realpath "${BASH_SOURCE[0]}")")${PYTHONPATH:+:$PYTHONPATH}"

python3 - "$invoke" "$parvel" "$HOME" <<'PY'
import json, subprocess, sys, glob, os
invoke, parvel, home = sys.argv[1:4]
fails = []

from invoke_lines import runner
run = runner(invoke)

def texts(content):
    doc = json.loads(content) if content else {}
    out = []
    for block in doc.get("content", []):
        t = "".join(n.get("text", "") for n in block.get("content", []) if n.get("type") == "text")
        if t:
            out.append(t)
    return out

book = [("The Harbour", ["Rain came over the harbour wall.", "Gulls lifted from the stones."]),
        ("The Tower", ["She climbed the tower stairs.", "At the top the lamp was cold."])]

src = run(None, [{"cmd": "create_project", "args": {"name": "Source", "parentDir": home}}])[0]["ok"]
made = run(src["dbPath"], [{"cmd": "create_document", "args": {"parentId": src["draftId"], "name": n,
                                                                   "docType": "chapter", "position": i}}
                            for i, (n, _) in enumerate(book)])
run(src["dbPath"], [{"cmd": "update_document_content", "args": {"id": m["ok"]["id"], "content": json.dumps(
    {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": t}]} for t in paras]})}}
    for i, (_, paras) in enumerate(book) for m in [made[i]]])

subprocess.run([parvel, "--export-project", src["dbPath"], os.path.join(home, "out"), "generic", "docx"],
               capture_output=True, check=True)
md = run(src["dbPath"], [{"cmd": "export_project_markdown", "args": {"destDir": os.path.join(home, "md")}}])[0]["ok"]

for label, command, path in [("EPUB", "import_manuscript", os.path.join(home, "out", "Source - generic.epub")),
                             ("DOCX", "import_manuscript", os.path.join(home, "out", "Source.docx")),
                             ("Markdown", "import_markdown_manuscript", md["folder"])]:
    dst = run(None, [{"cmd": "create_project", "args": {"name": "Back " + label, "parentDir": home}}])[0]["ok"]
    answer = run(dst["dbPath"], [{"cmd": command, "args": {"path": path}}])[0]
    if "ok" not in answer:
        fails.append(f"{label}: the import failed: {answer}")
        continue
    docs = run(dst["dbPath"], [{"cmd": "get_all_documents", "args": {}}])[0]["ok"]
    part = answer["ok"]
    chapters = sorted((d for d in docs if d["parent_id"] == part and d["doc_type"] == "chapter"),
                      key=lambda d: d["position"])
    got = [(d["name"], texts(d["content"])) for d in chapters]
    if got != book:
        fails.append(f"{label}: chapters came back as {got}")

# The e-book's own blocks come back as the same kinds of blocks: verse, a
# written note, a conversation, an attribution, a subheading and a picture.
import struct, uuid, zlib
def png(width, height):
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\0" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

def para(t):
    return {"type": "paragraph", "content": [{"type": "text", "text": t}]}

rich = run(None, [{"cmd": "create_project", "args": {"name": "Rich", "parentDir": home}}])[0]["ok"]
os.makedirs(os.path.join(os.path.dirname(rich["dbPath"]), "images"), exist_ok=True)
picture = str(uuid.uuid4()) + ".png"  # stored pictures are named so
with open(os.path.join(os.path.dirname(rich["dbPath"]), "images", picture), "wb") as f:
    f.write(png(40, 30))
blocks = [para("The wall was old."),
          {"type": "verseBlock", "content": [para("Rain on the stones,"), para("gulls on the wind.")]},
          {"type": "writtenNote", "content": [para("Meet me at the lamp.")]},
          {"type": "conversation", "content": [para("Are you there?"), para("On my way.")]},
          {"type": "attributionBlock", "content": [{"type": "text", "text": "The harbour master"}]},
          {"type": "subheading", "content": [{"type": "text", "text": "Night"}]},
          {"type": "image", "attrs": {"src": picture, "alt": "The harbour"}},
          para("The lamp was cold.")]
made = run(rich["dbPath"], [{"cmd": "create_document", "args": {"parentId": rich["draftId"], "name": "The Wall",
                                                                 "docType": "chapter", "position": 0}}])[0]["ok"]
run(rich["dbPath"], [{"cmd": "update_document_content", "args": {"id": made["id"], "content": json.dumps(
    {"type": "doc", "content": blocks})}}])
subprocess.run([parvel, "--export-project", rich["dbPath"], os.path.join(home, "rich"), "generic"],
               capture_output=True, check=True)
dst = run(None, [{"cmd": "create_project", "args": {"name": "Back Rich", "parentDir": home}}])[0]["ok"]
answer = run(dst["dbPath"], [{"cmd": "import_manuscript",
                              "args": {"path": os.path.join(home, "rich", "Rich - generic.epub")}}])[0]
if "ok" not in answer:
    fails.append(f"rich EPUB: the import failed: {answer}")
else:
    docs = run(dst["dbPath"], [{"cmd": "get_all_documents", "args": {}}])[0]["ok"]
    chapters = [d for d in docs if d["parent_id"] == answer["ok"] and d["doc_type"] == "chapter"]
    got = [(d["name"], [b["type"] for b in json.loads(d["content"] or "{}").get("content", [])]) for d in chapters]
    want = [("The Wall", ["paragraph", "verseBlock", "writtenNote", "conversation", "attributionBlock",
                          "subheading", "image", "paragraph"])]
    if got != want:
        fails.append(f"rich EPUB: chapters came back as {got}")
    else:
        image = json.loads(chapters[0]["content"])["content"][6]["attrs"]
        if not (image.get("nativeWidth") == 40 and image.get("nativeHeight") == 30 and image.get("src") != picture):
            fails.append(f"rich EPUB: the picture came back as {image}")

for f in fails:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if fails else 0)
PY
status=$?
[ "$status" -eq 0 ] && echo "round trips: all checks passed"
exit "$status"
