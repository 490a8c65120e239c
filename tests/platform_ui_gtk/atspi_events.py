#!/usr/bin/env python3
"""Listens to one window of a process through AT-SPI while pressing its buttons, the way a
screen reader hears a popup change.

    atspi_events.py PID WINDOW_NAME OUT_FILE STEP... CLOSE

Writes what a reader learns of the window before anything changes:
    window<TAB>role<TAB>description
    node<TAB>role<TAB>name<TAB>parent role<TAB>relations (type=target,target;...)
Once its listeners are registered it makes sure the process has heard of them (a call to
the process over the accessibility bus, answered within 20 s; else it writes
"missing<TAB>listening<TAB>why"). Then, for each STEP ("Button=expectation,expectation"),
presses the button named Button and waits (at most 20 s) until every expected event has
arrived, an expectation being "type@source name" or "type@source name>child name"
(children-changed); each event heard is written as
    event<TAB>step<TAB>type<TAB>source name<TAB>child name
and a step whose events did not all come is written as "missing<TAB>step<TAB>expectation".
Last the CLOSE button is pressed.
"""
import os
import sys

import pyatspi
from gi.repository import Gio, GLib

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
LISTENING_LIMIT_MS = 20000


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


def accessibility_bus():
    """A connection of our own to the accessibility bus the reader's library talks on: the
    address it was handed, or the one the session's bus launcher gives out."""
    address = os.environ.get("AT_SPI_BUS_ADDRESS")
    if not address:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, LISTENING_LIMIT_MS,
                                    None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def wait_until_listened_to(window):
    """Returns once the window's process knows of the listeners just registered; else why not.

    Registering returns when the registry has the listeners. The registry tells the process
    with a signal on the accessibility bus, but the reader's calls into the process (the
    presses) go over a direct connection to it and can overtake that signal. Until the
    process has handled it, it sends only the events every reader gets (names,
    descriptions, states, children: readers keep their caches with them), not those only a
    registered listener gets, a level's change among them. The registry sent its signal
    before it answered, so a call to the process over the bus, made after the answer, is
    queued behind the signal: its reply means the signal has been handled."""
    try:
        name = window.get_application().app.bus_name
        accessibility_bus().call_sync(name, "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Peer", "Ping",
                                      None, None, Gio.DBusCallFlags.NONE, LISTENING_LIMIT_MS, None)
    except Exception as e:  # GLib.Error from the bus, AttributeError without an application
        return "the process did not answer over the accessibility bus: %s" % e
    return None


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
        unheard = wait_until_listened_to(window)
        if unheard:
            f.write("missing\tlistening\t%s\n" % unheard)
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
