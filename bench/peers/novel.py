"""The novel both programs of peers.py open: 130,000 words in 30 chapters of
10 scenes each, the first chapter 12,000 words (10 scenes of 1,200) and the
other 29 chapters 4,070 words each (10 scenes of 407), written in each
program's own project format.

- Parvel: a project made through parvel-invoke; each chapter a "chapter"
  document whose text holds its ten scenes one after another (a scene break
  between two scenes), so that opening a chapter shows its whole text, as the
  peer's editor does with a chapter folder; the first chapter is the one
  last open.
- The peer (Manuskript 0.14): a project saved as plain files (the ".msk"
  file beside its folder): "MANUSKRIPT", "infos.txt", "summary.txt",
  "settings.txt", "labels.txt", "status.txt", "plots.xml", "world.opml",
  "characters/" and "outline/", one folder per chapter
  ("folder.txt") holding one MultiMarkdown file per scene, the metadata
  block first. Its settings open the editor tab on the first chapter, with
  spell-check off (its default; on, with its default dictionary, when asked)
  and the caret not blinking.
"""

import json
import subprocess
import sys
from pathlib import Path

WORDS = ("the quiet harbour lantern stone river woman walked towards distant light and said "
         "nothing because night was cold she remembered every letter her brother wrote from "
         "the island before winter closed the roads").split()
CHAPTERS = 30
SCENES = 10
FIRST_SCENE_WORDS = 1200
SCENE_WORDS = 407
PARAGRAPH_WORDS = 110


def scene_paragraphs(chapter: int, scene: int) -> list:
    """The paragraphs of one scene, as plain strings."""
    words = FIRST_SCENE_WORDS if chapter == 0 else SCENE_WORDS
    seed = chapter * 31 + scene * 7
    paras, w = [], 0
    while w < words:
        n = min(PARAGRAPH_WORDS, words - w)
        run = [WORDS[(seed + (w + i) * 13) % len(WORDS)] for i in range(n)]
        w += n
        paras.append(" ".join(run).capitalize() + ".")
    return paras


def chapter_paragraphs(chapter: int) -> list:
    """The chapter's text as the bare window shows it: every scene's paragraphs."""
    return [p for s in range(SCENES) for p in scene_paragraphs(chapter, s)]


def word_count() -> int:
    return sum(len(p.split()) for c in range(CHAPTERS) for s in range(SCENES) for p in scene_paragraphs(c, s))


def _invoke(build: Path, lines, project=None, env=None):
    cmd = [str(build / "parvel-invoke")] + ([str(project)] if project else [])
    out = subprocess.run(cmd, input="\n".join(json.dumps(l) for l in lines) + "\n",
                         capture_output=True, text=True, check=True, env=env).stdout
    replies = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
    for r in replies:
        if "ok" not in r:
            sys.exit(f"parvel-invoke failed: {r}")
    return [r["ok"] for r in replies]


def _parvel_content(chapter: int) -> str:
    content = []
    for s in range(SCENES):
        if s:
            content.append({"type": "horizontalRule"})
        content += [{"type": "paragraph", "content": [{"type": "text", "text": p}]}
                    for p in scene_paragraphs(chapter, s)]
    return json.dumps({"type": "doc", "content": content})


def make_parvel(build: Path, folder: Path, env=None) -> Path:
    """The novel as a Parvel project in `folder`; returns the project file."""
    [made] = _invoke(build, [{"cmd": "create_project", "args": {"name": "Novel", "parentDir": str(folder)}}], env=env)
    project = folder / "Novel" / "Novel.parvel"
    created = _invoke(build, [{"cmd": "create_document", "args": {"parentId": made["draftId"], "name": f"Chapter {i + 1}",
                                                                 "docType": "chapter", "position": 100 + i}}
                              for i in range(CHAPTERS)], project, env=env)
    _invoke(build, [{"cmd": "update_document_content", "args": {"id": c["id"], "content": _parvel_content(i)}}
                    for i, c in enumerate(created)] +
            [{"cmd": "set_last_open_doc_id", "args": {"docId": created[0]["id"]}}], project, env=env)
    return project


def _meta(name: str, value: str) -> str:
    return f"{name}:{' ' * (15 - len(name))}{value}\n"


PEER_SETTINGS = {
    "lastTab": 6,                  # the editor tab
    "openIndexes": [None, ["1"], None],
    "spellcheck": False,
    "saveOnQuit": False,
    "autoSave": False,
    "autoSaveNoChanges": False,
    "saveToZip": False,
    "folderView": "text",          # a chapter folder opens as its scenes' text, one after another
    "revisions": {"keep": False, "smartremove": True, "rules": {}},
    "textEditor": {
        "background": "", "fontColor": "", "font": "DejaVu Sans,11,-1,5,50,0,0,0,0,0", "misspelled": "#F00",
        "lineSpacing": 100, "tabWidth": 20, "indent": False, "spacingAbove": 5, "spacingBelow": 5,
        "textAlignment": 0, "cursorWidth": 1, "cursorNotBlinking": True, "maxWidth": 600, "marginsLR": 0,
        "marginsTB": 20, "backgroundTransparent": False, "alwaysCenter": False, "focusMode": False,
    },
}


def make_peer(folder: Path, spellcheck: bool = False) -> Path:
    """The novel as a Manuskript project in `folder`, its spell-check on when
    asked; returns the ".msk" file."""
    msk = folder / "Novel.msk"
    root = folder / "Novel"
    outline = root / "outline"
    outline.mkdir(parents=True)
    msk.write_text("1")
    (root / "MANUSKRIPT").write_text("1")
    (root / "infos.txt").write_text(_meta("Title", "Novel") + _meta("Author", "A. Writer"))
    (root / "summary.txt").write_text("")
    (root / "labels.txt").write_text("")
    (root / "status.txt").write_text("")
    (root / "plots.xml").write_text("<?xml version='1.0' encoding='UTF-8'?>\n<root/>\n")
    (root / "world.opml").write_text("<?xml version='1.0' encoding='UTF-8'?>\n<opml version=\"1.0\"><body/></opml>\n")
    (root / "characters").mkdir()
    (root / "settings.txt").write_text(json.dumps(dict(PEER_SETTINGS, spellcheck=spellcheck), indent=4, sort_keys=True))
    next_id = CHAPTERS + 1
    for c in range(CHAPTERS):
        chapter = outline / f"{c:02d}-Chapter_{c + 1}"
        chapter.mkdir()
        (chapter / "folder.txt").write_text(
            _meta("title", f"Chapter {c + 1}") + _meta("ID", str(c + 1)) + _meta("type", "folder") +
            _meta("compile", "2") + "\n\n")
        for s in range(SCENES):
            body = "\n\n".join(scene_paragraphs(c, s)) + "\n"
            (chapter / f"{s:02d}-Scene_{s + 1}.md").write_text(
                _meta("title", f"Scene {s + 1}") + _meta("ID", str(next_id)) + _meta("type", "md") +
                _meta("compile", "2") + "\n\n" + body)
            next_id += 1
    return msk


def bare_page(folder: Path) -> Path:
    """The first chapter as one plain editable page (no script) for the bare WebKitGTK window."""
    page = folder / "chapter.html"
    body = "\n".join(f"<p>{p}</p>" for p in chapter_paragraphs(0))
    page.write_text("<!doctype html><meta charset=utf-8><title>Chapter 1</title>"
                    "<style>body{max-width:40em;margin:2em auto;font:17px/1.5 serif}</style>"
                    f"<body contenteditable=true>\n<h1>Chapter 1</h1>\n{body}\n</body>\n")
    return page
