#!/usr/bin/env python3
"""Where the time of a start of the desktop program goes, cold and warm.

Runs build/parvel on a private Xvfb screen the way start_screen.py does (a
cold start in a new home folder, then a warm start reusing it, in turn), with
PARVEL_START_TRACE set, and lays the program's own record of each start (the
steps of the window's process, the requests of the page and its commands)
beside what reached the screen. It prints, for cold and warm starts, the
median and range of each moment in milliseconds after the program was started,
and of the phases between them.

The moments of the program and of the screen are taken on two clocks, read
within a few milliseconds of each other; a moment missing from a start (a
page that asked nothing) counts as missing, not as zero.

A warm start puts up the start screen kept by the start before as soon as
the page is served, so there the screen shows it before the interface draws
its own: "until seen on screen" is then below zero.

Usage: python3 bench/startup/start_phases.py [BUILD_DIR] [--runs N] [--env NAME=VALUE]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import start_screen as screen_bench  # noqa: E402

# (label, what the trace line starts with[, the moment it comes after]); the
# first such line counts. The start screen asks for the recent books once the
# window is shown (the release notes asked before, at the boot).
MOMENTS = [
    ("desktop loaded", "desktop loaded"),
    ("toolkit up", "toolkit up"),
    ("web context made", "web context made"),
    ("main window made", "main window made"),
    ("event loop", "event loop"),
    ("page served", "served /"),
    ("settings asked", "command get_global_config"),
    ("window shown", "show main window"),
    ("start screen drawn", "command get_recent_projects", "window shown"),
]
PHASES = [
    ("start to toolkit", None, "toolkit up"),
    ("web context", "toolkit up", "web context made"),
    ("window and core", "web context made", "event loop"),
    ("web processes until page", "event loop", "page served"),
    ("page scripts until boot", "page served", "settings asked"),
    ("boot until shown window", "settings asked", "window shown"),
    ("start screen drawn", "window shown", "start screen drawn"),
    ("until seen on screen", "start screen drawn", "screen shown"),
]


def read_trace(path: Path, started_ms: float) -> dict:
    moments = {}
    if not path.exists():
        return moments
    for line in path.read_text(errors="replace").splitlines():
        if not line.startswith("[start] "):
            continue
        _, stamp, what = line.split(" ", 2)
        for label, prefix, *after in MOMENTS:
            if label in moments or (after and after[0] not in moments):
                continue
            if what == prefix or what.startswith(prefix + " "):
                moments[label] = float(stamp) - started_ms
    return moments


def spread(xs) -> str:
    xs = [x for x in xs if x is not None]
    if not xs:
        return "missing".rjust(20)
    return f"{statistics.median(xs):6.0f} ({min(xs):4.0f}-{max(xs):4.0f})".rjust(20)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(screen_bench.ROOT / "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    a = ap.parse_args()
    build = Path(a.build).resolve()
    parvel = build / "parvel"
    if not parvel.exists():
        sys.exit(f"{parvel} is missing: build first (bash scripts/build.sh)")
    extra = dict(e.split("=", 1) for e in a.env)
    extra["PARVEL_START_TRACE"] = "1"
    tmp = Path(tempfile.mkdtemp(prefix="parvel-phases-"))
    settings = screen_bench.finished_setup_settings(build, tmp / "settings")
    screen = screen_bench.Screen(tmp)
    rows = {"cold": [], "warm": []}
    try:
        def start(home: Path, log: Path) -> dict:
            # The program's standard error goes to the log; the screen is watched as in start_screen.py.
            cmd = ["/bin/sh", "-c", 'exec "$0" 2>"$1"', str(parvel), str(log)]
            env = dict(screen_bench.home_env(home, screen.display, settings), **extra)
            started_ms = time.time() * 1000
            frames = screen_bench.watch(screen, cmd, env)
            shown, _ = screen_bench.moments(frames)
            moments = read_trace(log, started_ms)
            moments["screen shown"] = shown * 1000
            return moments

        start(tmp / "prime", tmp / "prime.log")
        for run in range(a.runs):
            home = tmp / f"home-{run}"
            for kind in ("cold", "warm"):
                rows[kind].append(start(home, tmp / f"{kind}-{run}.log"))
            shutil.rmtree(home, ignore_errors=True)
    finally:
        screen.close()
        shutil.rmtree(tmp, ignore_errors=True)
    if a.env:
        print("environment: " + " ".join(a.env))
    print(f"runs: {a.runs}; load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"{'moment (ms after start)':28s}{'cold median (range)':>20s}{'warm median (range)':>20s}")
    for label in [m[0] for m in MOMENTS] + ["screen shown"]:
        print(f"{label:28s}" + "".join(spread([r.get(label) for r in rows[k]]) for k in ("cold", "warm")))
    print(f"{'phase (ms)':28s}{'cold median (range)':>20s}{'warm median (range)':>20s}")
    for label, since, until in PHASES:
        def length(r):
            if until not in r or (since is not None and since not in r):
                return None
            return r[until] - (r[since] if since else 0.0)
        print(f"{label:28s}" + "".join(spread([length(r) for r in rows[k]]) for k in ("cold", "warm")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
