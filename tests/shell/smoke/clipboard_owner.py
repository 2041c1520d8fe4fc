"""A program that owns the display's clipboard and offers HTML and plain text
on it, as a browser or a word processor does after a copy, counting what it
is asked for: each form (its list of types, the HTML, the text) and when the
last answer left it. The checks and benchmarks read from it how often a
paste reads the clipboard."""
import threading
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event


class ClipboardOwner:
    def __init__(self, html, text):
        self._display = display.Display()
        atom = self._display.intern_atom
        self._clipboard = atom("CLIPBOARD")
        self._targets = atom("TARGETS")
        self._forms = {atom("text/html"): ("html", html.encode()),
                       atom("UTF8_STRING"): ("text", text.encode()),
                       atom("text/plain;charset=utf-8"): ("text", text.encode()),
                       atom("text/plain"): ("text", text.encode()),
                       Xatom.STRING: ("text", text.encode("latin-1", "replace"))}
        self._names = {self._targets: "types", **{a: name for a, (name, _) in self._forms.items()}}
        self._lock = threading.Lock()
        self._asked = {}
        self._last = None
        self._window = self._display.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self._window.set_selection_owner(self._clipboard, X.CurrentTime)
        self._display.flush()
        if self._display.get_selection_owner(self._clipboard) != self._window:
            raise RuntimeError("the clipboard could not be taken")
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._stopped = False
        self._thread.start()

    def reset(self):
        """Forgets what was asked so far."""
        with self._lock:
            self._asked = {}
            self._last = None

    def asked(self):
        """How often each form was asked for since the last reset ("types",
        "html", "text", or the name of another form)."""
        with self._lock:
            return dict(self._asked)

    def last_answer(self):
        """When the last answer left (time.monotonic()), or None."""
        with self._lock:
            return self._last

    def stop(self):
        self._stopped = True
        try:
            self._window.destroy()
            self._display.flush()
            self._display.close()
        except Exception:  # the connection may be gone with the display
            pass

    def _serve(self):
        d = self._display
        while not self._stopped:
            try:
                e = d.next_event()
            except Exception:
                return
            if e.type != X.SelectionRequest:
                continue
            prop = e.property if e.property != X.NONE else e.target
            if e.target == self._targets:
                e.requestor.change_property(prop, Xatom.ATOM, 32, [self._targets, *self._forms])
            elif e.target in self._forms:
                e.requestor.change_property(prop, e.target, 8, self._forms[e.target][1])
            else:
                prop = X.NONE
            e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                         target=e.target, property=prop))
            d.flush()
            name = self._names.get(e.target) or d.get_atom_name(e.target)
            with self._lock:
                self._asked[name] = self._asked.get(name, 0) + 1
                self._last = time.monotonic()
