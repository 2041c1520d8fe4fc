#!/usr/bin/python3
"""Checks that setup/apt names every Debian package the build, the tests and
the program use.

What is used is read from the sources themselves:
  - pkg-config modules and find_package/find_program calls of the CMake files;
  - every header included with <...> by the C and C++ sources;
  - outside programs: names and /usr paths in string literals of the C++, Python
    and JavaScript sources, and the programs the shell scripts run (the words
    in command position, not quoted text, here-documents or arguments);
  - Python modules imported by the Python scripts and by Python text embedded in
    the C++ sources.
Each is traced to the installed file that serves it, the file to its Debian
package (dpkg -S), and the package must be named in setup/apt, or be pulled in
by a named package (through Depends/Pre-Depends), or be part of every Debian
system (Essential or Priority required). Runs offline in a few seconds.

Exit status: 0 when everything is covered, 1 when something is missing (each
missing package is printed with what needs it), 2 on a usage error.
"""

import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SKIP_DIRS = {"node_modules", ".git", ".cache", ".svelte-kit", "generated"}

# find_package names and a file each brings. Threads comes with the C library.
FIND_PACKAGE_FILES = {
    "GTest": ["/usr/include/gtest/gtest.h"],
    "GMock": ["/usr/include/gmock/gmock.h"],
    "benchmark": ["/usr/include/benchmark/benchmark.h"],
    "ZLIB": ["/usr/include/zlib.h"],
    "OpenSSL": ["/usr/include/openssl/ssl.h"],
    "PkgConfig": ["/usr/bin/pkg-config"],
    "CURL": ["/usr/include/x86_64-linux-gnu/curl/curl.h", "/usr/include/curl/curl.h"],
    "EXPAT": ["/usr/include/expat.h"],
    "LibXml2": ["/usr/include/libxml2/libxml/parser.h"],
    "SQLite3": ["/usr/include/sqlite3.h"],
    "Python3": ["/usr/bin/python3"],
    "Threads": [],
}

PKG_KEYWORDS = {"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                "NO_CMAKE_ENVIRONMENT_PATH"}
SHELL_WORDS = {"if", "then", "else", "elif", "fi", "for", "while", "until", "do", "done",
               "case", "esac", "in", "function", "local", "export", "readonly", "return",
               "exit", "set", "shift", "exec", "eval", "source", "trap", "wait", "cd",
               "echo", "printf", "read", "test", "true", "false", "declare", "mapfile",
               "unset", "break", "continue", "command", "type"}


def walk(base, suffixes):
    base = ROOT / base
    if not base.exists():
        return
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build")]
        for f in filenames:
            if any(f.endswith(s) for s in suffixes):
                yield Path(dirpath) / f


def read(path):
    try:
        return path.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return ""


# ---- Debian side: what the lists name and what that installs -----------------

def named_packages(apt_dir):
    names = set()
    for f in sorted(Path(apt_dir).glob("*.txt")):
        for line in read(f).splitlines():
            names.update(line.split("#", 1)[0].split())
    return names


def installed_packages():
    fmt = "${Package}\\t${db:Status-Abbrev}\\t${Essential}\\t${Priority}\\t${Pre-Depends}\\t${Depends}\\t${Provides}\\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fmt], capture_output=True, text=True).stdout
    pkgs, providers = {}, {}
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) < 7 or not parts[1].startswith("ii"):
            continue
        name, _, essential, priority, pre, dep, provides = parts[:7]
        pkgs[name] = {"base": essential == "yes" or priority == "required",
                      "deps": ", ".join(x for x in (pre, dep) if x)}
        for p in provides.split(","):
            p = re.sub(r"\(.*?\)", "", p).strip().split(":")[0]
            if p:
                providers.setdefault(p, set()).add(name)
    return pkgs, providers


def first_alternative(dep, pkgs, providers):
    """The package apt installs for a dependency "a | b": the first alternative,
    or what provides it when it is a virtual name."""
    for alt in dep.split("|"):
        name = re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", alt).strip().split(":")[0]
        if not name:
            continue
        if name in pkgs:
            return {name}
        if name in providers:
            return providers[name]
        return set()
    return set()


def closure(start, pkgs, providers):
    seen, todo = set(), list(start)
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        if p not in pkgs:
            todo.extend(providers.get(p, ()))
            continue
        for dep in pkgs[p]["deps"].split(","):
            if dep.strip():
                todo.extend(first_alternative(dep, pkgs, providers))
    return seen


def owners(paths):
    """Maps each path to the packages whose files hold it (as dpkg -S does)."""
    forms = {}
    for p in paths:
        cands = {p}
        real = os.path.realpath(p)
        cands.add(real)
        for c in list(cands):
            if c.startswith("/usr/"):
                cands.add(c[4:])  # merged /usr: listed as /bin/..., /lib/...
            else:
                cands.add("/usr" + c)
        forms[p] = cands
    wanted = set().union(*forms.values()) if forms else set()
    found = {}
    # Reading dpkg's file lists directly answers in a fraction of dpkg -S's time.
    info = Path("/var/lib/dpkg/info")
    for lst in info.glob("*.list"):
        pkg = lst.name[:-5].split(":")[0]
        try:
            with open(lst, encoding="utf-8", errors="replace") as fh:
                for line in fh:
                    path = line.rstrip("\n")
                    if path in wanted:
                        found.setdefault(path, set()).add(pkg)
        except OSError:
            continue
    return {p: set().union(*(found.get(c, set()) for c in cands)) for p, cands in forms.items()}


# ---- Source side: what the build, the tests and the program use -------------

def cmake_needs():
    needs = []  # (kind, name, [paths] or None when not installed)
    modules = set()
    texts = [read(f) for f in walk(".", ["CMakeLists.txt", ".cmake"])]
    for text in texts:
        for m in re.finditer(r"pkg_check_modules\s*\(([^)]*)\)", text):
            words = m.group(1).split()[1:]
            for w in words:
                if w in PKG_KEYWORDS:
                    continue
                modules.add(re.split(r"[<>=]", w)[0])
        for m in re.finditer(r"find_package\s*\(\s*(\w+)", text):
            name = m.group(1)
            if name not in FIND_PACKAGE_FILES:
                needs.append(("find_package", name, "unknown"))
                continue
            files = [f for f in FIND_PACKAGE_FILES[name] if os.path.exists(f)]
            if FIND_PACKAGE_FILES[name]:
                needs.append(("find_package", name, files[:1] or None))
        for m in re.finditer(r"find_program\s*\(\s*\w+\s+(?:NAMES\s+)?([\w.+-]+)", text):
            exe = shutil.which(m.group(1), path=SYSTEM_PATH)
            needs.append(("program", m.group(1), [exe] if exe else None))
    pc_path = subprocess.run(["pkg-config", "--variable", "pc_path", "pkg-config"],
                             capture_output=True, text=True).stdout.strip().split(":")
    pc_path = [d for d in os.environ.get("PKG_CONFIG_PATH", "").split(":") if d] + pc_path
    for mod in sorted(modules):
        pc = next((os.path.join(d, f"{mod}.pc") for d in pc_path if os.path.exists(os.path.join(d, f"{mod}.pc"))), None)
        needs.append(("pkg-config module", mod, [pc] if pc else None))
    r = subprocess.run(["pkg-config", "--cflags-only-I"] + sorted(modules), capture_output=True, text=True)
    include_dirs = [w[2:] for w in r.stdout.split() if w.startswith("-I")]
    return needs, include_dirs


def compiler_include_dirs():
    r = subprocess.run(["g++", "-std=c++20", "-E", "-x", "c++", "-", "-v"], input="", capture_output=True, text=True)
    dirs, inside = [], False
    for line in r.stderr.splitlines():
        if line.startswith("#include <...> search starts here"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside:
            dirs.append(line.strip())
    return dirs


def header_needs(include_dirs):
    guarded = re.compile(r"^\s*#\s*if.*(_WIN32|__APPLE__|_MSC_VER|__has_include)")
    headers = {}
    for f in walk(".", [".cpp", ".hpp", ".h", ".c", ".cc"]):
        depth_skip = 0
        for line in read(f).splitlines():
            # Headers inside platform-guarded blocks of other systems are not used here.
            if guarded.match(line):
                depth_skip += 1
                continue
            if depth_skip and re.match(r"^\s*#\s*if", line):
                depth_skip += 1
                continue
            if depth_skip and re.match(r"^\s*#\s*endif", line):
                depth_skip -= 1
                continue
            if depth_skip:
                continue
            m = re.match(r"^\s*#\s*include\s*<([^>]+)>", line)
            if m:
                headers.setdefault(m.group(1), f)
    needs = []
    for h, where in sorted(headers.items()):
        hit = next((os.path.join(d, h) for d in include_dirs if os.path.exists(os.path.join(d, h))), None)
        if hit is None and (ROOT / "src" / h).exists():
            continue
        needs.append(("header", f"<{h}> (included by {where.relative_to(ROOT)})", [hit] if hit else None))
    return needs


SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
# A program started from C++, Python or JavaScript: the first word of the
# argument list handed to a process-starting call.
RUN_CALL = re.compile(r"""(?:process|spawn\w*|exec\w*|Popen|run|call|check_output)\s*\(\s*[\[{]?\s*["']([\w.+-]+)["']""")
# A shell command line handed over as text: its first word.
SHELL_CALL = re.compile(r"""(?:shell_out|system|popen)\s*\(\s*["']([A-Za-z][\w.+-]*)""")
WRAPPERS = {"as_root", "sudo", "env", "timeout", "nice", "xvfb-run", "taskset", "exec"}
ABS_PATH = re.compile(r"""["'`](/(?:usr/)?(?:bin|sbin|share|lib)/[\w./+-]+)["'`]""")


# ---- Shell scripts: the words that stand where a command runs ----------------

SHELL_NAME = re.compile(r"^[A-Za-z][\w.+-]*$")
SHELL_ASSIGNMENT = re.compile(r"^[A-Za-z_]\w*(\[[^]]*\])?\+?=")
# Reserved words after which a command follows.
SHELL_LEADS = {"if", "then", "else", "elif", "while", "until", "do", "!", "{", "}", "fi", "done", "esac",
               "time", "exec", "command", "builtin"}
SHELL_OPS = [";;&", ";;", ";&", "&&", "||", "|&", "&>>", "&>", ">>", ">&", ">|", "<<<", "<<-", "<<", "<&", "<>",
             ";", "&", "|", "(", ")", ">", "<", "\n"]
SHELL_REDIRECTS = {"&>>", "&>", ">>", ">&", ">|", "<<<", "<<-", "<<", "<&", "<>", ">", "<"}
SHELL_SEPARATORS = {";", "&", "&&", "||", "|", "|&", "\n", "(", ")", ";;", ";&", ";;&"}
# Options of those programs whose value is the next word.
WRAPPER_OPTIONS = {"env": {"-u", "-C", "-S", "--unset", "--chdir"}, "timeout": {"-s", "-k", "--signal", "--kill-after"},
                   "nice": {"-n"}, "sudo": {"-u", "-g", "-C", "-D", "-h", "-p", "-U"},
                   "xvfb-run": {"-e", "-f", "-n", "-p", "-s", "-w", "--server-args", "--server-num"}}


class ShellScanner:
    """Reads a shell script far enough to tell the words that run a program
    from the words handed to one: it follows quoting, $(...) and `...`,
    ${...}, arithmetic, comments, here-documents, case patterns, for lists,
    [[ ... ]] and function definitions, the way the shell itself splits them."""

    def __init__(self, text):
        self.s = text
        self.i = 0
        self.commands = []
        self.heredocs = []  # (delimiter, strip leading tabs) waiting for the next line

    def peek(self, n=1):
        return self.s[self.i:self.i + n]

    # -- tokens

    def token(self, stop):
        s = self.s
        while self.i < len(s):
            c = s[self.i]
            if c in " \t":
                self.i += 1
            elif s.startswith("\\\n", self.i):
                self.i += 2
            elif c == "#":
                while self.i < len(s) and s[self.i] != "\n":
                    self.i += 1
            else:
                break
        if self.i >= len(s):
            return ("end", "")
        if stop == "`" and s[self.i] == "`":
            return ("end", "")
        m = re.match(r"\d*", s[self.i:])
        after_digits = self.i + m.end()
        for op in SHELL_OPS:
            at = after_digits if op in SHELL_REDIRECTS else self.i
            if s.startswith(op, at):
                self.i = at + len(op)
                if op == "\n":
                    self.skip_heredocs()
                return ("op", op)
        return ("word",) + self.word(stop)

    def word(self, stop):
        s = self.s
        text, expanded = [], False
        while self.i < len(s):
            c = s[self.i]
            if c in " \t\n;&|()<>" or (stop == "`" and c == "`"):
                break
            if c == "\\":
                if s.startswith("\\\n", self.i):
                    self.i += 2
                    continue
                text.append(s[self.i + 1:self.i + 2])
                self.i += 2
            elif c == "'":
                end = s.find("'", self.i + 1)
                end = len(s) if end < 0 else end
                text.append(s[self.i + 1:end])
                self.i = end + 1
            elif c == '"':
                self.i += 1
                while self.i < len(s) and s[self.i] != '"':
                    if s[self.i] == "\\":
                        text.append(s[self.i + 1:self.i + 2])
                        self.i += 2
                    elif s[self.i] in "$`":
                        self.expansion()
                        expanded = True
                    else:
                        text.append(s[self.i])
                        self.i += 1
                self.i += 1
            elif c in "$`":
                self.expansion()
                expanded = True
            else:
                text.append(c)
                self.i += 1
        return "".join(text), expanded

    def expansion(self):
        s = self.s
        if s.startswith("$((", self.i):
            self.i = self.matching(self.i + 1, "(", ")")
        elif s.startswith("$(", self.i):
            self.i += 2
            self.commands_until(")")
            self.i += 1
        elif s.startswith("${", self.i):
            self.i = self.matching(self.i + 1, "{", "}")
        elif s.startswith("$'", self.i):
            j = self.i + 2
            while j < len(s) and s[j] != "'":
                j += 2 if s[j] == "\\" else 1
            self.i = j + 1
        elif s[self.i] == "`":
            self.i += 1
            self.commands_until("`")
            self.i += 1
        else:
            self.i += 1

    def matching(self, at, opening, closing):
        """The index past the bracket that closes the one at `at`."""
        depth, j, s = 0, at, self.s
        while j < len(s):
            if s[j] == "\\":
                j += 2
                continue
            if s[j] == "'" and opening == "{":
                j = s.find("'", j + 1)
                if j < 0:
                    return len(s)
            elif s[j] == opening:
                depth += 1
            elif s[j] == closing:
                depth -= 1
                if depth == 0:
                    return j + 1
            j += 1
        return len(s)

    def skip_heredocs(self):
        s = self.s
        for delim, strip_tabs in self.heredocs:
            while self.i < len(s):
                end = s.find("\n", self.i)
                end = len(s) if end < 0 else end
                line = s[self.i:end]
                self.i = end + 1
                if (line.lstrip("\t") if strip_tabs else line) == delim:
                    break
        self.heredocs = []

    # -- grammar

    def commands_until(self, stop):
        expect = True  # the next word runs a command
        mode = None  # "args", "list" (for ... in), "pattern" (case), "case-head", "test" ([[ ]]), "wrapper"
        cases = 0
        depth = 0
        wrapper = None  # the program that runs the next name
        while True:
            if stop == ")" and depth == 0 and self.peek() == ")":
                return
            kind, value, *rest = self.token(stop)
            if kind == "end":
                return
            if kind == "op":
                if value in SHELL_REDIRECTS:
                    target = self.token(stop)
                    if value in ("<<", "<<-") and target[0] == "word":
                        self.heredocs.append((target[1], value == "<<-"))
                    continue
                if value == "(":
                    if mode == "pattern":
                        continue
                    if expect and self.peek() == "(":
                        self.i = self.matching(self.i - 1, "(", ")")
                        expect, mode = False, "args"
                        continue
                    depth += 1
                elif value == ")":
                    if mode == "pattern":
                        expect, mode = True, None
                        continue
                    depth -= 1
                elif value in (";;", ";&", ";;&") and cases:
                    expect, mode = False, "pattern"
                    continue
                if mode == "pattern" or (mode == "test" and value != "\n"):
                    continue
                if mode == "list" and value not in (";", "\n"):
                    continue
                if value in SHELL_SEPARATORS:
                    expect, mode = True, None
                continue
            word, expanded = value, rest[0]
            if mode == "pattern":
                if word == "esac" and not expanded:
                    cases -= 1
                    expect, mode = False, "args"
                continue
            if mode == "case-head":
                if word == "in":
                    mode = "pattern"
                continue
            if mode == "test":
                if word == "]]":
                    mode = "args"
                continue
            if mode in ("args", "list"):
                continue
            if mode == "wrapper":
                if word in WRAPPER_OPTIONS.get(wrapper, ()):
                    self.token(stop)  # the option's value
                    continue
                if word.startswith("-") or SHELL_ASSIGNMENT.match(word) or expanded or not SHELL_NAME.match(word):
                    continue
                self.commands.append(word)
                wrapper = word
                if word not in WRAPPERS:
                    mode = "args"
                continue
            if not expect:
                continue
            if SHELL_ASSIGNMENT.match(word):
                continue
            if expanded:
                expect, mode = False, "args"
                continue
            if word in ("for", "select"):
                mode = "list"
            elif word == "case":
                cases += 1
                mode = "case-head"
            elif word == "[[":
                mode = "test"
            elif word == "function":
                self.token(stop)  # the function's name
            elif word in ("exec", "command", "builtin", "time"):
                mode, wrapper = "wrapper", word
            elif word in SHELL_LEADS:
                pass
            elif re.match(r"[ \t]*\([ \t]*\)", self.s[self.i:]):
                self.i = self.s.index(")", self.i) + 1  # a function definition: name() { ... }
            else:
                if SHELL_NAME.match(word):
                    self.commands.append(word)
                mode = "wrapper" if word in WRAPPERS else "args"
                wrapper, expect = word, False


def shell_commands(text):
    """The programs a shell script runs: the first word of each command (past
    assignments, redirections and reserved words; a program that runs another
    one, such as env or timeout, counts together with the one it runs),
    including those inside $(...) and `...`. Quoted text, here-documents,
    comments and the arguments of a command are not read as programs."""
    scanner = ShellScanner(text)
    scanner.commands_until(None)
    return scanner.commands


def program_needs():
    me = Path(__file__).resolve()
    words, paths = set(), set()
    sources = list(walk(".", [".cpp", ".hpp", ".py", ".mjs"])) + list(walk("src/ui", [".ts", ".js", ".mjs", ".cjs"])) \
        + list(walk("src/typst_engine/host", [".js", ".mjs", ".cjs"]))
    for f in sources:
        if f.resolve() == me:
            continue
        text = read(f)
        words.update((m.group(1), f) for m in RUN_CALL.finditer(text))
        words.update((m.group(1), f) for m in SHELL_CALL.finditer(text))
        paths.update((m.group(1), f) for m in ABS_PATH.finditer(text))
    shell_files = list(walk(".", [".sh"])) + [ROOT / ".ci" / "run"]
    for f in shell_files:
        text = read(f)
        words.update((w, f) for w in shell_commands(text))
        for line in text.splitlines():
            if line.lstrip().startswith("#"):
                continue
            for m in re.finditer(r"(/usr/(?:bin|share|lib)/[\w./+-]+)", line.split(" #", 1)[0]):
                paths.add((m.group(1), f))
    needs = []
    seen = set()
    for w, f in sorted(words):
        exe = shutil.which(w, path=SYSTEM_PATH)
        if exe and w not in seen and w not in SHELL_WORDS:
            seen.add(w)
            needs.append(("program", f"{w} (run by {f.relative_to(ROOT)})", [exe]))
    for p, f in sorted(paths):
        p = p.rstrip(".")
        if p not in seen and os.path.exists(p):
            seen.add(p)
            needs.append(("file", f"{p} (used by {f.relative_to(ROOT)})", [p]))
    return needs


def python_needs():
    mods = {}
    for f in list(walk(".", [".py", ".cpp"])):
        for m in re.finditer(r"^\s*(?:from\s+([A-Za-z_]\w*)[\w.]*\s+import|import\s+([A-Za-z_]\w*))", read(f), re.M):
            name = m.group(1) or m.group(2)
            mods.setdefault(name, f)
    local = {p.stem for p in walk(".", [".py"])}
    needs = []
    for name, f in sorted(mods.items()):
        if name in local or name in sys.builtin_module_names:
            continue
        try:
            spec = importlib.util.find_spec(name)
        except (ImportError, ValueError):
            spec = None
        if spec and spec.origin in ("built-in", "frozen"):
            continue  # part of the interpreter itself
        origin = spec.origin if spec else None
        if spec and origin is None and spec.submodule_search_locations:
            origin = list(spec.submodule_search_locations)[0]
        needs.append(("python module", f"{name} (imported by {f.relative_to(ROOT)})", [origin] if origin else None))
    return needs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--verbose", action="store_true", help="print every need and its package")
    ap.add_argument("--apt-dir", default=str(ROOT / "setup" / "apt"), help="the package lists to check (default: setup/apt)")
    args = ap.parse_args()

    pkgs, providers = installed_packages()
    named = named_packages(args.apt_dir)
    unknown = sorted(n for n in named if n not in pkgs and n not in providers)
    covered = closure(named | {p for p, v in pkgs.items() if v["base"]}, pkgs, providers)

    needs, pc_dirs = cmake_needs()
    needs += header_needs(compiler_include_dirs() + pc_dirs + ["/usr/include"])
    needs += program_needs()
    needs += python_needs()

    owner = owners(sorted({p for _, _, ps in needs if isinstance(ps, list) for p in ps}))
    problems = []
    for kind, name, ps in needs:
        if ps == "unknown":
            problems.append(f"{kind} {name}: the check does not know which file it brings; add it to FIND_PACKAGE_FILES in scripts/check_setup.py")
            continue
        if ps is None:
            problems.append(f"{kind} {name}: not found on this machine; add the Debian package that provides it to setup/apt")
            continue
        who = set().union(*(owner.get(p, set()) for p in ps))
        if not who:
            if any(p.startswith("/usr/local/") or "/.pyenv/" in p or "/opt/" in p for p in ps):
                problems.append(f"{kind} {name}: {ps[0]} is not from a Debian package; install it from a Debian package named in setup/apt")
            continue  # files made by the project's own set-up
        if args.verbose:
            print(f"[setup-check] {kind} {name}: {', '.join(sorted(who))}")
        if not who & covered:
            problems.append(f"{kind} {name} comes from the Debian package {' or '.join(sorted(who))}, "
                            f"which no list in setup/apt names: add it to a setup/apt/*.txt file")
    for n in unknown:
        problems.append(f"setup/apt names {n}, which is not installed: run the set-up (scripts/setup.sh)")
    if problems:
        for p in sorted(set(problems)):
            print(f"[setup-check] {p}", file=sys.stderr)
        return 1
    print(f"[setup-check] {len(needs)} needs, all served by packages named in setup/apt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
