"""The real program as a screen reader and a keyboard meet it, on the private desktop that
with-desktop.sh --a11y gives: board-sim with alerts, the monitor against it, its windows as the
accessibility bus shows them (pyatspi), and keys typed with xdotool.

Run with /usr/bin/python3: pyatspi is Debian's, not in a python of its own."""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi


def eventually(what, predicate, timeout=60):
    """predicate's first true answer; fails saying what was awaited when none comes in time."""
    end = time.monotonic() + timeout
    while True:
        try:
            got = predicate()
        except Exception:  # the tree changes under a walk; the next look sees it settled
            got = None
        if got:
            return got
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.1)


class Board:
    """board-sim, told what to send on its standard input."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on "):
            raise AssertionError(f"board-sim did not start: {line!r}")
        self.address = line.split()[-1]

    def alert(self, kind, text, link=""):
        self.proc.stdin.write(f"linked {kind} {link} {text}\n" if link else f"alert {kind} {text}\n")
        self.proc.stdin.flush()
        self.proc.stdout.readline()  # its id, once stored

    def stop(self):
        """Ends it; again, nothing."""
        if self.proc.poll() is None:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(30)


class Monitor:
    """The program with a settings directory of its own, against the board."""

    def __init__(self, binary, board, env=None):
        self.dir = tempfile.mkdtemp(prefix="sorvanta-a11y-")
        with open(os.path.join(self.dir, "config.json"), "w") as f:
            json.dump({"board": board.address, "token": "demo-token", "keep_in_tray": False}, f)
        self.log = open(os.path.join(self.dir, "out.log"), "w")
        # In English, whatever the desktop running the tests speaks: the tests look for its words.
        english = {"LANGUAGE": "", "LC_ALL": "C.UTF-8"}
        self.proc = subprocess.Popen([binary, "-config", self.dir], stdout=self.log, stderr=subprocess.STDOUT,
                                     env={**os.environ, **english, **(env or {})})
        try:
            self.app = eventually("the program on the accessibility bus", self.find_app)
        except AssertionError:
            self.stop()
            raise

    def find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and "sorvanta" in (a.name or "").lower():
                return a
        return None

    def config(self):
        with open(os.path.join(self.dir, "config.json")) as f:
            return json.load(f)

    def window(self, title):
        """The top-level window with this title."""
        def find():
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                    return w
            return None
        return eventually(f"the window {title!r}", find)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


@contextlib.contextmanager
def running(binary, board, env=None):
    """The program against the board for the length of the block; both ended however it ends."""
    try:
        monitor = Monitor(binary, board, env)
        try:
            yield monitor
        finally:
            monitor.stop()
    finally:
        board.stop()


def walk(node, depth=0):
    """Every node under node, with its depth, in the order of the tree."""
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find(root, role, name=None):
    """The first node of this role (and name) under root, or None."""
    for node, _ in walk(root):
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
    return None


def focused(root):
    """The node under root that has the keyboard's focus, or None."""
    for node, _ in walk(root):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
    return None


def focused_all(root):
    """Every node under root that says it has the focus."""
    return [node for node, _ in walk(root) if node.getState().contains(pyatspi.STATE_FOCUSED)]


def keys(*names):
    """Types keys into the window that has the focus, as a keyboard would."""
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)
