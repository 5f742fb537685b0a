# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the main window of a running Tavrel through AT-SPI, as a screen reader does.

atspi_shell.py menus RECENT...: no name in the window holds a tab (the menus' and the toolbar's
included), every menu item has a name, the File menu holds one entry for each recent file named
(their base names, newest first) and no other, a long path shortened, and the About box's OK
button is named "OK".
atspi_shell.py find: Edit > Find's field is in the tree, named, with the focus.
atspi_shell.py german: the menus, their items, the toolbar and the About box read in German."""
import re
import subprocess
import sys
import time

import pyatspi

# The longest entry of the recent-file list: its number, a space and at most 60 characters.
LONGEST_RECENT_ENTRY = 63


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def nodes(node, depth=0):
    """Every node under node, node included."""
    if node is None or depth > 16:
        return
    yield node
    for i in range(node.childCount):
        yield from nodes(node.getChildAtIndex(i), depth + 1)


def find(node, predicate):
    return next((n for n in nodes(node) if predicate(n)), None)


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


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.3)


def describe(node):
    return "%s %r" % (node.getRoleName(), node.name)


def check_menus(app, recent):
    frame = wait_for(lambda: find(app, lambda n: n.getRoleName() == "frame"), "main window")
    menu_bar = wait_for(lambda: find(frame, lambda n: n.getRoleName() == "menu bar"), "menu bar")
    everything = list(nodes(frame))
    tabbed = [describe(n) for n in everything if "\t" in (n.name or "") + (n.description or "")]
    if tabbed:
        fail("names with a tab: %s" % ", ".join(tabbed))
    items = [n for n in nodes(menu_bar) if n.getRoleName() == "menu item"]
    if len(items) < 10:
        fail("only %d menu items" % len(items))
    unnamed = [i for i, n in enumerate(items) if not (n.name or "").strip()]
    if unnamed:
        fail("menu items without a name at %r of %d" % (unnamed, len(items)))
    for name in ("Open...", "Undo", "Find...", "About Tavrel..."):
        if not any(n.name == name for n in items):
            fail("no menu item %r among %r" % (name, [n.name for n in items]))
    toolbar = find(frame, lambda n: n.getRoleName() == "tool bar")
    if toolbar is None or find(toolbar, lambda n: n.name == "Open") is None:
        fail("no toolbar button named 'Open'")

    file_menu = find(menu_bar, lambda n: n.getRoleName() == "menu item" and n.name == "File")
    entries = [n.name for n in nodes(file_menu) if re.match(r"\d+ ", n.name or "")]
    if len(entries) != len(recent):
        fail("the File menu lists %d recent files, not %d: %r" % (len(entries), len(recent), entries))
    for number, (entry, base) in enumerate(zip(entries, recent), 1):
        if not entry.startswith("%d " % number) or not entry.endswith("/" + base):
            fail("recent entry %d reads %r, not the file %r" % (number, entry, base))
        if len(entry) > LONGEST_RECENT_ENTRY:
            fail("recent entry %d is %d characters long: %r" % (number, len(entry), entry))
    if not any("\u2026" in entry for entry in entries):
        fail("no recent entry is shortened: %r" % entries)

    # Help > About Tavrel..., as the keyboard reaches it.
    keys("alt+h", "a")
    about = wait_for(lambda: find(app, lambda n: n.getRoleName() == "dialog"
                                  and n.name == "About Tavrel"), "About box")
    buttons = [n for n in nodes(about) if n.getRoleName() == "push button"]
    if [b.name for b in buttons] != ["OK"]:
        fail("the About box's buttons read %r" % [b.name for b in buttons])
    keys("Return")
    for _ in range(50):
        if find(app, lambda n: n.getRoleName() == "dialog") is None:
            break
        time.sleep(0.2)
    else:
        fail("the About box did not close with Enter")
    print("accessible shell: %d menu items without tabs or blanks, %d recent entries, "
          "About's OK named 'OK'" % (len(items), len(entries)))


def check_find(app):
    frame = wait_for(lambda: find(app, lambda n: n.getRoleName() == "frame"), "main window")
    keys("ctrl+f")

    def focused_text():
        return find(frame, lambda n: n.getRoleName() in ("text", "entry")
                    and n.getState().contains(pyatspi.STATE_FOCUSED))

    field = focused_text()
    for _ in range(25):
        if field is not None:
            break
        time.sleep(0.2)
        field = focused_text()
    if field is None:
        fail("Edit > Find's field is not in the accessibility tree with the focus")
    if not (field.name or "").strip():
        fail("Edit > Find's field has no name")
    print("accessible shell: the Find field is reachable, named %r" % field.name)


def check_german(app):
    frame = wait_for(lambda: find(app, lambda n: n.getRoleName() == "frame"), "main window")
    menu_bar = wait_for(lambda: find(frame, lambda n: n.getRoleName() == "menu bar"), "menu bar")
    menus = [menu_bar.getChildAtIndex(i).name for i in range(menu_bar.childCount)]
    if menus != ["Datei", "Bearbeiten", "Ansicht", "Hilfe"]:
        fail("the menu bar reads %r" % menus)
    items = [n.name for n in nodes(menu_bar) if n.getRoleName() == "menu item"]
    for name in ("Öffnen...", "Speichern unter...", "Beenden", "Rückgängig", "Einfügen",
                 "Suchen...", "Nächste Seite", "Über Tavrel..."):
        if name not in items:
            fail("no menu item %r among %r" % (name, items))
    toolbar = find(frame, lambda n: n.getRoleName() == "tool bar")
    if toolbar is None or find(toolbar, lambda n: n.name == "Öffnen") is None:
        fail("no toolbar button named 'Öffnen'")
    # Hilfe > Über Tavrel..., through the German menus' keys.
    keys("alt+h", "b")
    about = wait_for(lambda: find(app, lambda n: n.getRoleName() == "dialog"
                                  and n.name == "Über Tavrel"), "About box named 'Über Tavrel'")
    labels = [n.name for n in nodes(about) if n.getRoleName() == "label"]
    if "Copyright (C) 2026 die Tavrel-Entwickler" not in labels:
        fail("the About box's texts read %r" % labels)
    keys("Return")
    print("German start: menus %r, %d items, the toolbar and the About box in German"
          % (menus, len(items)))


app = wait_for(tavrel, "Tavrel on the accessibility bus")
if sys.argv[1:2] == ["menus"]:
    check_menus(app, sys.argv[2:])
elif sys.argv[1:2] == ["find"]:  # the recent files named after it are not looked at
    check_find(app)
elif sys.argv[1:2] == ["german"]:
    check_german(app)
else:
    fail("usage: atspi_shell.py menus RECENT... | find | german")
