"""Benchmark: how closely the inspector's synopsis field keeps up with a
fast run of keys in the WebKitGTK program, against the chapter's text in
the same window. In a book of 8 chapters of 10 scenes, each round types the
same line of 61 characters from the display (xdotool, a key every 16 ms, as
a fast typist's roll sends them) into the chapter's text and then into the
synopsis field, and reads how many of its characters each shows as the last
key has gone in. Goal: in every round the field shows at least as many as
the text, less one.

    xvfb-run -a python3 bench/ui/synopsis_keys_webkit.py [BUILD_DIR]

PARVEL_BENCH_ROUNDS sets the rounds (default 5).
"""
import os
import shutil
import sys

import webkit_bench

smoke = webkit_bench.load_smoke()

ROUNDS = int(os.environ.get("PARVEL_BENCH_ROUNDS", "5"))
TEXT = ".ProseMirror.manuscript-editor"


def shown(s, css):
    return s.execute(f"return document.querySelector('{css}').textContent.length")


def main():
    if not os.path.exists(smoke.PARVEL):
        print(f"{smoke.PARVEL} is missing; build it first", flush=True)
        return 2
    if not shutil.which("xdotool"):
        print("xdotool is missing (setup/apt)", flush=True)
        return 2
    typed = smoke.SYNOPSIS_TYPED
    home, env = smoke.make_home()
    driver = smoke.Driver(env)
    met = True
    try:
        s, _, _ = smoke.synopsis_book(driver, home)
        for n in range(ROUNDS):
            row = []
            for css in (TEXT, smoke.SYNOPSIS_FIELD):
                before = shown(s, css)
                at_last_key = smoke.burst_into(s, css, typed) - before
                # every key of the run is in before the next run starts
                s.wait_for(f"return document.querySelector('{css}').textContent.length >= {before + len(typed)}", timeout=60)
                row.append(at_last_key)
            text, field = row
            met = met and field >= min(text, len(typed)) - 1
            print(f"round {n + 1}: of {len(typed)} characters, the text showed {text} and the synopsis field {field} "
                  f"as the last key went in", flush=True)
        print(f"goal (the field within one character of the text in every round): {'met' if met else 'missed'}", flush=True)
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
