#!/usr/bin/env python3
"""The batch modes' cost of starting, and a whole-process EPUB export.

Two figures, each timed side by side with its yardstick in one run, turn by
turn, so that both see the same machine load:

- `parvel --export-project` with no arguments (it prints its usage and ends):
  the price of starting the executable. Goal: at most 0.15 s. The yardstick
  printed beside it is /bin/true.
- `parvel --export-project NOVEL.parvel OUT generic`, a novel of 130,000 words
  in 30 chapters, against re-zipping the files of the EPUB it made with the
  zip program (store the mimetype, deflate the rest). Goal: at most 2.5 times.

Usage: python3 bench/batch/batch_start.py [BUILD_DIR] [--runs N]
It prints the median and range of each side and the ratio of the medians,
and the machine's load average.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WORDS = ("the quiet harbour lantern stone river woman walked towards distant light and said "
         "nothing because night was cold she remembered every letter her brother wrote from "
         "the island before winter closed the roads").split()


def invoke(build: Path, lines, project=None):
    cmd = [str(build / "parvel-invoke")] + ([str(project)] if project else [])
    out = subprocess.run(cmd, input="\n".join(json.dumps(l) for l in lines) + "\n",
                         capture_output=True, text=True, check=True).stdout
    replies = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
    for r in replies:
        if "ok" not in r:
            sys.exit(f"parvel-invoke failed: {r}")
    return [r["ok"] for r in replies]


def chapter(n: int, words: int) -> str:
    paras, w = [], 0
    while w < words:
        run = [WORDS[(n * 7 + (w + i) * 13) % len(WORDS)] for i in range(min(110, words - w))]
        w += len(run)
        paras.append({"type": "paragraph", "content": [{"type": "text", "text": " ".join(run).capitalize() + "."}]})
    return json.dumps({"type": "doc", "content": paras})


def make_novel(build: Path, folder: Path) -> Path:
    [made] = invoke(build, [{"cmd": "create_project", "args": {"name": "Novel", "parentDir": str(folder)}}])
    project = folder / "Novel" / "Novel.parvel"
    created = invoke(build, [{"cmd": "create_document", "args": {"parentId": made["draftId"], "name": f"Chapter {i + 1}",
                                                                "docType": "chapter", "position": 100 + i}}
                             for i in range(30)], project)
    invoke(build, [{"cmd": "update_document_content", "args": {"id": c["id"], "content": chapter(i, 4334)}}
                   for i, c in enumerate(created)], project)
    return project


def timed(cmd, **kw) -> float:
    t0 = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.perf_counter() - t0


def rezip(files: Path, out: Path) -> None:
    out.unlink(missing_ok=True)
    subprocess.run(["zip", "-q", "-X", "-0", str(out), "mimetype"], cwd=files, check=True)
    rest = sorted(str(p.relative_to(files)) for p in files.rglob("*") if p.is_file() and p.name != "mimetype")
    subprocess.run(["zip", "-q", "-X", "-6", str(out)] + rest, cwd=files, check=True)


def summary(name: str, xs) -> str:
    return f"{name}: median {statistics.median(xs):.3f} s (range {min(xs):.3f}-{max(xs):.3f})"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(ROOT / "build"))
    ap.add_argument("--runs", type=int, default=7)
    a = ap.parse_args()
    build = Path(a.build).resolve()
    parvel = build / "parvel"
    if not shutil.which("zip"):
        sys.exit("the zip program is needed for the yardstick")
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        env = dict(os.environ, HOME=str(tmp), XDG_DATA_HOME=str(tmp / "data"), XDG_CONFIG_HOME=str(tmp / "config"))
        os.environ.update(env)
        project = make_novel(build, tmp)
        out = tmp / "out"
        subprocess.run([str(parvel), "--export-project", str(project), str(out), "generic"], check=True,
                       stdout=subprocess.DEVNULL, env=env)
        epub = out / "Novel - generic.epub"
        files = tmp / "files"
        with zipfile.ZipFile(epub) as z:
            z.extractall(files)
        usage, true, export, zips = [], [], [], []
        for _ in range(a.runs):
            usage.append(timed([str(parvel), "--export-project"], env=env))
            true.append(timed(["/bin/true"]))
            export.append(timed([str(parvel), "--export-project", str(project), str(out), "generic"], env=env))
            zips.append(_time_rezip(files, tmp / "rezipped.epub"))
        print(f"runs: {a.runs}; load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        print(summary("parvel --export-project (usage)", usage) + "  goal <= 0.150 s")
        print(summary("/bin/true", true))
        print(summary("EPUB export of the novel (whole process)", export))
        print(summary("re-zipping its files (zip)", zips))
        print(f"ratio export / re-zip: {statistics.median(export) / statistics.median(zips):.2f}  goal <= 2.5")
    return 0


def _time_rezip(files: Path, out: Path) -> float:
    t0 = time.perf_counter()
    rezip(files, out)
    return time.perf_counter() - t0


if __name__ == "__main__":
    sys.exit(main())
