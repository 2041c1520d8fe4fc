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

python3 - "$invoke" "$parvel" "$HOME" <<'PY'
import json, subprocess, sys, glob, os
invoke, parvel, home = sys.argv[1:4]
fails = []

def run(project, lines):
    args = [invoke] + ([project] if project else [])
    out = subprocess.run(args, input="\n".join(json.dumps(l) for l in lines) + "\n",
                         capture_output=True, text=True).stdout
    return [json.loads(l) for l in out.splitlines() if l.startswith("{")]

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

for f in fails:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if fails else 0)
PY
status=$?
[ "$status" -eq 0 ] && echo "round trips: all checks passed"
exit "$status"
