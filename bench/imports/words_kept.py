#!/usr/bin/env python3
"""Words kept by the importers, document by document.

Each document of the folder (a DOCX, EPUB or RTF file, a zipped Scrivener
project, or a folder of Markdown) is imported into a project of its own
through build/parvel-invoke, as the interface imports it; the folder's
MANIFEST.tsv, when there is one, names the documents and their kinds, else
every importable entry of its docx/, epub/, scriv/ and md/ folders is taken.
Files are read where they are, never copied.

Words in: `pandoc -t plain` of the document (for a Markdown folder, of each
Markdown file, but a Longform project's index and the files it ignores, a
vault's notes as the vault shows them: wiki links as their shown text,
comments, embedded pictures and callout markers left out; for a Scrivener
project, of each text's content.rtf). For a
DOCX that pandoc reads only partly (fewer than 90 % of the words of the
file's own w:t text, or not at all) the w:t text of the body, notes and
comments is the measure instead.
Words out: the text of every document the import stored (its name, its
content with every note's text and every picture's caption and alt text,
its synopsis). Numbered lists count without their numbers on both sides.
Kept: the words of the source found among the words stored, each at most
as often as the import stored it, so a word the import glued to its
neighbour or lost counts as missing. Words are compared lower-cased without
the punctuation around them; numbers count, note numbers ("[1]") do not.
Notes, marks and pictures are counted in the stored documents.
Shape: the list items holding no text and the headings by level, in the
source (pandoc's reading of it, as for the words) and in the book (a
heading node by its level, a subheading at its level, 2 unless it says 3;
a document's own title is no heading of its content, so the documents
are counted beside), printed as "empty items source>book" and
"headings 1:n 2:n ... > 1:n 2:n ... in n documents".

Structure: quotes, code blocks (with their lines), notes and list items,
counted in the source (pandoc's reading of it), in the book (a blockquote;
a codeBlock, or a paragraph of one unmarked text holding line feeds, its
lines; a note reference, the blocks of its note counted too; a list item)
and in each export of the book the import made (EPUB and DOCX through
compile_document, Markdown through export_plain, each read back by pandoc;
none for an import whose documents lie outside the Draft, as a vault's do),
printed as "quotes a>b>epub/docx/md", code as "blocks(lines)", and summed
over the folder at the end. The program's own pages (title page,
copyright) hold none of them. --no-exports leaves the exports out.

Every EPUB export is read by epubcheck at the end (one Java process for
all of them), printed as the documents whose export it refuses, with the
checker's first messages, and "epubcheck: n of m exports pass".

Usage: python3 bench/imports/words_kept.py [FOLDER] [--build DIR] [--only TEXT] [--no-exports]
FOLDER defaults to ../shared/real-world-2 beside the repository; documents
that are absent (or the whole folder) are skipped.
"""

import argparse
import collections
import fnmatch
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from xml.etree import ElementTree

ROOT = Path(__file__).resolve().parents[2]
MC_FALLBACK = "{http://schemas.openxmlformats.org/markup-compatibility/2006}Fallback"
NOTE_MARK = re.compile(r"\[\^?\d+\]")
EDGE = re.compile(r"^[\W_]+|[\W_]+$")


QUOTES = str.maketrans({"\u2019": "'", "\u2018": "'", "\u201c": '"', "\u201d": '"'})


def words(text: str) -> list:
    """Curly and straight quotes count alike: pandoc's Markdown reader curls them."""
    out = []
    for raw in NOTE_MARK.sub(" ", text.translate(QUOTES)).split():
        w = EDGE.sub("", raw.lower())
        if w and any(c.isalnum() for c in w):
            out.append(w)
    return out


# Numbered lists as bullet lists: the numbers pandoc writes for a list are no
# words of the source (a number typed in the text still is).
# Formulas are left out too: pandoc writes them as TeX commands, no words of
# the source's prose.
UNNUMBERED = ("function OrderedList(el) return pandoc.BulletList(el.content) end\n"
              "function Math(el) return {} end\n")

# Scrivener's own style tags, which its RTF carries as text around styled
# passages (<$Scr_Ps::0>, <!$Scr_Cs::1>): markers for Scrivener, no words.
SCRIVENER_TAGS = re.compile(r"<!?\$Scr_(?:Ps|Cs|H)::\d+>", re.I)


def pandoc_plain(path: Path, source_format=None) -> str | None:
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(UNNUMBERED)
        lua = f.name
    try:
        return run_pandoc(path, source_format, lua)
    finally:
        os.unlink(lua)


def run_pandoc(path: Path, source_format, lua: str) -> str | None:
    cmd = ["pandoc", "-t", "plain", "--wrap=none", "--lua-filter", lua]
    if source_format:
        cmd += ["-f", source_format]
    try:
        r = subprocess.run(cmd + [str(path)], capture_output=True, text=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return r.stdout if r.returncode == 0 else None


def local(tag: str) -> str:
    return tag.rsplit("}", 1)[-1]


def docx_own_text(path: Path) -> str:
    """The w:t text of the body and notes, paragraph by paragraph; a
    drawing's fallback copy and a moved text's old place are left out,
    deleted text is no w:t."""
    out = []
    try:
        z = zipfile.ZipFile(path)
    except zipfile.BadZipFile:
        return ""
    for name in z.namelist():
        if not re.fullmatch(r"word/(document\d*|footnotes|endnotes)\.xml", name):
            continue
        try:
            root = ElementTree.fromstring(z.read(name))
        except ElementTree.ParseError:
            continue
        # By local name: Strict documents name their elements in another namespace.
        for el in root.iter():
            if el.tag == MC_FALLBACK or local(el.tag) == "moveFrom":
                el.clear()
        def walk(el):
            name = local(el.tag)
            if name == "t" and el.text:
                out.append(el.text)
            elif name in ("tab", "br", "cr"):
                out.append(" ")
            for child in el:
                walk(child)
            if name == "p":
                out.append("\n")
        walk(root)
    return "".join(out)


def markdown_files(folder: Path):
    for p in sorted(folder.rglob("*")):
        if p.is_file() and p.suffix.lower() in (".md", ".markdown") and not any(
                part.startswith(".") for part in p.relative_to(folder).parts):
            yield p


def longform_left_out(folder: Path):
    """The files a Longform index keeps out of its project: the index itself
    and the files its ignoredFiles patterns name (by stem)."""
    out = set()
    for f in markdown_files(folder):
        text = f.read_text(encoding="utf-8", errors="replace")
        if not text.startswith("---") or "\nlongform:" not in text.split("\n---", 2)[0] + "\n":
            continue
        out.add(f)
        front = text.split("\n---", 2)[0]
        patterns, listing = [], False
        for line in front.splitlines():
            if line.strip().startswith("ignoredFiles:"):
                listing = True
            elif listing and line.strip().startswith("- "):
                patterns.append(line.strip()[2:].strip().strip("'\""))
            elif listing and line.strip():
                listing = False
        for g in markdown_files(f.parent):
            if any(fnmatch.fnmatchcase(g.stem, p) for p in patterns):
                out.add(g)
    return out


IMAGE_EXT = (".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".tif", ".tiff")


def vault_text_as_shown(text: str) -> str:
    """A vault note's text as the vault's editor shows it, for pandoc, which
    knows no wiki links: comments and block ids go, a wiki link is its shown
    text, an embedded picture nothing, a callout its title and body."""
    text = re.sub(r"%%.*?%%", "", text, flags=re.S)
    text = re.sub(r"(?m)(^|[ \t])\^[A-Za-z0-9-]+[ \t]*$", "", text)

    def link(m):
        target, shown = m.group(2).strip(), m.group(3)
        if m.group(1) and target.lower().endswith(IMAGE_EXT):
            return ""
        return (shown or target).strip()
    text = re.sub(r"(!)?\[\[([^\]|#^]+)(?:[#^][^\]|]*)?(?:\\?\|([^\]]+))?\]\]", link, text)
    return re.sub(r"(?m)^(\s*(?:>\s*)+)\[![A-Za-z][\w-]*\][-+]?", r"\1", text)


def words_in(path: Path, kind: str):
    """(words, basis) of the source."""
    if kind in ("vault", "markdown", "longform"):
        text = []
        skipped = longform_left_out(path) if kind == "longform" else set()
        with tempfile.TemporaryDirectory() as tmp:
            for f in markdown_files(path):
                if f in skipped:
                    continue
                if kind == "vault":
                    shown = Path(tmp) / "note.md"
                    shown.write_text(vault_text_as_shown(f.read_text(encoding="utf-8", errors="replace")),
                                     encoding="utf-8")
                    f = shown
                text.append(pandoc_plain(f, "markdown") or "")
        return words("\n".join(text)), "pandoc"
    if kind == "scriv":
        text = []
        with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as tmp:
            for name in z.namelist():
                if name.endswith("/content.rtf") or name.endswith(".rtf") and "/Docs/" in name:
                    f = Path(tmp) / "t.rtf"
                    f.write_bytes(z.read(name))
                    text.append(SCRIVENER_TAGS.sub(" ", pandoc_plain(f, "rtf") or ""))
        return words("\n".join(text)), "pandoc"
    plain = pandoc_plain(path)
    got = words(plain) if plain is not None else []
    if kind == "docx":
        own = words(docx_own_text(path))
        if plain is None or len(got) < 0.9 * len(own):
            return own, "w:t"
    return got, "pandoc"


def pandoc_ast(path: Path, source_format=None):
    """pandoc's reading of the file as its JSON tree, or None."""
    cmd = ["pandoc", "-t", "json"] + (["-f", source_format] if source_format else []) + [str(path)]
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
        return json.loads(r.stdout) if r.returncode == 0 else None
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return None


STRUCTURE = ("quotes", "code", "code lines", "notes", "items")


def ast_structure(ast) -> collections.Counter:
    """Quotes, code blocks and their lines, notes and list items of a pandoc
    tree (inside notes too)."""
    counts = collections.Counter({k: 0 for k in STRUCTURE})

    def walk(x):
        if isinstance(x, dict):
            t, c = x.get("t"), x.get("c")
            if t == "BlockQuote":
                counts["quotes"] += 1
            elif t == "CodeBlock":
                counts["code"] += 1
                counts["code lines"] += len(c[1].rstrip("\n").split("\n"))
            elif t == "Note":
                counts["notes"] += 1
            elif t in ("BulletList", "OrderedList"):
                counts["items"] += len(c if t == "BulletList" else c[1])
            walk(c)
        elif isinstance(x, list):
            for y in x:
                walk(y)
    if ast is not None:
        walk(ast.get("blocks", []))
    return counts


def pandoc_shape(path: Path, source_format=None, structure=None):
    """(empty list items, Counter of heading levels) of pandoc's reading;
    its quotes, code, notes and items are added to `structure`."""
    ast = pandoc_ast(path, source_format)
    empty, levels = 0, collections.Counter()
    if ast is None:
        return None
    if structure is not None:
        structure.update(ast_structure(ast))

    def has_text(x):
        if isinstance(x, dict):
            if x.get("t") in ("Str", "Code", "Math"):
                return True
            return has_text(x.get("c"))
        if isinstance(x, list):
            return any(has_text(y) for y in x)
        return False

    def walk(x):
        nonlocal empty
        if isinstance(x, dict):
            t, c = x.get("t"), x.get("c")
            if t == "Header":
                levels[c[0]] += 1
            elif t in ("BulletList", "OrderedList"):
                items = c if t == "BulletList" else c[1]
                empty += sum(1 for item in items if not has_text(item))
            walk(c)
        elif isinstance(x, list):
            for y in x:
                walk(y)
    walk(ast.get("blocks", []))
    return empty, levels


def shape_in(path: Path, kind: str, structure=None):
    """(empty list items, heading levels) of the source, or None; the
    source's quotes, code, notes and items are added to `structure`."""
    if kind in ("vault", "markdown", "longform"):
        empty, levels = 0, collections.Counter()
        skipped = longform_left_out(path) if kind == "longform" else set()
        for f in markdown_files(path):
            if f in skipped:
                continue
            got = pandoc_shape(f, "markdown", structure)
            if got:
                empty += got[0]
                levels.update(got[1])
        return empty, levels
    if kind == "scriv":
        return None
    return pandoc_shape(path, None, structure)


def node_shape(node, counts):
    """Counts the list items holding no text and the headings by level."""
    if not isinstance(node, dict):
        return
    t = node.get("type")
    attrs = node.get("attrs") or {}
    if t == "listItem":
        texts = []
        node_text(node, texts, collections.Counter())
        if not "".join(texts).strip():
            counts["empty items"] += 1
    if t == "heading":
        counts[f"h{attrs.get('level', 1)}"] += 1
    elif t == "subheading":
        counts[f"h{3 if attrs.get('level') == 3 else 2}"] += 1
    for c in node.get("content", []) or []:
        node_shape(c, counts)


def code_lines(node) -> int:
    """The lines of a block of code: its texts' line feeds and hard breaks."""
    text = []

    def walk(n):
        if n.get("type") == "text":
            text.append(n.get("text", ""))
        elif n.get("type") == "hardBreak":
            text.append("\n")
        for c in n.get("content", []) or []:
            walk(c)
    walk(node)
    return len("".join(text).replace("\r\n", "\n").rstrip("\n").split("\n"))


def is_code(node) -> bool:
    """A codeBlock, or a paragraph of one unmarked text holding a line feed
    (the form older imports stored code in)."""
    if node.get("type") == "codeBlock":
        return True
    kids = node.get("content", []) or []
    return (node.get("type") == "paragraph" and len(kids) == 1 and kids[0].get("type") == "text"
            and not kids[0].get("marks") and "\n" in kids[0].get("text", ""))


def book_structure(node, counts):
    """Quotes, code blocks and their lines, notes and list items of a stored
    document (the notes' own blocks too)."""
    if not isinstance(node, dict):
        return
    t = node.get("type")
    if t == "blockquote":
        counts["quotes"] += 1
    elif t == "listItem":
        counts["items"] += 1
    elif t == "footnoteRef":
        counts["notes"] += 1
        try:
            book_structure(json.loads((node.get("attrs") or {}).get("noteContent") or "{}"), counts)
        except ValueError:
            pass
        return
    if is_code(node):
        counts["code"] += 1
        counts["code lines"] += code_lines(node)
        return
    for c in node.get("content", []) or []:
        book_structure(c, counts)


def levels_text(levels) -> str:
    return " ".join(f"{k}:{levels[k]}" for k in sorted(levels)) or "-"


def node_text(node, out, counts):
    """Appends the node's text; counts notes, marks and pictures."""
    if not isinstance(node, dict):
        return
    t = node.get("type")
    if t == "text":
        out.append(node.get("text", ""))
        counts["marks"] += sum(1 for m in node.get("marks", []) if m.get("type") != "link")
        return
    attrs = node.get("attrs") or {}
    if t == "footnoteRef":
        counts["notes"] += 1
        try:
            doc = json.loads(attrs.get("noteContent") or "{}")
        except ValueError:
            doc = {}
        out.append(" ")
        node_text(doc, out, counts)
        out.append(" ")
        return
    if t == "image":
        counts["pictures"] += 1
        out.append(" " + str(attrs.get("caption") or "") + " " + str(attrs.get("alt") or "") + " ")
        return
    if t == "hardBreak":
        out.append(" ")
        return
    for c in node.get("content", []) or []:
        node_text(c, out, counts)
    out.append(" ")


def stored(project: Path, before: set):
    db = sqlite3.connect(project)
    rows = db.execute("SELECT id, name, content, synopsis, doc_type FROM documents").fetchall()
    db.close()
    out, counts = [], collections.Counter()
    structure = collections.Counter({k: 0 for k in STRUCTURE})
    for doc_id, name, content, synopsis, doc_type in rows:
        if doc_id in before:
            continue
        out.append(" " + (name or "") + " " + (synopsis or "") + " ")
        if doc_type != "folder":
            counts["documents"] += 1
        if content:
            try:
                tree = json.loads(content)
            except ValueError:
                continue
            node_text(tree, out, counts)
            node_shape(tree, counts)
            book_structure(tree, structure)
    counts["structure"] = structure
    return words("".join(out)), counts


def invoke(build: Path, env, lines, project=None):
    cmd = [str(build / "parvel-invoke")] + ([str(project)] if project else [])
    r = subprocess.run(cmd, input="".join(json.dumps(l) + "\n" for l in lines), capture_output=True, text=True,
                       env=env, timeout=1800)
    return [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")]


def in_draft(project: Path, before: set) -> bool:
    """Whether the documents the import made lie in the Draft."""
    db = sqlite3.connect(project)
    rows = {r[0]: (r[1], r[2]) for r in db.execute("SELECT id, parent_id, system_role FROM documents")}
    db.close()
    for doc_id in set(rows) - before:
        seen, at = set(), doc_id
        while at in rows and at not in seen:
            seen.add(at)
            if rows[at][1] == "draft":
                return True
            at = rows[at][0]
    return False


def exports_structure(build: Path, env, project: Path, tmp: str, keep_epub=None):
    """The structure of the book's EPUB, DOCX and Markdown exports as pandoc
    reads them back: {"epub": Counter, ...}, None for an export that failed.
    The EPUB is kept at keep_epub, when given, for epubcheck."""
    style = [r for r in invoke(build, env, [{"id": 1, "cmd": "get_project_style", "args": {}}], project)
             if r.get("id") == 1]
    theme = style[0].get("ok") if style else None
    outputs = {"epub": Path(tmp) / "book.epub", "docx": Path(tmp) / "book.docx", "md": Path(tmp) / "book.md"}
    lines = []
    for n, fmt in enumerate(("epub", "docx")):
        request = {"format": fmt, "target": "generic", "theme_id": "active", "output_path": str(outputs[fmt]),
                   "metadata": {"title": "Bench", "subtitle": "", "author": "A. Writer", "publisher": "",
                                "language": "en", "year": "2026", "is_fiction": False},
                   "options": {"scenes_on_new_page": False, "include_toc": False, "project_mode": "novel"},
                   "overrides": {}, "theme_config": theme}
        lines.append({"id": 10 + n, "cmd": "compile_document", "args": {"request": request}})
    lines.append({"id": 12, "cmd": "export_plain", "args": {"format": "markdown", "outputPath": str(outputs["md"])}})
    done = {r.get("id") for r in invoke(build, env, lines, project) if "ok" in r}
    if keep_epub is not None and 10 in done and outputs["epub"].exists():
        shutil.copyfile(outputs["epub"], keep_epub)
    out = {}
    for n, (fmt, path) in enumerate(outputs.items()):
        ast = pandoc_ast(path, "markdown" if fmt == "md" else None) if 10 + n in done and path.exists() else None
        out[fmt] = ast_structure(ast) if ast is not None else None
    return out


def import_one(build: Path, path: Path, kind: str, exports=False, keep_epub=None):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=tmp + "/data", XDG_CONFIG_HOME=tmp + "/config")
        made = invoke(build, env, [{"cmd": "create_project", "args": {"name": "Bench", "parentDir": tmp}}])
        if not made or "ok" not in made[0]:
            return None, f"create_project: {made}"
        project = Path(tmp) / "Bench" / "Bench.parvel"
        db = sqlite3.connect(project)
        before = {r[0] for r in db.execute("SELECT id FROM documents")}
        db.close()
        command = {"vault": "import_markdown_folder", "markdown": "import_markdown_manuscript",
                   "longform": "import_markdown_manuscript"}.get(kind, "import_manuscript")
        replies = [r for r in invoke(build, env, [{"id": 1, "cmd": command, "args": {"path": str(path)}}], project)
                   if r.get("id") == 1]
        if not replies or "ok" not in replies[0]:
            return None, (replies[0].get("err") if replies else "no reply")
        words_out, counts = stored(project, before)
        # The exports hold the Draft: a vault's notes, kept beside it, are in none.
        counts["exports"] = {}
        if exports:
            counts["exports"] = (exports_structure(build, env, project, tmp, keep_epub) if in_draft(project, before)
                                 else {"epub": None, "docx": None, "md": None})
        return (words_out, counts), None


def documents(folder: Path):
    manifest = folder / "MANIFEST.tsv"
    if manifest.exists():
        for line in manifest.read_text(encoding="utf-8").splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) >= 2:
                yield cols[0].rstrip("/"), cols[1]
        return
    for sub, kind in (("docx", "docx"), ("epub", "epub"), ("scriv", "scriv"), ("rtf", "rtf")):
        for p in sorted((folder / sub).glob("*")):
            yield str(p.relative_to(folder)), kind
    for p in sorted((folder / "md").glob("*")):
        if p.is_dir():
            yield str(p.relative_to(folder)), "vault" if (p / ".obsidian").exists() else "markdown"


def default_folder() -> Path:
    """../shared/real-world-2 beside the repository (for a worktree further
    down, beside the first folder above it that has one)."""
    for up in ROOT.parents:
        if (up / "shared" / "real-world-2").is_dir():
            return up / "shared" / "real-world-2"
    return ROOT.parent / "shared" / "real-world-2"


def structure_text(structure, stages) -> str:
    """"quotes 3>3>3/3/3  code 2(9)>..." over the stages; "-" where a stage
    was not counted."""
    def one(kind, stage):
        c = structure.get(stage)
        if c is None:
            return "-"
        return f"{c['code']}({c['code lines']})" if kind == "code" else str(c[kind])
    parts = []
    for kind in ("quotes", "code", "notes", "items"):
        vals = [one(kind, stage) for stage in stages]
        parts.append(f"{kind} " + ">".join(vals[:2]) + (">" + "/".join(vals[2:]) if len(vals) > 2 else ""))
    return "  ".join(parts)


def epubcheck(epubs: dict) -> None:
    """Reads every kept EPUB with epubcheck in one Java process and prints
    the documents whose export it refuses."""
    if not epubs:
        return
    batch = ROOT / "tests" / "epub_builder" / "epubcheck" / "EpubCheckBatch.java"
    run = subprocess.run(["java", "-cp", "/usr/share/java/epubcheck.jar", str(batch)] + [str(p) for p in epubs.values()],
                         capture_output=True, text=True)
    report = run.stdout + run.stderr
    passed = 0
    print()
    for name, epub in epubs.items():
        m = re.search(r"RESULT " + re.escape(str(epub)) + r" fatals=(\d+) errors=(\d+)", report)
        if m and m.group(1) == "0" and m.group(2) == "0":
            passed += 1
            continue
        said = [line for line in report.splitlines() if str(epub) in line and not line.startswith("RESULT")]
        counts = f"{m.group(1)} fatal, {m.group(2)} errors" if m else "not checked"
        print(f"epubcheck refuses {name}: {counts}")
        for line in said[:3]:
            print("    " + line.replace(str(epub), "book.epub"))
    print(f"epubcheck: {passed} of {len(epubs)} exports pass")


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("folder", nargs="?", default=str(default_folder()))
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--only", default="", help="only documents whose name holds this text")
    ap.add_argument("--missing", type=int, default=0, help="list this many of each document's missing words")
    ap.add_argument("--no-exports", action="store_true", help="count the structure in the source and book only")
    a = ap.parse_args()
    folder, build = Path(a.folder).resolve(), Path(a.build).resolve()
    if not folder.is_dir():
        print(f"{folder}: absent, nothing to measure")
        return 0
    if not (build / "parvel-invoke").exists():
        sys.exit(f"no {build / 'parvel-invoke'}: build first (bash scripts/build.sh)")
    print(f"{'document':<52} {'basis':>6} {'in':>7} {'out':>7} {'kept':>7} {'notes':>5} {'marks':>6} {'pics':>5}")
    total_in = total_kept = 0
    under = []
    stages = ("source", "book") + (() if a.no_exports else ("epub", "docx", "md"))
    totals = {stage: collections.Counter() for stage in stages}
    failed = collections.Counter()
    kept_epubs = tempfile.TemporaryDirectory()
    epubs = {}
    for name, kind in documents(folder):
        if a.only and a.only not in name:
            continue
        path = folder / name
        if not path.exists():
            print(f"{name:<52} absent, skipped")
            continue
        src, basis = words_in(path, kind)
        keep = Path(kept_epubs.name) / f"{len(epubs) + 1}.epub"
        result, err = import_one(build, path, kind, not a.no_exports, keep)
        if keep.exists():
            epubs[name] = keep
        if err:
            print(f"{name:<52} {basis:>6} {len(src):>7} import failed: {err}")
            under.append((name, 0.0))
            continue
        (out, counts) = result
        have = collections.Counter(out)
        kept = sum(min(n, have[w]) for w, n in collections.Counter(src).items())
        pct = 100.0 * kept / len(src) if src else 100.0
        total_in += len(src)
        total_kept += kept
        if pct < 99.0:
            under.append((name, pct))
        print(f"{name:<52} {basis:>6} {len(src):>7} {len(out):>7} {pct:>6.1f}% {counts['notes']:>5} "
              f"{counts['marks']:>6} {counts['pictures']:>5}")
        source_structure = collections.Counter()
        shape = shape_in(path, kind, source_structure)
        structure = {"source": source_structure if shape is not None else None,
                     "book": counts["structure"]}
        structure.update(counts["exports"])
        for stage in stages:
            if structure.get(stage) is None:
                failed[stage] += 1
            else:
                totals[stage].update(structure[stage])
        print("    " + structure_text(structure, stages))
        if shape is not None:
            book_levels = collections.Counter({int(k[1:]): v for k, v in counts.items() if k.startswith("h")
                                               and k[1:].isdigit()})
            print(f"    empty items {shape[0]}>{counts['empty items']}   "
                  f"headings {levels_text(shape[1])} > {levels_text(book_levels)} in {counts['documents']} documents")
        if a.missing:
            gone = collections.Counter({w: n - have[w] for w, n in collections.Counter(src).items() if n > have[w]})
            print("    missing: " + ", ".join(f"{w} x{n}" for w, n in gone.most_common(a.missing)))
    if total_in:
        print(f"{'all':<52} {'':>6} {total_in:>7} {'':>7} {100.0 * total_kept / total_in:>6.1f}%")
        print("\nstructure, all documents (" + " > ".join(stages) + "):")
        print("    " + structure_text(totals, stages))
        if failed:
            print("    not counted: " + ", ".join(f"{stage} of {n} documents" for stage, n in failed.items()))
    if under:
        print("\nunder 99 %: " + ", ".join(f"{n} ({p:.1f} %)" for n, p in under))
    epubcheck(epubs)
    kept_epubs.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
