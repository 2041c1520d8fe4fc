"""Benchmark: typing in the WebKitGTK program, as bench/ui/typing.mjs does in
Chromium: a 12,000-word scene of an 80-scene book in the real workspace
(spell-check and codex mentions on, the inspector shown) against a bare
ProseMirror view of the same text laid over the editor pane in the same
page, typed into in turn, each key timed in the page from key-down to the
next drawn frame. Keys go in through WebKit's own key events (WebDriver, the
shell's automation mode). Goal: at most 16 ms per key and 1.1x the bare view (median and 95th
percentile).

    xvfb-run -a python3 bench/ui/typing_webkit.py [BUILD_DIR]

PARVEL_BENCH_ROUNDS (default 6), PARVEL_BENCH_KEYS (default 60),
PARVEL_BENCH_TEXT (misspelt or words), PARVEL_BENCH_BARE_MARKS and
PARVEL_BENCH_EVAL (a script run in the page before typing) as there.
"""
import json
import os
import shutil
import sys
import time

import webkit_bench

smoke = webkit_bench.load_smoke()

ROUNDS = int(os.environ.get("PARVEL_BENCH_ROUNDS", "6"))
KEYS = int(os.environ.get("PARVEL_BENCH_KEYS", "60"))
TEXT_KIND = os.environ.get("PARVEL_BENCH_TEXT", "misspelt")
BARE_MARKS = os.environ.get("PARVEL_BENCH_BARE_MARKS") == "1"


# Answers the number of timings once the key just pressed has one (or after 3 s).
NEXT_TIMING = """
const [seen, done] = arguments;
const until = performance.now() + 3000;
(function poll() {
  const n = window.typingBench.count();
  if (n > seen || performance.now() > until) done(n);
  else setTimeout(poll, 1);
})();
"""


def summary(xs):
    s = sorted(xs)
    return {"median": s[len(s) // 2], "p90": s[int(len(s) * 0.9)], "p95": s[min(len(s) - 1, int(len(s) * 0.95))], "n": len(s)}


def call(s, cmd, args):
    return webkit_bench.call(smoke, s, cmd, args)


def main():
    if not os.path.exists(smoke.PARVEL):
        print(f"{smoke.PARVEL} is missing; build it first", flush=True)
        return 2
    scratch, page_script, book = webkit_bench.page_script("typing.mjs", "parvel-bench-typing-")
    if TEXT_KIND not in book["typed"]:
        print(f"PARVEL_BENCH_TEXT: one of {', '.join(book['typed'])}", flush=True)
        return 2
    text = book["typed"][TEXT_KIND]
    home, env = smoke.make_home()
    driver = smoke.Driver(env)
    try:
        s, made = smoke.session_with_new_project(driver, home, "Typing")
        webkit_bench.prepare_book(smoke, s, made, book["entries"])
        doc = None
        for c in range(book["chapters"]):
            chapter = call(s, "create_document", {"parentId": made[1]["draftId"], "name": f"Chapter {c + 1}",
                                                  "docType": "chapter", "position": c})
            for k in range(book["scenes"]):
                long = c == book["chapters"] // 2 and k == 0
                scene = call(s, "create_document", {"parentId": chapter["id"], "name": "Long scene" if long else f"Scene {k + 1}",
                                                    "docType": "scene", "position": k})
                call(s, "update_document_content", {"id": scene["id"], "content": book["long"] if long else book["short"]})
                if long:
                    doc = scene
        call(s, "set_last_open_doc_id", {"docId": doc["id"]})
        s.execute("location.reload(); return true;")
        time.sleep(1.0)
        s.wait_for(f"return !!document.querySelector('[data-testid=\"editor-pane\"][data-doc-id=\"{doc['id']}\"] .ProseMirror.manuscript-editor')",
                   timeout=60)
        s.execute("if (!document.querySelector('aside.inspector')) document.querySelector('[data-testid=\"rail-inspector\"]').click(); return true;")
        s.wait_for("return !!document.querySelector('aside.inspector [data-testid=\"inspector-body\"]')")
        s.execute(page_script + "\nreturn true;")
        if not s.execute("return window.typingBench.build(arguments[0]);", BARE_MARKS):
            raise RuntimeError("no editor in the pane")
        s.execute("window.typingBench.focusPane(); return true;")
        if os.environ.get("PARVEL_BENCH_EVAL"):
            s.execute(os.environ["PARVEL_BENCH_EVAL"] + "\nreturn true;")
        s.wait_for("const m = window.typingBench.marks(); return m.spelling > 0 && m.mentions > 0;", timeout=60)
        before = s.execute("return window.typingBench.marks();")
        if s.execute("return window.typingBench.begin(arguments[0]);", [e["name"] for e in book["entries"]]) < 0:
            raise RuntimeError("no editor in the pane")

        times = {"pane": [], "bare": []}
        phases = {"pane": [], "bare": []}
        rounds = {"pane": [], "bare": []}
        typed = {"pane": 0, "bare": 0}
        lost = 0
        for r in range(ROUNDS):
            for kind in (["pane", "bare"] if r % 2 else ["bare", "pane"]):
                s.execute("window.typingBench.%s(); return true;" % ("focusPane" if kind == "pane" else "focusBare"))
                time.sleep(0.7)
                start = s.execute("return window.typingBench.count();")
                seen = start
                for _ in range(KEYS):
                    smoke.press_keys(s, text[typed[kind] % len(text)])
                    typed[kind] += 1
                    now = s.execute_async(NEXT_TIMING, seen)
                    lost += now == seen
                    seen = now
                mine = s.execute("return window.typingBench.samples();")[start:]
                phases[kind] += s.execute("return window.typingBench.phases();")[start:]
                times[kind] += mine
                rounds[kind].append(summary(mine)["median"])
        after = s.execute("return window.typingBench.marks();")
        pane, bare = summary(times["pane"]), summary(times["bare"])
        ratio = pane["median"] / bare["median"]
        print(f"typing, WebKitGTK, {before['words']:,}-word scene ({before['spelling']} spelling marks, {before['mentions']} mentions near the view; "
              f"after: {after['spelling']}, {after['mentions']}), inspector shown, {ROUNDS} rounds of {KEYS} keys typing {json.dumps(text)}"
              f"{', the bare view underlining its misspelt words' if BARE_MARKS else ''}:")
        print(f"  workspace pane: median {pane['median']:.2f} ms, p90 {pane['p90']:.2f} ms, p95 {pane['p95']:.2f} ms (round medians {' '.join(f'{x:.1f}' for x in rounds['pane'])})")
        print(f"  bare view:      median {bare['median']:.2f} ms, p90 {bare['p90']:.2f} ms, p95 {bare['p95']:.2f} ms (round medians {' '.join(f'{x:.1f}' for x in rounds['bare'])})")
        p95 = pane["p95"] / bare["p95"]
        print(f"  ratio {ratio:.2f}, p95 {p95:.2f} (goal <= 1.1 both: {'met' if ratio <= 1.1 and p95 <= 1.1 else 'missed'}); "
              f"pane median <= 16 ms: {'met' if pane['median'] <= 16 else 'missed'}")
        # WebKit's page clock counts whole milliseconds, so the medians move in
        # steps of 1 ms; the means show smaller changes.
        mean_pane = sum(times["pane"]) / len(times["pane"])
        mean_bare = sum(times["bare"]) / len(times["bare"])
        print(f"  means: pane {mean_pane:.2f} ms, bare {mean_bare:.2f} ms, ratio {mean_pane / mean_bare:.3f}")
        # Where the time goes, as means over the keys (ms): the key's handlers
        # (down to the last before-input listener), the web view's own
        # insertion of the character, the page's handling of the input (the
        # editor reads the change and updates), the wait for the frame, and
        # the frame until the message posted from its first callback arrives
        # (in WebKit that comes behind the tasks queued during the frame).
        def row(label, values):
            cells = []
            for kind in ("pane", "bare"):
                xs = values(kind)
                cells.append(sum(xs) / len(xs) if xs else float("nan"))
            print(f"    {label + ':':44s} {cells[0]:6.2f} / {cells[1]:6.2f}  (+{cells[0] - cells[1]:.2f})")

        print("  phases, means in ms (pane / bare):")
        steps = [("key handlers", None, "handlersDone"), ("the web view's insertion", "handlersDone", "inserted"),
                 ("handling the input", "inserted", "handled"),
                 ("until the frame starts", "handled", "frame"), ("the frame until drawn", "frame", "drawn")]
        for label, a, b in steps:
            row(label, lambda kind: [p[b] - (p[a] if a else 0) for p in phases[kind]
                                     if p[b] is not None and (a is None or p[a] is not None)])
        # The same by the key's place in the typed text: a key inside a word,
        # the space that ends a word (where a misspelt word gets its
        # underline) and the key after that space; left out when a key went
        # without a timing, as the samples would no longer line up with the text.
        if not lost:
            print("  by key, means in ms (pane / bare):")
            kinds = [("inside a word", lambda c, prev: c != " " and prev != " "),
                     ("the space ending a word", lambda c, prev: c == " "),
                     ("the key after that space", lambda c, prev: c != " " and prev == " ")]
            for label, pick in kinds:
                row(label, lambda kind: [t for i, t in enumerate(times[kind])
                                         if pick(text[i % len(text)], text[(i - 1) % len(text)])])
        if lost:
            print(f"  ({lost} keys without a timing)")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
