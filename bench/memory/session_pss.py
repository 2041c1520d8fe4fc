#!/usr/bin/env python3
"""Memory of the desktop program's whole process tree through a writing
session, against what it held with the book just open, measured in the same
run, on a virtual display.

The book is a writer's (writers_novel.py): 30 chapters of some 4,200 words
in a real vocabulary with a misspelt word in about every 140, and four codex
entries (two characters, two places) whose names stand in the text. A book
whose text cycles a few dozen words, none misspelt and no name in it, keeps
the spelling verdicts, the engine's word measures and the marks few, and
hides where the memory goes.

Per run, with spell-check (American English) and codex names on, each way
of driving the program in turn (--input; the order turns round from one run
to the next):
- the program opens the novel as a writer does (started with the book's
  path, its first chapter the one last open); the tree's memory once
  settled is the yardstick;
- then the session: chapter after chapter opened from the binder (all 30
  in turn, then ten again: 40 openings, --openings), a click in the text,
  End and 58 keys typed (--keys: two codex names and a misspelt word among
  them), a word at a time over --pace seconds (7.5 by default: the session
  takes some five minutes, as a writer's would, and what waits for a pause
  in the typing runs). The tree's anonymous memory once settled after the
  last key: goal at most 60 MB over the yardstick;
- then a second session as long: goal at most 10 MB over the first (a
  bounded cache has reached its size; nothing grows with the count of
  chapters opened or keys typed);
- and 30 seconds later, with nothing done: the PSS within 30 MB of the
  yardstick's.

The inputs:
- "writer": the program started as a writer starts it
  (`parvel BOOK`, no automation mode, no WebDriver in the measured run),
  driven by the X server's keyboard and mouse alone (xdotool's XTest
  events), in a window tall enough that the binder shows every chapter. A
  WebDriver session of its own beforehand (another process, ended before
  the measure) sets the window's size, which the program keeps, and reads
  where the rows and the text are drawn; that each chapter's typing reached
  the book is read from the book's file;
- "automation": the binder row clicked, the caret placed and the keys typed
  through WebDriver (WebKit's own synthetic events);
- "xtest" (the default): X keys and clicks as in "writer", the page read through
  WebDriver for where the row and the paragraph are drawn and whether the
  chapter and the typed text are shown.

PSS is the sum of "Pss:" of /proc/PID/smaps_rollup over the tree (see
tree_pss.py); the goals are on the anonymous memory of the tree, which the
libraries other programs on the machine map do not move (the PSS of a tree
falls as other programs map the same libraries, by tens of MB on a machine
shared with other work); beside it the memory of each kind of process and
the web process's anonymous mappings by size. With --against, a second
build of the program (copied into BUILD_DIR under another name) runs the
same sessions in turn with it. With --detail each process of the tree is
printed at the four points and the tree's memory every ten chapters.

Usage: python3 bench/memory/session_pss.py [BUILD_DIR] [--runs N] [--openings N] [--keys N]
                                            [--pace S] [--input automation,xtest] [--against PROGRAM] [--detail]
Runs itself under xvfb-run when no display is set. Prints every figure per
run, their medians and the machine's load average at the start and end of
each run.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import tree_pss as tp  # noqa: E402
import writers_novel  # noqa: E402
import sqlite3  # noqa: E402

MB = tp.MB
KEYS_PER_CHAPTER = 58
# What each chapter gets typed into it, a word at a time: two codex names
# and a misspelt word among them.
TYPED = "the tide came in over Greyhaven and Mara wacthed Tobin row "
# What the book's file holds once a chapter's typing is saved.
SAVED = "Mara wacthed Tobin"
IDLE_S = 30.0
# The window of a writer's session: tall enough that the binder shows every chapter's row.
SCREEN = (1400, 1500)
WINDOW = (1360, 1440)
# How long a click on a chapter's row may take to open it.
OPEN_LIMIT_S = 30.0


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def type_words(s, text, pause):
    """Types `text` through WebKit's own key events, one action list per
    word, `pause` seconds after each word."""
    for word in text.split(" "):
        time.sleep(pause)
        keys = list(word) + [" "]
        actions = []
        for k in keys:
            actions += [{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}]
        s.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        s.cmd("DELETE", "/actions")


PANE = "[data-testid=\"editor-pane\"][data-doc-id=\"%s\"] .ProseMirror.manuscript-editor"
ROW = "[data-testid=\"binder-item\"][data-id=\"%s\"]"


# The caret into the third paragraph's middle, the editor focused.
PLACE_CARET = """
const editor = document.querySelector(arguments[0]).editor;
let at = 1, n = 0;
editor.state.doc.forEach((node, offset) => { if (n++ === 2) at = offset + 1 + Math.floor(node.content.size / 2); });
editor.chain().focus().setTextSelection(at).run();
return true;
"""

# Where the third paragraph's middle is drawn, in the page's pixels, once it is in view.
PARAGRAPH_AT = """
const editor = document.querySelector(arguments[0]).editor;
let at = 1, n = 0;
editor.state.doc.forEach((node, offset) => { if (n++ === 2) at = offset + 1 + Math.floor(node.content.size / 2); });
const c = editor.view.coordsAtPos(at);
const area = document.querySelector(arguments[0]).closest('.editor-scroll').getBoundingClientRect();
const y = (c.top + c.bottom) / 2;
if (y < area.top + 8 || y > area.bottom - 8) return null;
return [Math.round(c.left + 1), Math.round(y)];
"""

# Where the binder row is drawn, with the binder's visible span: [x, y, top, bottom].
ROW_AT = """
const row = document.querySelector(arguments[0]);
if (!row) return null;
const r = row.getBoundingClientRect();
const b = document.querySelector('[data-testid="binder-scroll"]').getBoundingClientRect();
const x = r.left + Math.min(60, r.width / 2), y = (r.top + r.bottom) / 2;
if (y >= b.top && y <= b.bottom && !row.contains(document.elementFromPoint(x, y))) return 'covered';
return [Math.round(r.left + Math.min(60, r.width / 2)), Math.round((r.top + r.bottom) / 2), b.top, b.bottom];
"""


class XInput:
    """A writer's keyboard and mouse: XTest events through xdotool, at the
    window's place on the screen."""

    def __init__(self, pid, env):
        self.env = env
        self.origin = self._origin(pid)

    def _run(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True, check=True).stdout

    def _origin(self, pid):
        """The top left corner of the program's largest window on the screen."""
        end = time.time() + 30
        while time.time() < end:
            best = None
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), ""], env=self.env,
                                 capture_output=True, text=True).stdout
            for win in out.split():
                try:
                    geo = dict(l.split("=", 1) for l in self._run("getwindowgeometry", "--shell", win).split() if "=" in l)
                except subprocess.CalledProcessError:
                    continue  # a window gone meanwhile (the one shown while the program starts)
                area = int(geo["WIDTH"]) * int(geo["HEIGHT"])
                if best is None or area > best[0]:
                    best = (area, int(geo["X"]), int(geo["Y"]), win)
            if best:
                self.window = best[3]
                return best[1], best[2]
            time.sleep(0.3)
        sys.exit("the program's window was not found on the screen")

    def click(self, x, y):
        self._run("mousemove", "--sync", self.origin[0] + x, self.origin[1] + y, "click", "1")

    def wheel(self, x, y, down):
        self._run("mousemove", "--sync", self.origin[0] + x, self.origin[1] + y, "click", "5" if down else "4")

    def type(self, text):
        self._run("type", "--delay", "12", text)


def open_by_xtest(s, x, doc):
    """Clicks the chapter's row in the binder, scrolling the binder with the
    wheel until the row is in view."""
    for _ in range(60):
        at = s.execute(ROW_AT, ROW % doc)
        if at is None:
            sys.exit("the chapter's row is not in the binder")
        if at == "covered":
            sys.exit("something covers the chapter's row in the binder")
        rx, ry, top, bottom = at
        if top + 6 <= ry <= bottom - 6:
            x.click(rx, ry)
            return
        x.wheel(rx, (top + bottom) // 2, ry > bottom)
        time.sleep(0.1)
    sys.exit("the binder did not bring the chapter's row into view")


def type_by_xtest(s, x, doc, words, pause):
    """Clicks into the third paragraph, then types `words` key by key,
    `pause` seconds after each word."""
    at = s.wait_for(f"return (() => {{ {PARAGRAPH_AT} }})()", 30, PANE % doc)
    x.click(*at)
    s.wait_for(f"return document.querySelector('{PANE % doc}').editor.isFocused", 10)
    for word in words.split(" "):
        time.sleep(pause)
        x.type(word + " ")


def is_web_process(p):
    """Whether the process is WebKit's web process (by the program its
    command line names); None once it is gone."""
    try:
        with open(f"/proc/{p}/cmdline", "rb") as f:
            return b"WebKitWebProcess" in f.read().split(b"\0")[0]
    except OSError:
        return None


def web_mappings(pid):
    """The web process's unnamed anonymous memory (MB), in mappings under
    2 MB and of 2 MB and more (Rss of /proc/PID/smaps)."""
    small = large = 0
    for p in tp.tree(pid):
        if not is_web_process(p):
            continue
        try:
            with open(f"/proc/{p}/smaps") as f:
                lines = f.read().splitlines()
        except OSError:
            continue
        size = 0
        named = True
        for line in lines:
            head = line.split()
            if head and "-" in head[0] and len(head) >= 5 and ":" in head[3]:
                a, b = (int(v, 16) for v in head[0].split("-"))
                size, named = b - a, len(head) > 5
            elif head and head[0] == "Rss:" and not named:
                rss = int(head[1]) * 1024
                if size < 2 * MB:
                    small += rss
                else:
                    large += rss
    return small / MB, large / MB


def by_process(pid):
    """PSS and anonymous memory (MB) per kind of process of the tree: the
    program, WebKit's web process, the rest. The anonymous memory is the
    process's own; the PSS also holds its share of library pages, which moves
    as other programs on the machine map the same libraries."""
    out = {}
    for p in tp.tree(pid):
        web = is_web_process(p)
        if web is None:
            continue
        kind = "program" if p == pid else "web" if web else "other"
        pss, anon = out.get(kind, (0, 0))
        out[kind] = (pss + tp.pss_bytes(p), anon + tp.rollup_bytes(p, "Anonymous"))
    return out


def parts(d):
    return ", ".join(f"{k} {pss / MB:.0f} (anon {anon / MB:.0f})" for k, (pss, anon) in d.items())


class Point:
    """The tree's memory at one moment of the session."""

    def __init__(self, pid, settle=True):
        self.pss = tp.settled_pss(pid) if settle else tp.tree_pss(pid)
        self.split = by_process(pid)
        self.anon = sum(anon for _, anon in self.split.values())
        self.small, self.large = web_mappings(pid)

    def line(self):
        return f"{parts(self.split)}; web process unnamed anonymous: {self.small:.0f} under 2 MB, {self.large:.0f} larger"


def start_book(port, parvel, project, chapters):
    """A session of the program started with the book's path, its first chapter open."""
    s = tp.start_session(port, parvel, [])
    s.wait_for("return document.readyState === 'complete' && typeof window.__PARVEL__ === 'object'", 60)
    config = s.execute_async(tp.INVOKE, "get_global_config", {})[1]
    config.update({"setup_done": True, "spellcheck_enabled": True, "spellcheck_locales": ["en-us"],
                   "spellcheck_locale": "en-us"})
    s.execute_async(tp.INVOKE, "update_global_config", {"newConfig": config})
    # The release notes are read once, so that they do not cover the book
    # when it opens (the book made for the bench counts as a recent one).
    s.execute("window.__benchOldPage = true; location.reload(); return true;")
    s.wait_for("return !window.__benchOldPage && (localStorage.getItem('parvel_seen_whats_new') !== null || "
               "!!document.querySelector('[data-testid=\"whats-new-continue\"]'))", 60)
    s.execute("document.querySelector('[data-testid=\"whats-new-continue\"]')?.click(); return true;")
    s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null", 30)
    opened = s.execute_async(tp.INVOKE, "open_project", {"path": str(project)})
    if opened[0] != "ok":
        sys.exit(f"open_project failed: {opened}")
    s.execute_async(tp.INVOKE, "set_last_open_doc_id", {"docId": chapters[0]})
    s.execute_async(tp.INVOKE, "close_project", {})
    return s


# Where the text area is: a point in the text 40 % down the editor's scroller.
TEXT_AT = """
const area = document.querySelector('.editor-scroll').getBoundingClientRect();
return [Math.round(area.left + area.width / 2), Math.round(area.top + area.height * 0.4), window.innerWidth, window.innerHeight];
"""


def saved_count(project, doc):
    """How often the chapter's text in the book's file holds what each
    session types (read-only; the program keeps the file open)."""
    con = sqlite3.connect(f"file:{project}?mode=ro", uri=True, timeout=5)
    try:
        row = con.execute("SELECT content FROM documents WHERE id = ?", (doc,)).fetchone()
    except sqlite3.OperationalError:
        return None
    finally:
        con.close()
    return row[0].count(SAVED) if row else 0


def open_chapter_in_file(project):
    """The chapter the book's file names as the one open (the program notes
    it as the chapter is shown in the editor)."""
    con = sqlite3.connect(f"file:{project}?mode=ro", uri=True, timeout=5)
    try:
        row = con.execute("SELECT value FROM project_metadata WHERE key = 'last_open_doc_id'").fetchone()
    except sqlite3.OperationalError:
        return None
    finally:
        con.close()
    return row[0] if row else None


def open_by_row(x, rows, chapters, project, doc):
    """Clicks the chapter's row where the calibration saw it and waits until
    the book's file names the chapter open. When the click opened another
    chapter, the rows are drawn elsewhere than the calibration saw them (the
    binder laid out anew): every row's place is moved by the rows between
    the two, and the row clicked again. Answers how many clicks missed."""
    pitch = rows[chapters[1]][1] - rows[chapters[0]][1]
    missed = 0
    for _ in range(4):
        before = open_chapter_in_file(project)
        x.click(*rows[doc])
        end = time.time() + OPEN_LIMIT_S
        now = before
        while now == before and now != doc and time.time() < end:
            time.sleep(0.05)
            now = open_chapter_in_file(project)
        if now == doc:
            return missed
        missed += 1
        if now in chapters and now != before:
            shift = (chapters.index(now) - chapters.index(doc)) * pitch
            for d in rows:
                rows[d] = (rows[d][0], rows[d][1] - shift)
            print(f"  (the click on chapter {chapters.index(doc) + 1}'s row opened chapter {chapters.index(now) + 1}: "
                  f"the rows are drawn {abs(shift)} px {'higher' if shift > 0 else 'lower'} than the calibration saw them)",
                  flush=True)
    sys.exit(f"the click on chapter {chapters.index(doc) + 1}'s row did not open it")


def calibrate(port, parvel, project, chapters):
    """A WebDriver session before the measured one (its own program, ended
    before the measure): the window made the writer's size (the program
    keeps it for its next start), and where each chapter's row and the text
    area are drawn in it."""
    s = tp.start_session(port, parvel, [str(project)])
    try:
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": WINDOW[0], "height": WINDOW[1]})
        s.wait_for(f"const e = document.querySelector('{PANE % chapters[0]}'); return !!e && e.textContent.length > 10000", 120)
        s.wait_for("return document.querySelectorAll('[data-testid=\"binder-item\"]').length >= 30", 60)
        time.sleep(1.0)
        rows = {}
        for doc in chapters:
            at = s.execute(ROW_AT, ROW % doc)
            if not isinstance(at, list) or not at[2] + 6 <= at[1] <= at[3] - 6:
                sys.exit(f"the binder does not show every chapter's row in a {WINDOW[0]}x{WINDOW[1]} window: {at}")
            rows[doc] = (at[0], at[1])
        text = s.execute(TEXT_AT)
    finally:
        s.quit()
    return rows, text


def gc_counts(log):
    """(young, full) collections of the page's heap (the largest heap) in the
    engine's collector log so far."""
    heaps = {}
    with open(log, "rb") as f:
        for heap, size, kind in re.findall(rb"\[GC<([0-9a-fx]+)>: START \S+ (\d+)kb => (EdenCollection|FullCollection)", f.read()):
            h = heaps.setdefault(heap, {"size": 0, "kinds": []})
            h["size"] = max(h["size"], int(size))
            h["kinds"].append(kind)
    kinds = max(heaps.values(), key=lambda h: h["size"], default={"kinds": []})["kinds"]
    return kinds.count(b"EdenCollection"), kinds.count(b"FullCollection")


def one_run_writer(parvel, project, chapters, env, openings, keys, pace, detail, port, driver):
    """The measured session as a writer's: the program started with the
    book's path (no automation, no WebDriver), driven by X keys and clicks
    alone; that each chapter's typing reached the book is read from its file."""
    rows, text = calibrate(port, parvel, project, chapters)
    tp.wait_gone(driver.pid, parvel)
    # The engine's collector log, to count the page heap's full collections.
    gc_log = Path(tempfile.mkdtemp(prefix="parvel-gc-")) / "stderr.log"
    with open(gc_log, "ab") as err:
        proc = subprocess.Popen([str(parvel), str(project)], env=dict(env, JSC_logGC="1"), stdout=subprocess.DEVNULL,
                                stderr=err)
    pids = []
    try:
        x = XInput(proc.pid, env)
        # The window as the calibration had it (the size a writer would give it).
        time.sleep(3.0)
        x.origin = x._origin(proc.pid)
        x._run("windowsize", "--sync", x.window, WINDOW[0], WINDOW[1])
        x._run("windowmove", "--sync", x.window, 0, 0)
        x.origin = x._origin(proc.pid)
        # The book opens at its first chapter; the tree then settles.
        time.sleep(8.0)
        points = [Point(proc.pid)]
        collections = [gc_counts(gc_log)]
        if detail:
            print("  the tree with the book open:\n" + tp.tree_detail(proc.pid), flush=True)
        words = (TYPED * (keys // len(TYPED) + 1))[:keys].rstrip()
        expected = {d: saved_count(project, d) for d in chapters}
        t0 = time.time()
        retries = misses = 0
        for n in range(2 * openings):
            doc = chapters[(n + 1) % len(chapters)]
            for attempt in range(3):
                misses += open_by_row(x, rows, chapters, project, doc)
                if keys == 0:
                    time.sleep(pace)
                    break
                x.click(text[0], text[1])
                x._run("key", "End")
                for word in words.split(" "):
                    time.sleep(pace / (words.count(" ") + 1))
                    x.type(word + " ")
                if SAVED not in words:
                    break
                end = time.time() + 30
                while saved_count(project, doc) != expected[doc] + 1 and time.time() < end:
                    time.sleep(0.25)
                if saved_count(project, doc) == expected[doc] + 1:
                    expected[doc] += 1
                    break
                # The chapter was shown, but its text not yet ready for the
                # click in it: the writer clicks its row and types again.
                moved = [d for d in chapters if saved_count(project, d) != expected[d]]
                if not moved:
                    sys.exit(f"opening {n + 1}: the typing reached no chapter in the book's file")
                for d in moved:
                    expected[d] = saved_count(project, d)
                retries += 1
            else:
                sys.exit(f"opening {n + 1}: the typing did not reach chapter {chapters.index(doc) + 1} in three tries")
            if detail and (n + 1) % 10 == 0:
                now = Point(proc.pid, settle=False)
                print(f"  after {n + 1} chapters: PSS {now.pss / MB:.1f} MB, anon {now.anon / MB:.1f} MB; {now.line()}", flush=True)
            if n + 1 == openings:
                points.append(Point(proc.pid))
                collections.append(gc_counts(gc_log))
        session_s = time.time() - t0
        collections.append(gc_counts(gc_log))
        (y0, f0), (y1, f1), (y2, f2) = collections
        print(f"  the page heap's collections, young and full: {y0} and {f0} with the book open; {y1 - y0} and {f1 - f0} "
              f"in the first {openings} openings, {y2 - y1} and {f2 - f1} in the second", flush=True)
        if retries or misses:
            print(f"  ({retries} chapter(s) typed into again, {misses} row click(s) that opened another chapter "
                  "or none)", flush=True)
        points.append(Point(proc.pid))
        time.sleep(IDLE_S)
        points.append(Point(proc.pid, settle=False))
        if detail:
            print(f"  the tree {IDLE_S:.0f} s later:\n" + tp.tree_detail(proc.pid), flush=True)
        pids = tp.tree(proc.pid)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
    tp.end_tree(pids)
    return points, session_s


def one_run(parvel, project, chapters, env, mode, openings, keys, pace, detail):
    port = tp.free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pids = []
    try:
        s = start_book(port, parvel, project, chapters)
        s.quit()
        tp.wait_gone(driver.pid, parvel)
        if mode == "writer":
            return one_run_writer(parvel, project, chapters, env, openings, keys, pace, detail, port, driver)
        s = tp.start_session(port, parvel, [str(project)])
        s.wait_for(f"const e = document.querySelector('{PANE % chapters[0]}'); return !!e && e.textContent.length > 10000", 120)
        s.wait_for("return document.querySelectorAll('[data-testid=\"binder-item\"]').length >= 30", 60)
        pid = tp.program_pid(driver.pid, parvel)
        if pid is None:
            sys.exit("the program's process was not found")
        x = XInput(pid, env) if mode == "xtest" else None
        time.sleep(2.0)
        points = [Point(pid)]
        if detail:
            print("  the tree with the book open:\n" + tp.tree_detail(pid), flush=True)

        words = (TYPED * (keys // len(TYPED) + 1))[:keys].rstrip()
        last = words.split(" ")[-1] if " " not in words else words.split(" ")[-2]
        t0 = time.time()
        for n in range(2 * openings):
            doc = chapters[(n + 1) % len(chapters)]
            if x:
                open_by_xtest(s, x, doc)
            else:
                s.execute(f"document.querySelector('{ROW % doc}').click(); return true;")
            s.wait_for(f"const e = document.querySelector('{PANE % doc}'); return !!e && e.textContent.length > 10000", 60)
            if keys == 0:
                time.sleep(pace)
            elif x:
                type_by_xtest(s, x, doc, words, pace / (words.count(" ") + 1))
            else:
                s.execute(PLACE_CARET, PANE % doc)
                type_words(s, words, pace / (words.count(" ") + 1))
            if keys:
                s.wait_for(f"return document.querySelector('{PANE % doc}').textContent.includes(arguments[0])", 30, last)
            if detail and (n + 1) % 10 == 0:
                now = Point(pid, settle=False)
                print(f"  after {n + 1} chapters: PSS {now.pss / MB:.1f} MB, anon {now.anon / MB:.1f} MB; {now.line()}", flush=True)
            if n + 1 == openings:
                points.append(Point(pid))
                if detail:
                    print("  the tree after the first session:\n" + tp.tree_detail(pid), flush=True)
        session_s = time.time() - t0
        points.append(Point(pid))
        if detail:
            print("  the tree after the second session:\n" + tp.tree_detail(pid), flush=True)
        time.sleep(IDLE_S)
        points.append(Point(pid, settle=False))
        if detail:
            print(f"  the tree {IDLE_S:.0f} s later:\n" + tp.tree_detail(pid), flush=True)
        pids = tp.tree(pid)
        s.quit()
    finally:
        tp.stop(driver)
    tp.end_tree(pids)
    return points, session_s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(tp.ROOT / "build"))
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--openings", type=int, default=40, help="chapters opened and typed into, in each of the two sessions")
    ap.add_argument("--keys", type=int, default=KEYS_PER_CHAPTER, help="keys typed into each chapter (0: opened only)")
    ap.add_argument("--pace", type=float, default=7.5,
                    help="seconds spent in each chapter, spread between its words (0: type at once)")
    ap.add_argument("--input", default="xtest",
                    help="how the session is driven, comma-separated: writer (the program started as a writer does, "
                         "X keys and clicks only), automation (WebDriver's events), xtest (X input, read through WebDriver)")
    ap.add_argument("--against", metavar="PROGRAM",
                    help="another build of the program in BUILD_DIR (an earlier one, say) run in turn with it, each round")
    ap.add_argument("--program", default="parvel", help="the program in BUILD_DIR to measure (another build copied there, say)")
    ap.add_argument("--detail", action="store_true", help="print every process of the tree")
    a = ap.parse_args()
    tp.on_a_display(f"{SCREEN[0]}x{SCREEN[1]}")
    build = Path(a.build).resolve()
    modes = [m.strip() for m in a.input.split(",") if m.strip()]
    if not modes or any(m not in ("automation", "xtest", "writer") for m in modes):
        sys.exit("--input takes writer, automation, xtest, comma-separated")
    for tool in ["WebKitWebDriver"] + (["xdotool"] if "xtest" in modes or "writer" in modes else []):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (setup/apt/50-shell.txt)")

    with tempfile.TemporaryDirectory(prefix="parvel-session-") as tmp:
        tmp = Path(tmp)
        env = tp.private_home(tmp)
        project, chapters = writers_novel.make(build, tmp)
        if len(chapters) < 2:
            sys.exit("the novel has too few chapters")

        programs = [build / a.program] + ([build / a.against] if a.against else [])
        for prog in programs:
            if not prog.exists():
                sys.exit(f"{prog} is missing")
        turns = [(p, m) for p in programs for m in modes]
        rows = {(p.name, m): [] for p, m in turns}
        for run in range(a.runs):
            for prog, mode in turns if run % 2 == 0 else turns[::-1]:
                before = load()
                points, secs = one_run(prog, project, chapters, env, mode, a.openings, a.keys, a.pace, a.detail)
                o, w, w2, i = points
                rows[(prog.name, mode)].append(points)
                print(f"{prog.name}, {mode}, run {run + 1} (load {before} -> {load()}), session {secs:.0f} s: "
                      f"anonymous memory of the tree: open {o.anon / MB:.1f} MB; after {a.openings} chapters "
                      f"+{(w.anon - o.anon) / MB:.1f}; after {2 * a.openings} +{(w2.anon - o.anon) / MB:.1f} "
                      f"(the second {a.openings} +{(w2.anon - w.anon) / MB:.1f}); {IDLE_S:.0f} s idle "
                      f"+{(i.anon - o.anon) / MB:.1f}. PSS: open {o.pss / MB:.1f} MB, after {a.openings} "
                      f"+{(w.pss - o.pss) / MB:.1f}, after {2 * a.openings} +{(w2.pss - o.pss) / MB:.1f}, "
                      f"idle +{(i.pss - o.pss) / MB:.1f}", flush=True)
                for label, pt in (("open", o), (f"after {a.openings}", w), (f"after {2 * a.openings}", w2), ("idle", i)):
                    print(f"  {label}, MB: {pt.line()}", flush=True)

        med = lambda xs: statistics.median(xs) / MB  # noqa: E731
        rng = lambda xs: f"range +{min(xs) / MB:.1f} to +{max(xs) / MB:.1f}"  # noqa: E731
        print(f"runs: {a.runs}; two sessions of {a.openings} chapters opened, {a.keys} keys typed into each "
              f"over {a.pace:.1f} s; load now {load()}")
        for (name, mode), got in rows.items():
            first = [w.anon - o.anon for o, w, _, _ in got]
            second = [w2.anon - w.anon for _, w, w2, _ in got]
            rest = [i.pss - o.pss for o, _, _, i in got]
            print(f"{name}, {mode}: anonymous memory of the tree with the book open: median {med([g[0].anon for g in got]):.1f} MB")
            print(f"  after {a.openings} chapters: +{med(first):.1f} MB ({rng(first)})"
                  f"  goal <= 60 MB: {'met' if med(first) <= 60 else 'missed'}")
            print(f"  the second {a.openings}: +{med(second):.1f} MB ({rng(second)})"
                  f"  goal <= 10 MB: {'met' if med(second) <= 10 else 'missed'}")
            print(f"  PSS {IDLE_S:.0f} s idle after them: +{med(rest):.1f} MB over the book open ({rng(rest)})"
                  f"  goal <= 30 MB: {'met' if med(rest) <= 30 else 'missed'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
