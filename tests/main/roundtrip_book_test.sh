#!/usr/bin/env bash
# A book with a part, chapters, a scene, subheadings, notes, links, pictures
# (one on its own, one inside a paragraph), lists and overlapping comments
# leaves the program as DOCX and as an e-book and comes back: the same
# chapters, every word, every note, the subheading as a subheading, the link
# as a link, and from DOCX every comment. The e-book passes epubcheck.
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
import json, os, re, struct, subprocess, sys, uuid, zlib
from collections import Counter
invoke, parvel, home = sys.argv[1:4]
fails = []

from invoke_lines import runner
run = runner(invoke)

def png(width, height):
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\0" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

def text(t, *marks):
    n = {"type": "text", "text": t}
    if marks:
        n["marks"] = list(marks)
    return n

def para(*nodes):
    return {"type": "paragraph", "content": list(nodes)}

def note(t):
    return {"type": "footnoteRef", "attrs": {"noteContent": json.dumps(
        {"type": "doc", "content": [para(text(t))]})}}

def words(s):
    return Counter(w for w in re.findall(r"[^\W_]+", s.lower()) if not w.isdigit())

def doc_text(node, out):
    if isinstance(node, list):
        for n in node:
            doc_text(n, out)
        return
    if not isinstance(node, dict):
        return
    if node.get("type") == "text":
        out.append(node.get("text", ""))
    attrs = node.get("attrs") or {}
    if node.get("type") == "footnoteRef" and isinstance(attrs.get("noteContent"), str):
        out.append("\n")
        doc_text(json.loads(attrs["noteContent"]), out)
    doc_text(node.get("content", []), out)

def count_type(node, kind):
    if isinstance(node, list):
        return sum(count_type(n, kind) for n in node)
    if not isinstance(node, dict):
        return 0
    return (node.get("type") == kind) + count_type(node.get("content", []), kind)

src = run(None, [{"cmd": "create_project", "args": {"name": "Source", "parentDir": home}}])[0]["ok"]
images = os.path.join(os.path.dirname(src["dbPath"]), "images")
os.makedirs(images, exist_ok=True)
pictures = [str(uuid.uuid4()) + ".png" for _ in range(2)]
for p in pictures:
    with open(os.path.join(images, p), "wb") as f:
        f.write(png(40, 30))
link = {"type": "link", "attrs": {"href": "https://example.com/harbour", "linkType": "external"}}
anchor_a, anchor_b = str(uuid.uuid4()), str(uuid.uuid4())
ca = {"type": "comment", "attrs": {"commentId": anchor_a}}
cb = {"type": "comment", "attrs": {"commentId": anchor_b}}
harbour = [para(text("Rain came over the "), text("harbour", {"type": "italic"}), text(" wall, said the "),
                text("keeper", link), text("."), note("The keeper was new.")),
           {"type": "subheading", "content": [text("Night")]},
           para(text("Gulls "), text("lifted from", ca), text(" the stones", ca, cb), text(" at dusk", cb), text(".")),
           {"type": "bulletList", "content": [
               {"type": "listItem", "content": [para(text("one rope"))]},
               {"type": "listItem", "content": [para(text("two nets"))]}]},
           {"type": "image", "attrs": {"src": pictures[0], "alt": "The wall", "caption": "The harbour wall"}}]
tower = [para(text("She climbed the tower stairs."), note("Ninety of them.")),
         para(text("A lamp "), {"type": "image", "attrs": {"src": pictures[1], "alt": "A lamp"}}, text(" was cold."))]
scene = [para(text("Below, the sea kept time."))]

def make(parent, name, kind, position, content=None):
    made = run(src["dbPath"], [{"cmd": "create_document", "args": {"parentId": parent, "name": name,
                                                                   "docType": kind, "position": position}}])[0]["ok"]
    if content is not None:
        run(src["dbPath"], [{"cmd": "update_document_content", "args": {"id": made["id"], "content": json.dumps(
            {"type": "doc", "content": content})}}])
    return made["id"]

part = make(src["draftId"], "Part One", "part", 0)
h = make(part, "The Harbour", "chapter", 0, harbour)
t = make(part, "The Tower", "chapter", 1, tower)
make(t, "Below", "scene", 0, scene)
run(src["dbPath"], [{"cmd": "create_comment", "args": {"docId": h, "anchorId": anchor_a, "content": "Cut this?"}},
                    {"cmd": "create_comment", "args": {"docId": h, "anchorId": anchor_b, "content": "Keep dusk."}}])

source_text = []
for name, content in [("The Harbour", harbour), ("The Tower", tower), ("Below", scene)]:
    doc_text(content, source_text)
want_words = words(" ".join(source_text) + " The Harbour The Tower")
want_notes = count_type(harbour, "footnoteRef") + count_type(tower, "footnoteRef")

out = os.path.join(home, "out")
subprocess.run([parvel, "--export-project", src["dbPath"], out, "generic", "docx"], capture_output=True, check=True)
epub = os.path.join(out, "Source - generic.epub")
check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", epub], capture_output=True, text=True)
if check.returncode != 0:
    fails.append("epubcheck: " + check.stdout[-2000:] + check.stderr[-2000:])

# Other readers see the manuscript's outline: the part as a header of the
# first level, its chapters of the second, and the subheading under its
# chapter as one of the third.
def plain(inlines):
    out = []
    for i in inlines:
        if i["t"] == "Str":
            out.append(i["c"])
        elif i["t"] == "Space":
            out.append(" ")
        elif isinstance(i.get("c"), list):
            out.append(plain(x for x in i["c"] if isinstance(x, dict)))
    return "".join(out)
pandoc = json.loads(subprocess.run(["pandoc", "-f", "docx", "-t", "json", os.path.join(out, "Source.docx")],
                                   capture_output=True, text=True, check=True).stdout)
headers = [(b["c"][0], plain(b["c"][2])) for b in pandoc["blocks"] if b["t"] == "Header"]
for want in [(1, "Part One"), (2, "The Harbour"), (3, "Night"), (2, "The Tower")]:
    if want not in headers:
        fails.append(f"pandoc: no header {want} in the DOCX: {headers}")

for label, path in [("DOCX", os.path.join(out, "Source.docx")), ("EPUB", epub)]:
    dst = run(None, [{"cmd": "create_project", "args": {"name": "Back " + label, "parentDir": home}}])[0]["ok"]
    answer = run(dst["dbPath"], [{"cmd": "import_manuscript", "args": {"path": path}}])[0]
    if "ok" not in answer:
        fails.append(f"{label}: the import failed: {answer}")
        continue
    docs = run(dst["dbPath"], [{"cmd": "get_all_documents", "args": {}}])[0]["ok"]
    folder = answer["ok"]
    mine = {}
    def collect(parent):
        for d in sorted((d for d in docs if d["parent_id"] == parent), key=lambda d: d["position"]):
            mine[d["id"]] = d
            collect(d["id"])
    collect(folder)
    names = [d["name"] for d in mine.values()]
    for name in ["The Harbour", "The Tower"]:
        if name not in names:
            fails.append(f"{label}: no document named {name!r} came back: {names}")
    if "Night" in names:
        fails.append(f"{label}: the subheading came back as a document: {names}")
    got_text, notes, subheadings, links = [], 0, 0, 0
    for d in mine.values():
        got_text.append(d["name"])
        content = json.loads(d["content"]) if d["content"] else {}
        doc_text(content, got_text)
        notes += count_type(content, "footnoteRef")
        subheadings += count_type(content, "subheading")
        links += (d["content"] or "").count("https://example.com/harbour")
    got_words = words(" ".join(got_text))
    missing = want_words - got_words
    if missing:
        fails.append(f"{label}: words missing: {dict(missing)}")
    if notes != want_notes:
        fails.append(f"{label}: {notes} notes came back, not {want_notes}")
    if subheadings < 1:
        fails.append(f"{label}: the subheading did not come back as one")
    if label == "DOCX":
        if links < 1:
            fails.append(f"{label}: the link did not come back")
        comments = [c for d in mine for c in run(dst["dbPath"], [{"cmd": "get_document_comments",
                                                                   "args": {"docId": d}}])[0].get("ok", [])]
        if sorted(c["content"] for c in comments) != ["Cut this?", "Keep dusk."]:
            fails.append(f"{label}: comments came back as {[c['content'] for c in comments]}")
    print(f"{label}: documents {names}; {sum(got_words.values())} words for {sum(want_words.values())}; "
          f"{notes} notes")

for f in fails:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if fails else 0)
PY
status=$?
[ "$status" -eq 0 ] && echo "book round trips: all checks passed"
exit "$status"
