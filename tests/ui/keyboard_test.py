"""A day's work with the keyboard alone, in the real program: search for a word, open the alert found,
back to the live feed, mute for an hour, open the settings, change a cue, close them. Each step's
effect is checked where it shows: the focus and the windows as a screen reader sees them, the page
asked of the desktop's browser, the settings saved.

Usage (under with-desktop.sh --a11y): keyboard_test.py MONITOR BOARD_SIM"""
import atexit
import datetime
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile

import pyatspi

from program import Board, eventually, fail, find, focused, focused_all, keys, running, type_text, walk


def browser_shim():
    """An xdg-open first on the PATH that notes the pages it is asked to open: (its PATH, the notes)."""
    where = tempfile.mkdtemp(prefix="sorvanta-browser-")
    opened = os.path.join(where, "opened")
    shim = os.path.join(where, "xdg-open")
    with open(shim, "w") as f:
        f.write(f'#!/bin/sh\necho "$@" >> "{opened}"\n')
    os.chmod(shim, stat.S_IRWXU)
    atexit.register(shutil.rmtree, where, True)
    return where + os.pathsep + os.environ["PATH"], opened


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def focus_is(window, role, name):
    """Waits until the keyboard's focus is on this control of the window."""
    def on():
        return any(f.getRoleName() == role and (f.name == name or name is None) for f in focused_all(window))
    eventually(f"the focus on the {role} {name!r}", on)


def history_rows(monitor):
    with sqlite3.connect(f"file:{os.path.join(monitor.dir, 'history.db')}?mode=ro", uri=True) as db:
        return db.execute("SELECT count(*) FROM alerts").fetchone()[0]


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def main(monitor_binary, board_binary):
    board = Board(board_binary)
    board.alert("new_user", "New user: Cleo Dunn (cleo)", "/users/cleo")
    board.alert("file_upload", "Ann Ashby uploaded qmodem45.zip to Utilities", "/files/utilities/qmodem45.zip")
    board.alert("terminal_login", "Node 2: Bob Carver logged in", "/users/bob")
    path, opened = browser_shim()
    with running(monitor_binary, board, env={"PATH": path}) as monitor:
        win = monitor.window("Sorvanta Monitor")
        live = eventually("the live feed's rows",
                          lambda: (lambda f: f if f is not None and f.childCount >= 3 else None)(
                              find(win, "list", "Live feed")))
        # The history has them too (it writes within half a second), for the search to find.
        eventually("the alerts in the history", lambda: history_rows(monitor) >= 3)
        # The desktop gives the new window the keyboard (a window manager would): from here on, keys only.
        xid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Sorvanta Monitor$"],
                             capture_output=True, text=True, check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=True)

        # Ctrl+F: the search words; typed words find the alert.
        keys("ctrl+f")
        focus_is(win, "text", "Search the history")
        type_text("uploaded")
        results = find(win, "list", "Search results")
        eventually("the one alert found", lambda: showing(results) and results.childCount == 1
                   and "qmodem45.zip" in (results.getChildAtIndex(0).name or ""))
        print("found:", results.getChildAtIndex(0).name)

        # Enter goes to the alert found, Enter again opens its page.
        keys("Return")
        focus_is(win, "list", "Search results")
        keys("Return")
        page = eventually("the alert's page asked of the browser", lambda: read(opened).strip())
        if page != f"{board.address}/files/utilities/qmodem45.zip":
            fail(f"opened {page!r}, not the alert's page")
        print("opened:", page)

        # Escape: the live feed again, with the focus on it.
        keys("Escape")
        eventually("the live feed shown again", lambda: showing(live) and not showing(results))
        focus_is(win, "list", "Live feed")
        search = find(win, "text", "Search the history")
        if search.queryText().getText(0, -1):
            fail("the search words stayed after Escape")

        # Ctrl+M offers the ways to mute; the second is an hour.
        keys("ctrl+m")
        eventually("the mute menu", lambda: any(n.getRoleName() == "menu item" and n.name == "For 1 hour" and showing(n)
                                                for n, _ in walk(monitor.app)))
        keys("Down", "Down", "Return")
        cfg = eventually("the mute saved", lambda: (lambda c: c if c.get("muted") and c.get("muted_until") else None)(
            monitor.config()))
        until = datetime.datetime.fromisoformat(cfg["muted_until"].replace("Z", "+00:00"))
        left = until - datetime.datetime.now(datetime.timezone.utc)
        if not datetime.timedelta(minutes=55) < left <= datetime.timedelta(hours=1):
            fail(f"muted until {cfg['muted_until']}, not for an hour")
        eventually("the mute button saying Unmute", lambda: find(win, "push button", "Unmute") is not None)
        print("muted until", cfg["muted_until"])

        # Ctrl+, opens the settings; Tab reaches the first kind's "play it" box; Space changes it.
        keys("ctrl+comma")
        settings = monitor.window("Sorvanta Monitor Settings")
        eventually("the settings window with the keyboard", lambda: focused(settings) is not None)
        before = monitor.config().get("cues", {}).get("terminal_connect", {}).get("on", True)
        target = eventually("the first kind's box", lambda: find(settings, "check box", "Terminal connect: play it"))
        for _ in range(20):
            if target.getState().contains(pyatspi.STATE_FOCUSED):
                break
            # A list's row may keep saying it has the focus after the list lost it: all of them compared.
            before = focused_all(settings)
            keys("Tab")
            eventually("the focus to move", lambda: focused_all(settings) != before)
        focus_is(settings, "check box", "Terminal connect: play it")
        keys("space")
        eventually("the cue saved", lambda: monitor.config().get("cues", {}).get("terminal_connect", {}).get("on")
                   == (not before))
        print("terminal_connect plays:", not before)

        # Escape closes them.
        keys("Escape")
        eventually("the settings closed", lambda: not any(
            monitor.app.getChildAtIndex(i) is not None and monitor.app.getChildAtIndex(i).name ==
            "Sorvanta Monitor Settings" and showing(monitor.app.getChildAtIndex(i))
            for i in range(monitor.app.childCount)))
    print("the journey went through without the mouse")


if __name__ == "__main__":
    main(*sys.argv[1:3])
