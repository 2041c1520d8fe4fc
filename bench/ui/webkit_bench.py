"""What the WebKitGTK variants of the interface benchmarks share: the page-side
script and its plan, built by the Chromium runner beside them, and the
program's commands called through the page."""
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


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
