"""What a screen reader finds in the program: every control it can reach by the keyboard has a name,
a feed row reads "time, kind, text", the chart reads as its counts, and a new status line is
announced where the focus stays. Writes the named controls of both windows to the file given.

Usage (under with-desktop.sh --a11y): accessibility_test.py MONITOR BOARD_SIM TREE_FILE"""
import re
import sys

import pyatspi
from gi.repository import GLib

from program import Board, eventually, fail, find, focused, running, walk


def pump():
    """Delivers the accessibility events that came in."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def controls(window):
    """The nodes the keyboard can reach in the window, but the rows of the lists (read below) and
    a combo box's own list (its choices, read as the combo box)."""
    out = []
    for node, _ in walk(window):
        if not node.getState().contains(pyatspi.STATE_FOCUSABLE) or node.getRoleName() in ("list item", "table cell"):
            continue
        parent = node.parent
        if parent is not None and parent.getRoleName() == "combo box":
            continue
        out.append(node)
    return out


def label_of(node):
    """What a screen reader says a control is. A combo box's own name is its current choice (Qt on
    Linux): what it is comes from the label that names it, or else its description."""
    if node.getRoleName() != "combo box":
        return node.name or ""
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets():
            return relation.getTarget(0).name or ""
    return node.description or ""


def describe(title, window):
    """The window's controls as lines, and those without a name."""
    lines, unnamed = [f"{title}:"], []
    for node in controls(window):
        name, label, desc = node.name or "", label_of(node), node.description or ""
        line = f"  {node.getRoleName()}: {name!r}"
        if label not in (name, desc):
            line += f" labelled {label!r}"
        if desc:
            line += f" ({desc})"
        lines.append(line)
        if not label.strip():
            parent = node.parent
            unnamed.append(line.strip() + f" in {parent.getRoleName()} {parent.name!r}" if parent else "")
    return lines, unnamed


def main(monitor_binary, board_binary, tree_file):
    names = []
    pyatspi.Registry.registerEventListener(lambda e: names.append(e), "object:property-change:accessible-name")
    board = Board(board_binary)
    board.alert("new_user", "New user: Ann Ashby (ann)", "/users/ann")
    board.alert("sysop_mail", "Mail from Bob Carver: Can you restore my upload ratio?", "/mail/120")
    with running(monitor_binary, board) as monitor:
        main_window = monitor.window("Sorvanta Monitor")
        feed = eventually("the live feed's two rows",
                          lambda: (lambda f: f if f is not None and f.childCount >= 2 else None)(
                              find(main_window, "list", "Live feed")))

        # A row says what the row shows: when, what kind, what happened.
        row = feed.getChildAtIndex(0)
        if not re.fullmatch(r"\d\d:\d\d, Mail to the sysop, Mail from Bob Carver: Can you restore my upload ratio\?",
                            row.name or ""):
            fail(f"the newest row reads {row.name!r}, not \"time, kind, text\"")
        print(f"a feed row reads: {row.name!r}")

        # The chart in words: its span, and each kind's count over it.
        chart = eventually("the chart with its counts",
                           lambda: (lambda c: c if c is not None and "1" in (c.description or "") else None)(
                               next((n for n, _ in walk(main_window)
                                     if (n.name or "").startswith("Alerts per hour")), None)))
        print(f"the chart reads: {chart.name!r}: {chart.description!r}")
        if not chart.getState().contains(pyatspi.STATE_FOCUSABLE):
            fail("the keyboard cannot reach the chart's words")
        if not re.search(r": 1(, |$)", chart.description):
            fail(f"the chart's description gives no counts per kind: {chart.description!r}")

        # The status line is announced when it changes, and the focus stays where it was.
        before = focused(main_window)
        status = eventually("the status line saying connected",
                            lambda: next((n for n, _ in walk(main_window)
                                          if n.getRoleName() == "label" and (n.name or "").startswith("Connected")),
                                         None))
        pump()
        heard = len(names)
        board.stop()
        eventually("an announced status line after the board went away",
                   lambda: (pump(), any(e.source == status for e in names[heard:]))[1])
        print(f"announced: {status.name!r}")
        after = focused(main_window)
        if before is not None and after != before:
            fail(f"the new status line took the focus: from {before.name!r} to {after.name!r}")

        main_lines, main_unnamed = describe("The main window", main_window)

        # The settings window, opened as a screen reader's user would: the button's action.
        settings_button = find(main_window, "push button", "Settings")
        if settings_button is None:
            fail("no button named Settings")
        settings_button.queryAction().doAction(0)
        settings_window = monitor.window("Sorvanta Monitor Settings")
        eventually("the settings' controls", lambda: len(controls(settings_window)) > 10)
        settings_lines, settings_unnamed = describe("The settings window", settings_window)

    with open(tree_file, "w") as out:
        out.write("\n".join(main_lines + [""] + settings_lines) + "\n")
    print("\n".join(main_lines + settings_lines))
    if main_unnamed or settings_unnamed:
        fail("controls without a name:\n  " + "\n  ".join(main_unnamed + settings_unnamed))
    print(f"named controls written to {tree_file}")


if __name__ == "__main__":
    main(*sys.argv[1:4])
