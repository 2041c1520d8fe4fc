#!/usr/bin/env python3
"""Parvel beside a peer writing program (Manuskript 0.14, Debian's package)
and beside the toolkit's floor (a bare WebKitGTK window showing the same
chapter as plain editable HTML, no script), timed by what reaches the screen.

All three open the same novel (novel.py: 130,000 words, 30 chapters of 10
scenes, the first chapter 12,000 words), each in its own project format. Each
round runs every program in turn (the order turns round from one round to
the next) on one private Xvfb display, the screen read from Xvfb's
framebuffer file and keys and clicks sent through XTest:

- start, cold (a new home folder: no settings, caches or web storage) and
  warm (the same folder again), until the first chapter is on screen:
  "shown" is the first frame from which half of the pixels that stand out
  of the final picture's background stand out of the frame's own background
  (the chapter can be read), "settled" the first frame from which nine in ten
  of them are within a fifth of their final colour (bench/startup's rules,
  here over the program's window);
- key to screen: a click in the middle of the chapter's text, then keys
  typed there one at a time (a misspelt word and a space, over and over), each
  from the key sent to the first change of the screen around the caret;
- binder click to the next chapter's text (Parvel and the peer): a click on
  the next chapter's row, until the window shows that chapter's text and
  has settled (the "settled" rule);
- memory: the proportional set size (PSS) of the program's whole process
  tree after it has stood idle with the novel open for --idle seconds
  (default 60), on the warm start.

Parvel checks spelling and marks the codex names as it ships; the peer's
spell-check is off as it ships, and on with --peer-spellcheck (its default
dictionary underlining the misspelt words, the one the keys type among them).

The caret does not blink in any of them (GTK's setting for the two WebKit
windows, the peer's own setting), so that a change on screen is the key's.
Every window is 1400 x 900: Parvel's own size, the bare window's argument,
the peer's kept window size in its settings file. Parvel's settings say
that its first-run setup is done; the bare window draws as Parvel does
without a GPU (on the processor, no composited layers).

Usage: python3 bench/peers/peers.py [BUILD_DIR] [--rounds N] [--keys N] [--clicks N]
       [--idle S] [--only parvel,peer,bare] [--peer-spellcheck] [--keep] [--detail] [--trace DIR]
Installs the peer and the Python modules it needs with apt-get when they are
missing (the peer is a yardstick of this bench only). Prints each figure's
median and range, the ratio of the medians to the peer's (and to the floor),
the ratio within each round, and the machine's load.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
# python3-enchant: the peer's spell-check (--peer-spellcheck).
APT = ["manuskript", "python3-enchant", "python3-xlib", "python3-numpy"]


def ensure_tools() -> None:
    """The peer and the Python modules for the screen and XTest, installed
    from Debian when missing; the bench then runs under the system's Python,
    where apt-get puts the modules."""
    try:
        import numpy  # noqa: F401
        import Xlib  # noqa: F401
        if shutil.which("manuskript") and subprocess.run(["dpkg", "-s", "python3-enchant"], capture_output=True).returncode == 0:
            return
    except ImportError:
        pass
    system = "/usr/bin/python3"
    missing = [p for p in APT if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if missing:
        if os.geteuid() != 0:
            sys.exit("this bench needs " + " ".join(missing) + ": sudo apt-get install " + " ".join(missing))
        print("installing " + " ".join(missing) + " (the bench's yardstick) ...", flush=True)
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL)
    if os.path.realpath(sys.executable) != os.path.realpath(system) and os.environ.get("PARVEL_PEERS_REEXEC") != "1":
        os.environ["PARVEL_PEERS_REEXEC"] = "1"
        os.execv(system, [system] + sys.argv)


ensure_tools()

import numpy as np  # noqa: E402
from Xlib import X, XK  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "bench" / "startup"))
sys.path.insert(0, str(ROOT / "bench" / "memory"))
import novel  # noqa: E402
from start_screen import PixelScreen, end, finished_setup_settings, home_env, last_runs  # noqa: E402
from tree_pss import rollup_bytes, tree, tree_pss, tree_detail  # noqa: E402

WIDTH, HEIGHT = 1600, 1000
STEP = 2              # every second pixel of every second row is compared for the moments
QUIET_S = 1.5         # a start or a switch counts as over after this long without a change
KEY_QUIET_S = 0.05    # the screen stands still this long before a key is sent
LIMIT_S = 40.0
NEAR = 60
MB = 1024 * 1024
# What the peer's main window keeps of its place and size (Qt's saveGeometry
# of a 1400 x 900 window at 0, 0), written as its settings file holds it.
PEER_GEOMETRY = ("[General]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0"
                 "\\x5w\\0\\0\\x3\\x83\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\x5w\\0\\0\\x3\\x83\\0\\0\\0\\0\\0\\0\\0\\0\\x6@"
                 "\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\x5w\\0\\0\\x3\\x83)\n")
TYPED = "wrodz "       # a misspelt word: Parvel underlines it once the space ends it


class Screen(PixelScreen):
    """A private Xvfb display; its framebuffer read in place from Xvfb's file."""

    def __init__(self, folder: Path):
        super().__init__(folder, WIDTH, HEIGHT)

    def grab(self, box=(0, 0, WIDTH, HEIGHT), step=STEP):
        x0, y0, x1, y1 = box
        return self.pixels[y0:y1:step, x0:x1:step, :3].astype(np.int16)

    def window(self):
        """(x, y, width, height) of the largest window shown on the screen."""
        best = None
        for w in self.x.screen().root.query_tree().children:
            try:
                if w.get_attributes().map_state != X.IsViewable:
                    continue
                g = w.get_geometry()
            except Exception:
                continue
            if g.width * g.height > 40000 and (best is None or g.width * g.height > best[2] * best[3]):
                best = (max(0, g.x), max(0, g.y), g.width, g.height)
        return best

    def click(self, x: int, y: int, leave: bool = True) -> None:
        """A click at x, y; the pointer then leaves every window (a pointer
        resting over a scrolled list keeps its scroll bar animating) unless
        keys are to follow: without a window manager the keys go to the
        window under the pointer."""
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.x, X.ButtonPress, 1)
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        if leave:
            xtest.fake_input(self.x, X.MotionNotify, x=WIDTH - 4, y=HEIGHT - 4)
        self.x.sync()

    def key(self, char: str) -> None:
        code = self.x.keysym_to_keycode(XK.string_to_keysym("space" if char == " " else char))
        xtest.fake_input(self.x, X.KeyPress, code)
        xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()


def watch_until_quiet(screen: Screen, box, proc, t0: float, limit=LIMIT_S) -> list:
    """[(seconds since t0, frame)] for every change of `box` until it has not
    changed for QUIET_S (the first frame at 0)."""
    frames = [(0.0, screen.grab(box))]
    last_change = time.perf_counter()
    while True:
        now = time.perf_counter()
        frame = screen.grab(box)
        if not np.array_equal(frame, frames[-1][1]):
            frames.append((now - t0, frame))
            last_change = now
        elif now - last_change > QUIET_S and len(frames) > 1 and painted(frames[-1][1]):
            return frames
        if now - t0 > limit:
            raise RuntimeError(f"the screen did not settle within {limit:.0f} s")
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"the program ended early with status {proc.returncode}")
        time.sleep(0.002)


def painted(frame) -> bool:
    """Many colours: text on a page, not an empty window."""
    flat = frame.reshape(-1, 3)[::7]
    return len(np.unique(flat[:, 0] * 65536 + flat[:, 1] * 256 + flat[:, 2])) >= 40


def moments(frames, window=None) -> tuple:
    """(shown, settled) of bench/startup/start_screen.py, over `window` (a box
    inside the frames, in frame pixels) when given."""
    def cut(f):
        if window is None:
            return f
        x0, y0, x1, y1 = window
        return f[y0:y1, x0:x1]
    blank, final = cut(frames[0][1]), cut(frames[-1][1])
    flat = final.reshape(-1, 3)
    keys = flat[:, 0].astype(np.int64) * 65536 + flat[:, 1] * 256 + flat[:, 2]
    values, counts = np.unique(keys, return_counts=True)
    bg = values[np.argmax(counts)]
    background = np.array([bg // 65536, (bg // 256) % 256, bg % 256], dtype=np.int16)
    dist = lambda a, b: np.abs(a - b).sum(axis=-1)
    want = dist(final, background)
    content = (want > NEAR) & (dist(final, blank) > NEAR)
    ground = keys.reshape(final.shape[:2]) == bg
    if not content.any():
        raise RuntimeError("the final picture shows nothing on its background")

    def passes():
        for t, frame in frames:
            f = cut(frame)
            g = f[ground].reshape(-1, 3)
            gk = g[:, 0].astype(np.int64) * 65536 + g[:, 1] * 256 + g[:, 2]
            v, c = np.unique(gk, return_counts=True)
            gn = v[np.argmax(c)]
            ground_now = np.array([gn // 65536, (gn // 256) % 256, gn % 256], dtype=np.int16)
            standing_out = (dist(f, ground_now)[content] >= 0.1 * want[content]).sum()
            close = (dist(f, final)[content] <= 0.2 * want[content]).sum()
            n = content.sum()
            yield t, standing_out * 2 >= n, close * 10 >= 9 * n

    return last_runs(passes())


class Program:
    """One of the three programs: how it starts and where its text and binder are."""

    def __init__(self, name, cmd, env_for, text_at, rows=None):
        self.name, self.cmd, self.env_for = name, cmd, env_for
        self.text_at = text_at      # (fx, fy): where in the window the text is clicked, as fractions
        self.rows = rows            # (x, y of the first chapter's row, row height) in window pixels


def gtk_settings(home: Path) -> None:
    d = home / ".config" / "gtk-3.0"
    d.mkdir(parents=True, exist_ok=True)
    (d / "settings.ini").write_text("[Settings]\ngtk-cursor-blink=false\n")


TRACE = {"dir": None, "n": 0}


def start(screen: Screen, prog: Program, home: Path):
    """Starts `prog` with `home`; returns (process, shown, settled, window box, frames).
    With --trace, Parvel writes its start trace into that folder, followed by
    the moments seen on screen on the same clock."""
    env = prog.env_for(home, screen.display)
    gtk_settings(home)
    err = subprocess.DEVNULL
    if TRACE["dir"] and prog.name in ("parvel", "base"):
        TRACE["n"] += 1
        err = open(TRACE["dir"] / f"{TRACE['n']:02d}-{prog.name}.txt", "w")
        env["PARVEL_START_TRACE"] = "1"
    wall = time.time()
    t0 = time.perf_counter()
    proc = subprocess.Popen(prog.cmd, env=env, stdout=subprocess.DEVNULL, stderr=err,
                            start_new_session=True, cwd=str(home))
    try:
        frames = watch_until_quiet(screen, (0, 0, WIDTH, HEIGHT), proc, t0)
        win = screen.window()
        if win is None:
            raise RuntimeError(f"{prog.name} shows no window")
        x, y, w, h = win
        box = (x // STEP, y // STEP, min(WIDTH, x + w) // STEP, min(HEIGHT, y + h) // STEP)
        shown, settled = moments(frames, box)
        if err is not subprocess.DEVNULL:
            err.write(f"[start] {wall * 1000:.3f} bench started the program\n"
                      f"[start] {(wall + shown) * 1000:.3f} bench saw the chapter shown\n"
                      f"[start] {(wall + settled) * 1000:.3f} bench saw the chapter settled\n")
            err.close()
        return proc, shown, settled, win, frames
    except Exception:
        end(proc)
        raise


def type_keys(screen: Screen, prog: Program, win, keys: int) -> list:
    """Seconds from each key sent to the first change around the caret."""
    x, y, w, h = win
    cx, cy = x + int(w * prog.text_at[0]), y + int(h * prog.text_at[1])
    screen.click(cx, cy, leave=False)
    time.sleep(0.5)
    box = (max(x, cx - 300), max(y, cy - 80), min(x + w, cx + 300), min(y + h, cy + 80))
    times = []
    for i in range(keys):
        base = screen.grab(box, 1)
        still = time.perf_counter()
        while time.perf_counter() - still < KEY_QUIET_S:    # the last key's marks are drawn
            cur = screen.grab(box, 1)
            if not np.array_equal(cur, base):
                base, still = cur, time.perf_counter()
            time.sleep(0.001)
        t0 = time.perf_counter()
        screen.key(TYPED[i % len(TYPED)])
        while True:
            cur = screen.grab(box, 1)
            if np.count_nonzero(np.any(cur != base, axis=-1)) >= 3:
                times.append(time.perf_counter() - t0)
                break
            if time.perf_counter() - t0 > 2.0:
                raise RuntimeError(f"{prog.name}: a key did not reach the screen within 2 s")
            time.sleep(0.0003)
    return times


def switch_chapters(screen: Screen, prog: Program, proc, win, clicks: int) -> list:
    """Seconds from a click on the next chapter's row to its text settled on screen."""
    x, y, w, h = win
    rx, ry, rh = prog.rows
    box = (x // STEP, y // STEP, min(WIDTH, x + w) // STEP, min(HEIGHT, y + h) // STEP)
    out = []
    for k in range(1, clicks + 1):
        t0 = time.perf_counter()
        screen.click(x + rx, y + ry + k * rh)
        frames = watch_until_quiet(screen, (0, 0, WIDTH, HEIGHT), proc, t0, limit=20)
        full = (box[0], box[1], box[2], box[3])
        _, settled = moments(frames, full)
        out.append(settled)
    return out


def save_png(path: Path, frame) -> None:
    rgb = np.ascontiguousarray(frame[..., ::-1].astype(np.uint8))
    h, w = rgb.shape[:2]
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(h))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def stat(xs, scale=1.0, unit="s", digits=3) -> str:
    v = [x * scale for x in xs if x is not None]
    if not v:
        return "-"
    return f"{statistics.median(v):.{digits}f} {unit} ({min(v):.{digits}f}-{max(v):.{digits}f})"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(ROOT / "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--keys", type=int, default=60, help="keys typed per program and round")
    ap.add_argument("--clicks", type=int, default=5, help="chapter switches per program and round")
    ap.add_argument("--idle", type=float, default=60.0, help="seconds idle before the memory reading")
    ap.add_argument("--only", default="parvel,peer,bare")
    ap.add_argument("--peer-spellcheck", action="store_true",
                    help="the peer checks spelling as it shows and types (its default dictionary), as Parvel does")
    ap.add_argument("--keep", action="store_true", help="keep the folder and every program's last screen as PNG")
    ap.add_argument("--detail", action="store_true", help="print every process of the trees at the memory reading")
    ap.add_argument("--base", metavar="BUILD_DIR",
                    help="also time the parvel of another build (\"base\") in the same rounds, on the same project")
    ap.add_argument("--base-env", action="append", default=[], metavar="NAME=VALUE",
                    help="set for the other build's parvel only (to time a setting of the toolkit)")
    ap.add_argument("--trace", metavar="DIR", help="Parvel's start traces and the moments seen, one file a start")
    a = ap.parse_args()
    if a.trace:
        TRACE["dir"] = Path(a.trace).resolve()
        TRACE["dir"].mkdir(parents=True, exist_ok=True)
    build = Path(a.build).resolve()
    parvel = build / "parvel"
    bare = build / "bench" / "startup" / "bench_bare_webview"
    for p in (parvel, bare, build / "parvel-invoke"):
        if not p.exists():
            sys.exit(f"{p} is missing: build first (bash scripts/build.sh parvel parvel-invoke bench_bare_webview)")
    if not shutil.which("Xvfb"):
        sys.exit("Xvfb is needed")

    tmp = Path(tempfile.mkdtemp(prefix="parvel-peers-"))
    made = tmp / "made"
    made.mkdir()
    work_env = dict(os.environ, HOME=str(made), XDG_DATA_HOME=str(made / "data"),
                    XDG_CONFIG_HOME=str(made / "config"), PARVEL_CONFIG_DIR=str(made / "config" / "parvel"))
    project = novel.make_parvel(build, made, env=work_env)
    msk = novel.make_peer(made / "peer", spellcheck=a.peer_spellcheck)
    page = novel.bare_page(made)
    settings = finished_setup_settings(build, tmp / "settings")
    gpu = any(p.name.startswith("renderD") for p in Path("/dev/dri").glob("*")) if Path("/dev/dri").is_dir() else False

    def parvel_env(home, disp):
        return home_env(home, disp, settings)

    def plain_env(home, disp):
        return home_env(home, disp)

    def bare_env(home, disp):
        # Drawn as the program draws without a GPU (which Xvfb has not): on
        # the processor, without composited layers.
        env = home_env(home, disp)
        if not gpu:
            env.update(WEBKIT_SKIA_ENABLE_CPU_RENDERING="1", BENCH_BARE_NO_COMPOSITING="1", GDK_GL="disable")
        return env

    def peer_env(home, disp):
        # The window as large as the other two (1400 x 900) from the first
        # start, as the peer's own settings keep it: its default is 1112 x 808.
        conf = home / ".config" / "manuskript" / "manuskript.conf"
        if not conf.exists():
            conf.parent.mkdir(parents=True, exist_ok=True)
            conf.write_text(PEER_GEOMETRY)
        return home_env(home, disp)

    programs = {
        "parvel": Program("parvel", [str(parvel), str(project)], parvel_env, (0.55, 0.5), rows=None),
        "peer": Program("peer", ["manuskript", str(msk)], peer_env, (0.6, 0.5), rows=None),
        "bare": Program("bare", [str(bare), str(page), "1400", "900"], bare_env, (0.5, 0.5)),
    }
    if a.base:
        base = Path(a.base).resolve() / "parvel"
        extra = dict(e.split("=", 1) for e in a.base_env)
        programs["base"] = Program("base", [str(base), str(project)], lambda h, d: dict(parvel_env(h, d), **extra),
                                   (0.55, 0.5))
        a.only = a.only.replace("parvel", "parvel,base") if "base" not in a.only else a.only
    calib = json.loads((HERE / "layout.json").read_text())
    calib["base"] = calib["parvel"]
    for name, row in calib.items():
        if name not in programs:
            continue
        programs[name].rows = tuple(row["rows"]) if row.get("rows") else None
        programs[name].text_at = tuple(row["text_at"])
    names = [n for n in a.only.split(",") if n in programs]
    figures = {n: {k: [] for k in ("cold_shown", "cold_settled", "warm_shown", "warm_settled", "key", "key_round",
                                   "switch", "switch_round", "pss", "anon")} for n in names}
    loads = []
    screen = Screen(tmp)
    t_start = time.time()
    try:
        # One start of each, not counted: every program's files are in memory for the counted starts.
        for n in names:
            proc, *_ = start(screen, programs[n], tmp / f"prime-{n}")
            end(proc)
        for r in range(a.rounds):
            order = names if r % 2 == 0 else names[::-1]
            for n in order:
                prog, fig = programs[n], figures[n]
                home = tmp / f"{n}-{r}"
                # Cold: a new home folder; the keys and the chapter switches in this run.
                proc, shown, settled, win, frames = start(screen, prog, home)
                fig["cold_shown"].append(shown)
                fig["cold_settled"].append(settled)
                try:
                    if a.keep and r == 0:
                        save_png(tmp / f"{n}-cold.png", screen.grab(step=1))
                    try:
                        keys = type_keys(screen, prog, win, a.keys)
                    except Exception:
                        save_png(tmp / f"failure-{n}.png", screen.grab(step=1))
                        raise
                    fig["key"] += keys
                    fig["key_round"].append(statistics.median(keys))
                    if prog.rows and a.clicks:
                        sw = switch_chapters(screen, prog, proc, win, a.clicks)
                        fig["switch"] += sw
                        fig["switch_round"].append(statistics.median(sw))
                finally:
                    end(proc)
                # Warm: the same folder again; then idle, and the memory of its tree.
                proc, shown, settled, win, frames = start(screen, prog, home)
                t_up = time.perf_counter()
                fig["warm_shown"].append(shown)
                fig["warm_settled"].append(settled)
                try:
                    rest = a.idle - (time.perf_counter() - t_up) - shown
                    if rest > 0:
                        time.sleep(rest)
                    fig["pss"].append(tree_pss(proc.pid))
                    fig["anon"].append(sum(rollup_bytes(p, "Anonymous") for p in tree(proc.pid)))
                    if a.detail:
                        print(f"  {n}, round {r + 1}:\n" + tree_detail(proc.pid), flush=True)
                finally:
                    end(proc)
                shutil.rmtree(home, ignore_errors=True)
                print(f"round {r + 1} {n}: cold {fig['cold_shown'][-1]:.3f} s, warm {fig['warm_shown'][-1]:.3f} s, "
                      f"key {fig['key_round'][-1] * 1000:.1f} ms"
                      + (f", switch {fig['switch_round'][-1] * 1000:.0f} ms" if fig["switch_round"] else "")
                      + f", PSS {fig['pss'][-1] / MB:.0f} MB", flush=True)
            loads.append(os.getloadavg()[0])
    except Exception:
        save_png(tmp / "failure.png", screen.grab(step=1))
        print(f"the screen at the failure: {tmp / 'failure.png'}", file=sys.stderr)
        a.keep = True
        raise
    finally:
        screen.close()
        if not a.keep:
            shutil.rmtree(tmp, ignore_errors=True)
    report(figures, names, a, loads, time.time() - t_start)
    if a.keep:
        print(f"kept in {tmp}")
    return 0


def report(figures, names, a, loads, took) -> None:
    print(f"\nrounds: {a.rounds} ({a.keys} keys, {a.clicks} switches, {a.idle:.0f} s idle a program and round); "
          f"took {took:.0f} s; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())} "
          f"(1-minute during the rounds: {min(loads):.2f}-{max(loads):.2f}); {novel.word_count()} words; "
          f"the peer's spell-check {'on' if a.peer_spellcheck else 'off'}")
    rows = [("start to the first chapter, cold, shown", "cold_shown", 1, "s", 3),
            ("start to the first chapter, cold, settled", "cold_settled", 1, "s", 3),
            ("start to the first chapter, warm, shown", "warm_shown", 1, "s", 3),
            ("start to the first chapter, warm, settled", "warm_settled", 1, "s", 3),
            ("key to screen (every key)", "key", 1000, "ms", 1),
            ("binder click to the next chapter's text", "switch", 1000, "ms", 0),
            ("tree PSS, novel open, idle", "pss", 1 / MB, "MB", 0),
            ("  of it the tree's own anonymous memory", "anon", 1 / MB, "MB", 0)]
    print("| figure | " + " | ".join(names) + " | parvel / peer | parvel / bare |")
    print("|---|" + "---|" * (len(names) + 2))
    for label, key, scale, unit, digits in rows:
        cells = [stat(figures[n][key], scale, unit, digits) for n in names]
        ratios = []
        for other in ("peer", "bare"):
            xs, ys = figures.get("parvel", {}).get(key), figures.get(other, {}).get(key)
            if xs and ys and all(v is not None for v in xs + ys):
                ratios.append(f"{statistics.median(xs) / statistics.median(ys):.2f}")
            else:
                ratios.append("-")
        print(f"| {label} | " + " | ".join(cells) + " | " + " | ".join(ratios) + " |")
    if "parvel" in figures and "peer" in figures:
        print("\nratios parvel / peer within each round:")
        for key, label in (("cold_shown", "cold shown"), ("warm_shown", "warm shown"), ("key_round", "key (round median)"),
                           ("switch_round", "switch (round median)"), ("pss", "PSS")):
            xs, ys = figures["parvel"][key], figures["peer"][key]
            rs = [x / y for x, y in zip(xs, ys) if x is not None and y]
            if rs:
                print(f"  {label}: " + " ".join(f"{v:.2f}" for v in rs) + f"  (median {statistics.median(rs):.2f})")
    if "parvel" in figures and "base" in figures:
        print("ratios parvel / base (the other build) within each round:")
        for key, label in (("cold_shown", "cold shown"), ("warm_shown", "warm shown"), ("key_round", "key (round median)"),
                           ("switch_round", "switch (round median)"), ("pss", "PSS"), ("anon", "anonymous")):
            xs, ys = figures["parvel"][key], figures["base"][key]
            rs = [x / y for x, y in zip(xs, ys) if x is not None and y]
            if rs:
                print(f"  {label}: " + " ".join(f"{v:.2f}" for v in rs) + f"  (median {statistics.median(rs):.2f})")
    if "parvel" in figures and "bare" in figures:
        over = [(p - b) / MB for p, b in zip(figures["parvel"]["pss"], figures["bare"]["pss"])]
        if over:
            print("  PSS over the bare window, each round: " + " ".join(f"{v:.0f}" for v in over) + " MB  (goal <= 150 in every round)")
        for key, label in (("key_round", "key parvel / bare"),):
            xs, ys = figures["parvel"][key], figures["bare"][key]
            print(f"  {label}: " + " ".join(f"{x / y:.2f}" for x, y in zip(xs, ys)))


if __name__ == "__main__":
    sys.exit(main())
