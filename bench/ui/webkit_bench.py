"""What the WebKitGTK variants of the interface benchmarks share: the page-side
script and its plan, built by the Chromium runner beside them, the
program's commands called through the page, and a display whose screen is
read as a writer sees it."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))


def load_smoke():
    """The window's smoke checks (tests/shell/smoke/shell_smoke.py), whose
    helpers the benchmarks drive the program with; the build folder is the
    first argument, build/ without one."""
    repo = os.path.abspath(os.path.join(HERE, "..", ".."))
    sys.path.insert(0, os.path.join(repo, "tests", "shell", "smoke"))
    if len(sys.argv) < 2:
        sys.argv.append(os.path.join(repo, "build"))
    import shell_smoke
    return shell_smoke


def page_script(runner, prefix):
    """Has bench/ui/`runner` build its page-side script into a new scratch
    folder; answers the folder, the script and the plan written beside it."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    script = os.path.join(scratch, "bench.js")
    subprocess.run(["node", os.path.join(HERE, runner), "--bundle", script], check=True)
    with open(script, encoding="utf-8") as f:
        text = f.read()
    with open(script + ".book.json", encoding="utf-8") as f:
        plan = json.load(f)
    return scratch, text, plan


def call(smoke, s, cmd, args):
    """Runs a program command in the page; answers its value or raises its error."""
    answer = s.execute_async(smoke.INVOKE, cmd, args)
    if answer[0] != "ok":
        raise RuntimeError(f"{cmd}: {answer[1]}")
    return answer[1]


def prepare_book(smoke, s, made, entries):
    """A new project's settings for the benchmarks: spell-check on in
    American English, and the codex entries whose names the text holds."""
    if made[0] != "ok":
        raise RuntimeError(f"no project: {made}")
    config = call(smoke, s, "get_global_config", {})
    config.update({"spellcheck_enabled": True, "spellcheck_locales": ["en-us"], "spellcheck_locale": "en-us"})
    call(smoke, s, "update_global_config", {"newConfig": config})
    for e in entries:
        call(smoke, s, "create_codex_entry", e)


sys.path.insert(0, os.path.join(HERE, "..", "startup"))
from start_screen import PixelScreen  # noqa: E402


class Screen(PixelScreen):
    """A private Xvfb display whose framebuffer is read in place from its
    file, with clicks of the real pointer sent through XTest; the program
    and its driver are started on it (`display`)."""

    def __init__(self, width=1600, height=1000):
        import numpy as np
        self.np = np
        self.folder = tempfile.mkdtemp(prefix="parvel-bench-screen-")
        super().__init__(Path(self.folder), width, height)

    def grab(self, box):
        """The pixels of `box` (x0, y0, x1, y1 on the screen), a copy."""
        x0, y0, x1, y1 = box
        return self.pixels[y0:y1, x0:x1, :3].copy()

    def click(self, x, y):
        """A click of the real pointer at x, y; the pointer then leaves for
        the screen's corner, so that no hover is drawn over what is timed."""
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)
        self.x.sync()
        time.sleep(0.05)
        xtest.fake_input(self.x, X.ButtonPress, 1)
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()
        return time.perf_counter()

    def park_pointer(self):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.x, X.MotionNotify, x=self.width - 2, y=self.height - 2)
        self.x.sync()

    def close(self):
        super().close()
        shutil.rmtree(self.folder, ignore_errors=True)


def watch(screen, box, t0, quiet=1.0, limit=20.0, started=None):
    """[(seconds since t0, frame)] of every change of `box` from the frame
    before t0 until it has not changed for `quiet` seconds (and, given
    `started`, once a frame has made it true)."""
    np = screen.np
    frames = [(0.0, screen.grab(box))]
    last = time.perf_counter()
    begun = started is None
    while True:
        now = time.perf_counter()
        cur = screen.grab(box)
        if not np.array_equal(cur, frames[-1][1]):
            frames.append((now - t0, cur))
            last = now
            begun = begun or started(cur)
        elif begun and now - last > quiet:
            return frames
        if now - t0 > limit:
            raise RuntimeError(f"the screen did not settle within {limit:.0f} s")
        time.sleep(0.001)


def wait_still(screen, box, quiet=0.8, limit=20.0):
    """Waits until `box` has not changed for `quiet` seconds."""
    watch(screen, box, time.perf_counter(), quiet, limit)


def save_png(path, frame):
    """Writes a frame (rows of B, G, R pixels) as a PNG picture."""
    import struct
    import zlib
    rgb = frame[..., ::-1].astype("uint8").copy()
    h, w = rgb.shape[:2]
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(h))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def differing(np, a, b):
    """The share of the pixels that differ between two frames."""
    return float(np.count_nonzero(np.any(a != b, axis=-1))) / (a.shape[0] * a.shape[1])
