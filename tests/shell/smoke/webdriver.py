"""A minimal W3C WebDriver client over urllib (no third-party packages)."""
import json
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, base, capabilities, timeout=60):
        self.base = base
        answer = self._call("POST", "/session", {"capabilities": capabilities}, timeout=timeout)
        self.id = answer["sessionId"]

    def _call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                payload = json.loads(r.read().decode() or "{}")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode()) from None
        return payload.get("value")

    def cmd(self, method, path, body=None):
        return self._call(method, f"/session/{self.id}{path}", body)

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    # Unless a wait names its own limit, it holds on two starved cores, where a
    # reload of a large book's page can take more than half a minute.
    def wait_for(self, script, timeout=90, *args):
        end = time.time() + timeout
        last = None
        while time.time() < end:
            try:
                last = self.execute(script, *args)
                if last:
                    return last
            except WebDriverError as e:
                last = str(e)
            time.sleep(0.2)
        raise WebDriverError(f"timed out waiting for {script!r}: {last!r}")

    def quit(self):
        try:
            self._call("DELETE", f"/session/{self.id}", timeout=30)
        except Exception:
            pass
