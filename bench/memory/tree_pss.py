#!/usr/bin/env python3
"""Memory of the desktop program's whole process tree, against a bare
WebKitGTK window, measured in the same run, turn by turn, on a virtual
display.

Per run:
- the yardstick: bench_bare_webkit showing a small local page; the
  proportional set size (PSS) of its process tree (the window's process and
  WebKit's web and network processes) once the page has loaded and settled;
- the program: build/parvel (in its automation mode, driven through
  WebKitWebDriver) with a novel of 130,000 words in 30 chapters open and its
  first chapter in the editor; the PSS of its tree (the program, WebKit's
  processes and the typesetting hosts) once settled. Goal: at most the bare
  window's PSS + 150 MB. The novel is opened as a writer opens a book: a
  first start marks the set-up done and the first chapter as the one last
  open, then the program starts again with the novel's path. With --reload
  the page is loaded again over the open project instead, in the same web
  process, which then also holds the first page's heap until it collects it;
- then a PDF export of the novel from the window; 10 seconds after the export
  has returned, the tree's PSS again. Goal: back within 50 MB of what it was
  before the export (the peak during the export is printed beside it).

PSS is the sum of "Pss:" of /proc/PID/smaps_rollup over the tree: shared
pages are split between the processes that map them, so the sum is what the
tree costs the machine.

Usage: python3 bench/memory/tree_pss.py [BUILD_DIR] [--runs N] [--detail] [--reload]
Runs itself under xvfb-run when no display is set. Prints the median and
range of every figure and the machine's load average.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "shell" / "smoke"))
sys.path.insert(0, str(ROOT / "bench" / "batch"))
from webdriver import Session, WebDriverError  # noqa: E402
from batch_start import make_novel  # noqa: E402

MB = 1024 * 1024
SETTLE_MAX_S = 30.0


def children_map():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields
        # after the last ")" are "state ppid ...".
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(entry))
    return kids


def tree(pid):
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def rollup_bytes(pid, field):
    """One "Field:" of /proc/PID/smaps_rollup, in bytes (0 once the process is gone)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def pss_bytes(pid):
    return rollup_bytes(pid, "Pss")


def tree_pss(pid):
    return sum(pss_bytes(p) for p in tree(pid))


def tree_detail(pid):
    """One line per process of the tree: its name, id, PSS and anonymous
    memory. The anonymous memory is the process's own (heaps, JavaScript,
    caches); the PSS also holds its share of library pages, which falls when
    other processes of the machine map the same libraries."""
    lines = []
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
            name = " ".join(a.decode(errors="replace") for a in args[:3] if a)[:90]
        except OSError:
            continue
        lines.append(f"    {pss_bytes(p) / MB:7.1f} MB  anon {rollup_bytes(p, 'Anonymous') / MB:7.1f} MB  {p:>7}  {name}")
    return "\n".join(lines)


def settled_pss(pid, quiet_mb=3.0, samples=3, limit=SETTLE_MAX_S):
    """The tree's PSS once `samples` readings a second apart lie within
    `quiet_mb` of each other (or after `limit` seconds)."""
    readings = []
    end = time.time() + limit
    while True:
        readings.append(tree_pss(pid))
        last = readings[-samples:]
        if len(last) == samples and (max(last) - min(last)) <= quiet_mb * MB:
            return statistics.median(last)
        if time.time() > end:
            return readings[-1]
        time.sleep(1.0)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def end_tree(pids):
    """Ends what is left of a tree we started, by process id."""
    for p in pids:
        try:
            os.kill(p, 15)
        except OSError:
            pass


def measure_bare(build, page, env, detail=False):
    proc = subprocess.Popen([str(build / "bench" / "memory" / "bench_bare_webkit"), page.as_uri()], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = proc.stdout.readline()
        if "loaded" not in line:
            sys.exit("the bare WebKitGTK window did not load its page")
        pss = settled_pss(proc.pid)
        if detail:
            print("  the bare window's tree:\n" + tree_detail(proc.pid), flush=True)
        pids = tree(proc.pid)
    finally:
        stop(proc)
    end_tree(pids)
    return pss


INVOKE = """
const [cmd, args, done] = arguments;
window.__PARVEL__.invoke(cmd, args).then(v => done(['ok', v]), e => done(['err', String(e)]));
"""

# The export runs longer than a WebDriver script may: it is started here and
# its end read back by polling.
START_EXPORT = """
const [request] = arguments;
window.__benchExport = null;
window.__PARVEL__.invoke('compile_document', { request }).then(
  v => { window.__benchExport = ['ok', v]; }, e => { window.__benchExport = ['err', String(e)]; });
return true;
"""


def program_pid(driver_pid, parvel):
    """The program started by WebKitWebDriver."""
    for p in tree(driver_pid):
        try:
            if os.path.realpath(f"/proc/{p}/exe") == os.path.realpath(parvel):
                return p
        except OSError:
            pass
    return None


def start_session(port, parvel, args):
    """A WebDriver session of the program, once WebKitWebDriver answers."""
    end = time.time() + 30
    while True:
        try:
            caps = {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": str(parvel),
                                                                 "args": ["--automation"] + args}}}
            return Session(f"http://127.0.0.1:{port}", caps)
        except (OSError, WebDriverError):
            if time.time() > end:
                raise
            time.sleep(0.3)


def wait_gone(driver_pid, parvel, limit=30.0):
    """Waits until the driver's program has ended (it writes what it keeps
    as its window closes), so that the next session starts a new one."""
    end = time.time() + limit
    while program_pid(driver_pid, parvel) is not None:
        if time.time() > end:
            sys.exit("the program did not end after its session")
        time.sleep(0.2)


def measure_program(build, project, first_chapter, out_pdf, env, detail=False, reload=False):
    parvel = build / "parvel"
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pids = []
    try:
        s = start_session(port, parvel, [])
        s.wait_for("return document.readyState === 'complete' && typeof window.__PARVEL__ === 'object'", 60)
        config = s.execute_async(INVOKE, "get_global_config", {})[1]
        config["setup_done"] = True
        s.execute_async(INVOKE, "update_global_config", {"newConfig": config})
        opened = s.execute_async(INVOKE, "open_project", {"path": str(project)})
        if opened[0] != "ok":
            sys.exit(f"open_project failed: {opened}")
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": first_chapter})
        if reload:
            # The same page loaded again over the open project: the web
            # process still holds the first page's heap until it collects it.
            s.execute("location.reload(); return true;")
            time.sleep(0.5)
        else:
            # As a writer opens a book: the program started with the book's
            # path, its page loaded once.
            s.execute_async(INVOKE, "close_project", {})
            s.quit()
            wait_gone(driver.pid, parvel)
            s = start_session(port, parvel, [str(project)])
        s.wait_for("return !!document.querySelector('.ProseMirror.manuscript-editor')"
                   " && document.querySelector('.ProseMirror.manuscript-editor').textContent.length > 10000", 120)
        pid = program_pid(driver.pid, parvel)
        if pid is None:
            sys.exit("the program's process was not found")
        opened_pss = settled_pss(pid)
        if detail:
            print("  the tree with the novel open:\n" + tree_detail(pid), flush=True)

        style = s.execute_async(INVOKE, "get_project_style", {})
        request = {
            "format": "pdf", "target": "print", "theme_id": "active", "output_path": str(out_pdf),
            "metadata": {"title": "Novel", "subtitle": "", "author": "A. Writer", "publisher": "",
                         "language": "en", "year": "2026", "is_fiction": True},
            "options": {"scenes_on_new_page": False, "include_toc": True, "project_mode": "novel"},
            "overrides": {},
            "theme_config": style[1] if style and style[0] == "ok" else None,
        }
        peak = [opened_pss]
        running = threading.Event()
        running.set()

        def sample():
            while running.is_set():
                peak[0] = max(peak[0], tree_pss(pid))
                time.sleep(0.25)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        s.execute(START_EXPORT, request)
        t0 = time.time()
        result = None
        while result is None:
            result = s.execute("return window.__benchExport")
            if result is None:
                if time.time() - t0 > 1200:
                    sys.exit("the export did not end within 20 minutes")
                time.sleep(0.25)
        export_s = time.time() - t0
        if result[0] != "ok" or not out_pdf.exists():
            sys.exit(f"the export failed: {result}")
        time.sleep(10.0)
        running.clear()
        sampler.join()
        after_pss = tree_pss(pid)
        if detail:
            print("  the tree 10 s after the export:\n" + tree_detail(pid), flush=True)
        pids = tree(pid)
        s.quit()
    finally:
        stop(driver)
    end_tree(pids)
    return opened_pss, peak[0], after_pss, export_s


def summary(name, xs, unit="MB", scale=MB):
    vals = [x / scale for x in xs]
    return f"{name}: median {statistics.median(vals):.1f} {unit} (range {min(vals):.1f}-{max(vals):.1f})"


def on_a_display(screen="1280x1024"):
    """Runs this script again under a virtual display (of that size) when there is none."""
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("xvfb-run is needed (setup/apt/50-shell.txt)")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", f"-screen 0 {screen}x24", sys.executable] + sys.argv)


def private_home(tmp):
    """An environment whose home, data, settings and caches lie in `tmp`, set
    for this process too (the program's window keeps its own place)."""
    env = dict(os.environ, HOME=str(tmp), XDG_DATA_HOME=str(tmp / "data"), XDG_CONFIG_HOME=str(tmp / "config"),
               XDG_CACHE_HOME=str(tmp / "cache"), PARVEL_CONFIG_DIR=str(tmp / "config" / "parvel"))
    env.pop("PARVEL_FIXED_WINDOW", None)
    os.environ.update(env)
    return env


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(ROOT / "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--detail", action="store_true", help="print every process of the trees")
    ap.add_argument("--reload", action="store_true",
                    help="open the novel by loading the page again over the open project instead of starting anew with it")
    a = ap.parse_args()
    on_a_display()
    build = Path(a.build).resolve()
    for tool in ["WebKitWebDriver"]:
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (setup/apt/50-shell.txt)")
    if not (build / "bench" / "memory" / "bench_bare_webkit").exists():
        sys.exit("build bench_bare_webkit first (bash scripts/build.sh bench_bare_webkit)")

    with tempfile.TemporaryDirectory(prefix="parvel-memory-") as tmp:
        tmp = Path(tmp)
        env = private_home(tmp)
        project = make_novel(build, tmp)
        listing = subprocess.run([str(build / "parvel-invoke"), str(project)],
                                 input=json.dumps({"cmd": "get_all_documents", "args": {}}) + "\n",
                                 capture_output=True, text=True, check=True).stdout
        docs = next(json.loads(l)["ok"] for l in listing.splitlines() if l.startswith("{"))
        chapters = sorted((d for d in docs if d.get("doc_type") == "chapter"), key=lambda d: d.get("position", 0))
        if not chapters:
            sys.exit("the novel has no chapters")
        page = tmp / "page.html"
        page.write_text("<!doctype html><meta charset=utf-8><title>Page</title><p>A local page.</p>\n")

        bare, opened, peak, after, exports = [], [], [], [], []
        for run in range(a.runs):
            bare.append(measure_bare(build, page, env, detail=a.detail))
            o, p, af, secs = measure_program(build, project, chapters[0]["id"], tmp / f"novel-{run}.pdf", env,
                                             detail=a.detail, reload=a.reload)
            opened.append(o)
            peak.append(p)
            after.append(af)
            exports.append(secs)
            print(f"run {run + 1}: bare {bare[-1] / MB:.1f} MB, novel open {o / MB:.1f} MB, "
                  f"export peak {p / MB:.1f} MB, 10 s after {af / MB:.1f} MB, export {secs:.1f} s", flush=True)

        print(f"runs: {a.runs}; load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        print(summary("bare WebKitGTK window (tree PSS)", bare))
        print(summary("program with the novel open (tree PSS)", opened))
        print(summary("  over the bare window", [o - b for o, b in zip(opened, bare)]) + "  goal <= 150 MB")
        print(summary("peak during the PDF export", peak))
        print(summary("10 s after the export", after))
        print(summary("  over before the export", [af - o for af, o in zip(after, opened)]) + "  goal <= 50 MB")
        print(summary("export time", exports, unit="s", scale=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
