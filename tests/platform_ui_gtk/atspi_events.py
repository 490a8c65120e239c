#!/usr/bin/env python3
"""Listens to one window of a process through AT-SPI while pressing its buttons, the way a
screen reader hears a popup change.

    atspi_events.py PID WINDOW_NAME OUT_FILE STEP... CLOSE

Writes what a reader learns of the window before anything changes:
    window<TAB>role<TAB>description
    node<TAB>role<TAB>name<TAB>parent role<TAB>relations (type=target,target;...)
Then, for each STEP ("Button=expectation,expectation"), presses the button named Button and
waits (at most 20 s) until every expected event has arrived, an expectation being
"type@source name" or "type@source name>child name" (children-changed); each event heard
is written as
    event<TAB>step<TAB>type<TAB>source name<TAB>child name
and a step whose events did not all come is written as "missing<TAB>step<TAB>expectation".
Last the CLOSE button is pressed.
"""
import os
import sys

import pyatspi
from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_probe import wait_for_window  # noqa: E402

EVENTS = [
    "object:children-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
    "object:property-change:accessible-description",
    "object:state-changed",
]
STEP_LIMIT_S = 20


def name_of(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def relations_of(acc):
    parts = []
    for rel in acc.getRelationSet():
        targets = [name_of(rel.getTarget(i)) for i in range(rel.getNTargets())]
        parts.append("%s=%s" % (rel.getRelationType().value_nick, ",".join(targets)))
    return ";".join(sorted(parts))


def walk(acc, lines, found):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        parent = child.parent
        lines.append("\t".join(["node", child.getRoleName(), name_of(child),
                                parent.getRoleName() if parent is not None else "", relations_of(child)]))
        found.setdefault(name_of(child), child)
        walk(child, lines, found)


class Listener:
    def __init__(self):
        self.heard = []

    def __call__(self, event):
        child = ""
        if event.type.startswith("object:children-changed") and event.any_data is not None:
            child = name_of(event.any_data)
        self.heard.append((event.type, name_of(event.source), child))

    def matches(self, expectation, start):
        kind, _, who = expectation.partition("@")
        source, _, child = who.partition(">")
        return any(t.startswith(kind) and s == source and (not child or c == child)
                   for t, s, c in self.heard[start:])


def wait_for(listener, expectations, start):
    context = GLib.MainContext.default()
    timed_out = []
    source = GLib.timeout_add_seconds(STEP_LIMIT_S, lambda: timed_out.append(True) or False)
    while not timed_out and not all(listener.matches(e, start) for e in expectations):
        context.iteration(True)
    if not timed_out:
        GLib.source_remove(source)
    return [e for e in expectations if not listener.matches(e, start)]


def main():
    pid, title, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    steps, close = sys.argv[4:-1], sys.argv[-1]
    window = wait_for_window(pid, title)
    with open(out, "w") as f:
        if window is None:
            f.write("no window\n")
            return 1
        lines, found = [], {}
        lines.append("\t".join(["window", window.getRoleName(), window.description or ""]))
        walk(window, lines, found)
        f.write("\n".join(lines) + "\n")
        f.flush()

        listener = Listener()
        pyatspi.Registry.registerEventListener(listener, *EVENTS)
        for step in steps:
            button, _, wanted = step.partition("=")
            start = len(listener.heard)
            acc = found.get(button)
            if acc is None or not acc.queryAction().doAction(0):
                f.write("missing\t%s\tthe button\n" % button)
                continue
            missing = wait_for(listener, [w for w in wanted.split(",") if w], start)
            for kind, source, child in listener.heard[start:]:
                f.write("\t".join(["event", button, kind, source, child]) + "\n")
            for m in missing:
                f.write("missing\t%s\t%s\n" % (button, m))
            f.flush()
        pyatspi.Registry.deregisterEventListener(listener, *EVENTS)
        acc = found.get(close)
        if acc is not None:
            acc.queryAction().doAction(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
