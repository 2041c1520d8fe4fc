"""Smoke tests of the desktop shell on a display (run under xvfb-run).

    python3 shell_smoke.py BUILD_DIR [SUITE...]

Window placement is read from the lines the shell writes on standard error;
the page is driven through WebKitWebDriver in the shell's automation mode.
Every run uses its own temporary HOME.
"""
import base64
import contextlib
import functools
import json
import math
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Session, WebDriverError  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PARVEL = os.path.join(BUILD, "parvel")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def make_home():
    home = tempfile.mkdtemp(prefix="parvel-shell-")
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "PARVEL_CONFIG_DIR": os.path.join(home, "config"),
    })
    env.pop("PARVEL_FIXED_WINDOW", None)
    return home, env


def app_data(home):
    return os.path.join(home, ".local/share/com.parvel.app")


NO_DISPLAY = "Parvel needs a graphical display to open its window."


def run_briefly(args, env, seconds=60.0, wait_for=None):
    """Starts parvel, waits until its standard error holds `wait_for` (or the
    time is up), ends it and returns its standard error.

    The virtual display now and then refuses a connection (about one in a few
    hundred, a bare XOpenDisplay loop included); a start that could not open
    the display is made again, up to three times."""
    for _ in range(3):
        err = run_once(args, env, seconds, wait_for)
        if not err.rstrip().endswith(NO_DISPLAY):
            break
    return err


def run_once(args, env, seconds, wait_for):
    with tempfile.TemporaryDirectory(prefix="parvel-stderr-") as folder:
        path = os.path.join(folder, "stderr")
        # The program writes through a descriptor of its own, in append mode:
        # reading the file here moves no offset that its writes go to, so no
        # line the program wrote first is overwritten by a later one.
        with open(path, "ab") as out:
            proc = subprocess.Popen([PARVEL] + args, env=env, stdout=subprocess.DEVNULL, stderr=out)

        def written():
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()

        end = time.time() + seconds
        while time.time() < end and proc.poll() is None:
            if wait_for and wait_for in written():
                break
            time.sleep(0.1)
        end_program(proc)
        return written()


def end_program(proc, timeout=10):
    """Ends a program this suite started, killing it when it does not end within `timeout` seconds."""
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def window_placement_tests():
    home, env = make_home()
    err = run_briefly([], env, wait_for="[window] main:")
    check("[window] main: maximized (first start)" in err, "first start maximises the main window")

    os.makedirs(app_data(home), exist_ok=True)
    with open(os.path.join(app_data(home), ".window-state.json"), "w") as f:
        json.dump({"main": {"width": 150, "height": 900, "maximized": False}}, f)
    err = run_briefly([], env, wait_for="[window] main:")
    check("[window] main: centered" in err, "a saved width of 150 centres the window")

    fixed = dict(env, PARVEL_FIXED_WINDOW="")
    err = run_briefly([], fixed, seconds=15, wait_for="Cache built")
    check("[window] main:" not in err, "PARVEL_FIXED_WINDOW= neither restores nor maximises")

    err = run_briefly(["--new-window", "--window-frame", "100,50,1200,800"], env, wait_for="placed at")
    check("[window] main: placed at 132,82" in err, "--window-frame places the window 32 pixels off the frame")
    for bad in ["1,2,0,4", "1,2,3", "a,b,c,d"]:
        err = run_briefly(["--new-window", "--window-frame", bad], env, wait_for="[window] main:")
        check("placed at 33,34" not in err and "placed at 132" not in err, f"malformed frame {bad!r} is ignored")
    shutil.rmtree(home, ignore_errors=True)


def webview_folder_tests():
    """The web view's data folder is private, and a link in its place is refused."""
    home, env = make_home()
    run_briefly([], env, wait_for="[window] main:")
    folder = os.path.join(app_data(home), "webview")
    mode = os.lstat(folder).st_mode if os.path.lexists(folder) else None
    check(mode is not None and not os.path.islink(folder) and (mode & 0o777) == 0o700,
          f"the web view's data folder is made with mode 0700 ({oct(mode) if mode else None})")
    shutil.rmtree(home, ignore_errors=True)

    home, env = make_home()
    elsewhere = tempfile.mkdtemp(prefix="parvel-elsewhere-")
    os.makedirs(app_data(home))
    os.symlink(elsewhere, os.path.join(app_data(home), "webview"))
    err = run_briefly([], env, wait_for="[window] main:")
    refused = "[webview] refused the web view's data folder" in err
    # What the program wrote, should it not say so.
    check(refused, "a link in place of the web data folder is refused" + ("" if refused else f" (standard error: {err[-600:]!r})"))
    try:
        with open(os.path.join(app_data(home), "logs", "app.log")) as f:
            log = f.read()
    except OSError:
        log = ""
    check("[webview] refused the web view's data folder" in log and "it is a symbolic link" in log,
          "the refusal is written to the log")
    check(os.listdir(elsewhere) == [], "nothing is stored through the link")
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(elsewhere, ignore_errors=True)


def start_trace_tests():
    """PARVEL_START_TRACE records the start in order, and nothing without it."""
    home, env = make_home()
    # each line is "[start] <ms> <step>"
    err = run_briefly([], dict(env, PARVEL_START_TRACE="1"), wait_for=" show main window\n")
    lines = [line.split(" ", 2) for line in err.splitlines() if line.startswith("[start] ")]
    trace = [(float(stamp), what) for _, stamp, what in lines]
    steps = ["desktop loaded", "toolkit up", "web context made", "main window made", "core started",
             "event loop", "served /", "command get_global_config", "answered get_global_config",
             "show main window"]
    seen = [next((t for t, what in trace if what == step), None) for step in steps]
    missing = [s for s, t in zip(steps, seen) if t is None]
    check(None not in seen and seen == sorted(seen),
          f"the start trace holds the steps of the start in their order (missing: {missing})"
          + (f"; the program wrote: {err[-600:]!r}" if missing else ""))
    asked = {what[len("command "):] for _, what in trace if what.startswith("command ")}
    answered = [what[len("answered "):] for _, what in trace if what.startswith("answered ")]
    check(answered and all(name in asked for name in answered),
          "every answered command in the trace is named as it was asked")
    err = run_briefly([], env, wait_for="[window] main:")
    check("[start] " not in err, "without PARVEL_START_TRACE nothing of the start is traced")
    shutil.rmtree(home, ignore_errors=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Driver:
    def __init__(self, env):
        self.port = free_port()
        self.home = env["HOME"]
        self.env = env
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.time() + 30
        while time.time() < end and self.proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)

    def wait_program_gone(self, timeout=30):
        """Waits until no parvel of this driver's home runs (it ends after its
        window closes, writing what it keeps), so that the next start is a new one."""
        end = time.time() + timeout
        while time.time() < end and programs_of(self.home):
            time.sleep(0.2)

    def session(self, extra_args=()):
        caps = {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": PARVEL,
                                                             "args": ["--automation"] + list(extra_args)}}}
        return Session(f"http://127.0.0.1:{self.port}", caps)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def environments_of(home, exe_name):
    """Process id and environment of each process named `exe_name` running
    with `home` as its home folder."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.path.realpath(f"/proc/{pid}/exe")) != exe_name:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
            if f"HOME={home}".encode() in env:
                found[int(pid)] = env
        except OSError:
            pass
    return found


def has_gpu_render_node():
    return os.path.isdir("/dev/dri") and any(n.startswith("renderD") for n in os.listdir("/dev/dri"))


def thread_names(pids):
    names = []
    for pid in pids:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/comm") as f:
                    names.append(f.read().strip())
            except OSError:
                pass
    return names


def programs_of(home):
    """The process ids of parvel running with `home` as its home folder."""
    def runs_parvel(pid):
        try:
            return os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(PARVEL)
        except OSError:  # it has just ended
            return False
    return [pid for pid in environments_of(home, os.path.basename(os.path.realpath(PARVEL))) if runs_parvel(pid)]


# The page is past its start once it has decided what to show.
STARTED = ("return document.readyState === 'complete' && typeof window.__PARVEL__ === 'object' && "
           "!!document.querySelector('[data-testid=\"workspace\"]')")


def reload_page(s, script="location.reload();"):
    """Runs `script`, which reloads the page, and waits for the new page past its start."""
    s.execute("window.__parvelOldPage = true; " + script + " return true;")
    s.wait_for("return !window.__parvelOldPage && " + STARTED[len("return "):])


INVOKE = """
const [cmd, args, done] = arguments;
window.__PARVEL__.invoke(cmd, args).then(v => done(['ok', v]), e => done(['err', String(e)]));
"""


class RecordingServer:
    """An HTTP server on 127.0.0.1 that records the paths asked of it and
    answers each with a small page; it ends with stop()."""

    def __init__(self):
        import http.server
        import threading
        seen = self._seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(self.path)
                body = b"<p>from the website</p>"
                self.send_response(200)
                self.send_header("Content-Type", "image/png" if self.path.endswith(".png") else "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def paths(self):
        return list(self._seen)

    def stop(self):
        self._server.shutdown()
        self._server.server_close()


def page_tests():
    home, env = make_home()
    docs = os.path.join(home, "Documents")
    book = os.path.join(docs, "book")
    os.makedirs(os.path.join(book, ".parvel-assets"))
    with open(os.path.join(book, ".parvel-assets", "img.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\nsmoke")
    with open(os.path.join(book, "saved.html"), "w") as f:
        f.write("<!doctype html><p>saved page</p><script>"
                "try { window.webkit.messageHandlers.parvel.postMessage(JSON.stringify({cmd: 'get_global_config', args: {}}))"
                ".then(r => parent.postMessage('answer:' + r, '*'), e => parent.postMessage('rejected:' + e, '*')); }"
                "catch (e) { parent.postMessage('rejected:' + e, '*'); }</script>")
    outside = tempfile.mkdtemp(prefix="parvel-outside-")
    with open(os.path.join(outside, "secret.txt"), "w") as f:
        f.write("secret")
    os.symlink(os.path.join(outside, "secret.txt"), os.path.join(book, "leak.txt"))
    # A saved web page that would fetch from its website when shown.
    tracker = RecordingServer()
    with open(os.path.join(book, "tracked.html"), "w") as f:
        f.write("<!doctype html><html><head><link rel=stylesheet href='%s/style.css'></head><body><p>kept page</p>"
                "<img src='%s/tracker.png'><iframe src='%s/framed'></iframe></body></html>"
                % ((tracker.base,) * 3))

    driver = Driver(env)
    try:
        s = driver.session()
        s.wait_for(STARTED)
        check(s.execute("return window.__PARVEL_CSP_VIOLATIONS__") == [], "the boot page loads with no policy violation")

        shown = s.execute_async(INVOKE, "show_main_window", {})
        state = s.execute("return document.visibilityState")
        if shown[0] == "err" and "not found" in shown[1]:
            check(state == "hidden", "the main window stays unmapped while nothing shows it")
            print("note show_main_window is not registered yet; showing is not tested", flush=True)
        else:
            check(state == "visible", "show_main_window maps the main window")
        if not has_gpu_render_node():
            wait_painted(s)
            threads = thread_names(programs_of(home))
            check(threads and not any(t.startswith("llvmpipe") for t in threads),
                  f"without a GPU the window's process runs no emulated OpenGL ({len(threads)} threads)")

        imported = s.execute_async("""
            const done = arguments[0];
            const script = [...document.scripts].find((s) => /import\("([^"]+)"\)/.test(s.textContent));
            const src = script ? /import\("([^"]+)"\)/.exec(script.textContent)[1] : '/_app/boot.js';
            import(src).then(() => done('ok:' + src), e => done('err:' + e));""")
        check(str(imported).startswith("ok:"), f"a module script loads over the app scheme ({imported})")
        fetched = s.execute_async("""
            const done = arguments[0];
            (async () => {
              const v = await fetch('/_app/version.json');
              const d = await fetch('/dictionaries/en-us/en-us.aff');
              done([v.status, v.headers.get('content-type'), d.status, d.headers.get('content-type'), (await d.text()).length]);
            })().catch(e => done(['err', String(e)]));""")
        check(fetched[0] == 200 and str(fetched[1]).startswith("application/json"), f"a JSON asset is fetched ({fetched})")
        if fetched[3] and fetched[3].startswith("text/html"):
            print("note the interface build holds no dictionaries yet; the dictionary fetch answered the boot page",
                  flush=True)
        else:
            check(fetched[2] == 200 and fetched[4] > 0, "a dictionary asset is fetched over the app scheme")

        refused = s.execute_async(INVOKE, "Get_Global_Config", {})
        check(refused == ["err", "Command Get_Global_Config not allowed by ACL"], f"a miscased command is refused ({refused})")
        allowed = s.execute_async(INVOKE, "get_global_config", {})
        check(not (allowed[0] == "err" and "not allowed by ACL" in allowed[1]), f"get_global_config passes the check ({allowed})")

        frame = s.execute_async("""
            const [url, done] = arguments;
            window.addEventListener('message', (e) => done(String(e.data)));
            const f = document.createElement('iframe');
            f.src = url;
            document.body.appendChild(f);
            setTimeout(() => done('timeout'), 8000);""",
                                "asset://localhost/" + __import__("urllib.parse").parse.quote(os.path.join(book, "saved.html"), safe=""))
        # Under the policy of saved pages its script does not run at all
        # (no message comes); if it ran, its call would be refused.
        check(frame == "timeout" or frame.startswith("rejected:") or ("not allowed by ACL" in frame and '"ok":false' in frame),
              f"a call from a frame with a saved web page is refused ({frame[:120]})")

        # Shown as the research pane shows it, the saved page loads nothing
        # from its website (the frame's load event comes after every picture
        # and frame it asked for).
        tracked_url = "asset://localhost/" + __import__("urllib.parse").parse.quote(os.path.join(book, "tracked.html"), safe="")
        shown_page = s.execute_async("""
            const [url, done] = arguments;
            const f = document.createElement('iframe');
            f.setAttribute('sandbox', 'allow-same-origin');
            f.addEventListener('load', async () => {
              const r = await fetch(url);
              done([r.status, r.headers.get('content-security-policy')]);
            });
            f.src = url;
            document.body.appendChild(f);""", tracked_url)
        check(shown_page[0] == 200, f"the saved page is served ({shown_page})")
        check(tracker.paths() == [], f"the saved page requests nothing from its website ({tracker.paths()})")
        check(shown_page[1] is not None and "default-src 'none'" in shown_page[1],
              f"the saved page is answered with a policy ({shown_page[1]})")

        def asset(path):
            return s.execute_async("""
                const [path, done] = arguments;
                fetch(window.__PARVEL__.assetUrl(path)).then(async r => done([r.status, (await r.text()).length]),
                                                           e => done(['err', String(e)]));""", path)
        got = asset(os.path.join(book, ".parvel-assets", "img.png"))
        check(got[0] == 200 and got[1] > 0, f"a project file in the scope is served ({got})")
        for bad, what in [(os.path.join(docs, "..", "..", outside.strip("/"), "secret.txt"), "'..' climbing out of the scope"),
                          (os.path.join(book, "leak.txt"), "a link leaving the scope"),
                          (os.path.join(outside, "secret.txt"), "a file outside the scope")]:
            got = asset(bad)
            check(got[0] != 200, f"{what} is refused ({got})")

        created = s.execute_async(INVOKE, "plugin:webview|create_webview_window",
                                  {"options": {"label": "popout-42", "url": "/#/popout/42", "title": "Pop-out",
                                               "width": 600, "height": 500, "parent": "main"}})
        windows = s.execute_async(INVOKE, "plugin:window|get_all_windows", {})
        check(created[0] == "ok" and "popout-42" in (windows[1] or []), f"a pop-out window is created ({created}, {windows})")
        stray = s.execute_async(INVOKE, "plugin:webview|create_webview_window", {"options": {"label": "preview"}})
        check(stray[0] == "err", f"a window with another label is not created ({stray})")
        gone = s.execute_async("""
            const done = arguments[0];
            window.__PARVEL__.listen('window:destroyed', (m) => done(m.payload)).then(() =>
              window.__PARVEL__.invoke('plugin:window|close', { label: 'popout-42' }));
            setTimeout(() => done('timeout'), 8000);""")
        check(gone == "popout-42", f"closing a pop-out tells the main window ({gone})")

        nonce = uuid.uuid4().hex
        s.execute("localStorage.setItem('parvel:smoke-test', arguments[0]); return true;", nonce)
        s.quit()
        driver.wait_program_gone()
        s2 = driver.session()
        s2.wait_for("return document.readyState === 'complete'")
        check(s2.execute("return localStorage.getItem('parvel:smoke-test')") == nonce,
              "a local-storage key survives a restart")
        s2.quit()
    finally:
        driver.stop()
        tracker.stop()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(outside, ignore_errors=True)


def project_scope_tests():
    """The asset scope widens to the folder of the open project only."""
    home, env = make_home()
    outside = tempfile.mkdtemp(prefix="parvel-project-")
    book = os.path.join(outside, "book")
    other = os.path.join(outside, "other")
    os.makedirs(os.path.join(book, ".parvel-assets"))
    os.makedirs(other)
    with open(os.path.join(book, ".parvel-assets", "pic.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\nbook")
    with open(os.path.join(other, "x.txt"), "w") as f:
        f.write("other")
    project = os.path.join(book, "book.parvel")
    driver = Driver(env)
    try:
        s = driver.session([project])
        s.wait_for("return document.readyState === 'complete' && typeof window.__PARVEL__ === 'object'")

        def asset(path):
            return s.execute_async("""
                const [path, done] = arguments;
                fetch(window.__PARVEL__.assetUrl(path)).then(r => done(r.status), e => done('refused'));""", path)
        pic = os.path.join(book, ".parvel-assets", "pic.png")
        check(asset(pic) == "refused", "a project outside the base folders is not readable before it is allowed")
        other_answer = s.execute_async(INVOKE, "allow_project_scope", {"path": os.path.join(other, "x.parvel")})
        if other_answer[0] == "err" and "not found" in other_answer[1]:
            print("note allow_project_scope is not registered yet; the project scope is not tested", flush=True)
            s.quit()
            return
        check(other_answer[0] == "err", f"a folder other than the open project's is not allowed ({other_answer})")
        check(asset(os.path.join(other, "x.txt")) == "refused", "the other folder stays unreadable")
        mine = s.execute_async(INVOKE, "allow_project_scope", {"path": project})
        check(mine[0] == "ok", f"the open project's folder is allowed ({mine})")
        check(asset(pic) == 200, "a project file under the opened project's folder is served")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(outside, ignore_errors=True)


def session_with_new_project(driver, home, name):
    """A page past the first-run setup with a new project of that name made
    in `home`; answers the session and the project's creation reply."""
    s = driver.session()
    s.wait_for(STARTED)
    config = s.execute_async(INVOKE, "get_global_config", {})[1]
    config["setup_done"] = True
    s.execute_async(INVOKE, "update_global_config", {"newConfig": config})
    return s, s.execute_async(INVOKE, "create_project", {"name": name, "parentDir": home})


@contextlib.contextmanager
def new_home():
    """A new home folder and a driver that starts the program in it; the
    driver is stopped and the folder removed at the end."""
    home, env = make_home()
    driver = Driver(env)
    try:
        yield home, driver
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def add_chapters(s, made, count, texts):
    """Adds chapters "Chapter 1" to "Chapter `count`" to the new project's
    draft, chapter n's paragraphs (n from 0) the texts `texts(n)`; answers
    their ids."""
    ids = []
    for n in range(count):
        doc = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": f"Chapter {n + 1}",
                                                           "docType": "chapter", "position": n})[1]
        paragraphs = [{"type": "paragraph", "content": [{"type": "text", "text": t}]} for t in texts(n)]
        s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps({"type": "doc", "content": paragraphs})})
        ids.append(doc["id"])
    return ids


def answer_once_open(s, command, ready=lambda value: True):
    """What `command` answers once the page started with a project has opened
    it and the answer is `ready`; None when it is not within 30 s."""
    s.wait_for(STARTED)
    end = time.time() + 30
    while time.time() < end:
        answer = s.execute_async(INVOKE, command, {})
        if answer[0] == "ok" and ready(answer[1]):
            return answer[1]
        time.sleep(0.3)
    return None


def stored_after_open(s, doc_id):
    """The stored text of a document, read once the page started with a project
    has opened it (before that the backend has no project to read from)."""
    s.wait_for(STARTED)
    end = time.time() + 30
    content = None
    while time.time() < end:
        content = s.execute_async(INVOKE, "get_document_content", {"id": doc_id})
        if content[0] == "ok" and content[1]:
            break
        time.sleep(0.3)
    return content


def editor_tests():
    """Typing into the manuscript editor through WebKit's own input events."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Smoke")
        check(made[0] == "ok", f"a project is created ({made})")
        doc = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": "One",
                                                           "docType": "chapter", "position": 0})[1]
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": doc["id"]})
        reload_page(s)
        s.wait_for("return !!document.querySelector('.ProseMirror.manuscript-editor')")
        el = s.cmd("POST", "/element", {"using": "css selector", "value": ".ProseMirror.manuscript-editor"})
        el_id = list(el.values())[0]
        s.cmd("POST", f"/element/{el_id}/click", {})
        s.cmd("POST", f"/element/{el_id}/value", {"text": 'so "word" '})
        end = time.time() + 15
        content = ""
        while time.time() < end:
            content = s.execute_async(INVOKE, "get_document_content", {"id": doc["id"]})[1] or ""
            if "\u201cword\u201d" in content:
                break
            time.sleep(0.3)
        check("\u201cword\u201d" in content, f"typed straight quotes are saved as curly ones ({content[:200]!r})")

        # Undo pressed at once after typing takes back just what was typed,
        # as one step, and redo puts it back: the editor's undo history must
        # see the latest keys even when they were typed a moment ago. Changes
        # less than half a second apart make one step, so the word is typed
        # after a pause that keeps it a step of its own.
        text = "return document.querySelector('.ProseMirror.manuscript-editor').textContent"
        before = s.execute(text)
        time.sleep(1.0)
        s.cmd("POST", f"/element/{el_id}/value", {"text": "again"})
        s.wait_for(f"{text} === {json.dumps(before + 'again')}", timeout=15)
        press_keys(s, CONTROL, "z")
        undone = s.wait_for(f"const t = {text[7:]}; return t !== {json.dumps(before + 'again')} && [t];", timeout=15)[0]
        check(undone == before, f"undo right after typing takes just the typed word back ({undone!r})")
        press_keys(s, CONTROL, SHIFT, "z")
        redone = s.wait_for(f"const t = {text[7:]}; return t !== {json.dumps(before)} && [t];", timeout=15)[0]
        check(redone == before + "again", f"redo puts the typed word back ({redone!r})")
        check(s.execute("return window.__PARVEL_CSP_VIOLATIONS__") == [], "typing causes no policy violation")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def code_block_tests():
    """Code in WebKitGTK: an imported code block shows its lines as code,
    quotes typed into it stay straight, and neither its indentation nor the
    spaces that align it are flagged as spacing slips (prose beside it is)."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Code")
        check(made[0] == "ok", f"a project is created ({made})")
        doc = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": "Listing",
                                                           "docType": "chapter", "position": 0})[1]
        content = {"type": "doc", "content": [
            {"type": "codeBlock", "content": [{"type": "text", "text": "def f():\n    return 1"}]},
            {"type": "paragraph", "content": [{"type": "text", "text": "After  this."}]}]}
        s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps(content)})
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": doc["id"]})
        reload_page(s)
        shown = wait_or_last(s, "const e = document.querySelector('.ProseMirror.manuscript-editor pre.se-code'); "
                                "return !!e && e.textContent")
        check(shown == "def f():\n    return 1", f"the code block shows its lines ({shown!r})")
        flagged = ("return [...document.querySelectorAll('.ProseMirror.manuscript-editor .ws-issue')]"
                   ".map(e => (e.closest('pre') ? 'code:' : 'prose:') + e.textContent.length);")
        wait_or_last(s, flagged[:-1] + ".includes('prose:2');")
        check(s.execute(flagged) == ["prose:2"], f"only the prose's doubled space is flagged, not the code's indentation ({s.execute(flagged)})")
        code_el = s.cmd("POST", "/element", {"using": "css selector", "value": ".ProseMirror.manuscript-editor pre.se-code"})
        s.cmd("POST", f"/element/{list(code_el.values())[0]}/click", {})
        s.wait_for("return document.activeElement && document.activeElement.matches('.ProseMirror.manuscript-editor')")
        el = s.cmd("POST", "/element", {"using": "css selector", "value": ".ProseMirror.manuscript-editor"})
        s.cmd("POST", f"/element/{list(el.values())[0]}/value", {"text": 'x = "q"'})
        end = time.time() + 15
        code = ""
        while time.time() < end:
            stored = json.loads(s.execute_async(INVOKE, "get_document_content", {"id": doc["id"]})[1] or "{}")
            block = (stored.get("content") or [{}])[0]
            code = "".join(n.get("text", "") for n in block.get("content", [])) if block.get("type") == "codeBlock" else ""
            if 'x = "q"' in code:
                break
            time.sleep(0.3)
        check('x = "q"' in code and "\u201c" not in code, f"quotes typed into code stay straight ({code!r})")
        # the flags built again over the edited code, as a pause in typing does
        s.execute("window.dispatchEvent(new Event('se:whitespace-flags-changed')); return true;")
        check(s.execute(flagged) == ["prose:2"], f"code being edited is not flagged either ({s.execute(flagged)})")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCES = os.path.join(HERE, "references")

FETCH_HEAD = """
const [url, done] = arguments;
fetch(url).then(async r => done([r.status, r.headers.get('content-type'), [...new Uint8Array(await r.arrayBuffer()).slice(0, 4)].join('.')]),
                e => done(['err', String(e)]));
"""


def click(s, css):
    """Clicks the element through WebKit's own pointer events."""
    el = list(s.cmd("POST", "/element", {"using": "css selector", "value": css}).values())[0]
    s.cmd("POST", f"/element/{el}/click", {})


def click_when_shown(s, css, timeout=15):
    """Clicks the element once it is laid out and nothing covers its middle
    (a page that has just started may still be drawing its first frames)."""
    s.wait_for(f"""const el = document.querySelector({json.dumps(css)});
        if (!el) return false;
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) return false;
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !!hit && (hit === el || el.contains(hit));""", timeout=timeout)
    click(s, css)


def reopen_with_chapter(s, made, name, words, config=None):
    """Adds a chapter of one paragraph to the new project, makes it the one
    opened, applies `config` to the global settings and reloads the page;
    answers the chapter and its stored content. The first start has marked
    the release notes seen (a new home has no recent books), so none are
    shown over the reloaded page."""
    doc = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": name,
                                                       "docType": "chapter", "position": 0})[1]
    text = {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": words}]}]}
    s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps(text)})
    s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": doc["id"]})
    if config:
        current = s.execute_async(INVOKE, "get_global_config", {})[1]
        current.update(config)
        s.execute_async(INVOKE, "update_global_config", {"newConfig": current})
    s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
    reload_page(s)
    return doc, text


def wait_painted(s):
    """Waits until the page has drawn a frame since the last change: the web
    view's screenshot is its last drawn frame."""
    s.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


# True once no animation or transition with an end is running: the boot
# cover's fade after a reload lasts more than a second and veils the page
# while it runs; an endless one (a spinner) never ends and is not waited for.
STILL = """return document.getAnimations().every(a => a.playState !== 'running' || !a.effect ||
    a.effect.getComputedTiming().endTime === Infinity);"""


def shot_while_drawing(s, endpoint):
    """The screenshot `endpoint` answers while the page draws every frame.
    The web view's screenshot is the next frame it draws. Painting straight
    into the window (no GPU), it draws only what changed: one pixel in the
    bottom right corner, outside any compared box, changes every frame until
    the screenshot is taken."""
    s.execute("""const dot = document.createElement('div');
        dot.id = '__shot-dot';
        dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;z-index:2147483647;pointer-events:none';
        document.body.append(dot);
        let n = 0;
        const step = () => { if (!dot.isConnected) return; dot.style.background = n++ % 2 ? '#000' : '#fff'; requestAnimationFrame(step); };
        requestAnimationFrame(step);
        return true;""")
    try:
        return s.cmd("GET", endpoint)
    finally:
        s.execute("document.getElementById('__shot-dot')?.remove(); return true;")


def compare_with_reference(s, home, name, box):
    """Compares the part `box` ([x, y, width, height]) of a screenshot with
    references/NAME.png, once the page is still; PARVEL_UPDATE_SCREENSHOTS=1
    writes it anew."""
    s.wait_for(STILL)
    wait_painted(s)
    shot_path = os.path.join(home, f"{name}.png")
    shot = shot_while_drawing(s, "/screenshot")
    with open(shot_path, "wb") as f:
        f.write(base64.b64decode(shot))
    ref = os.path.join(REFERENCES, f"{name}.png")
    if os.environ.get("PARVEL_UPDATE_SCREENSHOTS") != "1" and not os.path.exists(ref):
        return False, f"no reference picture {name}.png: run once with PARVEL_UPDATE_SCREENSHOTS=1"
    os.makedirs(REFERENCES, exist_ok=True)
    cmp = subprocess.run(["node", os.path.join(HERE, "compare_png.mjs"), shot_path, ref] + [str(v) for v in box],
                         capture_output=True, text=True)
    if cmp.returncode != 0:
        shutil.copy(shot_path, os.path.join(tempfile.gettempdir(), f"parvel-{name}-actual.png"))
    return cmp.returncode == 0, (cmp.stdout.strip() + cmp.stderr.strip())


def own_look_tests():
    """The program's own fonts, logo, icons and dark theme in WebKitGTK, with
    the toolbar compared against its reference picture."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Look")
        check(made[0] == "ok", f"a project is created ({made})")
        reopen_with_chapter(s, made, "One", "The tide came in.",
                            {"theme": "midnight", "editor_font": "Crimson Pro", "writing_font": ""})
        s.wait_for("return !!document.querySelector('[data-testid=\"editor-toolbar\"]')")

        fonts = s.execute_async(INVOKE, "get_available_fonts", {})[1] or []
        answers = {tuple(s.execute_async(FETCH_HEAD, f["asset_url"])) for f in fonts}
        good = {(200, "font/ttf", "0.1.0.0"), (200, "font/otf", "79.84.84.79")}
        check(len(fonts) == 29 and answers <= good, f"the 29 book fonts are served as fonts ({answers - good})")
        loaded = s.wait_for("""return document.fonts.status === 'loaded' &&
            [...document.fonts].some(f => f.family.replace(/['"]/g, '') === 'Crimson Pro' && f.status === 'loaded')""", timeout=20)
        check(bool(loaded), "the interface font's face is loaded from the program")
        logo = s.wait_for("""const img = document.querySelector('[data-testid="menubar"] img');
            return img && img.complete && img.naturalWidth > 0 && img.getAttribute('src') + ' ' + img.naturalWidth""", timeout=10)
        check(logo == "/logo-dark.png 128", f"the File button shows the dark theme's logo ({logo})")
        icons = s.execute("""return ['Insert Link', 'Add Comment', 'Insert Image'].map(t => {
            const b = document.querySelector(`[data-testid="editor-toolbar"] [title="${t}"]`);
            const box = b && b.querySelector('svg') && b.querySelector('svg').getBoundingClientRect();
            return !!box && box.width >= 12 && b.textContent.trim() === '';
        });""")
        check(icons == [True, True, True], f"the toolbar's link, comment and image icons are drawn ({icons})")
        bar = s.execute("""const t = document.querySelector('[data-testid="editor-toolbar"]');
            const b = t.querySelector('[title="Insert Link"]');
            return [getComputedStyle(t).backgroundColor, getComputedStyle(b).color];""")
        check(bar == ["rgb(23, 39, 58)", "rgb(214, 228, 249)"], f"the toolbar takes Midnight's colours ({bar})")

        # the toolbar as drawn, against its reference picture
        s.execute("document.activeElement && document.activeElement.blur(); return true;")
        box = s.execute("""const r = document.querySelector('[data-testid="editor-toolbar"]').getBoundingClientRect();
            return [Math.round(r.left), Math.round(r.top), Math.min(560, Math.floor(r.width)), Math.floor(r.height)];""")
        same, said = compare_with_reference(s, home, "toolbar-midnight", box)
        check(same, f"the Midnight toolbar matches its reference picture ({said})")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def spelling_tests():
    """The WebAssembly spell checker starts under the page's policy in the real web view."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Spelling")
        para = lambda t: {"type": "paragraph", "content": [{"type": "text", "text": t}]}
        content = {"type": "doc", "content": [para("casa bellisimo"), para("house writing definately qwrtzxk")]}
        doc = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": "Words",
                                                           "docType": "chapter", "position": 0})[1]
        s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps(content)})
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": doc["id"]})

        def marks_with(locale):
            config = s.execute_async(INVOKE, "get_global_config", {})[1]
            config.update({"spellcheck_locales": [locale], "spellcheck_locale": locale, "spellcheck_enabled": True})
            s.execute_async(INVOKE, "update_global_config", {"newConfig": config})
            reload_page(s)
            s.wait_for("return !!document.querySelector('.ProseMirror.manuscript-editor')")
            end = time.time() + 20
            found = []
            while time.time() < end:
                found = s.execute("return [...document.querySelectorAll('.manuscript-editor .spell-error')]"
                                  ".map(e => e.textContent)")
                if found:
                    break
                time.sleep(0.3)
            return found

        # Italian has no script checker: a mark shows the WebAssembly one at work.
        it_marks = marks_with("it-it")
        check("bellisimo" in it_marks and "casa" not in it_marks,
              f"the WebAssembly checker marks Italian misspellings ({it_marks})")
        en_marks = marks_with("en-us")
        check("definately" in en_marks and "qwrtzxk" in en_marks and "house" not in en_marks and "writing" not in en_marks,
              f"the English canaries pass in the web view ({en_marks})")
        check(s.execute("return window.__PARVEL_CSP_VIOLATIONS__") == [], "spell-checking causes no policy violation")
        # The checks above ran on the single-pass WebAssembly tier the program asks its web process for.
        web = environments_of(home, "WebKitWebProcess")
        check(web and all(b"JSC_useOMGJIT=0" in env for env in web.values()),
              f"the web process runs WebAssembly without the optimizing tier ({len(web)} web processes)")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def autosave_close_tests():
    """Typing and then closing the main window loses no character."""
    home, env = make_home()
    driver = Driver(env)
    typed = "every last word"
    try:
        s, made = session_with_new_project(driver, home, "Closing")
        check(made[0] == "ok", f"a project is created ({made})")
        project = made[1]["dbPath"]
        doc = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": "Last",
                                                           "docType": "chapter", "position": 0})[1]
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": doc["id"]})
        reload_page(s)
        s.wait_for("return !!document.querySelector('.ProseMirror.manuscript-editor')")
        el = s.cmd("POST", "/element", {"using": "css selector", "value": ".ProseMirror.manuscript-editor"})
        el_id = list(el.values())[0]
        s.cmd("POST", f"/element/{el_id}/click", {})
        s.cmd("POST", f"/element/{el_id}/value", {"text": typed})
        # The window is asked to close at once, as its close button would.
        close_main_window(driver, s)
        s2 = driver.session([project])
        content = stored_after_open(s2, doc["id"])
        check(content[0] == "ok" and typed.capitalize() in (content[1] or ""),
              f"reopening the project shows every character typed before the close ({content})")
        s2.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def timeline_close_tests():
    """A timeline event edited in the inspector and the window closed at once
    (as its close button would): the next start shows the event as edited."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Timeline Close")
        check(made[0] == "ok", f"a project is created ({made})")
        project = made[1]["dbPath"]
        lane = s.execute_async(INVOKE, "create_timeline_plotline", {"name": "Main", "color": "#8a7a63"})[1]
        event = s.execute_async(INVOKE, "create_timeline_event", {
            "title": "Storm", "description": "", "storyDateLabel": "", "storySortKey": 3, "plotlineId": lane["id"],
            "documentId": None, "endSortKey": None, "linkedEntryIds": "[]"})[1]
        s.execute("localStorage.setItem('parvel.viewTour.timeline.offered', '1'); return true;")
        reload_page(s)
        click_when_shown(s, '[data-testid="rail-timeline"]')
        marker = f'.tl-event[data-event-id="{event["id"]}"]'
        click_when_shown(s, marker)
        title = '[data-testid="timeline-event-editor"] [data-testid="tee-title"]'
        s.wait_for(f"return document.activeElement === document.querySelector('{title}')")
        press_keys(s, END_KEY)
        for key in " (wet)":
            press_keys(s, key)
        s.wait_for(f"return document.querySelector('{title}').value === 'Storm (wet)'")
        close_main_window(driver, s)
        s2 = driver.session([project])
        s2.wait_for(STARTED)
        click_when_shown(s2, '[data-testid="rail-timeline"]')
        shown = wait_or_last(s2, f"const m = document.querySelector('{marker}'); return !!m && m.getAttribute('aria-label').startsWith('Storm (wet),') && m.getAttribute('aria-label');")
        check(bool(shown), f"after the next start the timeline shows the event as edited before the close ({shown})")
        s2.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def book_from_elsewhere_tests():
    """A book another program has changed, named on the command line as a
    double-click names it: the window opens on the book, read anew into a
    file of the program's own, and says so; the notice, once closed, is read
    again from the File menu."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Harbour")
        check(made[0] == "ok", f"a project is created ({made})")
        project = made[1]["dbPath"]
        s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": "Harbour Chapter",
                                                   "docType": "chapter", "position": 2})
        s.execute_async(INVOKE, "close_project", {})
        close_main_window(driver, s)
        # Another program adds a table of its own to the book.
        with sqlite3.connect(project) as db:
            db.execute("CREATE TABLE other_program_notes (note TEXT)")
        db.close()
        s2 = driver.session([project])
        s2.wait_for(STARTED)
        shown = wait_or_last(s2, """
            const rows = [...document.querySelectorAll('[data-testid="binder-item"]')].map((e) => e.textContent);
            const notice = document.querySelector('[data-testid="open-notice-text"]')?.textContent ?? '';
            return rows.some((t) => t.includes('Harbour Chapter')) && notice.includes('read it into a new file') && notice;
        """, timeout=60)
        check(bool(shown), f"the book named at the start is open in the window, with its notice ({shown})")
        current = s2.execute_async(INVOKE, "get_current_file", {})
        check(current == ["ok", project], f"the book read anew is the one open ({current})")
        # Closed, the notice is read again from the File menu.
        click_when_shown(s2, '[data-testid="open-notice-close"]')
        s2.wait_for("return !document.querySelector('[data-testid=\"open-notice\"]')")
        click_when_shown(s2, '[data-testid="menubar-file"]')
        click_when_shown(s2, '[data-testid="show-open-notice"]')
        again = wait_or_last(s2, "return document.querySelector('[data-testid=\"open-notice-text\"]')?.textContent ?? ''")
        check(again == shown, f"File > Show Opening Notice brings back the notice closed ({again!r})")
        s2.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def read_release_version():
    """The interface's version, whose notes a returning writer has read."""
    with open(os.path.join(ROOT, "src/ui/src/lib/boot/releaseNotes.ts")) as f:
        return re.search(r"CURRENT_VERSION = '([^']+)'", f.read()).group(1)


def kept_start_tests():
    """The start screen is kept, and the next start of the program puts it up
    before the interface has booted: the interface then draws the copy's
    tagline, with no fading cover."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Kept")
        check(made[0] == "ok", f"a project is created ({made})")
        s.execute_async(INVOKE, "close_project", {})
        # A returning writer who has read this version's notes.
        s.execute("localStorage.setItem('parvel_seen_whats_new', arguments[0]); return true;",
                  read_release_version())
        reload_page(s)
        s.wait_for("return !!document.querySelector('[data-testid=\"recent-book\"]')")
        kept = s.wait_for("return localStorage.getItem('parvel.keptStart')", timeout=30)
        kept = json.loads(kept)
        check("Kept" in kept["html"] and "data-testid" not in kept["html"],
              "the kept start screen shows the recent book and carries no test ids")
        close_main_window(driver, s)
        s2 = driver.session()
        s2.wait_for("return !!document.querySelector('[data-testid=\"recent-book\"]')")
        shown = s2.execute("""return [document.querySelector('[data-testid="tagline"] p').textContent,
            !!document.getElementById('kept-start'), !!document.querySelector('[data-testid="splash"]')];""")
        check(shown[1:] == [False, False], f"the copy is taken down and no cover shows ({shown})")
        check(f">{shown[0]}</p>" in kept["html"],
              f"the next start draws the kept copy's tagline ({shown[0]!r})")
        s2.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def x_windows():
    """The top-level windows on the display: {name: window id}."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.strip().split(" ", 1)
        if len(parts) == 2 and parts[0].startswith("0x") and parts[1].startswith('"'):
            found[parts[1].split('"')[1]] = parts[0]
    return found


def x_size(win):
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
    size = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            size[key] = int(value)
    return size.get("Width"), size.get("Height")


def x_owner(win):
    out = subprocess.run(["xprop", "-id", win, "WM_TRANSIENT_FOR"], capture_output=True, text=True).stdout
    return out.rsplit(" ", 1)[-1].strip() if "window id" in out else None


POP_OUT = """
const [id, done] = arguments;
const row = document.querySelector(`[data-testid="binder-item"][data-id="${id}"]`);
if (!row) return done('no binder row');
const box = row.getBoundingClientRect();
row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5, button: 2 }));
setTimeout(() => {
  const item = [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.trim() === 'Open in Floating Window');
  if (!item) return done('no menu item');
  item.click();
  done('ok');
}, 200);
"""


def open_popout_window(s, main_handle, doc_id):
    """Asks the binder's menu for the document's floating window; answers
    what the menu said and the new window's handle (None when none came)."""
    asked = s.execute_async(POP_OUT, doc_id)
    handles = []
    end = time.time() + 15
    while time.time() < end and len(handles) < 2:
        handles = s.cmd("GET", "/window/handles") or []
        time.sleep(0.3)
    others = [h for h in handles if h != main_handle]
    return asked, (others[0] if others else None)


def popout_window_tests():
    """The binder's "Open in Floating Window" opens a second top-level window
    owned by the main one in the real web view; what is typed there is stored
    when it closes, and closing the project closes every pop-out."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Relay")
        check(made[0] == "ok", f"a project is created ({made})")
        para = {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Afloat"}]}]}
        doc = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": "Floating",
                                                           "docType": "chapter", "position": 0})[1]
        s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps(para)})
        reload_page(s)
        s.wait_for("return !!document.querySelector('[data-testid=\"binder-item\"]')")
        main_handle = s.cmd("GET", "/window")
        label = "popout-" + doc["id"]

        def open_popout():
            asked, handle = open_popout_window(s, main_handle, doc["id"])
            check(asked == "ok", f"the binder's menu asks for a floating window ({asked})")
            return handle

        def stored():
            s.cmd("POST", "/window", {"handle": main_handle})
            return s.execute_async(INVOKE, "get_document_content", {"id": doc["id"]})[1] or ""

        def wait_stored(text):
            end = time.time() + 15
            content = ""
            while time.time() < end:
                content = stored()
                if text in content:
                    break
                time.sleep(0.3)
            return content

        def type_in_popout(handle, text):
            s.cmd("POST", "/window", {"handle": handle})
            s.wait_for("return !!document.querySelector('.ProseMirror.manuscript-editor') && "
                       "document.querySelector('.ProseMirror.manuscript-editor').textContent.includes('Afloat')")
            el = s.cmd("POST", "/element", {"using": "css selector", "value": ".ProseMirror.manuscript-editor"})
            el_id = list(el.values())[0]
            s.cmd("POST", f"/element/{el_id}/click", {})
            s.cmd("POST", f"/element/{el_id}/value", {"text": text})

        handle = open_popout()
        check(handle is not None, "the pop-out is a second window of the program")
        if handle is None:
            return
        s.cmd("POST", "/window", {"handle": handle})
        s.wait_for("return document.readyState === 'complete' && !!document.querySelector('[data-testid=\"popout\"]')")
        check(s.execute("return window.__PARVEL__.label") == label, "the pop-out page is the window labelled by the document")
        tops = x_windows()
        popout_win = tops.get("Floating")
        main_win = next((w for n, w in tops.items() if n.startswith("Parvel")), None)
        check(popout_win is not None and main_win is not None and popout_win != main_win,
              f"the pop-out is a top-level window of its own ({tops})")
        if popout_win:
            check(x_size(popout_win) == (780, 640), f"the pop-out opens at 780 x 640 ({x_size(popout_win)})")
            check(x_owner(popout_win) == main_win, f"the pop-out is owned by the main window ({x_owner(popout_win)} vs {main_win})")

        # Typed, then closed at once through the window's close request.
        type_in_popout(handle, " typed afloat")
        s.cmd("POST", "/window", {"handle": main_handle})
        s.execute_async(INVOKE, "plugin:window|close", {"label": label})
        end = time.time() + 10
        while time.time() < end and label in (s.execute_async(INVOKE, "plugin:window|get_all_windows", {})[1] or []):
            time.sleep(0.2)
        check(label not in (s.execute_async(INVOKE, "plugin:window|get_all_windows", {})[1] or []),
              "the pop-out closes on its close request")
        content = wait_stored("typed afloat")
        check("typed afloat" in content, f"what was typed in the pop-out right before it closed is stored ({content[:160]!r})")

        # Closing the project closes every pop-out and keeps its last text.
        handle = open_popout()
        check(handle is not None, "the document opens in a floating window again once the first one has gone")
        if handle is None:
            return
        type_in_popout(handle, " then closed")
        s.cmd("POST", "/window", {"handle": main_handle})
        path = s.execute_async(INVOKE, "get_current_file", {})[1]
        s.execute("""
            document.querySelector('[data-testid="menubar-file"]').click();
            setTimeout(() => [...document.querySelectorAll('[role=menuitem]')]
              .find((b) => b.textContent.trim() === 'Close Project').click(), 100);
            return true;""")
        end = time.time() + 30
        while time.time() < end and len(s.cmd("GET", "/window/handles") or []) > 1:
            time.sleep(0.3)
        check(len(s.cmd("GET", "/window/handles") or []) == 1, "closing the project closes the pop-out")
        check("Floating" not in x_windows(), "no pop-out window is left on the display")
        s.wait_for("return !!document.querySelector('[data-testid=\"start-screen\"]')")
        s.execute_async(INVOKE, "open_project", {"path": path})
        content = wait_stored("then closed")
        check("then closed" in content, f"what was typed right before the project closed is stored ({content[:160]!r})")

        # The pop-out goes with the main window, and its last text is kept.
        reload_page(s)
        s.wait_for("return !!document.querySelector('[data-testid=\"binder-item\"]')")
        handle = open_popout()
        check(handle is not None, "the document opens in a floating window after the project is opened again")
        if handle is None:
            return
        type_in_popout(handle, " to the end")
        s.cmd("POST", "/window", {"handle": main_handle})
        s.execute("window.__PARVEL__.invoke('plugin:window|close', { label: 'main' }); return true;")
        end = time.time() + 15
        while time.time() < end and "Floating" in x_windows():
            time.sleep(0.3)
        check("Floating" not in x_windows(), "closing the main window closes its pop-out")
        driver.wait_program_gone()
        try:
            s.quit()
        except Exception:  # the window and its session may be gone already
            pass
        s = driver.session([path])
        content = stored_after_open(s, doc["id"])[1] or ""
        check("to the end" in content, f"what was typed in the pop-out right before the main window closed is stored ({content[:160]!r})")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


CONTROL, SHIFT = "\ue009", "\ue008"


def press_keys(s, *keys):
    """Presses the keys together (the last one last) through WebKit's own
    key events, so the web view sees them as a writer's keyboard would."""
    down = [{"type": "keyDown", "value": k} for k in keys]
    up = [{"type": "keyUp", "value": k} for k in reversed(keys)]
    s.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": down + up}]})
    s.cmd("DELETE", "/actions")


def shortcut_tests():
    """Ctrl+Shift+S and Ctrl+E reach the page's handlers: the web view itself
    takes neither."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Keys")
        check(made[0] == "ok", f"a project is created for the shortcuts ({made})")
        reload_page(s)
        s.wait_for("return !!document.querySelector('[data-testid=\"menubar\"]')")
        body = list(s.cmd("POST", "/element", {"using": "css selector", "value": "body"}).values())[0]
        s.cmd("POST", f"/element/{body}/click", {})

        press_keys(s, CONTROL, SHIFT, "s")
        try:
            s.wait_for("return !!document.querySelector('[data-testid=\"save-as-dialog\"]')", timeout=10)
            opened = True
        except Exception:
            opened = False
        check(opened, "Ctrl+Shift+S opens the Save As dialog")
        press_keys(s, "\ue00c")  # Escape
        s.execute("for (const b of document.querySelectorAll('[data-testid=\"save-as-dialog\"] button'))"
                  " if (b.textContent === 'Cancel') b.click(); return true;")

        press_keys(s, CONTROL, "e")
        try:
            s.wait_for("return !!document.querySelector('[data-testid=\"export-dialog\"]')", timeout=10)
            opened = True
        except Exception:
            opened = False
        check(opened, "Ctrl+E opens the export dialog")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def focus_tests():
    """Focus mode in WebKitGTK: Escape typed in the open document leaves it
    (the toolbar's colour and link buttons are no open popover), and the
    snapshot pane has no pane close button."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Focus")
        check(made[0] == "ok", f"a project is created ({made})")
        doc, text = reopen_with_chapter(s, made, "Calm", "The sea was calm.")
        editor = '.ProseMirror.manuscript-editor'
        s.wait_for(f"return !!document.querySelector('{editor}') && document.querySelector('{editor}').textContent.includes('calm')")

        click(s, '[data-testid="rail-focus"]')
        s.wait_for("return !!document.querySelector('[data-testid=\"focus-exit\"]') && !document.querySelector('[data-testid=\"menubar\"]')")
        popovers = s.execute("return document.querySelectorAll('[data-testid=\"editor-toolbar\"] button[data-editor-popover]').length")
        check(popovers >= 2, f"focus mode keeps the toolbar's colour and link buttons ({popovers})")

        # focus mode as drawn, against its reference picture
        s.execute("document.activeElement && document.activeElement.blur(); return true;")
        s.wait_for("return document.fonts.status === 'loaded'", timeout=20)
        box = s.execute("""const w = document.querySelector('[data-testid="work"]').getBoundingClientRect();
            return [Math.round(w.left), 0, Math.min(640, Math.floor(w.width)), Math.min(240, Math.floor(w.bottom))];""")
        same, said = compare_with_reference(s, home, "focus-mode", box)
        check(same, f"focus mode matches its reference picture ({said})")

        click(s, editor)
        press_keys(s, "\ue00c")  # Escape
        try:
            s.wait_for("return !!document.querySelector('[data-testid=\"menubar\"]') && !document.querySelector('[data-testid=\"focus-exit\"]')",
                       timeout=10)
            left = True
        except Exception:
            left = False
        check(left, "Escape typed in the open document leaves focus mode")
        if not left:
            click(s, '[data-testid="focus-exit"]')
            s.wait_for("return !!document.querySelector('[data-testid=\"menubar\"]')")

        snap = s.execute_async(INVOKE, "create_snapshot", {"documentId": doc["id"], "message": "Early",
                                                           "content": json.dumps(text).replace("calm", "rough")})
        check(snap[0] == "ok", f"a snapshot is taken ({snap})")
        click(s, '[data-inspector-tab="versions"]')
        s.wait_for("return !!document.querySelector('[data-testid=\"snapshot-restore\"]')")
        click(s, '[data-testid="snapshot-restore"]')
        panes = s.wait_for("""const p = [...document.querySelectorAll('[data-testid="pane"]')];
            return p.length === 2 && !!document.querySelector('[data-testid="snapshot-pane"]') &&
              p.map(e => [!!e.querySelector('[data-testid="snapshot-pane"]'), !!e.querySelector('[data-testid="pane-close"]')]);""")
        check(panes == [[False, True], [True, False]], f"the snapshot pane has no pane close button ({panes})")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


ESCAPE, TAB, ENTER = "\ue00c", "\ue004", "\ue007"
ARROW_UP, ARROW_DOWN, HOME_KEY, END_KEY, F10 = "\ue013", "\ue015", "\ue011", "\ue010", "\ue03a"
LEFT_ARROW, RIGHT_ARROW = "\ue012", "\ue014"
FOCUSED_TEXT = "const a = document.activeElement; return a ? (a.textContent || '').trim() : '';"
FOCUSED_ID = "const a = document.activeElement; return a ? a.getAttribute('data-testid') : null;"


def element_picture(s, el):
    """A picture of element `el` (a WebDriver element reference) as the web
    view draws it now (the frame-forcing dot of compare_with_reference)."""
    wait_painted(s)
    return shot_while_drawing(s, f"/element/{list(el.values())[0]}/screenshot")


def focus_drawn(s):
    """Whether the menu item or row with the focus looks other than it does
    once ArrowDown has moved the focus on (ArrowUp then brings it back)."""
    el = s.execute("return document.activeElement;")
    focused = element_picture(s, el)
    press_keys(s, ARROW_DOWN)
    s.wait_for("return document.activeElement !== arguments[0];", 10, el)
    left = element_picture(s, el)
    press_keys(s, ARROW_UP)
    s.wait_for("return document.activeElement === arguments[0];", 10, el)
    return focused != left


def pointer_menu_focus_drawn(s, opener_css, menu_css, button):
    """Opens a menu with a press of the real pointer (xdotool) on `opener_css`,
    moves into it with ArrowDown and answers whether that item is drawn as
    focused (focus_drawn); Escape then closes the menu."""
    x, y = s.execute(f"""const r = document.querySelector('{opener_css}').getBoundingClientRect();
        return [Math.round(window.screenX + r.left + Math.min(r.width / 2, 40)), Math.round(window.screenY + r.top + r.height / 2)];""")
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", button])
    s.wait_for(f"return !!document.querySelector('{menu_css}') && document.querySelector('{menu_css}').contains(document.activeElement)",
               timeout=10)
    press_keys(s, ARROW_DOWN)
    drawn = focus_drawn(s)
    press_keys(s, ESCAPE)
    s.wait_for(f"return !document.querySelector('{menu_css}')", timeout=10)
    return drawn


def pointer_click(s, css, button="1"):
    """A press of the real pointer (xdotool) on the middle of `css`, when xdotool is there."""
    if not shutil.which("xdotool"):
        return
    x, y = s.execute(f"""const r = document.querySelector('{css}').getBoundingClientRect();
        return [Math.round(window.screenX + r.left + Math.min(r.width / 2, 40)), Math.round(window.screenY + r.top + r.height / 2)];""")
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", button])


def focus_inside(s, css):
    return s.execute(f"const b = document.querySelector('{css}'); return !!b && b.contains(document.activeElement);")


def tooltip_boxes():
    """The small top-level windows of the program on the display (GTK's
    tooltips), as (left, top, width, height)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    boxes = []
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith("0x") or '"parvel"' not in line:
            continue
        info = subprocess.run(["xwininfo", "-id", line.split()[0]], capture_output=True, text=True).stdout
        if "IsViewable" not in info:
            continue
        d = {}
        for row in info.splitlines():
            key, _, value = row.strip().partition(":")
            if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                d[key] = int(value)
        if 0 < d.get("Width", 0) < 700 and 0 < d.get("Height", 0) < 300:
            boxes.append((d["Absolute upper-left X"], d["Absolute upper-left Y"], d["Width"], d["Height"]))
    return boxes


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def menu_tooltip_check(s, opener_css, menu_css, item_css, expand_css=None):
    """Opens a menu with the real pointer (xdotool), opens its `expand_css`
    item too, rests the pointer on each of its items in turn and answers the
    tooltips that covered the menu."""
    def click_at(css):
        x, y = s.execute(f"""const r = document.querySelector('{css}').getBoundingClientRect();
            return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + r.top + r.height / 2)];""")
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    click_at(opener_css)
    s.wait_for(f"return !!document.querySelector('{menu_css}')", timeout=10)
    if expand_css:
        click_at(expand_css)
        s.wait_for(f"return document.querySelectorAll('{menu_css} {item_css}').length > 11", timeout=10)
    covered = []
    count = s.execute(f"return document.querySelectorAll('{menu_css} {item_css}').length")
    for i in range(count):
        x, y = s.execute(f"""const r = document.querySelectorAll('{menu_css} {item_css}')[{i}].getBoundingClientRect();
            return [Math.round(window.screenX + r.left + 12), Math.round(window.screenY + r.top + r.height / 2)];""")
        subprocess.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.2)
        subprocess.run(["xdotool", "mousemove", str(x + 3), str(y)])
        end = time.time() + 1.5  # GTK shows a tooltip about half a second after the pointer rests
        while time.time() < end:
            box = s.execute(f"""const r = document.querySelector('{menu_css}').getBoundingClientRect();
                return [Math.round(window.screenX + r.left), Math.round(window.screenY + r.top), Math.round(r.width), Math.round(r.height)];""")
            over = [t for t in tooltip_boxes() if overlaps(t, box)]
            if over:
                covered.append((i, over))
                break
            time.sleep(0.1)
    return covered


def keyboard_tests():
    """The keyboard in WebKitGTK: Save As keeps Tab inside and closes on
    Escape, giving the focus back; the File menu and the binder's menu move
    with the arrow keys, Home and End and give the focus back on Escape;
    opened from the keyboard (Enter, Shift+F10) they draw the item they
    put the focus on, and Right opens Open Recent; opened with the
    pointer, these menus and the Draft add menu draw the item the arrow
    keys move to; nothing in an open menu carries a tooltip."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Keyboard")
        check(made[0] == "ok", f"a project is created for the keyboard ({made})")
        reopen_with_chapter(s, made, "The Quay", "The boats came in at dusk.")
        s.wait_for("return !!document.querySelector('[data-testid=\"binder-item\"]')")
        s.execute("document.querySelector('[data-testid=\"binder-item\"]').focus(); return true;")

        press_keys(s, CONTROL, SHIFT, "s")
        s.wait_for("return !!document.querySelector('[data-testid=\"save-as-dialog\"]')", timeout=10)
        try:
            s.wait_for("return document.activeElement && document.activeElement.getAttribute('data-testid') === 'sa-name'", timeout=10)
            took = True
        except Exception:
            took = False
        check(took, "Save As takes the focus onto its name field")
        inside = []
        for i in range(12):
            press_keys(s, *((SHIFT, TAB) if i % 4 == 3 else (TAB,)))
            inside.append(focus_inside(s, '[data-testid="save-as-dialog"]'))
        check(all(inside), f"Tab and Shift+Tab stay inside Save As ({inside})")
        press_keys(s, ESCAPE)
        try:
            s.wait_for("return !document.querySelector('[data-testid=\"save-as-dialog\"]')", timeout=10)
            closed = True
        except Exception:
            closed = False
        check(closed, "Escape closes Save As")
        check(s.execute(FOCUSED_ID) == "binder-item", f"Save As gives the focus back to the binder ({s.execute(FOCUSED_ID)})")

        # The pointer was used last (WebKitGTK then draws no focus moved from
        # script): the menu opened with a key draws its first item all the same.
        pointer_click(s, '[data-testid="binder-item"]')
        s.execute("document.querySelector('[data-testid=\"menubar-file\"]').focus(); return true;")
        press_keys(s, ENTER)
        s.wait_for("return !!document.querySelector('[data-testid=\"file-menu\"]')", timeout=10)
        try:
            s.wait_for("return (document.activeElement.textContent || '').trim().startsWith('New Project')", timeout=10)
            seen = ["New Project"]
        except Exception:
            seen = [s.execute(FOCUSED_TEXT)]
        check(focus_drawn(s), "the File menu, opened with Enter, draws the item it puts the focus on")
        for key in (ARROW_DOWN, END_KEY, ARROW_DOWN, ARROW_UP, HOME_KEY):
            press_keys(s, key)
            seen.append(s.execute(FOCUSED_TEXT).split("Ctrl")[0])
        check(seen == ["New Project", "New Window", "Parvel Wiki…", "New Project", "Parvel Wiki…", "New Project"],
              f"the File menu moves with the arrow keys, Home and End ({seen})")
        titled = s.execute("return document.querySelectorAll('[data-testid=\"file-menu\"] [title]').length")
        check(titled == 0, f"no File menu item carries a tooltip ({titled})")
        for key in (ARROW_DOWN, ARROW_DOWN, ARROW_DOWN):
            press_keys(s, key)
        on_recent = s.execute(FOCUSED_ID)
        press_keys(s, RIGHT_ARROW)
        into = wait_or_last(s, "const a = document.activeElement; return !!a.closest('[data-testid=\"recent-list\"]') && a.getAttribute('aria-label');")
        press_keys(s, LEFT_ARROW)
        back = wait_or_last(s, "return !document.querySelector('[data-testid=\"recent-list\"]') && document.activeElement.getAttribute('data-testid');")
        check(on_recent == "open-recent" and str(into).endswith("/Keyboard.parvel") and back == "open-recent",
              f"Right opens Open Recent onto its first book and Left goes back ({on_recent}, {into}, {back})")
        press_keys(s, ESCAPE)
        s.wait_for("return !document.querySelector('[data-testid=\"file-menu\"]')", timeout=10)
        check(s.execute(FOCUSED_ID) == "menubar-file", f"Escape gives the focus back to the File button ({s.execute(FOCUSED_ID)})")

        pointer_click(s, '[data-testid="binder-item"]')
        s.execute("document.querySelector('[data-testid=\"binder-item\"]').focus(); return true;")
        press_keys(s, SHIFT, F10)
        try:
            s.wait_for("return !!document.querySelector('[data-testid=\"binder-context-menu\"]')", timeout=10)
            s.wait_for("return (document.activeElement.textContent || '').trim() === 'Rename'", timeout=10)
            seen = ["Rename"]
        except Exception:
            seen = [s.execute(FOCUSED_TEXT)]
        check(focus_drawn(s), "the binder's menu, opened with Shift+F10, draws the item it puts the focus on")
        for key in (ARROW_DOWN, END_KEY, HOME_KEY):
            press_keys(s, key)
            seen.append(s.execute(FOCUSED_TEXT))
        check(seen == ["Rename", "Duplicate", "Move to Trash", "Rename"],
              f"the binder's menu opens from the keyboard and moves with the arrow keys ({seen})")
        titled = s.execute("""const m = document.querySelector('[data-testid="binder-context-menu"]');
            return !m || [m, ...m.querySelectorAll('*')].some(e => e.closest('[title]') !== null);""")
        check(not titled, "nothing in the binder's menu carries a tooltip")
        press_keys(s, ESCAPE)
        s.wait_for("return !document.querySelector('[data-testid=\"binder-context-menu\"]')", timeout=10)
        check(s.execute(FOCUSED_ID) == "binder-item", f"Escape gives the focus back to the row ({s.execute(FOCUSED_ID)})")

        # Menus opened with the real pointer, then walked with the keys: the
        # item the keys move to is drawn.
        if shutil.which("xdotool"):
            for opener, menu, button, what in (('[data-testid="menubar-file"]', "file-menu", "1", "the File menu"),
                                               ('[data-testid="binder-item"]', "binder-context-menu", "3", "the binder's menu"),
                                               ('[data-testid="add-to-draft"]', "add-draft-menu", "1", "the Draft add menu")):
                drawn = pointer_menu_focus_drawn(s, opener, f'[data-testid="{menu}"]', button)
                check(drawn, f"{what}, opened with the pointer, draws the item the arrow keys move to")

        # The real pointer resting on the File menu's items, the recent books open.
        s.execute("document.querySelector('[data-testid=\"menubar-file\"]').blur(); return true;")
        if shutil.which("xdotool"):
            covered = menu_tooltip_check(s, '[data-testid="menubar-file"]', '[data-testid="file-menu"]', '[role=menuitem]',
                                         '[data-testid="open-recent"]')
            check(not covered, f"no tooltip covers the File menu while the pointer rests on its items ({covered})")
            press_keys(s, ESCAPE)
        else:
            check(False, "xdotool is there to move the real pointer (setup/apt)")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def tooltips_shown(s):
    """The tooltips on the display: GTK's native ones (as boxes) and the page's own (as texts)."""
    own = s.execute("return [...document.querySelectorAll('.own-tooltip')].map(t => t.textContent);")
    return tooltip_boxes() + own


def until(what, timeout=10):
    """Polls `what` until it answers something true, or the time is up; answers its last answer."""
    end = time.time() + timeout
    last = what()
    while not last and time.time() < end:
        time.sleep(0.1)
        last = what()
    return last


def tooltip_tests():
    """Tooltips in WebKitGTK go with their elements: the one of the
    timeline's close button, shown while the real pointer rests on it, is
    gone once the timeline closed under the resting pointer (from the
    rail, as from a key); a binder row clicked with the real pointer shows
    none while the pointer rests on it."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Tooltips")
        check(made[0] == "ok", f"a project is created for the tooltips ({made})")
        other = s.execute_async(INVOKE, "create_document", {"parentId": made[1]["draftId"], "name": "The Harbour",
                                                             "docType": "chapter", "position": 1})[1]
        reopen_with_chapter(s, made, "The Quay", "The boats came in at dusk.")
        # The whole window on the display, for the real pointer.
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
        if shutil.which("xdotool"):
            row = f'[data-testid="binder-item"][data-id="{other["id"]}"]'
            s.wait_for(f"return !!document.querySelector('{row}')")
            x, y = s.execute(f"""const r = document.querySelector('{row}').getBoundingClientRect();
                return [Math.round(window.screenX + r.left + Math.min(r.width / 2, 60)), Math.round(window.screenY + r.top + r.height / 2)];""")
            subprocess.run(["xdotool", "mousemove", str(x - 2), str(y)])
            subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
            s.wait_for(f"return !!document.querySelector('[data-testid=\"editor-pane\"][data-doc-id=\"{other['id']}\"]')")
            # GTK shows a tooltip about half a second after the pointer rests: three times that shows none.
            shown = until(lambda: tooltips_shown(s), timeout=1.5)
            check(not shown, f"a binder row clicked shows no tooltip while the pointer rests on it ({shown})")
        s.execute("localStorage.setItem('parvel.viewTour.timeline.offered', '1'); return true;")
        click(s, '[data-testid="rail-timeline"]')
        s.wait_for("return !!document.querySelector('[data-testid=\"timeline-view\"]')")
        if not shutil.which("xdotool"):
            check(False, "xdotool is there to move the real pointer (setup/apt)")
            return
        x, y = s.execute("""const r = document.querySelector('button[aria-label="Close the Timeline"]').getBoundingClientRect();
            return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + r.top + r.height / 2)];""")
        subprocess.run(["xdotool", "mousemove", str(x - 2), str(y)])
        subprocess.run(["xdotool", "mousemove", str(x), str(y)])
        shown = until(lambda: tooltips_shown(s), timeout=5)
        check(bool(shown), f"a tooltip shows while the pointer rests on the timeline's close button ({shown})")
        s.execute("document.querySelector('[data-testid=\"rail-timeline\"]').click(); return true;")
        s.wait_for("return !document.querySelector('[data-testid=\"timeline-view\"]')")
        left = until(lambda: not tooltips_shown(s), timeout=5)
        check(left, f"no tooltip stays once the timeline closed under the resting pointer ({tooltips_shown(s)})")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


HOME_KEY, END_KEY, RIGHT_KEY, BACKSPACE_KEY = "\ue011", "\ue010", "\ue014", "\ue003"
PAGE_UP, PAGE_DOWN = "\ue00e", "\ue00f"

# The caret (the selection's focus) as characters of the open editor's text before it.
CARET = """const root = document.querySelector('.ProseMirror.manuscript-editor');
const sel = getSelection();
if (!root || !sel.focusNode || !root.contains(sel.focusNode)) return -1;
const r = document.createRange();
r.setStart(root, 0);
r.setEnd(sel.focusNode, sel.focusOffset);
return r.toString().length;"""


def open_chapter(s, doc_id, starts):
    """Opens a chapter from the binder and waits until its editor shows text starting with `starts`."""
    click(s, f'[data-testid="binder-item"][data-id="{doc_id}"]')
    s.wait_for(f"""const e = document.querySelector('[data-testid="editor-pane"][data-doc-id="{doc_id}"] .ProseMirror.manuscript-editor');
        return !!e && e.textContent.startsWith({json.dumps(starts)});""")
    click(s, f'[data-testid="editor-pane"][data-doc-id="{doc_id}"] .ProseMirror.manuscript-editor p')
    s.wait_for("return document.activeElement && document.activeElement.matches('.ProseMirror.manuscript-editor')")


def caret_to_start(s):
    """Control+Home until the caret stands at the very start (right after a
    click the editor may still be drawing what it opened with)."""
    end = time.time() + 15
    while time.time() < end:
        press_keys(s, CONTROL, HOME_KEY)
        try:
            s.wait_for(f"return (() => {{ {CARET} }})() === 0", timeout=2)
            return True
        except WebDriverError:
            pass
    return False


def caret_after(s, before):
    """Waits for the caret to leave `before`; answers where it stands (or `before`)."""
    try:
        return s.wait_for(f"const c = (() => {{ {CARET} }})(); return c !== {before} && c >= 0 && [c];", timeout=10)[0]
    except WebDriverError:
        return before


def close_main_window(driver, s):
    """Asks the main window to close, as its close button would, and waits
    for the program to end. With no book open the window goes at once,
    perhaps before the script returns, and its session with it."""
    try:
        s.execute("window.__PARVEL__.invoke('plugin:window|close', { label: 'main' }); return true;")
    except WebDriverError:
        pass
    driver.wait_program_gone()
    try:
        s.quit()
    except Exception:  # the session may be gone with the window
        pass


def wait_or_last(s, script, timeout=10):
    """What `script` answers once it answers something true, or its last answer when the time is up."""
    try:
        return s.wait_for(script, timeout=timeout)
    except WebDriverError:
        return s.execute(script)


def chapter_text_tests():
    """A chapter in WebKitGTK: the drop capital edits like the rest of the
    text, shows the selection of its letter and a caret of its own before it,
    and shows on the Midnight theme, today's words in the inspector agree
    with the goal card, Page Up and Page Down page through a long chapter to
    its very start and end, and Control+Home brings its title into view."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Chapters")
        check(made[0] == "ok", f"a project is created ({made})")
        draft = made[1]["draftId"]
        texts = {
            "Harbour": ["The Old harbour lights shine over the water.", "A second paragraph."],
            "Blank": [""],
            # about 12,000 words, where WebKit's own paging stops short
            "Long": [f"Paragraph {i + 1} of the long chapter, with words enough to fill a line or two of the page as it is set."
                     for i in range(550)],
        }
        ids = {}
        for i, (name, paras) in enumerate(texts.items()):
            doc = s.execute_async(INVOKE, "create_document", {"parentId": draft, "name": name, "docType": "chapter", "position": i})[1]
            ids[name] = doc["id"]
            content = {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": t}] if t else []}
                                                  for t in paras]}
            if name == "Harbour":
                # 75 of today's words pasted, which the goal does not count
                pasted = " ".join(f"w{n}" for n in range(75))
                content["content"].append({"type": "paragraph", "content": [{"type": "text", "text": pasted, "marks": [{"type": "pasted"}]}]})
                s.execute_async(INVOKE, "set_count_pasted_toward_goals", {"enabled": False})
                s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps(content), "pastedWords": 75})
            else:
                s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps(content)})
        s.execute_async(INVOKE, "set_goal_settings", {"mode": "words", "wordsPerDay": 2000, "minutesPerDay": 30, "wordsPerWeek": 14000,
                                                       "minutesPerWeek": 210, "period": "daily"})
        style = s.execute_async(INVOKE, "get_project_style", {})[1]
        style["first_para"] = "drop_cap"
        style["small_caps"] = {**(style.get("small_caps") or {}), "enabled": False}
        # the Classic preset's dark brown capital
        style["drop_cap"] = {**(style.get("drop_cap") or {}), "color": "#1c1007"}
        s.execute_async(INVOKE, "save_project_style", {"config": style})
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": ids["Harbour"]})
        config = s.execute_async(INVOKE, "get_global_config", {})[1]
        config.update({"theme": "midnight", "auto_capitalise": True})
        s.execute_async(INVOKE, "update_global_config", {"newConfig": config})
        s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
        reload_page(s)
        s.wait_for("return !!document.querySelector('[data-testid=\"binder-item\"]')")

        # the opening: one run of text, drawn from the paragraph's own first letter
        open_chapter(s, ids["Harbour"], "The Old")
        first = "document.querySelector('.ProseMirror.manuscript-editor p')"
        s.wait_for(f"return {first}.classList.contains('se-drop-cap')")
        # drawn beside the text, over the text's own first letter, which stays in one run with its word
        drawn = wait_or_last(s, f"""const p = {first};
            const glyph = p.querySelector('.se-drop-cap-glyph');
            const text = [...p.childNodes].find((n) => n.nodeType === 3);
            if (!glyph || !text) return false;
            const r = document.createRange();
            r.setStart(text, 0);
            r.setEnd(text, 1);
            const l = r.getBoundingClientRect(), g = glyph.getBoundingClientRect();
            const hidden = l.left >= g.left - 0.5 && l.right <= g.right + 0.5 && l.top >= g.top - 0.5 && l.bottom <= g.bottom + 0.5;
            return [getComputedStyle(glyph).float, getComputedStyle(glyph, '::before').content,
                    text.textContent.startsWith('The Old'), hidden];""")
        check(drawn == ["inline-start", '"T"', True, True],
              f"the capital is drawn over the chapter's first letter, which stays plain text in its word ({drawn})")
        check(caret_to_start(s), "Control+Home puts the caret at the chapter's start")
        press_keys(s, RIGHT_KEY)
        one = caret_after(s, 0)
        press_keys(s, RIGHT_KEY)
        two = caret_after(s, one)
        check([one, two] == [1, 2], f"ArrowRight moves past the drop capital one letter at a time ({[one, two]})")
        caret_to_start(s)
        for _ in range(3):
            press_keys(s, SHIFT, RIGHT_KEY)
        try:
            chosen = s.wait_for("return getSelection().toString() === 'The' && 'The'", timeout=10)
        except WebDriverError:
            chosen = s.execute("return getSelection().toString()")
        check(chosen == "The", f"Shift+ArrowRight selects the capital and the letters after it ({chosen!r})")
        # the picture shows the selection of the letter it hides, and only while it is selected
        on_page = f"""const p = {first};
            return getComputedStyle(p.querySelector('.se-drop-cap-glyph')).backgroundColor === getComputedStyle(p.closest('.editor-scroll')).backgroundColor;"""
        caret_to_start(s)
        press_keys(s, SHIFT, RIGHT_KEY)
        shown = wait_or_last(s, f"return !(() => {{ {on_page} }})() && 'shown'") == "shown"
        press_keys(s, RIGHT_KEY)
        gone = wait_or_last(s, f"return (() => {{ {on_page} }})() && 'gone'") == "gone"
        check(shown and gone, f"the capital shows the selection of its letter, and only then ({shown}, {gone})")
        # the caret before the capital and the one after it stand a capital's width apart
        drawn_caret = f"""const p = {first};
            const own = p.querySelector('.se-drop-cap-caret');
            if (own && getComputedStyle(own).display !== 'none') return own.getBoundingClientRect().left;
            const r = getSelection().getRangeAt(0);
            return (r.getClientRects()[0] || r.getBoundingClientRect()).left;"""
        caret_to_start(s)
        before_cap = s.execute(drawn_caret)
        press_keys(s, RIGHT_KEY)
        caret_after(s, 0)
        after_cap = s.execute(drawn_caret)
        cap_width = s.execute(f"return {first}.querySelector('.se-drop-cap-glyph').getBoundingClientRect().width")
        check(abs(after_cap - before_cap) > cap_width * 0.6,
              f"the caret before the capital is drawn apart from the one after it ({before_cap:.1f}, {after_cap:.1f}, capital {cap_width:.1f} wide)")
        caret_to_start(s)
        press_keys(s, END_KEY)
        at_end = caret_after(s, 0)
        check(at_end > 10, f"End moves the caret along the opening line ({at_end})")
        caret_to_start(s)
        press_keys(s, RIGHT_KEY)
        caret_after(s, 0)
        press_keys(s, "X")
        try:
            typed = s.wait_for(f"const t = {first}.textContent; return t.startsWith('TX') && t;", timeout=10)
        except WebDriverError:
            typed = s.execute(f"return {first}.textContent")
        check(typed == "TXhe Old harbour lights shine over the water.", f"a letter typed after the capital goes after it ({typed!r})")

        # the capital shows on Midnight's page
        ratio = s.execute(f"""const p = {first};
            const rgb = (c) => (c.match(/[0-9.]+/g) || []).slice(0, 3).map(Number);
            const lum = ([r, g, b]) => [r, g, b].map((c) => {{ c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; }})
                .reduce((s, c, i) => s + c * [0.2126, 0.7152, 0.0722][i], 0);
            const cap = p.querySelector('.se-drop-cap-glyph, .se-drop-cap-letter');
            const fg = lum(rgb((cap ? getComputedStyle(cap) : getComputedStyle(p, '::first-letter')).color));
            const bg = lum(rgb(getComputedStyle(p.closest('.editor-scroll')).backgroundColor));
            return (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);""")
        check(ratio >= 3, f"the drop capital stands out from Midnight's page ({ratio:.2f}:1)")

        # today's words, as the goal card counts them
        if not s.execute("return !!document.querySelector('[data-testid=\"properties-panel\"]')"):
            click(s, '[data-testid="rail-inspector"]')
        try:
            counts = s.wait_for("""const g = document.querySelector('[data-testid="goal-card-goal"]');
                const t = document.querySelector('[data-testid="today-words"]');
                return g && t && t.textContent !== '0' && [g.textContent, t.textContent];""", timeout=15)
        except WebDriverError:
            counts = s.execute("""return [document.querySelector('[data-testid="goal-card-goal"]'), document.querySelector('[data-testid="today-words"]')]
                .map(e => e && e.textContent);""")
        goal = re.match(r"([\d,]+) / ", counts[0] or "")
        check(goal is not None and goal.group(1) == counts[1] and counts[1] != "0",
              f"Total Written Today agrees with the goal card ({counts})")

        # the first words typed into an empty chapter are all kept
        open_chapter(s, ids["Blank"], "")
        el = list(s.cmd("POST", "/element", {"using": "css selector", "value": ".ProseMirror.manuscript-editor"}).values())[0]
        s.cmd("POST", f"/element/{el}/value", {"text": "Once upon a time"})
        try:
            blank = s.wait_for(f"const t = {first}.textContent; return t === 'Once upon a time' && t;", timeout=10)
        except WebDriverError:
            blank = s.execute(f"return {first}.textContent")
        check(blank == "Once upon a time", f"the words typed into an empty chapter under its drop capital are kept ({blank!r})")

        # Page Down and Page Up: a screen at a time, to the very end and start
        open_chapter(s, ids["Long"], "Paragraph 1 ")
        total = len("".join(texts["Long"]))
        scroller = "document.querySelector('.ProseMirror.manuscript-editor').closest('.editor-scroll')"
        caret_to_start(s)
        state = lambda: s.execute(f"const a = {scroller}; return [(() => {{ {CARET} }})(), a.scrollTop, a.clientHeight, a.scrollHeight - a.clientHeight];")
        caret, top, height, most = state()
        presses = int(most / (height * 0.6)) + 3
        steps = []
        for _ in range(presses):
            if caret >= total:
                break
            press_keys(s, PAGE_DOWN)
            new = caret_after(s, caret)
            _, new_top, _, _ = state()
            steps.append((new - caret, new_top - top))
            if new == caret:
                break
            caret, top = new, new_top
        short = [st for st in steps[:-2] if st[1] < height * 0.6]
        check(caret == total and top >= most - 1 and not short,
              f"Page Down pages to the chapter's very end ({caret} of {total}, scrolled {top} of {most}, "
              f"{len(steps)} presses, short ones {short})")
        steps = []
        for _ in range(presses):
            if caret <= 0:
                break
            press_keys(s, PAGE_UP)
            new = caret_after(s, caret)
            _, new_top, _, _ = state()
            steps.append((caret - new, top - new_top))
            if new == caret:
                break
            caret, top = new, new_top
        short = [st for st in steps[:-2] if st[1] < height * 0.6]
        check(caret == 0 and top == 0 and len(steps) > 2 and not short,
              f"Page Up pages back to the chapter's very start ({caret}, scrolled {top}, {len(steps)} presses, short ones {short})")
        # Control+Home from the end brings the chapter's title into view
        title_shows = f"""const a = {scroller}.getBoundingClientRect();
            const t = document.querySelector('[data-testid="editor-pane"] [data-testid="doc-title"]').getBoundingClientRect();
            return t.top >= a.top - 0.5 && t.bottom <= a.bottom + 0.5;"""
        press_keys(s, CONTROL, END_KEY)
        caret_after(s, 0)
        hidden = not s.execute(f"return (() => {{ {title_shows} }})()")
        press_keys(s, CONTROL, HOME_KEY)
        at_start = caret_after(s, total)
        shows = wait_or_last(s, f"return (() => {{ {title_shows} }})() && 'shows'") == "shows"
        check(hidden and at_start == 0 and shows, f"Control+Home shows the chapter's title above its first line ({hidden}, {at_start}, {shows})")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


# The open editor's last paragraph: its text, whether the caret stands at its
# very end, and whether that end shows inside the editor's scroll area.
LAST_PARAGRAPH = """const root = document.querySelector('.ProseMirror.manuscript-editor');
if (!root || !root.lastElementChild) return null;
const last = root.lastElementChild;
const sel = getSelection();
const atEnd = !!sel.focusNode && last.contains(sel.focusNode) && (() => {
  const r = document.createRange();
  r.setStart(sel.focusNode, sel.focusOffset);
  r.setEnd(last, last.childNodes.length);
  return r.toString().length === 0;
})();
const area = root.closest('.editor-scroll').getBoundingClientRect();
// the last character's box (WebKit gives a collapsed range none)
const walk = document.createTreeWalker(last, NodeFilter.SHOW_TEXT);
let text = null;
while (walk.nextNode()) if (walk.currentNode.length) text = walk.currentNode;
const end = document.createRange();
if (text) end.setStart(text, text.length - 1), end.setEnd(text, text.length);
else end.selectNodeContents(last);
const box = [...end.getClientRects()].pop() || last.getBoundingClientRect();
return [last.textContent, atEnd, box.top >= area.top - 1 && box.bottom <= area.bottom + 1];"""

SETTLED = "return !document.querySelector('.ProseMirror.manuscript-editor.se-settling')"

# Of paragraph `n` (the function's argument): where its top stands from the
# top of the editor's scroll area, the paragraph of the editor's caret,
# whether the paragraph shows there, and whether the text is still settling.
KEPT_PARAGRAPH = """function (n) {
const root = document.querySelector('.ProseMirror.manuscript-editor');
const p = root && root.children[n];
if (!p) return [null, null, false, false];
const area = root.closest('.editor-scroll').getBoundingClientRect();
const r = p.getBoundingClientRect();
return [Math.round(r.top - area.top), root.editor.state.selection.$head.index(0), r.bottom > area.top && r.top < area.bottom,
        root.classList.contains('se-settling')];
}"""


def press_chords(s, *chords):
    """Presses the chords one right after the other in one run of WebKit's
    own key events, each chord's keys together (the last one last)."""
    actions = []
    for keys in chords:
        actions += [{"type": "keyDown", "value": k} for k in keys] + [{"type": "keyUp", "value": k} for k in reversed(keys)]
    s.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    s.cmd("DELETE", "/actions")


# Each frame drawn after Control+V, read in a task just after it: whether the
# editor holds the pasted paragraphs, and where the caret stands from the top
# of the editor's scroll area (null where it does not show).
FRAMES_AFTER_PASTE = """window.__pasteFrames = [];
const [count] = arguments;
const caretAt = (e) => {
  const sel = getSelection();
  if (!sel.focusNode || !e.contains(sel.focusNode)) return null;
  const r = document.createRange();
  r.setStart(sel.focusNode, sel.focusOffset);
  let box = r.getBoundingClientRect();
  if (box.height === 0 && sel.focusNode.nodeType === 1) box = sel.focusNode.getBoundingClientRect();
  const view = e.closest('.editor-scroll').getBoundingClientRect();
  return box.height > 0 && box.bottom > view.top && box.top < view.bottom ? Math.round(box.top - view.top) : null;
};
const step = () => {
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const e = document.querySelector('.ProseMirror.manuscript-editor');
    const shown = !!e && e.childElementCount >= count;
    window.__pasteFrames.push([shown, shown ? caretAt(e) : null]);
    if (window.__pasteFrames.filter((f) => f[0]).length < 20) requestAnimationFrame(step);
  };
  ch.port2.postMessage(null);
};
const onKey = (ev) => {
  if (!ev.ctrlKey || ev.key !== 'v') return;
  window.removeEventListener('keydown', onKey, true);
  requestAnimationFrame(step);
};
window.addEventListener('keydown', onKey, true);
return true;"""


def caret_key_tests():
    """The caret in WebKitGTK goes where the keys say: Control+End after
    Control+Home takes it to the very end of a long chapter, where a letter
    typed next goes, and in the continuous view to the end of the last
    section; after a long paste with Control+V it stands at the paste's end,
    which shows, and a letter typed next goes there; a long chapter left
    with its caret at the end opens showing the caret, without a jump."""
    home, env = make_home()
    driver = Driver(env)
    holder = None
    try:
        s, made = session_with_new_project(driver, home, "Caret")
        check(made[0] == "ok", f"a project is created ({made})")
        draft = made[1]["draftId"]
        para = lambda t: {"type": "paragraph", "content": [{"type": "text", "text": t}]}
        texts = {
            # one line each: far shorter than the height a paragraph not yet laid out is given
            "Long": [f"Paragraph {i + 1} of the long chapter." for i in range(550)],
            "Pasted": [],
            "Short": ["The boats came in at dusk."],
        }
        ids = {}
        for i, (name, paras) in enumerate(texts.items()):
            doc = s.execute_async(INVOKE, "create_document", {"parentId": draft, "name": name, "docType": "chapter", "position": i})[1]
            ids[name] = doc["id"]
            if paras:
                s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps({"type": "doc", "content": [para(t) for t in paras]})})
        scenes = []
        for n in (1, 2):
            doc = s.execute_async(INVOKE, "create_document", {"parentId": ids["Short"], "name": f"Scene {n}", "docType": "scene", "position": n - 1})[1]
            s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps({"type": "doc", "content": [para(f"Scene {n} opens."), para(f"Scene {n} ends.")]})})
            scenes.append(doc["id"])
        style = s.execute_async(INVOKE, "get_project_style", {})[1]
        style["first_para"] = "drop_cap"
        s.execute_async(INVOKE, "save_project_style", {"config": style})
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": ids["Short"]})
        s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
        reload_page(s)
        s.wait_for("return !!document.querySelector('[data-testid=\"binder-item\"]')")
        last = lambda: s.execute(LAST_PARAGRAPH)

        # Control+Home, then Control+End, then a letter
        open_chapter(s, ids["Long"], "Paragraph 1 ")
        total = len("".join(texts["Long"]))
        tries = []
        for i, letter in enumerate("XY"):
            caret_to_start(s)
            s.wait_for(SETTLED)
            # as a writer presses them, one right after the other
            press_chords(s, (CONTROL, HOME_KEY), (CONTROL, END_KEY), (letter,))
            shown = wait_or_last(s, f"const l = (() => {{ {LAST_PARAGRAPH} }})(); return l && l[0].endsWith({json.dumps(letter)}) && l;")
            tries.append([shown and shown[0][-3:], shown and shown[1], shown and shown[2]])
        first = s.execute("return document.querySelector('.ProseMirror.manuscript-editor p').textContent.slice(0, 12)")
        check(tries == [["r.X", True, True], [".XY", True, True]] and first == "Paragraph 1 ",
              f"Control+End right after Control+Home takes the caret to the chapter's end, in view, where a letter typed next goes "
              f"([text's end, caret at it, it shows]: {tries}; the chapter starts {first!r})")

        # the chapter left with its caret at the end, or at paragraph 70, opens
        # showing it where it stood, without a jump, drawn as a chapter opened
        # at its top is (before the text above the place is laid out); a letter
        # typed then goes to the caret
        for n, where in ((549, "at the end"), (70, "at paragraph 70")):
            if n != 549:
                open_chapter(s, ids["Long"], "Paragraph 1 ")
                s.execute(f"document.querySelector('.ProseMirror.manuscript-editor').children[{n}].scrollIntoView({{block: 'center'}}); return true;")
                wait_painted(s)
                click(s, f'.ProseMirror.manuscript-editor > p:nth-child({n + 1})')
                press_keys(s, END_KEY)
                s.wait_for(f"return ({KEPT_PARAGRAPH})({n})[1] === {n}")
            kept = s.execute(f"return ({KEPT_PARAGRAPH})({n})")
            before = s.execute(f"return document.querySelector('.ProseMirror.manuscript-editor').children[{n}].textContent")
            open_chapter(s, ids["Short"], "The boats")
            # what each frame drew, read in a task just after it (WebKit may
            # run that task a few frames later), with whether the text was
            # settling as the frame began
            s.execute(f"""window.__frames = [];
                const read = ({KEPT_PARAGRAPH});
                const pane = () => document.querySelector('[data-testid="editor-pane"][data-doc-id="{ids['Long']}"] .ProseMirror.manuscript-editor');
                const step = () => {{
                  const e = pane();
                  const drawn = !!e && e.childElementCount >= 550;
                  const settling = drawn && e.classList.contains('se-settling');
                  const ch = new MessageChannel();
                  ch.port1.onmessage = () => {{
                    if (drawn) window.__frames.push(read({n}).slice(0, 3).concat([settling]));
                    if (window.__frames.length < 30) requestAnimationFrame(step);
                  }};
                  ch.port2.postMessage(null);
                }};
                requestAnimationFrame(step);
                return true;""")
            click(s, f'[data-testid="binder-item"][data-id="{ids["Long"]}"]')
            frames = wait_or_last(s, "return window.__frames.length >= 30 && window.__frames", timeout=20)
            # Whether the first frame came before the text above was laid out
            # depends on how fast the machine is (on starved cores the layout
            # may end first); the place must hold in every frame either way.
            check(bool(frames) and kept[0] is not None and all(f[0] is not None and abs(f[0] - kept[0]) <= 1 and f[1] == n and f[2] for f in frames),
                  f"a long chapter left with its caret {where} opens showing the caret where it stood, without a jump, from its first frame "
                  f"(kept {kept}; [paragraph's top, caret's paragraph, it shows, settling as the frame began] per frame: {frames})")
            s.wait_for(SETTLED)
            s.execute("document.querySelector('.ProseMirror.manuscript-editor').editor.view.focus(); return true;")
            press_keys(s, "Q")
            typed = wait_or_last(s, f"const p = document.querySelector('.ProseMirror.manuscript-editor').children[{n}]; return p.textContent.endsWith('Q') && p.textContent;")
            after = s.execute(f"return ({KEPT_PARAGRAPH})({n})")
            check(typed == before + "Q" and abs(after[0] - kept[0]) <= 1,
                  f"a letter typed after reopening {where} goes to the kept caret, which stays where it stood ({typed!r}; {after} against {kept})")
            press_keys(s, BACKSPACE_KEY)
            s.wait_for(f"return document.querySelector('.ProseMirror.manuscript-editor').children[{n}].textContent === {json.dumps(before)}")

        # a long paste with Control+V from another program's clipboard, which
        # offers HTML and text as a word processor does: each asked for once,
        # the caret shown in the first frame that shows the text and standing
        # there after, at the text's end, where a letter goes
        words = [f"word{n}" for n in range(1600)]
        pasted = [" ".join(words[i:i + 40]) for i in range(0, 1600, 40)]
        from clipboard_owner import ClipboardOwner  # Xlib (python3-xlib)
        holder = ClipboardOwner("".join(f"<p>{p}</p>" for p in pasted), "\n\n".join(pasted))
        open_chapter(s, ids["Pasted"], "")
        s.execute(FRAMES_AFTER_PASTE, len(pasted))
        holder.reset()
        press_keys(s, CONTROL, "v")
        s.wait_for(f"const e = document.querySelector('.ProseMirror.manuscript-editor'); return e.childElementCount >= {len(pasted)};", timeout=20)
        wait_or_last(s, "return window.__pasteFrames.filter((f) => f[0]).length >= 20", timeout=20)
        frames = [f for f in s.execute("return window.__pasteFrames") if f[0]]
        asked = holder.asked()
        check(asked.get("html") == 1 and asked.get("text", 0) <= 1,
              f"a paste asks the clipboard's owner for the HTML once and the text at most once ({asked})")
        check(len(frames) >= 20 and frames[0][1] is not None and len({f[1] for f in frames}) == 1,
              f"the first frame that shows a long paste shows the caret, which stays where it is ([text in, caret's place] per frame: {frames})")
        s.wait_for(SETTLED)
        wait_painted(s)
        after = last()
        press_keys(s, "Z")
        typed = wait_or_last(s, f"const l = (() => {{ {LAST_PARAGRAPH} }})(); return l && l[0].endsWith('Z') && l;")
        check(after and after[1] and after[2] and typed and typed[0] == pasted[-1] + "Z",
              f"after a long paste the caret stands at its end, in view, and a typed letter goes there ({after and after[1:]}, {typed and typed[0][-20:]})")

        # the continuous view: Control+End goes to the end of the last section
        click(s, f'[data-testid="binder-item"][data-id="{ids["Short"]}"]')
        if not s.execute("return !!document.querySelector('[data-testid=\"continuous-view\"]')"):
            click(s, '[data-testid="rail-scrivenings"]')
        s.wait_for(f"return !!document.querySelector('[data-testid=\"scriv-section\"][data-doc-id=\"{scenes[1]}\"] .scriv-editor-content p')")
        click(s, f'[data-testid="scriv-section"][data-doc-id="{ids["Short"]}"] .scriv-editor-content p')
        press_chords(s, (CONTROL, HOME_KEY), (CONTROL, END_KEY), ("W",))
        ends = wait_or_last(s, f"""const p = document.querySelector('[data-testid="scriv-section"][data-doc-id="{scenes[1]}"] .scriv-editor-content').lastElementChild;
            return p.textContent.endsWith('W') && p.textContent;""")
        check(ends == "Scene 2 ends.W", f"in the continuous view Control+End goes to the end of the last section ({ends!r})")
        s.quit()
    finally:
        if holder:
            holder.stop()
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


def key_burst(s, css, text, gap_ms=16):
    """Types `text` into the window with real key presses from the display,
    a key every `gap_ms` milliseconds, as an input tool or a fast typist's
    roll sends them (WebDriver's keys each wait for the page to take them).
    The pointer rests on the element `css` first: on a display without a
    window manager the keys go to the window under it."""
    x, y = s.execute(f"""const r = document.querySelector({json.dumps(css)}).getBoundingClientRect();
        return [Math.round(window.screenX + r.left + 10), Math.round(window.screenY + r.top + 10)];""")
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    # xdotool waits half its delay after a key's press and half after its release
    subprocess.run(["xdotool", "type", "--delay", str(2 * gap_ms), text], check=True)


SYNOPSIS_TYPED = "the harbour wakes before the boats and the gulls know it well"
SYNOPSIS_FIELD = '[data-testid="synopsis-field"] .tfe-content'


def synopsis_book(driver, home):
    """A new book of 8 chapters of 10 scenes open in WebKitGTK at its first
    chapter, the inspector shown and the window filling the display (for the
    pointer of key_burst); answers the session, the book's path and the
    chapter's id."""
    s, made = session_with_new_project(driver, home, "Synopsis")
    check(made[0] == "ok", f"a project is created ({made})")
    project = made[1]["dbPath"]
    draft = made[1]["draftId"]
    chapter = None
    for c in range(8):
        doc = s.execute_async(INVOKE, "create_document", {"parentId": draft, "name": f"Chapter {c + 1}", "docType": "chapter", "position": c})[1]
        chapter = chapter or doc
        for k in range(10):
            scene = s.execute_async(INVOKE, "create_document", {"parentId": doc["id"], "name": f"Scene {k + 1}", "docType": "scene", "position": k})[1]
            s.execute_async(INVOKE, "update_document_content", {"id": scene["id"], "content": json.dumps(
                {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": f"Scene {k + 1} of chapter {c + 1} goes on a while."}]}]})})
    s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": chapter["id"]})
    s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
    reload_page(s)
    s.wait_for("return !!document.querySelector('.ProseMirror.manuscript-editor')")
    if not s.execute("return !!document.querySelector('[data-testid=\"properties-panel\"]')"):
        click(s, '[data-testid="rail-inspector"]')
    s.wait_for(f"return !!document.querySelector('{SYNOPSIS_FIELD}')")
    s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
    return s, project, chapter["id"]


def burst_into(s, css, text):
    """Focuses `css`, types `text` into it from the display (key_burst) and
    answers how many characters it shows as the last key has gone in."""
    click(s, css)
    s.wait_for(f"return document.activeElement === document.querySelector('{css}')")
    key_burst(s, css, text)
    return s.execute(f"return document.querySelector('{css}').textContent.length")


def synopsis_burst_tests():
    """A fast run of keys in the inspector's synopsis field in WebKitGTK, in a
    book of many scenes: closing the window at once keeps every character.
    (How closely the field keeps up with the keys, against the chapter's
    text, is timed by bench/ui/synopsis_keys_webkit.py.)"""
    if not shutil.which("xdotool"):
        check(False, "xdotool is there to type from the display (setup/apt)")
        return
    home, env = make_home()
    driver = Driver(env)
    typed = SYNOPSIS_TYPED
    try:
        s, project, chapter = synopsis_book(driver, home)
        burst_into(s, SYNOPSIS_FIELD, typed)
        # The window is asked to close at once, as its close button would.
        close_main_window(driver, s)
        s2 = driver.session([project])
        docs = answer_once_open(s2, "get_all_documents", bool) or []
        stored = next((d.get("synopsis") for d in docs if d["id"] == chapter), None)
        check(stored == typed, f"closing the window right after a fast run in the synopsis keeps every character ({len(stored or '')} of {len(typed)}: {stored!r})")
        s2.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


# What a chapter leaves behind as another is opened: its last editor state,
# its first paragraph as drawn, its plugins that the next chapter's editor
# does not use, and its shared copy, each held weakly.
KEEP_LEFT = """
const [id] = arguments;
const e = document.querySelector('[data-testid="editor-pane"][data-doc-id="' + id + '"] .ProseMirror.manuscript-editor').editor;
const sync = e.state.plugins.find((p) => String(p.key).startsWith('y-sync$'));
window.__leaving = { id, state: e.state, node: e.view.dom.querySelector('p'), plugins: [...e.state.plugins],
                     copy: sync.getState(e.state).binding.doc };
return true;
"""

LEFT_NOW_WEAK = """
const [id] = arguments;
const l = window.__leaving;
const e = document.querySelector('[data-testid="editor-pane"][data-doc-id="' + id + '"] .ProseMirror.manuscript-editor').editor;
const now = new Set(e.state.plugins);
(window.__left ||= []).push({ id: l.id, state: new WeakRef(l.state), node: new WeakRef(l.node), copy: new WeakRef(l.copy),
                              plugins: l.plugins.filter((p) => !now.has(p)).map((p) => new WeakRef(p)) });
window.__leaving = null;
return true;
"""

# Garbage enough for the collector to go through the whole heap; each call
# is a task of its own, so nothing of it stays on the stack.
CHURN = """
let keep = 0;
for (let i = 0; i < 120; i++) { const a = new Array(200000).fill(i); keep += a.length; }
return keep > 0;
"""

# Per chapter left: what of it is still alive.
ALIVE = """
return window.__left.map((l) => [l.id, !!l.state.deref(), !!l.node.deref(), l.plugins.filter((p) => !!p.deref()).length,
                                  l.plugins.length, !!l.copy.deref()]);
"""


def editor_release_tests():
    """In WebKitGTK, a chapter that is left gives up what its editor held:
    its editor states, its drawn paragraphs and the plugins made for it are
    collected once another chapter is shown, and its shared copy too once
    more chapters than the cache keeps have been opened after it."""
    home, env = make_home()
    driver = Driver(env)
    try:
        s, made = session_with_new_project(driver, home, "Release")
        check(made[0] == "ok", f"a project is created ({made})")
        count = 26  # six more than the cache of shared copies keeps
        ids = add_chapters(s, made, count, lambda n: [f"Chapter {n + 1} part {k} of the tide and the harbour." for k in range(3)])
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": ids[0]})
        s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
        reload_page(s)
        pane = '[data-testid="editor-pane"][data-doc-id="%s"] .ProseMirror.manuscript-editor'
        for n, doc in enumerate(ids):
            if n > 0:
                s.execute(KEEP_LEFT, ids[n - 1])
                click(s, f'[data-testid="binder-item"][data-id="{doc}"]')
            s.wait_for(f"const e = document.querySelector('{pane % doc}'); return !!e && e.textContent.startsWith('Chapter {n + 1} part 0')")
            if n > 0:
                s.execute(LEFT_NOW_WEAK, doc)
            # Typed keys make undo steps, marks and a save, as a writer's do.
            el = list(s.cmd("POST", "/element", {"using": "css selector", "value": pane % doc}).values())[0]
            s.cmd("POST", f"/element/{el}/click", {})
            s.cmd("POST", f"/element/{el}/value", {"text": " more"})
            # (after a full stop the word takes a capital)
            s.wait_for(f"return /\\bmore\\b/i.test(document.querySelector('{pane % doc}').textContent)")
        alive = None
        end = time.time() + 60
        while time.time() < end:
            s.execute(CHURN)
            alive = s.execute(ALIVE)
            evicted = alive[:count - 1 - 20]
            if not any(a[1] or a[2] or a[3] for a in alive) and not any(a[5] for a in evicted):
                break
        states = [n + 1 for n, a in enumerate(alive) if a[1]]
        nodes = [n + 1 for n, a in enumerate(alive) if a[2]]
        plugins = [f"{n + 1}: {a[3]} of {a[4]}" for n, a in enumerate(alive) if a[3]]
        copies = [n + 1 for n, a in enumerate(alive[:count - 1 - 20]) if a[5]]
        check(not states, f"no editor state of a chapter left stays alive (alive: chapters {states})")
        check(not nodes, f"no paragraph drawn for a chapter left stays alive (alive: chapters {nodes})")
        check(not plugins, f"no plugin made for a chapter left stays alive (alive: {plugins})")
        check(not copies, f"the shared copy of a chapter out of the cache is collected (alive: chapters {copies})")
        s.quit()
    finally:
        driver.stop()
        shutil.rmtree(home, ignore_errors=True)


# ---------------------------------------------------------------------------
# A writer's path, typed from the display: every key drawn, none held back,
# and where the caret stood. The bound tells a key that stalls (the keys of
# a new book once waited seconds to minutes for the "@" list) from one drawn
# at a writer's pace on a busy machine; how fast keys are drawn is measured
# by the typing benchmarks (bench/ui/typing_webkit.py), not here.

KEY_DRAWN_MS = 1000

# Records, at each frame the page draws, the text before and after the caret
# in `css` and whether the "@" list shows, with the wall-clock time of the
# frame, whenever one of them changed since the last frame.
DRAWN_RECORDER = """
const [css] = arguments;
window.__drawn = [];
window.__drawnStop = false;
let last = null;
const snap = () => {
  const root = document.querySelector(css);
  const sel = getSelection();
  if (!root || !sel.focusNode || !root.contains(sel.focusNode)) return ['', '', false, false];
  const r = document.createRange();
  r.setStart(root, 0);
  r.setEnd(sel.focusNode, sel.focusOffset);
  const a = document.createRange();
  a.setStart(sel.focusNode, sel.focusOffset);
  a.setEnd(root, root.childNodes.length);
  return [r.toString().slice(-120), a.toString().slice(0, 60), !!document.querySelector('[data-testid="codex-at-list"]'), true];
};
const step = () => {
  if (window.__drawnStop) return;
  const v = snap();
  const k = JSON.stringify(v);
  if (k !== last) {
    last = k;
    window.__drawn.push([performance.timeOrigin + performance.now(), v]);
  }
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
return true;
"""

KEYSYMS = {" ": "space", "@": "at", "\n": "Return", ".": "period", ",": "comma"}


def page_clock_offset(s):
    """The page's wall clock less this one's (ms), from the quickest of a few round trips."""
    best = None
    for _ in range(5):
        t0 = time.time() * 1000
        page = s.execute("return performance.timeOrigin + performance.now();")
        t1 = time.time() * 1000
        if best is None or t1 - t0 < best[0]:
            best = (t1 - t0, page - (t0 + t1) / 2)
    return best[1]


def point_at(s, css):
    """Rests the real pointer on `css` (the keys from the display go to the window under it)."""
    x, y = s.execute(f"""const r = document.querySelector({json.dumps(css)}).getBoundingClientRect();
        return [Math.round(window.screenX + r.left + 6), Math.round(window.screenY + r.top + 6)];""")
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)


def type_and_time(s, css, keys, gap_ms=80, timeout=40):
    """Types `keys` [(character, the text before the caret once it is in)]
    from the display, one key every `gap_ms` (a quick writer's pace), and
    answers (how long each took to be drawn in ms, or None, the last drawn
    state [before, after, list shown, caret in `css`]). A key counts as drawn
    at the first frame showing it or a later key's text before the caret."""
    s.execute(DRAWN_RECORDER, css)
    wait_painted(s)
    offset = page_clock_offset(s)
    sent = []
    due = time.time()
    for ch, _ in keys:
        pause = due - time.time()
        if pause > 0:
            time.sleep(pause)  # the writer's pace, not a wait for the page
        subprocess.run(["xdotool", "key", "--delay", "0", KEYSYMS.get(ch, ch)], check=True)
        sent.append(time.time() * 1000)
        due = sent[-1] / 1000 + gap_ms / 1000
    wants = [w[-100:] for _, w in keys]
    final = json.dumps(wants[-1])
    end = time.time() + timeout
    while time.time() < end:
        try:
            # A page busy on a key answers only once it is free again.
            if s.execute(f"const d = window.__drawn; return d.length > 0 && d[d.length - 1][1][0].endsWith({final});"):
                break
        except Exception:
            pass
        time.sleep(0.05)
    try:
        drawn = s.execute("window.__drawnStop = true; return window.__drawn;")
    except Exception:
        return [None] * len(keys), None
    delays = []
    for i, t in enumerate(sent):
        at = next((d[0] - offset for d in drawn if any(d[1][0].endswith(w) for w in wants[i:])), None)
        delays.append(None if at is None else round(at - t))
    return delays, (drawn[-1][1] if drawn else None)


def keys_of(before, text):
    """The keys of `text` typed at a caret with `before` before it, each with the text before the caret then."""
    return [(ch, before + text[:i + 1]) for i, ch in enumerate(text)]


def all_drawn_in_time(delays):
    return all(d is not None and d <= KEY_DRAWN_MS for d in delays)


def typed_from_display(suite):
    """A suite that types from the display: where xdotool is missing, one
    failed check in its place."""
    @functools.wraps(suite)
    def run():
        if not shutil.which("xdotool"):
            check(False, "xdotool is there to type from the display (setup/apt)")
            return
        suite()
    return run


def text_ending(s, css, ending, timeout=10):
    """The text of `css` once it ends with `ending`, or as it is when the time is up ("" without the element)."""
    want = f"const e = document.querySelector({json.dumps(css)}); return !!e && e.textContent.endsWith({json.dumps(ending)});"
    wait_or_last(s, want, timeout)
    return s.execute(f"const e = document.querySelector({json.dumps(css)}); return e ? e.textContent : '';")


def set_up_to_book_name(driver, home, name):
    """A first start taken through the set-up, from the display, to its last
    step with the new book's name typed; answers the session."""
    os.makedirs(os.path.join(home, "Documents"))
    s = driver.session()
    s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
    s.wait_for("return !!document.querySelector('[data-testid=\"onboarding-next\"]')", timeout=60)
    for _ in range(6):
        step = s.execute("return document.querySelector('[data-testid=\"onboarding-step\"]').dataset.step;")
        click_when_shown(s, '[data-testid="onboarding-next"]')
        s.wait_for(f"return document.querySelector('[data-testid=\"onboarding-step\"]').dataset.step !== {json.dumps(step)}")
    click_when_shown(s, '[data-testid="card-new"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"book-name\"]')")
    pointer_click(s, '[data-testid="book-name"]')
    s.wait_for("return document.activeElement === document.querySelector('[data-testid=\"book-name\"]')")
    key_burst(s, '[data-testid="book-name"]', name)
    s.wait_for(f"return document.querySelector('[data-testid=\"book-name\"]').value === {json.dumps(name)}")
    return s


@typed_from_display
def first_keys_from_click_tests():
    """The first start, typed into from the click on "Create my book" at a
    writer's pace (80 ms a key) and fast (30 ms): the keys sent before the
    new chapter is drawn go into it, in order, with those after."""
    line = "At once she wrote the first line."
    for gap_ms in (80, 30):
        with new_home() as (home, driver):
            s = set_up_to_book_name(driver, home, "Harbour Lights")
            pointer_click(s, '[data-testid="onboarding-finish"]')
            subprocess.run(["xdotool", "type", "--delay", str(2 * gap_ms), line], check=True)
            text = '[data-testid="editor-pane"] .ProseMirror.manuscript-editor'
            got = text_ending(s, text, line, 30)
            check(got == line, f"keys typed from the click on \"Create my book\" at {gap_ms} ms a key all land in the new chapter, in order ({got!r})")
            # Gone from the display before the next start, whose keys go to the window under the pointer.
            close_main_window(driver, s)


@typed_from_display
def first_start_writing_tests():
    """The first start, from the display: the set-up through "Create my book",
    then the first words typed at once, with no click, land in the new
    chapter, each drawn at once."""
    with new_home() as (home, driver):
        s = set_up_to_book_name(driver, home, "Harbour Lights")
        pointer_click(s, '[data-testid="onboarding-finish"]')
        text = '[data-testid="editor-pane"] .ProseMirror.manuscript-editor'
        s.wait_for(f"return !document.querySelector('[data-testid=\"onboarding\"]') && !!document.querySelector('{text}')", timeout=60)
        point_at(s, '[data-testid="editor-pane"]')
        delays, shown = type_and_time(s, text, keys_of("", "It was"))
        check(bool(shown) and shown[3] and shown[0] == "It was",
              f"after \"Create my book\" the first words typed at once go into the new chapter ({shown})")
        check(all_drawn_in_time(delays), f"each of the first keys is drawn within {KEY_DRAWN_MS} ms (ms per key: {delays})")
        # "@" in the new book, its codex empty: the list offers the new entry
        # (checked on its own: without the caret a click puts it at the end).
        typed = s.execute(f"return document.querySelector('{text}').textContent;")
        if not (shown and shown[3]):
            pointer_click(s, text)
            s.wait_for(f"return document.activeElement === document.querySelector('{text}')")
            subprocess.run(["xdotool", "key", "ctrl+End"], check=True)
            s.wait_for(f"return (() => {{ {CARET} }})() === {len(typed)}")
        delays, shown = type_and_time(s, text, keys_of(typed, " @Mara"))
        check(bool(shown) and shown[0] == typed + " @Mara" and shown[2],
              f"\"@\" and a name in a book with an empty codex go in at the caret, the list offering a new entry ({shown})")
        check(all_drawn_in_time(delays), f"\"@\" and a name in a new book are each drawn within {KEY_DRAWN_MS} ms (ms per key: {delays})")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        closed = wait_or_last(s, "return !document.querySelector('[data-testid=\"codex-at-list\"]')")
        check(closed, "Escape closes the list")
        s.quit()


CODEX_NAMES = ["Mara", "Tomas Reed", "Elin", "the Lighthouse", "Harrow Point", "Gull Rock", "Old Quay", "Brass Lamp",
               "Captain Orme", "Widow Sallis", "Fenn", "Ivo", "the Salt Road", "Keeper's Log", "North Light", "Ada Crane",
               "Jory", "Mercy Hale", "the Tide Bell", "Low Marsh", "Pell", "Ruth Amory", "Saint Brannoc", "the Wreck",
               "Nan Treloar", "Wick", "Cove Street", "the Chart", "Silas", "Dunmere"]


@typed_from_display
def at_list_typing_tests():
    """In a book of 30 chapters with a full codex, typed from the display:
    "@" after a space, a name and Enter, then a codex name typed out; every
    key is drawn without stalling and lands at the caret."""
    with new_home() as (home, driver):
        s, made = session_with_new_project(driver, home, "At Book")
        check(made[0] == "ok", f"a project is created ({made})")
        ids = add_chapters(s, made, 30, lambda n: [
            f"In chapter {n + 1} Mara walked to Harrow Point past the Old Quay, part {k}, and Tomas Reed watched the tide."
            for k in range(6)])
        kinds = ["character", "location", "item"]
        for i, name in enumerate(CODEX_NAMES):
            s.execute_async(INVOKE, "create_codex_entry", {"entryType": kinds[i % 3], "name": name})
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": ids[0]})
        s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
        reload_page(s)
        text = f'[data-testid="editor-pane"][data-doc-id="{ids[0]}"] .ProseMirror.manuscript-editor'
        s.wait_for(f"const e = document.querySelector('{text}'); return !!e && e.textContent.startsWith('In chapter 1 ');")
        s.wait_for("return !!document.querySelector('.codex-mention')", timeout=30)
        # The caret at the end of the first paragraph, by the display's pointer and keys.
        x, y = s.execute(f"""const p = document.querySelector('{text} p');
            const r = document.createRange(); r.selectNodeContents(p); const b = [...r.getClientRects()].pop();
            return [Math.round(window.screenX + b.right - 2), Math.round(window.screenY + b.top + b.height / 2)];""")
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        s.wait_for(f"return document.activeElement === document.querySelector('{text}')")
        subprocess.run(["xdotool", "key", "End"], check=True)
        para = s.execute(f"return document.querySelector('{text} p').textContent;")
        s.wait_for(f"return (() => {{ {CARET} }})() === {len(para)}")
        after = s.execute(f"return document.querySelector('{text}').textContent.slice({len(para)}, {len(para)} + 60);")
        keys = keys_of(para, " @Ma") + [("\n", para + " Mara")]
        delays, shown = type_and_time(s, text, keys)
        check(bool(shown) and shown[0].endswith(para[-40:] + " Mara") and shown[1] == after and not shown[2],
              f"\"@\", a name and Enter write the entry's name at the caret and close the list ({shown})")
        check(all_drawn_in_time(delays), f"\"@\" and the keys around it are each drawn within {KEY_DRAWN_MS} ms (ms per key: {delays})")
        before = para + " Mara"
        delays, shown = type_and_time(s, text, keys_of(before, " and Tomas Reed"))
        check(bool(shown) and shown[0].endswith(before[-40:] + " and Tomas Reed") and shown[1] == after,
              f"a codex name typed out goes in at the caret ({shown})")
        check(all_drawn_in_time(delays), f"each key of a codex name is drawn within {KEY_DRAWN_MS} ms (ms per key: {delays})")
        s.quit()


def typed_fast_then_closed(driver, s, css, text, project, at_end=False):
    """Types `text` fast from the display into the focused field `css` (its
    caret first put at its end, with `at_end`) and closes the window at once;
    answers the session of the next start, on `project`."""
    if at_end:
        s.execute(f"const f = document.querySelector('{css}'); f.setSelectionRange(f.value.length, f.value.length); return true;")
    key_burst(s, css, text)
    close_main_window(driver, s)
    return driver.session([project])


@typed_from_display
def form_fast_close_tests():
    """The forms whose keys redraw a view (the timeline's Unit label and an
    event's title, a codex entry's name), each typed fast from the display
    and the window closed at once: the next start shows every key."""
    with new_home() as (home, driver):
        s, made = session_with_new_project(driver, home, "Fast Close")
        check(made[0] == "ok", f"a project is created ({made})")
        project = made[1]["dbPath"]
        lane = s.execute_async(INVOKE, "create_timeline_plotline", {"name": "Main", "color": "#8a7a63"})[1]
        events = []
        for k in range(24):
            events.append(s.execute_async(INVOKE, "create_timeline_event", {
                "title": f"Tide {k + 1}", "description": "", "storyDateLabel": "", "storySortKey": k * 3, "plotlineId": lane["id"],
                "documentId": None, "endSortKey": None, "linkedEntryIds": "[]"})[1])
        entry = s.execute_async(INVOKE, "create_codex_entry", {"entryType": "character", "name": "Mara"})[1]
        s.execute("""localStorage.setItem('parvel.viewTour.timeline.offered', '1');
            localStorage.setItem('parvel.viewTour.codex.offered', '1'); return true;""")
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
        reload_page(s)
        click_when_shown(s, '[data-testid="rail-timeline"]')
        click_when_shown(s, '[data-testid="tl-settings"]')
        click_when_shown(s, '[data-testid="dialog-frame"] button[data-section="unit"]')
        field = '[data-testid="tl-settings-dialog"] input[aria-label="Unit"]'
        s.wait_for(f"return !!document.querySelector('{field}')")
        pointer_click(s, field)
        s.wait_for(f"return document.activeElement === document.querySelector('{field}')")
        s.execute(f"const f = document.querySelector('{field}'); f.select(); return true;")
        s2 = typed_fast_then_closed(driver, s, field, "Harbour", project)
        stored = answer_once_open(s2, "get_timeline_unit_label")
        check(stored == "Harbour", f"the Unit label typed fast and the window closed at once keeps every key ({stored!r})")

        # The event's title in the inspector redraws its marker as it is typed.
        click_when_shown(s2, '[data-testid="rail-timeline"]')
        marker = f'.tl-event[data-event-id="{events[0]["id"]}"]'
        click_when_shown(s2, marker)
        title = '[data-testid="timeline-event-editor"] [data-testid="tee-title"]'
        s2.wait_for(f"return document.activeElement === document.querySelector('{title}')")
        s2.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
        s3 = typed_fast_then_closed(driver, s2, title, " at the harbour wall", project, at_end=True)
        got = next((e["title"] for e in answer_once_open(s3, "get_timeline_events", bool) or []
                    if e["id"] == events[0]["id"]), None)
        check(got == "Tide 1 at the harbour wall", f"an event's title typed fast and the window closed at once keeps every key ({got!r})")

        # A codex entry's name redraws the codex's list as it is typed.
        click_when_shown(s3, '[data-testid="rail-codex"]')
        click_when_shown(s3, f'[data-testid="codex-sidebar"] [data-entry-id="{entry["id"]}"]')
        name = f'[data-testid="codex-entry-page"][data-entry-id="{entry["id"]}"] .name-field'
        s3.wait_for(f"return !!document.querySelector('{name}')")
        s3.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
        pointer_click(s3, name)
        s3.wait_for(f"return document.activeElement === document.querySelector('{name}')")
        s4 = typed_fast_then_closed(driver, s3, name, " Venn of Harrow Point", project, at_end=True)
        named = next((e["name"] for e in answer_once_open(s4, "get_codex_entries", bool) or []
                      if e["id"] == entry["id"]), None)
        check(named == "Mara Venn of Harrow Point", f"a codex entry's name typed fast and the window closed at once keeps every key ({named!r})")
        s4.quit()


def web_processes_of(pid):
    """The ids of WebKit's web processes below the program `pid` (by the
    program each one's command line names)."""
    children = {}
    for p in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{p}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(p))
        except (OSError, ValueError, IndexError):
            pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[0].endswith(b"WebKitWebProcess"):
                        found.append(child)
            except OSError:
                pass
    return found


# The engine's collector log (JSC_logGC=1): "[GC<heap>: START <mode> <size>kb
# => EdenCollection, ..." for a collection of the young generation,
# "FullCollection" for a full one.
GC_START = re.compile(rb"\[GC<([0-9a-fx]+)>: START \S+ (\d+)kb => (EdenCollection|FullCollection)")


def full_collections(log_path):
    """The full collections of the page's heap (the largest heap) that the log names so far."""
    with open(log_path, "rb") as f:
        found = GC_START.findall(f.read())
    heaps = {}
    for heap, size, kind in found:
        h = heaps.setdefault(heap, {"size": 0, "kinds": []})
        h["size"] = max(h["size"], int(size))
        h["kinds"].append(kind)
    return max(heaps.values(), key=lambda h: h["size"], default={"kinds": []})["kinds"].count(b"FullCollection")


def file_value(project, sql, args=()):
    """One value read from the book's file while the program holds it open (None when it is busy)."""
    con = sqlite3.connect(f"file:{project}?mode=ro", uri=True, timeout=5)
    try:
        row = con.execute(sql, args).fetchone()
        return row[0] if row else None
    except sqlite3.OperationalError:
        return None
    finally:
        con.close()


def wait_for_text(path, text, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        with open(path, "rb") as f:
            if text.encode() in f.read():
                return True
        time.sleep(0.1)
    return False


@typed_from_display
def web_process_end_tests():
    """The program started as a writer starts it (`parvel BOOK`, no
    automation), driven from the display alone: the page's heap is collected
    in full at the writer's pauses (each chapter opened, read from the
    collector's own log), and the window's web process ended (kill -9) while
    the writer types without a pause comes back with the book and the chapter
    open, the caret in the paragraph being written, and every key typed up to
    a second before the end in the book."""
    proc = None
    with new_home() as (home, driver):
        try:
            s, made = session_with_new_project(driver, home, "Ended Page")
            check(made[0] == "ok", f"a project is created ({made})")
            project = made[1]["dbPath"]
            ids = add_chapters(s, made, 3, lambda n: [
                f"Chapter {n + 1}, paragraph {k}: the tide came in over the harbour wall and the lamps were lit one by one "
                "along the quay while the boats rode at their moorings." for k in range(60)])
            s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": ids[0]})
            s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
            s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
            reload_page(s)
            pane = '[data-testid="editor-pane"][data-doc-id="%s"] .ProseMirror.manuscript-editor'
            s.wait_for(f"const e = document.querySelector('{pane % ids[0]}'); return !!e && e.textContent.startsWith('Chapter 1,');")
            # Where the rows and the text are on the screen (the program keeps the window's place for its next start).
            at = """const r = document.querySelector(arguments[0]).getBoundingClientRect();
                return [Math.round(window.screenX + r.left + Math.min(60, r.width / 2)), Math.round(window.screenY + r.top + r.height / 2)];"""
            rows = {d: s.execute(at, f'[data-testid="binder-item"][data-id="{d}"]') for d in ids}
            text_at = s.execute(at, ".editor-scroll")
            close_main_window(driver, s)

            env = dict(driver.env, JSC_logGC="1", PARVEL_WEBVIEW_CONSOLE="1", PARVEL_START_TRACE="1")
            out, err = os.path.join(home, "stdout.log"), os.path.join(home, "stderr.log")
            with open(out, "ab") as o, open(err, "ab") as e:
                proc = subprocess.Popen([PARVEL, project], env=env, stdout=o, stderr=e)
            if not wait_for_text(err, "command set_last_open_doc_id"):
                check(False, "the book opens at its chapter")
                return
            # The chapters opened one after another from the binder, each left to
            # settle (the engine's own full collection after the book opened may
            # fall in the first).
            fulls = full_collections(err)
            for doc in (ids[1], ids[2], ids[0], ids[2]):
                subprocess.run(["xdotool", "mousemove", *map(str, rows[doc]), "click", "1"], check=True)
                end = time.time() + 30
                while time.time() < end and (file_value(project, "SELECT value FROM project_metadata WHERE key = 'last_open_doc_id'") != doc
                                             or full_collections(err) == fulls):
                    time.sleep(0.2)
                check(full_collections(err) > fulls, "a chapter opened and settled brings a full collection of the page's heap "
                                                     f"(full collections: {full_collections(err)}, before it {fulls})")
                fulls = full_collections(err)

            # The caret at the chapter's end, then keys 110 ms apart (never the
            # autosave's pause) and the web process ended at once.
            subprocess.run(["xdotool", "mousemove", *map(str, text_at), "click", "1"], check=True)
            subprocess.run(["xdotool", "key", "ctrl+End"], check=True)
            typed = " Then the harbour master rang the bell twice and the whole town came down."
            sent = []
            for ch in typed:
                subprocess.run(["xdotool", "key", "--delay", "0", KEYSYMS.get(ch, ch)], check=True)
                sent.append(time.time())
                time.sleep(max(0.0, sent[-1] + 0.1 - time.time()))
            ended = web_processes_of(proc.pid)
            for p in ended:
                os.kill(p, 9)
            ended_at = time.time()
            check(bool(ended), f"the window's web process is found and ended ({ended})")
            back = wait_for_text(err, "[boot] the page was loaded again after its web process ended (crashed); open: " + ids[2] + ", caret in the text: yes")
            if not back:
                with open(err, encoding="utf-8", errors="replace") as f:
                    print("  " + "\n  ".join(l for l in f.read().splitlines() if "[boot]" in l), flush=True)
            check(back, "the window loads its page again, with the book and the chapter open and the caret in its text")
            with open(err, encoding="utf-8", errors="replace") as f:
                told = "[webview] the web process of the window main ended (it crashed)" in f.read()
            check(told, "the program notes that the window's web process crashed")
            content = lambda: file_value(project, "SELECT content FROM documents WHERE id = ?", (ids[2],)) or ""  # noqa: E731
            last = "Chapter 3, paragraph 59: the tide came in over the harbour wall and the lamps were lit one by one along the quay while the boats rode at their moorings."
            whole = last + typed
            stored = content()
            # A key is in the book a second after the page had it; it reaches the page in a moment.
            kept = sum(1 for t in sent if t < ended_at - 1.2)
            check((last + typed[:kept]) in stored, f"the book holds every key typed up to a second before the end "
                                                   f"({kept} of {len(typed)}: {stored[-240:]!r})")
            if not back:
                return
            # The writer goes on typing at once: the keys go into the paragraph
            # being written. (The caret kept at a paragraph's very end comes back
            # at that paragraph's start: the shared copy's binding maps the end
            # of a paragraph's text so when it draws the copy again.)
            subprocess.run(["xdotool", "type", "--delay", "60", "Zq"], check=True)
            end = time.time() + 20
            while time.time() < end and "Zq" not in content():
                time.sleep(0.2)
            stored = content()
            paragraphs = [p for p in re.findall(r'"text":"([^"]*)"', stored)]
            check(any("Zq" in p and "paragraph 59" in p for p in paragraphs),
                  f"the keys typed after it go into the paragraph being written ({[p for p in paragraphs if 'Zq' in p]!r})")
        finally:
            if proc:
                end_program(proc, timeout=20)


def wm_close(name_prefix):
    """Asks the top-level window whose name starts with `name_prefix` to close
    as a window manager does on Alt+F4 or its close button: the
    WM_DELETE_WINDOW message of the window's own protocols, sent once.

    The connection makes a round trip before it closes: the display server
    lets a client that has hung up go without reading the requests still
    waiting on its connection, so a message sent on a connection closed at
    once is often never delivered (about three in four on two busy cores).
    Once the round trip is answered, the message is in the window's queue."""
    from Xlib import X, display  # python3-xlib
    from Xlib.protocol import event
    ids = [w for n, w in x_windows().items() if n.startswith(name_prefix)]
    if not ids:
        return False
    d = display.Display()
    try:
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        for win_id in ids:
            win = d.create_resource_object("window", int(win_id, 16))
            win.send_event(event.ClientMessage(window=win, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])),
                           event_mask=X.NoEventMask)
        d.sync()
    finally:
        d.close()
    return True


# Counts the close requests the page is told of, from a listener of its own
# that is in place (the shell knows of it) before the answer.
CLOSE_ASKS = """
const done = arguments[0];
window.__closeAsks = 0;
if (window.__closeAsksHeard) return done(true);
window.__closeAsksHeard = true;
window.__PARVEL__.listen('window:close-requested', () => { window.__closeAsks += 1; }).then(() => done(true), (e) => done(String(e)));
"""


def wm_close_reaching_page(s, name_prefix, timeout=30):
    """One close of the window manager, as a writer gives it; answers whether
    the page was told of it (or the window went, as a close with nothing to
    keep does) within `timeout` seconds."""
    listening = s.execute_async(CLOSE_ASKS)
    if listening is not True:
        print(f"     (the check's own close listener failed: {listening})", flush=True)
        return False
    if not wm_close(name_prefix):
        return False
    end = time.time() + timeout
    while time.time() < end:
        try:
            if s.execute("return window.__closeAsks > 0;"):
                return True
        except WebDriverError:
            return True  # the window went
        time.sleep(0.2)
    return False


def program_runs(driver, seconds=3):
    """Whether the program still runs after `seconds` (a close that was meant to ask has not ended it)."""
    end = time.time() + seconds
    while time.time() < end:
        if not programs_of(driver.home):
            return False
        time.sleep(0.2)
    return True


def row_click(s, doc_id):
    """A press of the real pointer on the binder row of `doc_id`."""
    pointer_click(s, f'[data-testid="binder-item"][data-id="{doc_id}"] .name')


def editor_of(doc_id):
    return f'[data-testid="editor-pane"][data-doc-id="{doc_id}"] .ProseMirror.manuscript-editor'


def caret_at_end_of_text(s, css):
    """Puts the caret after the last word of `css` with the real pointer and End."""
    x, y = s.execute(f"""const p = [...document.querySelectorAll('{css} p')].pop();
        const r = document.createRange(); r.selectNodeContents(p); const b = [...r.getClientRects()].pop();
        return [Math.round(window.screenX + b.right - 2), Math.round(window.screenY + b.top + b.height / 2)];""")
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    s.wait_for(f"return document.activeElement === document.querySelector('{css}')")
    subprocess.run(["xdotool", "key", "ctrl+End"], check=True)


def stored_text(path, doc_id):
    """A document's stored text, read from the book's file by another program."""
    with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as db:
        row = db.execute("SELECT content FROM documents WHERE id = ?", (doc_id,)).fetchone()
    return row[0] if row else ""


def refused_book(driver, home, name):
    """A book of two chapters, the first open with its caret at the end of its
    text; answers the session, the book's path and the chapters' ids."""
    s, made = session_with_new_project(driver, home, name)
    ids = add_chapters(s, made, 2, lambda n: [f"Chapter {n + 1} begins on the quay."])
    s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": ids[0]})
    s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
    return s, made[1]["dbPath"], ids


QUESTION = "return !!document.querySelector('[data-testid=\"leave-question\"]')"

# Counts the times the question comes onto the page.
QUESTIONS_SHOWN = """
window.__questionsShown = 0;
let up = false;
new MutationObserver(() => {
  const now = !!document.querySelector('[data-testid="leave-question"]');
  if (now && !up) window.__questionsShown += 1;
  up = now;
}).observe(document.body, { childList: true, subtree: true });
return true;
"""


def copy_from_close_question(s, home, name, editor_css):
    """The window manager's close, then Save a Copy As… from the question it
    raises, the copy named `name` in the home folder; waits until the copy is
    open with `editor_css` in its editor and answers the copy's path."""
    wm_close_reaching_page(s, "Parvel")
    s.wait_for(QUESTION, timeout=60)
    pointer_click(s, '[data-testid="leave-question-confirm"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"sa-name\"]')")
    s.execute("const f = document.querySelector('[data-testid=\"sa-name\"]'); f.focus(); f.select(); return true;")
    key_burst(s, '[data-testid="sa-name"]', name)
    s.wait_for(f"return document.querySelector('[data-testid=\"sa-name\"]').value === {json.dumps(name)}")
    pointer_click(s, '[data-testid="sa-save"]')
    s.wait_for("return !document.querySelector('[data-testid=\"save-as-dialog\"]')", timeout=30)
    s.wait_for(f"return !!document.querySelector('{editor_css}')", timeout=30)
    return os.path.join(home, name, name + ".parvel")


def copy_saves_and_closes(s, driver):
    """The copy opened in the refused book's place saves (no bar over its
    editor), so the window manager's close closes it at once."""
    check(not s.execute("return !!document.querySelector('[data-testid=\"refusal-bar\"]');"),
          "the copy saves: no bar over its editor")
    wm_close_reaching_page(s, "Parvel")
    driver.wait_program_gone()
    check(not programs_of(driver.home), "with nothing unsaved the window manager's close closes at once")


@typed_from_display
def refused_save_tests():
    """A book that refuses the writer's saves, typed into from the display:
    another program writes the book's file while it is open (the sqlite3
    shell), or the book opens read-only because its open cannot be noted.
    A lasting bar says so; a switch away and back, and the pop-out, keep the
    text; the window manager's close asks (Cancel stays, Save a Copy As…
    makes a copy holding the text, Close Without Saving goes)."""
    with new_home() as (home, driver):
        s, project, ids = refused_book(driver, home, "Held Book")
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
        reload_page(s)
        text = editor_of(ids[0])
        s.wait_for(f"const e = document.querySelector('{text}'); return !!e && e.textContent.startsWith('Chapter 1 begins');")
        caret_at_end_of_text(s, text)
        key_burst(s, text, " Saved first.")
        s.wait_for(f"return document.querySelector('{text}').textContent.endsWith('Saved first.')")
        end = time.time() + 15
        while time.time() < end and "Saved first." not in stored_text(project, ids[0]):
            time.sleep(0.2)
        check("Saved first." in stored_text(project, ids[0]), "the book saves what is typed before another program writes it")
        subprocess.run(["sqlite3", project, f"UPDATE documents SET name = 'Chapter 2, renamed elsewhere' WHERE id = '{ids[1]}'"],
                       check=True)
        key_burst(s, text, " Kept words.")
        # The writer sees the words in the editor before going elsewhere: the
        # page takes the keys after the display has sent them.
        s.wait_for(f"return document.querySelector('{text}').textContent.endsWith('Kept words.')")
        shown = wait_or_last(s, "const b = document.querySelector('[data-testid=\"refusal-bar\"]'); return b ? b.dataset.kind : null;", 20)
        check(shown == "changed", f"a save after another program wrote the book raises the lasting bar ({shown})")
        check(s.execute(f"return !!document.querySelector('[data-testid=\"binder-item\"][data-id=\"{ids[0]}\"] [data-testid=\"binder-unsaved\"]');"),
              "the binder marks the chapter whose text is not in the book")
        check("Kept words." not in stored_text(project, ids[0]), "the refused text is not in the book's file")

        # A switch away and back keeps the text, and the bar stays.
        row_click(s, ids[1])
        s.wait_for(f"return !!document.querySelector('{editor_of(ids[1])}')")
        row_click(s, ids[0])
        back = text_ending(s, text, "Saved first. Kept words.")
        check(back.endswith("Saved first. Kept words."), f"a switch away and back keeps the unsaved text ({back!r})")
        check(s.execute("return !!document.querySelector('[data-testid=\"refusal-bar\"]');"), "the bar stays after the switch")

        # The pop-out shows the unsaved text, and what is typed there is kept too.
        main_handle = s.cmd("GET", "/window")
        asked, handle = open_popout_window(s, main_handle, ids[0])
        check(asked == "ok" and handle is not None, f"the chapter opens in a floating window ({asked}, {handle})")
        if handle:
            s.cmd("POST", "/window", {"handle": handle})
            floating = text_ending(s, ".ProseMirror.manuscript-editor", "Kept words.")
            check(floating.endswith("Kept words."), f"the pop-out shows the unsaved text ({floating!r})")
            caret_at_end_of_text(s, ".ProseMirror.manuscript-editor")
            key_burst(s, ".ProseMirror.manuscript-editor", " Afloat.")
            s.wait_for("return document.querySelector('.ProseMirror.manuscript-editor').textContent.endsWith('Afloat.')")
            told = wait_or_last(s, "return !!document.querySelector('[data-testid=\"popout-refusal\"]');", 15)
            check(told, "the pop-out says its text is not saved into the book")
            s.cmd("POST", "/window", {"handle": main_handle})
            s.execute_async(INVOKE, "plugin:window|close", {"label": "popout-" + ids[0]})
            end = time.time() + 15
            while time.time() < end and len(s.cmd("GET", "/window/handles") or []) > 1:
                time.sleep(0.3)
            row_click(s, ids[0])
            back = text_ending(s, text, "Kept words. Afloat.")
            check(back.endswith("Kept words. Afloat."), f"the main window keeps what the pop-out typed ({back!r})")

        # The window manager's close asks; a second close while it asks
        # changes nothing; Cancel stays, with the text.
        s.execute(QUESTIONS_SHOWN)
        check(wm_close_reaching_page(s, "Parvel"), "the window manager's close reaches the page")
        # The close first sends what it can (on two busy cores this takes a while).
        asked = wait_or_last(s, QUESTION, 60)
        check(asked and program_runs(driver), "the window manager's close asks before it drops the unsaved text")
        # The page's own close handler, listening since the page started, is
        # told of a close before the check's listener is.
        check(wm_close_reaching_page(s, "Parvel"), "a second close while the question is up reaches the page")
        shown = s.execute("return [document.querySelectorAll('[data-testid=\"leave-question\"]').length, window.__questionsShown];")
        check(shown == [1, 1] and programs_of(driver.home), f"a second close keeps the one question, and the window ({shown})")
        pointer_click(s, '[data-testid="leave-question-cancel"]')
        s.wait_for("return !document.querySelector('[data-testid=\"leave-question\"]')")
        check(program_runs(driver, 1) and s.execute(f"return document.querySelector('{text}').textContent;").endswith("Afloat."),
              "Cancel keeps the window and the text")
        shown = s.execute("return [!!document.querySelector('[data-testid=\"leave-question\"]'), window.__questionsShown];")
        check(shown == [False, 1], f"one Cancel answers the two closes: the question does not come back ({shown})")

        # Save a Copy As… from the question: the copy holds the text and opens in its place.
        copy = copy_from_close_question(s, home, "Held Copy", text)
        held = stored_text(copy, ids[0]) if os.path.exists(copy) else "no copy"
        check("Kept words. Afloat." in held, f"the copy holds the text the book refused ({held[-120:]!r})")
        check(s.execute(f"return document.querySelector('{text}').textContent;").endswith("Kept words. Afloat."),
              "the copy opens with the text in its editor")
        copy_saves_and_closes(s, driver)
        try:
            s.quit()
        except Exception:
            pass

    # The book opened read-only, its open not noted (a file where the open-books folder goes).
    with new_home() as (home, driver):
        s, project, ids = refused_book(driver, home, "Read Only")
        close_main_window(driver, s)
        notes = os.path.join(app_data(home), "open-books")
        shutil.rmtree(notes, ignore_errors=True)
        with open(notes, "w") as f:
            f.write("not a folder")
        s = driver.session([project])
        s.wait_for(STARTED)
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
        text = editor_of(ids[0])
        s.wait_for(f"const e = document.querySelector('{text}'); return !!e && e.textContent.startsWith('Chapter 1 begins');", timeout=30)
        caret_at_end_of_text(s, text)
        key_burst(s, text, " Held words.")
        # The writer sees the words in the editor before going elsewhere: the
        # page takes the keys after the display has sent them.
        s.wait_for(f"return document.querySelector('{text}').textContent.endsWith('Held words.')")
        shown = wait_or_last(s, "const b = document.querySelector('[data-testid=\"refusal-bar\"]'); return b ? b.dataset.kind : null;", 20)
        check(shown == "read-only", f"a save into a book held read-only raises the lasting bar ({shown})")
        row_click(s, ids[1])
        s.wait_for(f"return !!document.querySelector('{editor_of(ids[1])}')")
        row_click(s, ids[0])
        back = text_ending(s, text, "Held words.")
        check(back.endswith("Held words."), f"a switch in a read-only book keeps the unsaved text ({back!r})")
        wm_close_reaching_page(s, "Parvel")
        asked = wait_or_last(s, QUESTION, 60)
        check(asked and program_runs(driver), "the window manager's close of a read-only book with unsaved text asks")
        pointer_click(s, '[data-testid="leave-question-other"]')
        driver.wait_program_gone()
        check(not programs_of(driver.home), "Close Without Saving closes the window")
        check("Held words." not in stored_text(project, ids[0]), "the read-only book's file is as it was")
        try:
            s.quit()
        except Exception:
            pass

    # A page loaded in place of one that listened (as while the page reloads,
    # before the new page's close handler is there) has not asked to be told
    # of a close: the window manager's close closes the window at once.
    with new_home() as (home, driver):
        s, _ = session_with_new_project(driver, home, "Replaced Page")
        check(s.execute_async(CLOSE_ASKS) is True, "the page listens for the window's close")
        s.execute("location.href = 'parvel://localhost/robots.txt'; return true;")
        s.wait_for("return location.pathname === '/robots.txt' && document.readyState === 'complete'", timeout=30)
        check(wm_close("Parvel"), "the window with the page put in its place is on the display")
        driver.wait_program_gone()
        check(not programs_of(driver.home), "the window manager's close of a window whose page does not listen closes it")
        try:
            s.quit()
        except Exception:
            pass


def stored_fields(path, doc_id):
    """A document's name and synopsis as the book's file holds them, read by another program."""
    with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as db:
        row = db.execute("SELECT name, synopsis FROM documents WHERE id = ?", (doc_id,)).fetchone()
    return (row[0], row[1] or "") if row else (None, None)


def changed_book(driver, home, name):
    """refused_book's book, the window filling the display, written by
    another program (the sqlite3 shell) while it is open, so that it refuses
    every write; answers the session, the book's path and the chapters' ids."""
    s, project, ids = refused_book(driver, home, name)
    s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 850})
    reload_page(s)
    s.wait_for(f"const e = document.querySelector('{editor_of(ids[0])}'); return !!e && e.textContent.startsWith('Chapter 1 begins');",
               timeout=30)
    subprocess.run(["sqlite3", project, f"UPDATE documents SET notes = 'Noted elsewhere.' WHERE id = '{ids[1]}'"], check=True)
    return s, project, ids


BAR_KEPT = "const k = document.querySelector('[data-testid=\"refusal-kept\"]'); return k ? k.textContent : '';"


def bar_names(s, words, timeout=15):
    """Whether the lasting bar comes to name `words` among what it holds within `timeout` s."""
    end = time.time() + timeout
    while time.time() < end:
        if words in (s.execute(BAR_KEPT) or ""):
            return True
        time.sleep(0.2)
    return False
ROW_NAME = "const n = document.querySelector('[data-testid=\"binder-item\"][data-id=\"' + arguments[0] + '\"] .name'); return n ? n.textContent : null;"


@typed_from_display
def refused_change_tests():
    """In a book another program wrote while it is open, typed into from the
    display: a synopsis and a new name from the binder raise the lasting bar,
    which names them; they stay shown across a switch away and back; the
    window manager's close asks; Save a Copy As… from the question makes a
    copy that holds them."""
    synopsis = "Fog comes in over the quay."
    with new_home() as (home, driver):
        s, project, ids = changed_book(driver, home, "Held Fields")
        if not s.execute("return !!document.querySelector('[data-testid=\"properties-panel\"]')"):
            pointer_click(s, '[data-testid="rail-inspector"]')
        s.wait_for(f"return !!document.querySelector('{SYNOPSIS_FIELD}')")
        burst_into(s, SYNOPSIS_FIELD, synopsis)
        shown = wait_or_last(s, "const b = document.querySelector('[data-testid=\"refusal-bar\"]'); return b ? b.dataset.kind : null;", 20)
        check(shown == "changed", f"a synopsis refused by a book another program wrote raises the lasting bar ({shown})")
        check(bar_names(s, "synopsis and notes of “Chapter 1”"), f"the bar names the synopsis it holds ({s.execute(BAR_KEPT)!r})")

        # A new name for the second chapter, from the binder with the real pointer and keys.
        x, y = s.execute(f"""const r = document.querySelector('[data-testid="binder-item"][data-id="{ids[1]}"] .name').getBoundingClientRect();
            return [Math.round(window.screenX + r.left + Math.min(r.width / 2, 40)), Math.round(window.screenY + r.top + r.height / 2)];""")
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1"], check=True)
        s.wait_for("return document.activeElement === document.querySelector('[data-testid=\"rename-input\"]')")
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        key_burst(s, '[data-testid="rename-input"]', "Harbour Lights")
        s.wait_for("return document.querySelector('[data-testid=\"rename-input\"]').value === 'Harbour Lights'")
        subprocess.run(["xdotool", "key", "Return"], check=True)
        check(bar_names(s, "“Harbour Lights”"), f"the bar names the new name it holds ({s.execute(BAR_KEPT)!r})")
        check(s.execute(ROW_NAME, ids[1]) == "Harbour Lights", f"the binder keeps the new name ({s.execute(ROW_NAME, ids[1])!r})")
        toast = s.execute("const t = document.querySelector('[data-testid=\"toast\"]'); return t ? t.textContent : null;")
        check(toast is None, f"the refusals show no passing toast ({toast!r})")

        # A switch away and back shows what was typed, not the file's values.
        row_click(s, ids[1])
        s.wait_for(f"return !!document.querySelector('{editor_of(ids[1])}')")
        row_click(s, ids[0])
        s.wait_for(f"return !!document.querySelector('{editor_of(ids[0])}') && !!document.querySelector('{SYNOPSIS_FIELD}')")
        back = text_ending(s, SYNOPSIS_FIELD, synopsis)
        check(back == synopsis, f"a switch away and back keeps the refused synopsis ({back!r})")
        check(s.execute(ROW_NAME, ids[1]) == "Harbour Lights", "a switch keeps the refused name")
        check(stored_fields(project, ids[0])[1] == "" and stored_fields(project, ids[1])[0] == "Chapter 2",
              f"the held book's file is as it was ({stored_fields(project, ids[0])}, {stored_fields(project, ids[1])})")

        # The window manager's close asks, though no chapter text is unsaved; Cancel stays.
        check(wm_close_reaching_page(s, "Parvel"), "the window manager's close reaches the page")
        asked = wait_or_last(s, QUESTION, 60)
        check(asked and program_runs(driver), "the close asks before it drops the refused synopsis and name")
        if asked:
            pointer_click(s, '[data-testid="leave-question-cancel"]')
            s.wait_for("return !document.querySelector('[data-testid=\"leave-question\"]')")
            check(program_runs(driver, 1), "Cancel keeps the window")

            # Save a Copy As… from the question: the copy holds the synopsis and the name.
            copy = copy_from_close_question(s, home, "Fields Copy", editor_of(ids[0]))
            end = time.time() + 30
            while time.time() < end and s.execute(ROW_NAME, ids[1]) != "Harbour Lights":
                time.sleep(0.2)
            first = stored_fields(copy, ids[0]) if os.path.exists(copy) else ("no copy", "")
            second = stored_fields(copy, ids[1]) if os.path.exists(copy) else ("no copy", "")
            check(first[1] == synopsis, f"the copy holds the refused synopsis ({first!r})")
            check(second[0] == "Harbour Lights", f"the copy holds the refused name ({second!r})")
            copy_saves_and_closes(s, driver)
        try:
            s.quit()
        except Exception:
            pass


# Every frame: the rows' area's height and the top of every chapter row, kept when they change.
ROWS_RECORDER = """
window.__rowsSeen = [];
window.__backups = 0;
window.__PARVEL__.listen('backup-status', (m) => { if (m.payload === 'started') window.__backups += 1; });
const step = () => {
  const area = document.querySelector('[data-testid="binder-scroll"]');
  if (area) {
    const b = area.getBoundingClientRect();
    const tops = [...area.querySelectorAll('[data-testid="binder-item"]')].map((r) => Math.round(r.getBoundingClientRect().top));
    const seen = JSON.stringify([Math.round(b.top), Math.round(b.height), tops]);
    const all = window.__rowsSeen;
    if (all[all.length - 1] !== seen) all.push(seen);
  }
  if (!window.__rowsStop) requestAnimationFrame(step);
};
requestAnimationFrame(step);
return true;
"""


@typed_from_display
def binder_still_tests():
    """A session of 40 chapter openings by the binder's rows, a sentence typed
    into each from the display, with the backups the typing starts: the rows
    and their area are drawn where they were from the first frame to the
    last, so a row is where the writer saw it."""
    with new_home() as (home, driver):
        s, made = session_with_new_project(driver, home, "Still Rows")
        config = s.execute_async(INVOKE, "get_global_config", {})[1]
        # A backup every few openings, as a long session's typing starts them.
        config["backup_word_threshold"] = 12
        config["backup_dir"] = os.path.join(home, "Backups")
        os.makedirs(config["backup_dir"])
        s.execute_async(INVOKE, "update_global_config", {"newConfig": config})
        ids = add_chapters(s, made, 24, lambda n: [f"Chapter {n + 1} opens on the quay at dawn."])
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": ids[0]})
        s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 1000})
        reload_page(s)
        s.wait_for(f"return !!document.querySelector('{editor_of(ids[0])}')", timeout=30)
        # The window as tall as the rows need, with a little room below the last.
        spare = """const a = document.querySelector('[data-testid="binder-scroll"]');
            const rows = a.querySelectorAll('[data-row-key]');
            return Math.round(a.getBoundingClientRect().bottom - rows[rows.length - 1].getBoundingClientRect().bottom);"""
        s.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 1000 - s.execute(spare) + 12})
        s.wait_for(spare.replace("return Math.round", "return 12 === Math.round"))
        s.execute(ROWS_RECORDER)
        for n in range(40):
            doc = ids[(n + 1) % len(ids)]
            row_click(s, doc)
            s.wait_for(f"return !!document.querySelector('{editor_of(doc)}')", timeout=15)
            caret_at_end_of_text(s, editor_of(doc))
            subprocess.run(["xdotool", "type", "--delay", "30", " The tide came in."], check=True)
            s.wait_for(f"return document.querySelector('{editor_of(doc)}').textContent.endsWith('The tide came in.')")
            if n % 8 == 7:
                # The writer pauses here: the words since the last backup start one.
                started = s.execute("return window.__backups;")
                wait_or_last(s, f"return window.__backups > {started};", 20)
        seen = s.execute("window.__rowsStop = true; return window.__rowsSeen;")
        backed_up = s.execute("return window.__backups;")
        check(backed_up >= 3, f"the typing starts backups as a session's does ({backed_up})")
        check(len(seen) == 1, f"through 40 openings and {backed_up} backups the rows and their area stay where they were drawn "
                              f"({len(seen)} layouts: {[json.loads(x)[:2] + [json.loads(x)[2][-1:]] for x in seen[:4]]})")
        s.quit()


def book_chapter(words, seed=1):
    """A chapter as a novel's is: narrative paragraphs of one to seven
    sentences, short lines of dialogue, now and then an italic phrase, a
    subheading over each scene and a scene break between some; about `words`
    words. Answers its blocks as stored JSON."""
    import random
    rnd = random.Random(seed)
    nouns = ("harbour tide boat lamp quay gull wall rope net window door letter road hill stone sea wind rain "
             "bell house mother brother keeper light shore morning evening storm mast sail ledger key").split()
    verbs = ("watched carried found kept opened closed followed counted mended lifted crossed waited answered "
             "remembered folded turned pulled").split()
    names = ["Mara", "Tomas", "Elin", "Old Reed", "The keeper"]
    adjs = "grey cold narrow quiet long wet small bright heavy empty old salt dark".split()

    def sentence():
        parts = [rnd.choice(names + ["The " + rnd.choice(nouns)]), rnd.choice(verbs), "the", rnd.choice(adjs), rnd.choice(nouns)]
        for _ in range(rnd.randint(0, 3)):
            parts += [rnd.choice(["and", "by", "under", "past", "before", "near"]), "the", rnd.choice(adjs), rnd.choice(nouns)]
        return " ".join(parts) + "."

    def text(t, italic=False):
        node = {"type": "text", "text": t}
        if italic:
            node["marks"] = [{"type": "italic"}]
        return node

    blocks, count, scene = [], 0, 0
    while count < words:
        if count == 0 or rnd.random() < 0.03:
            scene += 1
            if blocks:
                blocks.append({"type": "paragraph", "content": [text("* * *")]})
            blocks.append({"type": "subheading", "attrs": {"level": 2}, "content": [text(f"{scene}. The {rnd.choice(adjs)} {rnd.choice(nouns)}")]})
            count += 3
        if rnd.random() < 0.35:
            said = " ".join(sentence() for _ in range(rnd.randint(1, 2)))
            line = f"\u201c{said}\u201d {rnd.choice(names[:4])} said."
            blocks.append({"type": "paragraph", "content": [text(line)]})
            count += len(line.split())
        else:
            body = [sentence() for _ in range(rnd.randint(1, 7))]
            content = [text(" ".join(body) + " ")]
            if rnd.random() < 0.3:
                content.append(text(sentence(), italic=True))
            else:
                content[0]["text"] = content[0]["text"].rstrip()
            blocks.append({"type": "paragraph", "content": content})
            count += sum(len(c["text"].split()) for c in content)
    return blocks


# The blocks of the open editor that show in its scroll area: [index, top
# from the area's top, to a hundredth of a pixel] each, with the area's
# scroll offset and whether the text is still settling.
VIEW_AS_SHOWN = """function (css) {
const root = document.querySelector(css);
if (!root) return null;
const scroll = root.closest('.editor-scroll');
const area = scroll.getBoundingClientRect();
const shown = [];
const kids = root.children;
for (let i = 0; i < kids.length; i++) {
  const r = kids[i].getBoundingClientRect();
  if (r.bottom <= area.top) continue;
  if (r.top >= area.bottom) break;
  shown.push([i, Math.round((r.top - area.top) * 100) / 100]);
}
return {shown, scroll: scroll.scrollTop, settling: root.classList.contains('se-settling')};
}"""

# Waits (in the page) until the view of `css` has stood still for ten frames
# and its text is laid out whole; answers the view then.
VIEW_WHEN_STILL = """const [css, done] = arguments;
const read = (""" + VIEW_AS_SHOWN + """);
let last = null, same = 0;
const step = () => {
  const v = read(css);
  const now = v && !v.settling ? JSON.stringify(v) : null;
  same = now !== null && now === last ? same + 1 : 0;
  last = now;
  if (same >= 10) done(v);
  else requestAnimationFrame(step);
};
requestAnimationFrame(step);"""

# Records the view of `css` as each frame drew it, from the first frame that
# shows its text, for 30 frames: read as the next frame begins, before
# anything of that frame's own is laid out (a task queued after a frame may
# run only a few frames later in WebKit).
VIEW_PER_FRAME = """const [css, blocks] = arguments;
window.__viewFrames = [];
const read = (""" + VIEW_AS_SHOWN + """);
let drawn = false;
const step = () => {
  if (drawn) window.__viewFrames.push(read(css));
  const e = document.querySelector(css);
  drawn = !!e && e.childElementCount >= blocks;
  if (window.__viewFrames.length < 30) requestAnimationFrame(step);
};
requestAnimationFrame(step);
return true;"""


def wheel(s, css, clicks):
    """Turns the real pointer's wheel over `css`, `clicks` notches down (up when negative)."""
    x, y = s.execute(f"""const r = document.querySelector({json.dumps(css)}).getBoundingClientRect();
        return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + r.top + r.height / 2)];""")
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(abs(clicks)), "--delay", "25",
                    "5" if clicks > 0 else "4"], check=True)


def same_view(a, b):
    """Whether two views show the same blocks at the same heights, to the pixel."""
    return bool(a and b) and [i for i, _ in a["shown"]] == [i for i, _ in b["shown"]] and \
        all(abs(x[1] - y[1]) < 0.5 for x, y in zip(a["shown"], b["shown"]))


def view_text(v):
    return v and [v["scroll"], v["shown"][:3], len(v["shown"])]


@typed_from_display
def kept_place_tests():
    """A novel's 12,000-word chapter left a third of the way down, near its
    end, with a subheading at the top of the view, with the caret clicked
    into a paragraph in view and with the caret left above, each by the
    real pointer's wheel, and reopened by a click of the real pointer on its
    binder row, the first reopen after the program starts among them: the
    first frame that shows the text and the view once still show the same
    blocks at the same heights, to the pixel, as the view that was left."""
    with new_home() as (home, driver):
        s, made = session_with_new_project(driver, home, "Kept Place")
        project = made[1]["dbPath"]
        draft = made[1]["draftId"]
        blocks = book_chapter(12000)
        ids = {}
        for i, name in enumerate(("The Quay", "The Long Night")):
            doc = s.execute_async(INVOKE, "create_document", {"parentId": draft, "name": name, "docType": "chapter", "position": i})[1]
            ids[name] = doc["id"]
            body = blocks if name == "The Long Night" else [{"type": "paragraph", "content": [{"type": "text", "text": "The boats came in at dusk."}]}]
            s.execute_async(INVOKE, "update_document_content", {"id": doc["id"], "content": json.dumps({"type": "doc", "content": body})})
        short, long = ids["The Quay"], ids["The Long Night"]
        s.execute_async(INVOKE, "set_last_open_doc_id", {"docId": short})
        s.wait_for("return localStorage.getItem('parvel_seen_whats_new') !== null")
        heading_at = [i for i, b in enumerate(blocks) if b["type"] == "subheading"]
        results = []

        def start():
            # the program left on the short chapter, which the next start opens
            if s.execute(f"return !!document.querySelector('{editor_of(long)}')"):
                row_click(s, short)
                s.wait_for(f"return !!document.querySelector('{editor_of(short)}')", timeout=30)
            close_main_window(driver, s)
            n = driver.session([project])
            n.wait_for(STARTED)
            n.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": 1200, "height": 900})
            n.wait_for(f"const e = document.querySelector('{editor_of(short)}'); return !!e && e.textContent.startsWith('The boats');", timeout=60)
            n.wait_for(STILL)
            return n

        def open_long(s):
            row_click(s, long)
            s.wait_for(f"const e = document.querySelector('{editor_of(long)}'); return !!e && e.childElementCount >= {len(blocks)};", timeout=30)
            return s.execute_async(VIEW_WHEN_STILL, editor_of(long))

        def leave_and_reopen(s, what, left):
            row_click(s, short)
            s.wait_for(f"return !!document.querySelector('{editor_of(short)}')", timeout=30)
            s.execute_async(VIEW_WHEN_STILL, editor_of(short))
            s.execute(VIEW_PER_FRAME, editor_of(long), len(blocks))
            row_click(s, long)
            frames = wait_or_last(s, "return window.__viewFrames.length >= 30 && window.__viewFrames", timeout=30) or []
            still = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
            exact = bool(frames) and same_view(frames[0], left) and same_view(still, left)
            steady = all(same_view(f, left) for f in frames)
            results.append(exact and steady)
            check(exact and steady, f"the chapter left {what} comes back there, in the first frame that shows it, in every frame after "
                                    f"and once still (left {view_text(left)}; first frame {view_text(frames[0] if frames else None)}; "
                                    f"frames off {[view_text(f) for f in frames if not same_view(f, left)][:3]}; still {view_text(still)})")

        s = start()
        # a notch of the wheel, measured
        open_long(s)
        scroll_css = f'[data-testid="editor-pane"][data-doc-id="{long}"] .editor-scroll'
        wheel(s, scroll_css, 1)
        notch = s.execute_async(VIEW_WHEN_STILL, editor_of(long))["scroll"]
        check(notch > 0, f"the wheel scrolls the chapter ({notch} px a notch)")
        height = s.execute(f"const e = document.querySelector('{editor_of(long)}'); return e.getBoundingClientRect().height;")
        third = max(1, round(height / 3 / notch))

        # The first reopen after a start: a third of the way down.
        s = start()
        open_long(s)
        wheel(s, scroll_css, third)
        left = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
        leave_and_reopen(s, "a third of the way down, the first reopen after a start", left)

        # Near the end, from where it came back.
        wheel(s, scroll_css, round(height * 0.6 / notch))
        left = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
        leave_and_reopen(s, "near its end", left)

        # A subheading at the top of the view: the one halfway through, scrolled up to.
        target = heading_at[len(heading_at) // 2]
        top = s.execute(f"""const e = document.querySelector('{editor_of(long)}');
            return e.children[{target}].getBoundingClientRect().top - e.closest('.editor-scroll').getBoundingClientRect().top;""")
        wheel(s, scroll_css, math.ceil(top / notch))
        left = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
        leave_and_reopen(s, f"with a subheading at the top of the view ({target}: {top:.0f} px)", left)

        # The caret clicked into a paragraph in the middle of the view.
        middle = left["shown"][len(left["shown"]) // 2][0]
        pointer_click(s, f"{editor_of(long)} > :nth-child({middle + 1})")
        s.wait_for(f"return document.activeElement === document.querySelector('{editor_of(long)}')")
        left = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
        leave_and_reopen(s, f"with the caret clicked into paragraph {middle}, in view", left)

        # The caret below the view: scrolled back up a third.
        wheel(s, scroll_css, -third)
        left = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
        leave_and_reopen(s, "scrolled up a third from the caret", left)

        # Again after the next start, the caret at the start above the view.
        s = start()
        open_long(s)
        wheel(s, scroll_css, third + 3)
        left = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
        leave_and_reopen(s, "a third of the way down, after the next start", left)
        for _ in range(2):
            wheel(s, scroll_css, 2)
            left = s.execute_async(VIEW_WHEN_STILL, editor_of(long))
            leave_and_reopen(s, "a little further down", left)
        print(f"     reopened where left: {sum(results)} of {len(results)}", flush=True)
        s.quit()


if __name__ == "__main__":
    if not os.path.exists(PARVEL):
        print(f"{PARVEL} is missing; build it first", flush=True)
        sys.exit(1)
    suites = [window_placement_tests, webview_folder_tests, start_trace_tests, page_tests, project_scope_tests,
              editor_tests, code_block_tests, own_look_tests, spelling_tests, autosave_close_tests,
              timeline_close_tests, book_from_elsewhere_tests, kept_start_tests, popout_window_tests,
              shortcut_tests, focus_tests, keyboard_tests, tooltip_tests, chapter_text_tests, caret_key_tests,
              synopsis_burst_tests, editor_release_tests, first_start_writing_tests, at_list_typing_tests,
              form_fast_close_tests, web_process_end_tests, refused_save_tests, refused_change_tests, first_keys_from_click_tests,
              binder_still_tests, kept_place_tests]
    # Further arguments name the suites to run (for example own_look_tests).
    chosen = sys.argv[2:]
    for suite in suites:
        if not chosen or suite.__name__ in chosen:
            suite()
    if failures:
        print(f"{len(failures)} shell smoke check(s) failed", flush=True)
        sys.exit(1)
    print("shell smoke checks passed", flush=True)
