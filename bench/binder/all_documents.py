#!/usr/bin/env python3
"""Listing every document (`get_all_documents`) against the same rows read
with SELECT and encoded by Python's json module.

The project holds 2,000 scenes of 2,500 words in the Draft. Our side is the
command as the interface calls it, through a running parvel-invoke: from
writing the request line to having read the whole reply line. The yardstick
reads every column of every row (sqlite3, ORDER BY position), makes one
object per row and encodes the list with json.dumps. The two are timed turn
by turn in one run.

Usage: python3 bench/binder/all_documents.py [BUILD_DIR] [--runs N]
Goal: ratio at most 2.5.
"""

import argparse
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
VOCAB = ("the quiet harbour lantern stone river woman walked towards distant light and said "
         "nothing because night was cold").split()


def content(doc: int, words: int) -> str:
    paras, w = [], 0
    while w < words:
        run = [VOCAB[(doc * 7 + (w + i) * 13) % len(VOCAB)] for i in range(min(100, words - w))]
        w += len(run)
        paras.append({"type": "paragraph", "content": [{"type": "text", "text": " ".join(run)}]})
    return json.dumps({"type": "doc", "content": paras}, separators=(",", ":"))


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(ROOT / "build"))
    ap.add_argument("--runs", type=int, default=9)
    a = ap.parse_args()
    build = Path(a.build).resolve()
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=tmp + "/data", XDG_CONFIG_HOME=tmp + "/config")
        made = subprocess.run([str(build / "parvel-invoke")], input=json.dumps(
            {"cmd": "create_project", "args": {"name": "Binder", "parentDir": tmp}}) + "\n",
            capture_output=True, text=True, env=env, check=True).stdout
        draft = json.loads(made.splitlines()[0])["ok"]["draftId"]
        project = Path(tmp) / "Binder" / "Binder.parvel"
        db = sqlite3.connect(project)
        now = "2026-01-01T00:00:00Z"
        db.executemany(
            "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, 'scene', ?, ?, ?)",
            [(str(uuid.uuid4()), draft, f"Scene {d}", content(d, 2500), 100 + d, now, now) for d in range(2000)])
        db.commit()
        db.close()

        proc = subprocess.Popen([str(build / "parvel-invoke"), str(project)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        request = (json.dumps({"id": 1, "cmd": "get_all_documents", "args": {}}) + "\n").encode()

        def ours() -> float:
            t0 = time.perf_counter()
            proc.stdin.write(request)
            proc.stdin.flush()
            while True:
                line = proc.stdout.readline()
                if not line:
                    sys.exit("parvel-invoke ended")
                if line.startswith(b'{"id"'):
                    break
            took = time.perf_counter() - t0
            if b'"ok"' not in line[:20]:
                sys.exit(f"get_all_documents failed: {line[:200]!r}")
            return took

        conn = sqlite3.connect(project)

        def yardstick() -> float:
            t0 = time.perf_counter()
            cur = conn.execute("SELECT * FROM documents ORDER BY position")
            names = [d[0] for d in cur.description]
            text = json.dumps([dict(zip(names, row)) for row in cur.fetchall()], ensure_ascii=False,
                              separators=(",", ":"))
            took = time.perf_counter() - t0
            assert text
            return took

        ours()  # the first answer also fills the caches of both sides
        yardstick()
        a_times, b_times = [], []
        for _ in range(a.runs):
            a_times.append(ours())
            b_times.append(yardstick())
        proc.stdin.close()
        proc.wait()
    med_a, med_b = statistics.median(a_times), statistics.median(b_times)
    print(f"runs: {a.runs}; load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"get_all_documents (parvel-invoke, request to whole reply): median {med_a * 1000:.1f} ms "
          f"(range {min(a_times) * 1000:.1f}-{max(a_times) * 1000:.1f})")
    print(f"SELECT + json.dumps (Python): median {med_b * 1000:.1f} ms "
          f"(range {min(b_times) * 1000:.1f}-{max(b_times) * 1000:.1f})")
    print(f"ratio: {med_a / med_b:.2f}  goal <= 2.5")
    return 0


if __name__ == "__main__":
    sys.exit(main())
