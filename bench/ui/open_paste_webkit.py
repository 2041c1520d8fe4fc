"""Benchmark: opening and pasting a 12,000-word chapter in the WebKitGTK
program, as bench/ui/open_paste.mjs does in Chromium: the chapter opened
from the binder and the same text pasted into an empty chapter of a book of
80 short scenes in the real workspace (spell-check and codex mentions on),
each timed in the page from the click or the paste to the frame that shows
the text, and to the screen being still (the text laid out whole, the frames
coming at their pace again), against a bare ProseMirror view of the same
schema laid over the editor pane in the same page doing the same. Goal: the
pane within 250 ms for each, on a machine like CI's.

Then the long chapters reopened in turn, half of them left with the caret
at paragraph 70 and half at their top, each timed to the frame that shows
the text (goal: below its start within 1.5x of at its top); and the text
pasted with Control+V from another program that holds the clipboard (HTML
and plain text, as a word processor offers them), in the pane and in the
bare view in turn, each timed from the key to the last frame that changed
anything in the editor or its scrolling, with whether the first frame that
shows the text shows the caret and what the clipboard's owner was asked for
(goal: the last change within 400 ms).

    xvfb-run -a /usr/bin/python3 bench/ui/open_paste_webkit.py [BUILD_DIR]

(Debian's Python: the clipboard's owner speaks to the display through
python3-xlib.) PARVEL_BENCH_VERBOSE=1 lists what each frame after the last
pastes by the keyboard changed.

PARVEL_BENCH_ROUNDS (default 8) as there.
"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "shell", "smoke"))
if len(sys.argv) < 2:
    sys.argv.append(os.path.join(REPO, "build"))
import shell_smoke as smoke  # noqa: E402
import webkit_bench  # noqa: E402
from clipboard_owner import ClipboardOwner  # noqa: E402

# Runs a page-side call that answers a promise, handing its answer back.
AWAIT = """
const done = arguments[arguments.length - 1];
const [name, args] = arguments;
window.openPasteBench[name](...args).then(done, () => done(null));
"""


def summary(xs):
    s = sorted(xs)
    return {"median": s[len(s) // 2], "worst": s[-1]}


def call(s, cmd, args):
    return webkit_bench.call(smoke, s, cmd, args)


def bench(s, name, *args):
    return s.execute_async(AWAIT, name, list(args))


def main():
    if not os.path.exists(smoke.PARVEL):
        print(f"{smoke.PARVEL} is missing; build it first", flush=True)
        return 2
    scratch, page_script, plan = webkit_bench.page_script("open_paste.mjs", "parvel-bench-open-")
    rounds = plan["rounds"]
    clip = plan["clip"]
    home, env = smoke.make_home()
    driver = smoke.Driver(env)
    try:
        s, made = smoke.session_with_new_project(driver, home, "Open and paste")
        webkit_bench.prepare_book(smoke, s, made, plan["entries"])
        draft = made[1]["draftId"]
        position = 0

        def chapter(name, content):
            nonlocal position
            doc = call(s, "create_document", {"parentId": draft, "name": name, "docType": "chapter", "position": position})
            position += 1
            if content:
                call(s, "update_document_content", {"id": doc["id"], "content": content})
            return doc["id"]

        # The chapters the bench opens come first: the binder draws only the rows in view.
        long_ids = [chapter(f"Long {i + 1}", plan["long"]) for i in range(plan["longCount"])]
        empty_ids = [chapter(f"Empty {i + 1}", "") for i in range(rounds)]
        key_ids = [chapter(f"Pasted {i + 1}", "") for i in range(rounds)]
        short = None
        for c in range(plan["chapters"]):
            cid = chapter(f"Chapter {c + 1}", plan["short"])
            short = short or cid
            for k in range(plan["scenes"]):
                scene = call(s, "create_document", {"parentId": cid, "name": f"Scene {k + 1}", "docType": "scene", "position": k})
                call(s, "update_document_content", {"id": scene["id"], "content": plan["short"]})
        call(s, "set_last_open_doc_id", {"docId": short})
        s.execute("location.reload(); return true;")
        time.sleep(1.0)
        s.wait_for(f"return !!document.querySelector('[data-testid=\"editor-pane\"][data-doc-id=\"{short}\"] .ProseMirror.manuscript-editor')",
                   timeout=60)
        s.execute(page_script + "\nreturn true;")
        times = {k: [] for k in ("open", "bareOpen", "paste", "barePaste", "openStill", "bareOpenStill", "pasteStill", "barePasteStill", "pasteSettled")}

        def timed(name, *args):
            times[name].append(bench(s, *args))
            times[name + "Still"].append(bench(s, "lastStill"))

        for r in range(rounds):
            bench(s, "focusPane", short)
            time.sleep(0.8)
            timed("open", "openInPane", long_ids[r % len(long_ids)], clip["paragraphs"], clip["last"])
            time.sleep(0.8)
            timed("bareOpen", "openBare", plan["long"], clip["paragraphs"], clip["last"])
            s.execute("window.openPasteBench.removeBare(); return true;")
        # Reopened below its start: the caret of half the long chapters left
        # at paragraph 70, the others at their top, reopened in turn.
        below = long_ids[0::2]
        for doc in below:
            bench(s, "focusPane", doc)
            time.sleep(0.8)
            if not bench(s, "placeCaretInPane", doc, 70):
                raise RuntimeError("the caret could not be placed in the long chapter")
            time.sleep(0.8)
        reopened = {"top": [], "below": []}
        for r in range(rounds):
            kind = "below" if r % 2 else "top"
            doc = long_ids[(r // 2 * 2 + (0 if kind == "below" else 1)) % len(long_ids)]
            bench(s, "focusPane", short)
            time.sleep(0.8)
            reopened[kind].append(bench(s, "openInPane", doc, clip["paragraphs"], clip["last"]))
            reopened[kind + "Still"] = reopened.get(kind + "Still", []) + [bench(s, "lastStill")]
        for r in range(rounds):
            if not bench(s, "focusPane", empty_ids[r]):
                raise RuntimeError("no editor for the empty chapter")
            time.sleep(0.8)
            timed("paste", "pasteInPane", empty_ids[r], clip["html"], clip["text"], clip["paragraphs"], clip["last"])
            times["pasteSettled"].append(bench(s, "pasteSettled"))
            time.sleep(1.5)
            timed("barePaste", "pasteBare", clip["html"], clip["text"], clip["paragraphs"], clip["last"])
            s.execute("window.openPasteBench.removeBare(); return true;")
        # Pastes by the keyboard, the clipboard held by another program that
        # counts what it is asked for.
        owner = ClipboardOwner(clip["html"], clip["text"])
        keyed = {"pane": [], "bare": []}
        try:
            for r in range(rounds):
                for kind in (["pane", "bare"] if r % 2 else ["bare", "pane"]):
                    if kind == "pane":
                        if not bench(s, "focusPane", key_ids[r]):
                            raise RuntimeError("no editor for the empty chapter")
                        time.sleep(0.8)
                        s.execute("return window.openPasteBench.watchKeyPasteInPane(...arguments);", key_ids[r], clip["paragraphs"], clip["last"])
                    else:
                        s.execute("return window.openPasteBench.watchKeyPasteBare(...arguments);", clip["paragraphs"], clip["last"])
                        time.sleep(0.8)
                    owner.reset()
                    smoke.press_keys(s, smoke.CONTROL, "v")
                    got = bench(s, "keyPasteResult")
                    if not got or got.get("shown") is None:
                        raise RuntimeError(f"the paste by the keyboard showed no text ({kind}: {got})")
                    got["asked"] = owner.asked()
                    keyed[kind].append(got)
                    if kind == "bare":
                        s.execute("window.openPasteBench.removeBare(); return true;")
        finally:
            owner.stop()
        lost = [k for k, xs in times.items() if any(x is None or x != x for x in xs)]
        if lost:
            raise RuntimeError(f"no timing for {', '.join(lost)}: {times}")
        n = plan["longCount"]

        def line(label, xs):
            m = summary(xs)
            return f"  {label:30s} median {m['median']:.1f} ms, worst {m['worst']:.1f} ms ({' '.join(f'{x:.0f}' for x in xs)})"

        print(f"open and paste, WebKitGTK, 12,000-word chapter ({clip['paragraphs']} paragraphs), spell-check and codex mentions on:")
        print(line("pane, first open:", times["open"][:n]))
        if len(times["open"]) > n:
            print(line("pane, opened again:", times["open"][n:]))
        print(line("bare view, open:", times["bareOpen"]))
        print(line("pane, paste:", times["paste"]))
        print(line("pane, paste laid out whole:", times["pasteSettled"]))
        print(line("bare view, paste:", times["barePaste"]))
        print("  the screen still (laid out whole, frames at their pace again):")
        print(line("pane, first open:", times["openStill"][:n]))
        if len(times["openStill"]) > n:
            print(line("pane, opened again:", times["openStill"][n:]))
        print(line("bare view, open:", times["bareOpenStill"]))
        print(line("pane, paste:", times["pasteStill"]))
        print(line("bare view, paste:", times["barePasteStill"]))
        print("  reopened, the caret left at its top or at paragraph 70:")
        print(line("at its top, first text:", reopened["top"]))
        print(line("at paragraph 70, first text:", reopened["below"]))
        print(line("at its top, still:", reopened["topStill"]))
        print(line("at paragraph 70, still:", reopened["belowStill"]))
        ratio_below = summary(reopened["below"])["median"] / summary(reopened["top"])["median"]
        print(f"  reopened below its start against at its top: {ratio_below:.2f} (goal <= 1.5: {'met' if ratio_below <= 1.5 else 'missed'})")
        print("  pasted with Control+V from another program's clipboard, to the last change on screen:")
        for kind, label in (("pane", "pane:"), ("bare", "bare view:")):
            xs = keyed[kind]
            print(line(f"{label} text shown", [x["shown"] for x in xs]))
            print(line(f"{label} last change", [x["lastChange"] for x in xs]))
            print(f"  {'':30s} caret shown in the first frame with the text: {sum(bool(x['caretInFirst']) for x in xs)} of {len(xs)}; "
                  f"the clipboard asked per paste: {', '.join(f'{k} {v}' for k, v in sorted(xs[-1]['asked'].items()))}")
        if os.environ.get("PARVEL_BENCH_VERBOSE"):
            for kind in ("pane", "bare"):
                for f in keyed[kind][-1]["frames"]:
                    print(f"    {kind} frame at {f[0]} ms: {f[1]}")
        key_last = summary([x["lastChange"] for x in keyed["pane"]])["median"]
        key_bare = summary([x["lastChange"] for x in keyed["bare"]])["median"]
        print(f"  the paste by the keyboard settled (last change) within {plan['settleGoal']} ms: "
              f"{'met' if key_last <= plan['settleGoal'] else 'missed'}; ratio to the bare view {key_last / key_bare:.2f}")
        opened = summary(times["open"][:n])["median"]
        pasted = summary(times["paste"])["median"]
        settled = summary(times["pasteSettled"])["median"]
        goal = plan["goal"]
        print(f"  ratios to the bare view: open {opened / summary(times['bareOpen'])['median']:.2f}, "
              f"paste {pasted / summary(times['barePaste'])['median']:.2f}; within {goal} ms: "
              f"open {'met' if opened <= goal else 'missed'}, paste {'met' if pasted <= goal else 'missed'}; "
              f"the paste laid out whole within {plan['settleGoal']} ms: {'met' if settled <= plan['settleGoal'] else 'missed'}")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
