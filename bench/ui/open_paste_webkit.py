"""Benchmark: opening and pasting a 12,000-word chapter in the WebKitGTK
program, as bench/ui/open_paste.mjs does in Chromium: the chapter opened
from the binder and the same text pasted into an empty chapter of a book of
80 short scenes in the real workspace (spell-check and codex mentions on),
each timed in the page from the click or the paste to the frame that shows
the text, and to the screen being still (the text laid out whole, the frames
coming at their pace again), against a bare ProseMirror view of the same
schema laid over the editor pane in the same page doing the same. Goal: the
pane within 250 ms for each, on a machine like CI's.

Then the long chapters reopened in turn from a one-line chapter, half of
them left with the caret at paragraph 70 and half at their top, as a writer
sees it: a click of the real pointer (XTest) on the chapter's binder row,
the screen read from the display's framebuffer, timed to the first change
of the editor's pixels and to the first frame that shows the kept place
(the editor's picture as it stands once still, but for the odd spelling
underline drawn later), with the caret there (goal: below its start within
1.3x of at its top, both measured in the same run); and the text
pasted with Control+V from another program that holds the clipboard (HTML
and plain text, as a word processor offers them), in the pane and in the
bare view in turn, each timed from the key to the last frame that changed
anything in the editor or its scrolling, with whether the first frame that
shows the text shows the caret and what the clipboard's owner was asked for
(goal: the last change within 400 ms).

    /usr/bin/python3 bench/ui/open_paste_webkit.py [BUILD_DIR]

(Debian's Python: the clipboard's owner and the clicks speak to the display
through python3-xlib, the screen is read with python3-numpy; the bench
starts its own Xvfb, whose framebuffer it reads.) PARVEL_BENCH_VERBOSE=1
lists what each frame after the last pastes by the keyboard changed, and
each reopening's frames; PARVEL_BENCH_SHOTS=DIR saves those frames there as
PNG pictures. PARVEL_BENCH_PHASES (default
"open,reopen,paste,keypaste") names the phases to run.

PARVEL_BENCH_ROUNDS (default 8) as there; PARVEL_BENCH_REOPENS (default 16)
the reopenings, alternately at the top and below.
"""
import json
import os
import shutil
import sys
import time

import webkit_bench

smoke = webkit_bench.load_smoke()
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


PHASES = set(os.environ.get("PARVEL_BENCH_PHASES", "open,reopen,paste,keypaste").split(","))
VERBOSE = bool(os.environ.get("PARVEL_BENCH_VERBOSE"))
SHOTS = os.environ.get("PARVEL_BENCH_SHOTS")
# A frame shows the kept place when no more of its pixels than this differ
# from the picture once still (a spelling underline drawn a little later).
KEPT_PLACE_SHARE = 0.005


def line(label, xs):
    m = summary(xs)
    return f"  {label:30s} median {m['median']:.1f} ms, worst {m['worst']:.1f} ms ({' '.join(f'{x:.0f}' for x in xs)})"


def reopen(s, screen, one_line, doc, kind):
    """Opens the one-line chapter, then `doc`, each by a click of the real
    pointer on its binder row: the ms to the first change of the editor's pixels
    and to the first frame that shows the kept place, with where the caret
    stands once the screen is still."""
    np = screen.np
    boxes = s.execute("return window.openPasteBench.screenBoxes(...arguments);", one_line)
    if not boxes:
        raise RuntimeError("the one-line chapter's binder row is not on the screen")
    screen.click(*boxes["row"])
    screen.park_pointer()
    s.wait_for(f"return !!document.querySelector('[data-testid=\"editor-pane\"][data-doc-id=\"{one_line}\"] .ProseMirror.manuscript-editor')")
    boxes = s.execute("return window.openPasteBench.screenBoxes(...arguments);", doc)
    if not boxes:
        raise RuntimeError("the chapter's binder row is not on the screen")
    area = tuple(boxes["area"])
    screen.park_pointer()
    webkit_bench.wait_still(screen, area)
    if VERBOSE:
        s.execute("return window.openPasteBench.recordFrames(...arguments);", doc, 70, 12)
    # Over once the text has come (the lower half of the view, blank in the
    # one-line chapter, changed) and the screen has stood still.
    half = (area[3] - area[1]) // 2
    before = screen.grab(area)[half:]
    t0 = screen.click(*boxes["row"])
    screen.park_pointer()
    frames = webkit_bench.watch(screen, area, t0, started=lambda f: not np.array_equal(f[half:], before))
    place = s.execute("return window.openPasteBench.caretPlace(...arguments);", doc)
    final = frames[-1][1]
    if len(frames) < 2:
        raise RuntimeError(f"the reopened chapter changed nothing on the screen ({kind})")
    shares = [webkit_bench.differing(np, f, final) for _, f in frames]
    kept = next(i for i in range(len(frames)) if all(x <= KEPT_PLACE_SHARE for x in shares[i:]))
    # The first change of the text: in the lower half of the view, where
    # the one-line chapter left the page blank (above it, the header's
    # title changes as soon as the pane takes the new chapter).
    first = next((i for i in range(1, len(frames)) if not np.array_equal(frames[i][1][half:], frames[0][1][half:])), kept)
    if SHOTS:
        for i, (t, f) in enumerate(frames):
            webkit_bench.save_png(os.path.join(SHOTS, f"{kind}-{len(os.listdir(SHOTS)):03d}-{i:02d}-{t * 1000:.0f}ms.png"), f)
    if VERBOSE:
        print(f"    {kind}: " + ", ".join(f"{t * 1000:.0f} ms {x:.3f}" for (t, _), x in zip(frames[1:], shares[1:])) + f"; caret {place}", flush=True)
        print(f"      frames in the page [ms, scroll, paragraph 70's top, settling]: {s.execute('return window.benchFrames')}", flush=True)
    return {"first": frames[first][0] * 1000, "kept": frames[kept][0] * 1000, "place": place}


def main():
    if not os.path.exists(smoke.PARVEL):
        print(f"{smoke.PARVEL} is missing; build it first", flush=True)
        return 2
    scratch, page_script, plan = webkit_bench.page_script("open_paste.mjs", "parvel-bench-open-")
    rounds = plan["rounds"]
    reopens = int(os.environ.get("PARVEL_BENCH_REOPENS", "16"))
    clip = plan["clip"]
    screen = webkit_bench.Screen()
    home, env = smoke.make_home()
    env["DISPLAY"] = screen.display
    env.pop("WAYLAND_DISPLAY", None)
    # The caret does not blink, so that a change on the screen is the program's.
    os.makedirs(os.path.join(home, ".config", "gtk-3.0"), exist_ok=True)
    with open(os.path.join(home, ".config", "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")
    os.environ["DISPLAY"] = screen.display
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
        one_line = chapter("One line", json.dumps({"type": "doc", "content": [
            {"type": "paragraph", "content": [{"type": "text", "text": "The boats came in at dusk."}]}]}))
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
        loads = [os.getloadavg()[0]]

        def timed(name, *args):
            times[name].append(bench(s, *args))
            times[name + "Still"].append(bench(s, "lastStill"))

        if "open" in PHASES:
            for r in range(rounds):
                bench(s, "focusPane", short)
                time.sleep(0.8)
                timed("open", "openInPane", long_ids[r % len(long_ids)], clip["paragraphs"], clip["last"])
                time.sleep(0.8)
                timed("bareOpen", "openBare", plan["long"], clip["paragraphs"], clip["last"])
                s.execute("window.openPasteBench.removeBare(); return true;")
        # Reopened below its start: the caret of half the long chapters left
        # at paragraph 70, the others at their top, reopened in turn from the
        # one-line chapter by a click of the real pointer on the binder row.
        reopened = {"top": [], "below": []}
        if "reopen" in PHASES:
            below = long_ids[0::2]
            for doc in long_ids:
                bench(s, "focusPane", doc)
                time.sleep(0.8)
                if doc in below:
                    # A click of the real pointer at the start of paragraph 70.
                    point = s.execute("return window.openPasteBench.paragraphPoint(...arguments);", doc, 70)
                    time.sleep(0.8)
                    screen.click(*point)
                    screen.park_pointer()
                    s.wait_for(f"const p = window.openPasteBench.caretPlace({json.dumps(doc)}); return !!p && p.paragraph === 70;")
                time.sleep(0.8)
            for r in range(reopens):
                kind = "below" if r % 2 else "top"
                doc = long_ids[(r // 2 * 2 + (0 if kind == "below" else 1)) % len(long_ids)]
                reopened[kind].append(reopen(s, screen, one_line, doc, kind))
            loads.append(os.getloadavg()[0])
        if "paste" in PHASES:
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
        keyed = {"pane": [], "bare": []}
        if "keypaste" in PHASES:
            owner = ClipboardOwner(clip["html"], clip["text"])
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
        loads.append(os.getloadavg()[0])
        lost = [k for k, xs in times.items() if any(x is None or x != x for x in xs)]
        if lost:
            raise RuntimeError(f"no timing for {', '.join(lost)}: {times}")
        n = plan["longCount"]

        print(f"open and paste, WebKitGTK, 12,000-word chapter ({clip['paragraphs']} paragraphs), spell-check and codex mentions on "
              f"(load average {', '.join(f'{x:.1f}' for x in loads)}):")
        if "open" in PHASES:
            print(line("pane, first open:", times["open"][:n]))
            if len(times["open"]) > n:
                print(line("pane, opened again:", times["open"][n:]))
            print(line("bare view, open:", times["bareOpen"]))
        if "paste" in PHASES:
            print(line("pane, paste:", times["paste"]))
            print(line("pane, paste laid out whole:", times["pasteSettled"]))
            print(line("bare view, paste:", times["barePaste"]))
        print("  the screen still (laid out whole, frames at their pace again):")
        if "open" in PHASES:
            print(line("pane, first open:", times["openStill"][:n]))
            if len(times["openStill"]) > n:
                print(line("pane, opened again:", times["openStill"][n:]))
            print(line("bare view, open:", times["bareOpenStill"]))
        if "paste" in PHASES:
            print(line("pane, paste:", times["pasteStill"]))
            print(line("bare view, paste:", times["barePasteStill"]))
        if "reopen" in PHASES:
            print("  reopened from a one-line chapter by a click on its binder row, the caret left at its top or at paragraph 70,")
            print("  timed on the screen from the click:")
            for kind, label in (("top", "at its top"), ("below", "at paragraph 70")):
                xs = reopened[kind]
                print(line(f"{label}, first change:", [x["first"] for x in xs]))
                print(line(f"{label}, kept place shown:", [x["kept"] for x in xs]))
                carets = [x["place"] for x in xs]
                want = 70 if kind == "below" else 0
                gap = summary([x["kept"] - x["first"] for x in xs])["median"]
                print(f"  {'':30s} from the first change to the kept place (a frame read while it is drawn, or another place drawn first): "
                      f"median {gap:.0f} ms; the caret in paragraph {want} and in view once still: "
                      f"{sum(bool(c) and c['paragraph'] == want and c['shows'] for c in carets)} of {len(xs)}")
            kept = summary([x["kept"] for x in reopened["below"]])["median"] / summary([x["kept"] for x in reopened["top"]])["median"]
            first = summary([x["first"] for x in reopened["below"]])["median"] / summary([x["first"] for x in reopened["top"]])["median"]
            print(f"  reopened below its start against at its top: kept place shown {kept:.2f} (goal <= 1.3: {'met' if kept <= 1.3 else 'missed'}), "
                  f"first change {first:.2f}")
        if "keypaste" in PHASES:
            print("  pasted with Control+V from another program's clipboard, to the last change on screen:")
            for kind, label in (("pane", "pane:"), ("bare", "bare view:")):
                xs = keyed[kind]
                print(line(f"{label} text shown", [x["shown"] for x in xs]))
                print(line(f"{label} last change", [x["lastChange"] for x in xs]))
                print(f"  {'':30s} caret shown in the first frame with the text: {sum(bool(x['caretInFirst']) for x in xs)} of {len(xs)}; "
                      f"the clipboard asked per paste: {', '.join(f'{k} {v}' for k, v in sorted(xs[-1]['asked'].items()))}")
            if VERBOSE:
                for kind in ("pane", "bare"):
                    for f in keyed[kind][-1]["frames"]:
                        print(f"    {kind} frame at {f[0]} ms: {f[1]}")
            key_last = summary([x["lastChange"] for x in keyed["pane"]])["median"]
            key_bare = summary([x["lastChange"] for x in keyed["bare"]])["median"]
            print(f"  the paste by the keyboard settled (last change) within {plan['settleGoal']} ms: "
                  f"{'met' if key_last <= plan['settleGoal'] else 'missed'}; ratio to the bare view {key_last / key_bare:.2f}")
        if "open" in PHASES and "paste" in PHASES:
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
        screen.close()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
