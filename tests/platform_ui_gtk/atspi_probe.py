#!/usr/bin/env python3
"""Reads one window of a process through AT-SPI, the way a screen reader does, and acts
on it.

    atspi_probe.py PID WINDOW_NAME OUT_FILE [ACTION_TARGET ...]

Writes one line per accessible object below the window, depth first:
    depth<TAB>role<TAB>name<TAB>states<TAB>value<TAB>actions<TAB>description
then carries out the first action of each named target in turn (writing "did <name>").
Gives up after 30 s without the window ("no window").
"""
import sys
import time

import pyatspi


def find_window(pid, title):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for k in range(app.childCount):
            window = app.getChildAtIndex(k)
            if window is not None and window.name == title:
                return window
    return None


def wait_for_window(pid, title, seconds=30):
    """The window, once the registry knows of it (when it is shown); None after `seconds`."""
    deadline = time.monotonic() + seconds
    window = find_window(pid, title)
    while window is None and time.monotonic() < deadline:
        time.sleep(0.1)  # the registry announces no single event for "this window of that process"
        window = find_window(pid, title)
    return window


def describe(acc):
    states = sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    value = ""
    try:
        value = "%g" % acc.queryValue().currentValue
    except NotImplementedError:
        pass
    actions = []
    try:
        action = acc.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return [acc.getRoleName(), acc.name or "", ",".join(states), value, ",".join(actions), acc.description or ""]


def walk(acc, depth, lines, found):
    lines.append("\t".join([str(depth)] + describe(acc)))
    found.setdefault(acc.name, acc)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, lines, found)


def main():
    pid, title, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    targets = sys.argv[4:]
    window = wait_for_window(pid, title)
    with open(out, "w") as f:
        if window is None:
            f.write("no window\n")
            return 1
        lines, found = [], {}
        walk(window, 0, lines, found)
        f.write("\n".join(lines) + "\n")
        for name in targets:
            acc = found.get(name)
            if acc is not None and acc.queryAction().doAction(0):
                f.write("did %s\n" % name)
            f.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
