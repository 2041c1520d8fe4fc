#!/usr/bin/env python3
"""How soon the desktop program shows its start screen, against a bare
WebKitGTK window showing a local page, timed by what reaches the screen.

Each run starts a program on a private Xvfb screen and watches the screen's
framebuffer (Xvfb keeps it in a file that is read in place) until it shows a
page (many colours, not an empty window) and has not changed for a while.
From the frames seen it takes two moments:

- shown: the first frame from which at least half of the pixels that stand
  out of the final picture's background (text, lines, pictures) stand out of
  the frame's own background by a tenth of that, or more: the page, or the
  start screen under its fading cover, can be seen;
- settled: the first frame from which nine in ten of those pixels are within
  a fifth of that of their final colour (the cover's fade included).

Programs and starts, in turn, so that every one sees the same machine load:

- the yardstick: bench_bare_webview (built beside this script) showing
  page.html, a local page the size of a start screen;
- build/parvel, which ends up on its start screen (the settings say the
  first-run setup is done, no project is named).

A cold start has a new home folder (no application data, no web view storage,
no font cache of any program); a warm start reuses the home folder of the
start before, and with it the start screen that start kept, which the boot
page puts up before the interface has booted (start_phases.py tells when
the interface draws its own in its place). Goals: parvel cold shown <= 1.2 x the bare window cold; parvel
warm faster than parvel cold.

Under Xvfb, WebKit draws through the software GL driver unless told
otherwise; --env WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 times both programs
drawing without GL.

Usage: python3 bench/startup/start_screen.py [BUILD_DIR] [--runs N] [--keep] [--env NAME=VALUE]
It prints the median and range of every figure, the ratios of the medians,
and the machine's load average.
"""

import argparse
import json
import mmap
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
WIDTH, HEIGHT = 1600, 1000
STEP = 4             # every fourth pixel of every fourth row is watched
QUIET_S = 2.5        # the screen counts as settled after this long unchanged
LIMIT_S = 30.0       # a start that has not settled by then is a failure
NEAR = 60            # pixels whose colours differ by more (sum over R, G, B) count as different


def start_xvfb(folder: Path, width: int, height: int):
    """A private Xvfb display of width x height whose framebuffer is kept in
    folder/fb: (the server, its display name, the mapped framebuffer, the
    offset of its first pixel, the bytes of one row)."""
    fbdir = folder / "fb"
    fbdir.mkdir()
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-fbdir", str(fbdir),
         "-br", "-nolisten", "tcp", "-noreset"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(r)
    with open(fbdir / "Xvfb_screen0", "rb") as f:
        mm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    head = struct.unpack(">25I", mm[:100])
    if head[11] != 32:
        sys.exit(f"unexpected framebuffer depth {head[11]}")
    return proc, ":" + number.decode().strip(), mm, head[0] + 12 * head[19], head[12]


class PixelScreen:
    """A private Xvfb display of width x height (start_xvfb in `folder`), its
    framebuffer read in place as rows of B, G, R, X pixels (`pixels`, a numpy
    array) and an X connection to it (`x`) for XTest. numpy and python3-xlib
    are only needed here: the startup bench itself reads the bytes."""

    def __init__(self, folder: Path, width: int, height: int):
        import numpy as np
        from Xlib import display as xdisplay
        self.proc, self.display, self.mm, offset, line = start_xvfb(folder, width, height)
        self.width, self.height = width, height
        self.pixels = np.frombuffer(self.mm, dtype=np.uint8, count=height * line, offset=offset) \
            .reshape(height, line)[:, :width * 4].reshape(height, width, 4)
        self.x = xdisplay.Display(self.display)

    def close(self):
        self.x.close()
        del self.pixels
        self.mm.close()
        self.proc.terminate()
        self.proc.wait()


class Screen:
    """A private Xvfb display whose framebuffer is read from its file."""

    def __init__(self, folder: Path):
        self.folder = folder
        self.proc, self.display, self.mm, self.offset, self.line = start_xvfb(folder, WIDTH, HEIGHT)

    def grab(self) -> bytes:
        """The sampled pixels: B, G, R of every STEP-th pixel of every STEP-th row."""
        mm, out = self.mm, []
        for y in range(0, HEIGHT, STEP):
            row = mm[self.offset + y * self.line: self.offset + y * self.line + WIDTH * 4]
            out.append(row)
        data = b"".join(out)
        return data[0::4 * STEP] + data[1::4 * STEP] + data[2::4 * STEP]

    def close(self):
        self.mm.close()
        self.proc.terminate()
        self.proc.wait()


def watch(screen: Screen, cmd, env) -> list:
    """Starts `cmd`, returns [(seconds, frame)] for every change of the screen
    (the empty screen at 0) until it has been quiet for QUIET_S."""
    blank = screen.grab()
    frames = [(0.0, blank)]
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        last_change = t0
        while True:
            now = time.perf_counter()
            frame = screen.grab()
            if frame != frames[-1][1]:
                frames.append((now - t0, frame))
                last_change = now
            elif now - last_change > QUIET_S and len(frames) > 1 and painted(frames[-1][1]):
                break
            if now - t0 > LIMIT_S:
                raise RuntimeError(f"{Path(cmd[0]).name} did not settle within {LIMIT_S:.0f} s")
            if proc.poll() is not None:
                raise RuntimeError(f"{Path(cmd[0]).name} ended early with status {proc.returncode}")
            time.sleep(0.002)
    finally:
        end(proc)
    return frames


def painted(frame: bytes) -> bool:
    """Whether a frame shows a page: text and pictures make many colours,
    an empty window and the screen around it a few."""
    n = len(frame) // 3
    return len(set(zip(frame[:n], frame[n:2 * n], frame[2 * n:]))) >= 40


def end(proc: subprocess.Popen) -> None:
    """Ends a started program and every process it started (its own session)."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # helpers left behind (web process, typesetting host)
    except ProcessLookupError:
        pass


def moments(frames) -> tuple:
    """(shown, settled) in seconds, as the module's text defines them."""
    blank, final = frames[0][1], frames[-1][1]
    n = len(blank) // 3
    px = lambda f, i: (f[i], f[n + i], f[2 * n + i])
    dist = lambda a, b: abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2])
    # The final picture's background: its commonest colour, and where it lies.
    counts = {}
    for i in range(n):
        c = px(final, i)
        counts[c] = counts.get(c, 0) + 1
    background = max(counts, key=counts.get)
    ground = [i for i in range(n) if px(final, i) == background]
    ground = ground[::max(1, len(ground) // 400)]
    # What stands out of it: text, lines, pictures (not the empty screen around the window).
    content = [i for i in range(n) if dist(px(final, i), background) > NEAR and dist(px(final, i), px(blank, i)) > NEAR]
    if not content:
        raise RuntimeError("the final picture shows nothing on its background")
    content = content[::max(1, len(content) // 4000)]

    def passes():
        for t, frame in frames:
            seen = {}
            for i in ground:
                c = px(frame, i)
                seen[c] = seen.get(c, 0) + 1
            ground_now = max(seen, key=seen.get)
            standing_out = close = 0
            for i in content:
                want = dist(px(final, i), background)
                if dist(px(frame, i), ground_now) >= 0.1 * want:
                    standing_out += 1
                if dist(px(frame, i), px(final, i)) <= 0.2 * want:
                    close += 1
            yield t, standing_out * 2 >= len(content), close * 10 >= 9 * len(content)

    return last_runs(passes())


def last_runs(moments):
    """(shown, settled) over (time, shows, settles) moments: each the start of
    the last run of moments that pass its test, so that a passing frame that
    is taken back does not count (None when the last moment fails)."""
    shown = settled = None
    for t, ok_shown, ok_settled in moments:
        if ok_shown and shown is None:
            shown = t
        elif not ok_shown:
            shown = None
        if ok_settled and settled is None:
            settled = t
        elif not ok_settled:
            settled = None
    return shown, settled


def finished_setup_settings(build: Path, folder: Path) -> str:
    """The program's default settings with the first-run setup marked done."""
    env = dict(os.environ, HOME=str(folder), XDG_DATA_HOME=str(folder / "data"),
               PARVEL_CONFIG_DIR=str(folder / "config"))
    subprocess.run([str(build / "parvel-invoke")], input='{"cmd": "get_global_config", "args": {}}\n', text=True,
                   env=env, capture_output=True, check=True)
    settings = json.loads((folder / "config" / "config.json").read_text())
    settings["setup_done"] = True
    return json.dumps(settings, indent=2)


def home_env(home: Path, display: str, settings: str = None) -> dict:
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND", "PARVEL_", "GDK_"))}
    env.update(HOME=str(home), DISPLAY=display, XDG_DATA_HOME=str(home / ".local/share"),
               XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
               XDG_RUNTIME_DIR=str(home / "run"), NO_AT_BRIDGE="1")
    (home / "run").mkdir(parents=True, exist_ok=True, mode=0o700)
    if settings is not None:
        config = home / "parvel-config"
        config.mkdir(exist_ok=True)
        if not (config / "config.json").exists():
            (config / "config.json").write_text(settings)
        env.update(PARVEL_CONFIG_DIR=str(config), PARVEL_FIXED_WINDOW="")
    return env


def summary(name: str, xs) -> str:
    return f"{name}: median {statistics.median(xs):.3f} s (range {min(xs):.3f}-{max(xs):.3f})"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(ROOT / "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keep", action="store_true", help="keep the last frames as PPM pictures in the temp folder")
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                    help="set for both programs, e.g. WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 (WebKit draws without GL)")
    a = ap.parse_args()
    build = Path(a.build).resolve()
    bare = build / "bench" / "startup" / "bench_bare_webview"
    parvel = build / "parvel"
    for p in (bare, parvel):
        if not p.exists():
            sys.exit(f"{p} is missing: build first (bash scripts/build.sh)")
    if not shutil.which("Xvfb"):
        sys.exit("Xvfb is needed")
    page = HERE / "page.html"
    commands = {"bare": [str(bare), str(page), "1400", "900"], "parvel": [str(parvel)]}
    extra = dict(e.split("=", 1) for e in a.env)
    results = {(who, kind, m): [] for who in commands for kind in ("cold", "warm") for m in ("shown", "settled")}
    loads = []
    tmp = Path(tempfile.mkdtemp(prefix="parvel-start-"))
    settings = {"bare": None, "parvel": finished_setup_settings(build, tmp / "settings")}
    screen = Screen(tmp)
    try:
        # One start of each, not counted: the programs' files are in memory
        # for every counted start alike.
        for who, cmd in commands.items():
            watch(screen, cmd, dict(home_env(tmp / f"prime-{who}", screen.display, settings[who]), **extra))
        for run in range(a.runs):
            for who, cmd in commands.items():
                home = tmp / f"{who}-{run}"
                for kind in ("cold", "warm"):
                    frames = watch(screen, cmd, dict(home_env(home, screen.display, settings[who]), **extra))
                    shown, settled = moments(frames)
                    results[(who, kind, "shown")].append(shown)
                    results[(who, kind, "settled")].append(settled)
                    if a.keep:
                        save_ppm(tmp / f"{who}-{kind}-{run}.ppm", frames[-1][1])
                shutil.rmtree(home, ignore_errors=True)
            loads.append(os.getloadavg()[0])
    finally:
        screen.close()
        if not a.keep:
            shutil.rmtree(tmp, ignore_errors=True)
    if extra:
        print("environment: " + " ".join(a.env))
    print(f"runs: {a.runs}; load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())} "
          f"(1-minute, during the runs: {min(loads):.2f}-{max(loads):.2f})")
    for m in ("shown", "settled"):
        for who in commands:
            for kind in ("cold", "warm"):
                print(summary(f"{who} {kind} {m}", results[(who, kind, m)]))
    med = {k: statistics.median(v) for k, v in results.items()}
    print(f"ratio parvel cold / bare cold, shown: {med[('parvel', 'cold', 'shown')] / med[('bare', 'cold', 'shown')]:.2f}"
          "  goal <= 1.2")
    print(f"ratio parvel warm / parvel cold, shown: "
          f"{med[('parvel', 'warm', 'shown')] / med[('parvel', 'cold', 'shown')]:.2f}  goal < 1")
    print(f"ratio parvel cold / bare cold, settled: "
          f"{med[('parvel', 'cold', 'settled')] / med[('bare', 'cold', 'settled')]:.2f}")
    if a.keep:
        print(f"frames kept in {tmp}")
    return 0


def save_ppm(path: Path, frame: bytes) -> None:
    n = len(frame) // 3
    w, h = WIDTH // STEP, HEIGHT // STEP
    rgb = bytearray(3 * n)
    rgb[0::3], rgb[1::3], rgb[2::3] = frame[2 * n:], frame[n:2 * n], frame[:n]
    path.write_bytes(f"P6 {w} {h} 255\n".encode() + bytes(rgb))


if __name__ == "__main__":
    sys.exit(main())
