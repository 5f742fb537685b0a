# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the grid of a running Tavrel through AT-SPI, as a screen reader does, and checks it
against the names given: the list, its items' names and descriptions, the focus following the
arrow keys, Find's field and count under the grid, the Menu key's context menu, and the press
action opening the properties. Usage: atspi_grid.py NAME..."""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

expected = sys.argv[1:]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def find(node, predicate, depth=0):
    if node is None or depth > 12:
        return None
    if predicate(node):
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), predicate, depth + 1)
        if found is not None:
            return found
    return None


def wait_for(produce, what):
    for _ in range(50):
        value = produce()
        if value is not None:
            return value
        time.sleep(0.2)
    fail("no " + what)


def tavrel():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower().startswith("tavrel"):
            return app
    return None


app = wait_for(tavrel, "Tavrel on the accessibility bus")
grid = wait_for(lambda: find(app, lambda n: n.getRoleName() == "list" and n.childCount > 0), "grid")
if grid.childCount != len(expected):
    fail("the grid has %d items, the bank %d names" % (grid.childCount, len(expected)))
for i, name in enumerate(expected):
    item = grid.getChildAtIndex(i)
    if item.getRoleName() != "list item" or item.name != name or item.description != str(i):
        fail("item %d reads %r, %r (%s)" % (i, item.name, item.description, item.getRoleName()))

# The focus follows the arrow keys, and each move says the new cell's name.
spoken = []


def on_focus(event):
    if event.detail1 == 1 and event.source is not None and event.source.getRoleName() == "list item":
        spoken.append(event.source.name)


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
keys = subprocess.Popen(["bash", "-c", "sleep 0.5; xdotool key Home; sleep 0.3; xdotool key Right;"
                         " sleep 0.3; xdotool key Down; sleep 0.3; xdotool key End; sleep 0.5"])
GLib.timeout_add(3000, pyatspi.Registry.stop)
pyatspi.Registry.start()
keys.wait()
if spoken[-4:] != [expected[0], expected[1], expected[9], expected[-1]]:
    fail("the focus moves said %r" % spoken)
last = grid.getChildAtIndex(len(expected) - 1)
if not last.getState().contains(pyatspi.STATE_FOCUSED):
    fail("the last cell is not focused")

# Find's field is in the tree under the grid, named, and says how many match beside it.
subprocess.run(["bash", "-c", "xdotool key ctrl+f; sleep 0.5; xdotool type --delay 50 bossa; sleep 0.8"])
field = wait_for(lambda: find(app, lambda n: n.getRoleName() == "text" and n.name == "Find"),
                 "Find field")
if field.parent is None or field.parent.getRoleName() != "list":
    fail("the Find field is not under the grid")
count = wait_for(lambda: find(app, lambda n: n.getRoleName() == "label" and
                              " of %d match" % len(expected) in (n.name or "")), "Find's count")
said = count.name
if field.description != said:
    fail("the Find field is described as %r, its count reads %r" % (field.description, said))
subprocess.run(["bash", "-c", "xdotool key Escape; sleep 0.5"])

# The Menu key opens the grid's context menu, Properties first.
subprocess.run(["bash", "-c", "xdotool key Menu; sleep 0.8"])
item = wait_for(lambda: find(app, lambda n: n.getRoleName() == "menu item" and
                             (n.name or "").replace("&", "").startswith("Properties...")),
                "Properties... in the context menu")
subprocess.run(["bash", "-c", "xdotool key Escape; sleep 0.5"])

# The press action opens the properties of that cell.
action = grid.getChildAtIndex(2).queryAction()
names = [action.getName(i) for i in range(action.nActions)]
if "Press" not in names:
    fail("no press action, only %r" % names)
action.doAction(names.index("Press"))
dialog = wait_for(lambda: find(app, lambda n: n.getRoleName() == "dialog"), "properties dialog")
edit = find(dialog, lambda n: n.getRoleName() == "text")
if edit is None or edit.name != "Name:" or edit.queryText().getText(0, -1) != expected[2]:
    fail("the properties show %r" % (edit and edit.queryText().getText(0, -1)))
print("accessible grid: %d names, focus moves spoken, Find named with %r, the Menu key's menu,"
      " press opens %r" % (len(expected), said, expected[2]))
