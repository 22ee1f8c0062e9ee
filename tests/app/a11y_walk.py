#!/usr/bin/env python3
"""Walks the real Roamdock window the way a screen reader meets it.

Runs inside the window's D-Bus session (scripts/demo-network.sh --a11y), after the window's first
search: reads the window's accessible objects over AT-SPI with pyatspi, listens to the events the
window sends, and drives it by keys with xdotool. Every check prints one line, "a11y-walk: PASS name"
or "a11y-walk: FAIL name: why"; the last line counts them. Exit status: 0 when every check passed,
1 when one failed, 2 when the walk itself could not run.

With A11Y_DUMP=1 it also prints the accessible tree and every event it receives.
"""

import collections
import os
import re
import subprocess
import sys
import time
import traceback

import pyatspi
from gi.repository import GLib

TITLE = "Vantro Roamdock"
HEADERS = ["Host Name", "IP Address", "Device Type"]
BUTTONS = ["Log In", "Refresh", "My Storage", "Close"]


Device = collections.namedtuple("Device", "host address product vendor identity firmware",
                                defaults=("1.0.3",))


# The devices the demo's network lists (the fourth one's vendor is not accepted); the simulator
# announces firmware 1.0.3 unless told otherwise.
DEVICES = [
    Device("Office-Roamdock", "10.0.0.21", "RD-300", "VANTRO", "RD21"),
    Device("Travel-Box", "10.0.0.22", "OB-5", "ORBIT5", "OB22"),
    Device("nexla-pocket", "10.0.0.23", "NX-1", "NEXLA", "NX23"),
]
BY_HOST = {d.host: d for d in DEVICES}
LATE_HOST = "Attic-Nas"
NOTIFY_ITEM = "Notify Me of New Devices"
DESCENDING_ITEM = "Sort Descending"
# The status line shows the short form; the spoken notice says it in full ("... set up to open URL.").
NO_BROWSER = "No web browser is set up"
TOGGLE_ROLES = ("check menu item", "check box", "toggle button")

DUMP = os.environ.get("A11Y_DUMP") == "1"
CONTEXT = GLib.MainContext.default()


def log(text):
    print("a11y-walk: " + text, flush=True)


def pump(seconds):
    """Lets the events of the next `seconds` arrive."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not CONTEXT.iteration(False):
            time.sleep(0.01)


def wait_for(predicate, seconds):
    """Pumps events until `predicate()` holds or `seconds` passed; the predicate's last value."""
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        if not CONTEXT.iteration(False):
            time.sleep(0.01)


def safe(fn, default=None):
    try:
        return fn()
    except Exception:  # a stale object: the application dropped it meanwhile
        return default


# Role names as this walker speaks of them, by the protocol's role numbers: the library's own names
# change between releases (at-spi2-core 2.56 calls a push button "button").
ROLE_NAMES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button", pyatspi.ROLE_TOGGLE_BUTTON: "toggle button",
    pyatspi.ROLE_CHECK_BOX: "check box", pyatspi.ROLE_LABEL: "label", pyatspi.ROLE_STATUS_BAR: "status bar",
    pyatspi.ROLE_NOTIFICATION: "notification", pyatspi.ROLE_DIALOG: "dialog", pyatspi.ROLE_FRAME: "frame",
    pyatspi.ROLE_TABLE: "table", pyatspi.ROLE_TREE_TABLE: "tree table", pyatspi.ROLE_TREE: "tree",
    pyatspi.ROLE_TABLE_CELL: "table cell", pyatspi.ROLE_TABLE_COLUMN_HEADER: "table column header",
    pyatspi.ROLE_POPUP_MENU: "popup menu", pyatspi.ROLE_MENU: "menu", pyatspi.ROLE_MENU_ITEM: "menu item",
    pyatspi.ROLE_CHECK_MENU_ITEM: "check menu item", pyatspi.ROLE_RADIO_MENU_ITEM: "radio menu item",
    pyatspi.ROLE_SEPARATOR: "separator",
}


def role(acc):
    return safe(lambda: ROLE_NAMES.get(acc.getRole()) or acc.getRoleName(), "")


def name(acc):
    return safe(lambda: acc.name, "") or ""


def states(acc):
    return set(safe(lambda: [pyatspi.stateToString(s) for s in acc.getState().getStates()], []))


def text_of(acc):
    return safe(lambda: acc.queryText().getText(0, -1), "") or ""


def spoken(acc):
    """What a screen reader has to say for an object: its name, else its text."""
    return name(acc) or text_of(acc)


def item_named(items, label):
    """The menu item called `label`; a toggle's name may go on to say its state ("Sort Descending: Off"),
    as Qt 6.4's bridge never tells that an unchecked item could be checked."""
    for item_name, item in items.items():
        if item_name == label or (label in (NOTIFY_ITEM, DESCENDING_ITEM) and item_name.startswith(label + ":")):
            return item_name, item
    return None, None


def describe(acc):
    return "%s %r" % (role(acc), spoken(acc))


def children(acc):
    count = safe(lambda: acc.childCount, 0)
    return [c for c in (safe(lambda i=i: acc.getChildAtIndex(i)) for i in range(count)) if c is not None]


def descendants(acc, skip_cells=False):
    for child in children(acc):
        yield child
        if not (skip_cells and role(child) in ("table", "tree table", "tree")):
            yield from descendants(child, skip_cells)


class Event:
    """One event as it arrived; the source's role, name and states are read at once."""

    def __init__(self, ev):
        self.when = time.monotonic()
        self.type = ev.type
        self.detail1 = ev.detail1
        self.source = ev.source
        self.role = role(ev.source)
        self.name = spoken(ev.source)
        self.parent = safe(lambda: ev.source.parent)

    def __str__(self):
        return "%s d1=%s %s %r" % (self.type, self.detail1, self.role, self.name)


class Recorder:
    TYPES = ("object:state-changed", "object:children-changed", "object:row-inserted", "object:row-deleted",
             "object:property-change:accessible-name", "object:text-changed", "focus:", "window")

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self.on_event, *self.TYPES)

    def on_event(self, ev):
        event = Event(ev)
        self.events.append(event)
        if DUMP:
            print("  event %s" % event, flush=True)

    def renew(self):
        """Makes every application read the whole list of listened-to events again: a registration
        and its removal, of a kind of event nobody records."""
        def ignore(_ev):
            pass
        pyatspi.Registry.registerEventListener(ignore, "object:bounds-changed")
        pump(0.5)
        pyatspi.Registry.deregisterEventListener(ignore, "object:bounds-changed")
        pump(0.5)

    def mark(self):
        return len(self.events)

    def since(self, mark):
        return self.events[mark:]

    def focus_since(self, mark):
        return [e for e in self.since(mark) if e.type.startswith("focus")]

    def notices_since(self, mark):
        """Notification-role objects that became showing: what Orca speaks unasked."""
        return [e for e in self.since(mark) if e.type == "object:state-changed:showing" and e.detail1 == 1
                and e.role == "notification"]


def ask_demo(request):
    """Asks the demo script for a step by creating the file it watches (written aside, then renamed)."""
    if not request:
        raise RuntimeError("the demo gave no file to ask it by")
    with open(request + ".new", "w") as wanted:
        wanted.write("please\n")
    os.rename(request + ".new", request)


def set_accessibility(on):
    """Turns the session's accessibility on or off as a screen reader does when it starts or stops:
    the bus launcher's org.a11y.Status IsEnabled, which it announces with PropertiesChanged."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                    "<%s>" % ("true" if on else "false")], check=True, stdout=subprocess.DEVNULL)
    pump(1)


def key(*keys):
    """Presses keys on the window's display, then lets the window's events arrive."""
    subprocess.run(["xdotool", "key", "--delay", "120"] + list(keys), check=True)
    pump(0.6)


class Walker:
    def __init__(self):
        self.recorder = Recorder()
        self.results = []
        self.app = None
        self.frame = None
        self.table = None

    # -- reporting -------------------------------------------------------------------------------
    def check(self, check_name, ok, why=""):
        outcome = "PASS" if ok else "FAIL"
        log("PASS %s" % check_name if ok else "FAIL %s: %s" % (check_name, why))
        self.results.append((check_name, outcome))
        return bool(ok)

    def run(self, check_name, fn):
        """A check that raises counts as failed with its reason, and the walk goes on."""
        try:
            fn()
        except Exception as error:
            traceback.print_exc()
            self.check(check_name, False, "the check broke off: %s" % error)

    # -- finding things --------------------------------------------------------------------------
    def find_window(self):
        desktop = pyatspi.Registry.getDesktop(0)

        def find():
            for app in children(desktop):
                for top in children(app):
                    if name(top) == TITLE:
                        return app, top
            return None

        found = wait_for(find, 10)
        if not found:
            apps = [name(a) for a in children(desktop)]
            raise RuntimeError("no application shows a window named %r over AT-SPI (applications: %s)"
                               % (TITLE, apps))
        self.app, self.frame = found
        # The window sends only the kinds of events it knows someone listens to, and learns them from
        # the registry's signals. On a loaded machine it has missed some of the walker's registrations
        # and never sent children-changed or name changes; one more registration, now that the window
        # shows, has it read the whole list again.
        self.recorder.renew()
        for acc in descendants(self.frame):
            if safe(lambda a=acc: a.queryTable()) is not None:
                self.table = acc
                break
        if self.table is None:
            raise RuntimeError("the window has no object with a table interface")
        if DUMP:
            self.dump(self.app)

    def dump(self, acc, depth=0):
        print("  tree %s%s desc=%r states=%s" % ("  " * depth, describe(acc), safe(lambda: acc.description),
                                                 ",".join(sorted(states(acc)))), flush=True)
        for child in children(acc):
            if role(child) not in ("table cell",):
                self.dump(child, depth + 1)

    def button(self, label):
        for acc in descendants(self.frame, skip_cells=True):
            if role(acc) == "push button" and name(acc) == label:
                return acc
        return None

    def table_iface(self):
        return self.table.queryTable()

    def rows(self):
        """The table's rows as tuples of cell names, top to bottom."""
        table = self.table_iface()
        return [tuple(name(table.getAccessibleAt(r, c)) for c in range(table.nColumns)) for r in range(table.nRows)]

    def selected_row(self):
        table = self.table_iface()
        selected = safe(lambda: list(table.getSelectedRows()), [])
        return selected[0] if selected else -1

    def focus_heard(self, mark):
        """Every focus event since `mark`, as either kind a screen reader follows."""
        return [e for e in self.recorder.since(mark) if e.type.startswith("focus") or (
            e.type == "object:state-changed:focused" and e.detail1 == 1)]

    def tab_heard(self, seconds):
        """Presses Tab and returns the focus events heard within `seconds`."""
        mark = self.recorder.mark()
        key("Tab")
        wait_for(lambda: self.focus_heard(mark), seconds)
        pump(0.5)
        return self.focus_heard(mark)

    def focused(self, mark=0):
        """The object the last focus event since `mark` named, or None."""
        events = self.recorder.focus_since(mark)
        return events[-1] if events else None

    def is_list(self, event):
        return event is not None and (event.source == self.table or (
            event.role == "table cell" and event.parent == self.table))

    def focus_on(self, label, most_keys=6, keys=("Tab",)):
        """Presses `keys` until the focus is on the button named `label`."""
        for _ in range(most_keys):
            last = self.focused()
            if last is not None and last.role == "push button" and last.name == label:
                return True
            key(*keys)
        last = self.focused()
        return last is not None and last.role == "push button" and last.name == label

    def focus_list(self):
        """Puts the focus on the list from wherever it is: Tab until a focus event names it."""
        for _ in range(6):
            if self.is_list(self.focused()):
                return True
            key("Tab")
        return self.is_list(self.focused())

    def open_menu(self, how=("key", "shift+F10")):
        """Opens a menu by the xdotool command `how`; the showing popup menu's event (None when none
        showed) and the mark from before it."""
        mark = self.recorder.mark()
        subprocess.run(["xdotool"] + list(how), check=True)
        shown = wait_for(lambda: next((e for e in self.recorder.since(mark) if e.role == "popup menu" and
                                       e.type == "object:state-changed:showing" and e.detail1 == 1), None), 3)
        # The item the menu opens with is told just after it shows.
        pump(0.6)
        return shown, mark

    def close_menus(self):
        """Escape until no popup menu is showing."""
        for _ in range(3):
            if not self.open_popups():
                return
            key("Escape")

    def open_popups(self):
        """The popup menus shown now, as their showing events told."""
        popups = []
        for e in self.recorder.events:
            if e.role == "popup menu" and e.type == "object:state-changed:showing" and e.source not in popups:
                popups.append(e.source)
        return [p for p in popups if "showing" in states(p)]

    def menu_items(self, menu):
        """Every menu item of `menu` and of its submenus."""
        items = []
        for acc in descendants(menu):
            if role(acc) in ("menu item", "check menu item", "radio menu item", "menu"):
                items.append(acc)
        return items

    def activate_item(self, menu_mark, label, most_keys=14):
        """Moves by Down to the menu item named `label`, into a submenu holding it by Right, and
        presses Return. False when the keys never reached it."""
        for _ in range(most_keys):
            last = self.focused(menu_mark)
            if last is not None and "menu" in last.role:
                if last.name == label:
                    key("Return")
                    return True
                if any(name(i) == label for i in descendants(last.source)):
                    key("Right")
                    continue
            key("Down")
        return False

    # -- the checks ------------------------------------------------------------------------------
    def check_late_reader(self):
        """The window started while the session asked for no accessibility (the demo set IsEnabled
        false before it): Tab is not heard. A reader starting now turns it on, and the window is
        found and heard at once, without a restart."""
        heard = self.tab_heard(1.5)
        self.check("silent-before-reader", not heard,
                   "before any reader the window sent focus events: %s" % [str(e) for e in heard])
        set_accessibility(True)
        self.find_window()
        heard = self.tab_heard(5)
        self.check("late-reader-focus-heard", any(e.source is not None and safe(
            lambda e=e: e.source.getApplication()) == self.app for e in heard),
                   "after IsEnabled turned true, Tab in the window was heard as %s" % [str(e) for e in heard])

    def check_reader_restart(self):
        """The reader stops: the window goes quiet. It starts again: the window is heard again."""
        set_accessibility(False)
        heard = self.tab_heard(1.5)
        self.check("reader-gone-silent", not heard,
                   "after IsEnabled turned false the window still sent %s" % [str(e) for e in heard])
        set_accessibility(True)
        heard = self.tab_heard(5)
        self.check("reader-back-focus-heard", heard,
                   "after IsEnabled turned true again, Tab was not heard")

    def check_controls(self):
        frame_role = role(self.frame)
        self.check("frame", frame_role in ("frame", "dialog") and name(self.frame) == TITLE,
                   "the window is %s" % describe(self.frame))

        table_role = role(self.table)
        caption = self.caption_above(self.table)
        # Qt's list views are "tree"s; what a screen reader needs is the table interface behind it.
        self.check("list-role", table_role in ("table", "tree table", "tree") and self.table_iface() is not None,
                   "the device list's role is %r, or it has no table interface" % table_role)
        self.check("list-name", caption is not None and name(self.table) == name(caption) and name(caption),
                   "the device list is named %r; the caption above it says %r"
                   % (name(self.table), caption and name(caption)))

        table = self.table_iface()
        headers = [name(safe(lambda c=c: table.getColumnHeader(c))) for c in range(table.nColumns)]
        self.check("column-headers", headers == HEADERS, "the column headers are named %s" % headers)

        listed = sorted(self.rows())
        wanted = sorted((d.host, d.address, d.product) for d in DEVICES)
        self.check("list-rows", listed == wanted, "the table interface reports the rows %s; wanted %s"
                   % (listed, wanted))

        for label in BUTTONS:
            acc = self.button(label)
            self.check("button-" + label.lower().replace(" ", "-"), acc is not None,
                       "no push button named %r; the buttons are %s" % (
                           label, [name(a) for a in descendants(self.frame, True) if role(a) == "push button"]))

        unnamed = [describe(a) for a in descendants(self.frame, skip_cells=True)
                   if "focusable" in states(a) and not name(a).strip()]
        self.check("focusable-named", not unnamed, "focusable objects without a name: %s" % unnamed)

        status = [a for a in descendants(self.frame, skip_cells=True)
                  if role(a) in ("label", "status bar", "notification") and "devices found" in spoken(a)]
        self.check("status-line", status, "no label, status bar or notification says how many devices were found;"
                   " the texts are %s" % [describe(a) for a in descendants(self.frame, True)
                                         if role(a) in ("label", "status bar", "notification")])

    def caption_above(self, acc):
        """The label standing closest above `acc` and overlapping it sideways."""
        box = safe(lambda: acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
        if box is None:
            return None
        best = None
        for other in descendants(self.frame, skip_cells=True):
            if role(other) != "label":
                continue
            ob = safe(lambda o=other: o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
            if ob is None or ob.y + ob.height > box.y + 2 or ob.x + ob.width < box.x or ob.x > box.x + box.width:
                continue
            if best is None or ob.y > best[1].y:
                best = (other, ob)
        return best[0] if best else None

    def check_tab_into_list(self):
        # A row is current: End and Home select the first one while the list has the focus (Home
        # alone selects nothing when the first row is current already).
        self.check("tab-reaches-list", self.focus_list(), "Tab never put the focus on the device list")
        key("End", "Home")
        row = self.selected_row()
        table = self.table_iface()
        if not self.check("row-selected-by-keys", row >= 0, "End and Home in the list selected no row"):
            return
        row_names = {name(table.getAccessibleAt(row, c)) for c in range(table.nColumns)}
        # Away to the last button and back into the list.
        key("shift+Tab")
        mark = self.recorder.mark()
        key("Tab")

        def row_cells():
            return [e for e in self.recorder.focus_since(mark)
                    if e.role == "table cell" and e.parent == self.table and e.name in row_names]

        # The row's focus may come queued behind the list's; whatever comes after it counts too.
        wait_for(row_cells, 3)
        pump(0.5)
        events = self.recorder.focus_since(mark)
        cells = row_cells()
        last = events[-1] if events else None
        self.check("tab-into-list-announces-row",
                   cells and last is not None and last.role == "table cell" and last.name in row_names,
                   "tabbing into the list focused %s; wanted a cell of the current row (%s) as the last "
                   "focus event, the one a screen reader speaks"
                   % ([str(e) for e in events], sorted(row_names)))

    def check_tab_in_selects(self):
        """The current row is the selected row: with the selection taken away (Ctrl+Space), leaving
        the list and tabbing back selects the current row again, and Return opens that row. The
        failure to open it (no browser here) is spoken once, by one object, which hides once the
        notice is gone."""
        if not self.focus_list():
            self.check("tab-in-selects-current-row", False, "Tab never put the focus on the device list")
            return
        key("End", "Home")
        current = self.selected_row()
        key("ctrl+space")
        if not self.check("tab-in-selects-current-row", current >= 0 and self.selected_row() < 0 and self.reenter_list()
                          and self.selected_row() == current,
                          "with row %d current and nothing selected, leaving the list and tabbing back selected "
                          "row %d" % (current, self.selected_row())):
            return
        address = self.rows()[current][1]
        calls = len(self.opened_urls())
        mark = self.recorder.mark()
        key("Return")
        notice = wait_for(lambda: next((e for e in self.recorder.notices_since(mark) if NO_BROWSER in e.name), None), 5)
        pump(1)
        called = self.opened_urls()[calls:]
        self.check("return-opens-current-row", called == ["http://" + address],
                   "Return in the list asked the URL handler for %s; wanted http://%s" % (called, address))
        # Every object that became showing with the notice's words: one, of the notification role.
        spoken = [e for e in self.recorder.since(mark) if e.type == "object:state-changed:showing" and e.detail1 == 1
                  and NO_BROWSER in e.name]
        self.check("notice-spoken-once", notice is not None and len(spoken) == 1,
                   "objects that showed the notice: %s" % [str(e) for e in spoken])
        if notice is None:
            self.check("notice-hidden-after", False, "no notice to wait for")
            return
        # The notice stays 8 seconds unless the next action takes it first.
        gone = wait_for(lambda: not ({"showing", "visible"} & states(notice.source)), 12)
        self.check("notice-hidden-after", gone,
                   "the notice's object still has the states %s" % sorted(states(notice.source)))

    def reenter_list(self):
        """Leaves the list backwards and comes back by Tab; whether a focus event named the list."""
        key("shift+Tab")
        mark = self.recorder.mark()
        key("Tab")
        wait_for(lambda: any(self.is_list(e) for e in self.recorder.focus_since(mark)), 3)
        return any(self.is_list(e) for e in self.recorder.focus_since(mark))

    def check_row_menu(self):
        if not self.focus_list() or self.selected_row() < 0:
            self.check("shift-f10-opens-row-menu", False, "no row selected in the focused list")
            return None
        shown, mark = self.open_menu()
        if not self.check("shift-f10-opens-row-menu", shown is not None,
                          "Shift+F10 with a row selected showed no popup menu; events: %s"
                          % [str(e) for e in self.recorder.since(mark)]):
            self.close_menus()
            return None
        first = wait_for(lambda: next((e for e in self.recorder.focus_since(mark) if e.role.endswith("menu item")),
                                      None), 2)
        self.check("menu-opens-with-first-item", first is not None and first.name == "Log In",
                   "after Shift+F10 (no Down pressed) the focus went to %s, not the menu item 'Log In'"
                   % (first or "nothing"))
        items = {name(i): i for i in self.menu_items(shown.source)}
        escape_mark = self.recorder.mark()
        key("Escape")
        hidden = wait_for(lambda: any(e.source == shown.source and e.type == "object:state-changed:showing"
                                      and e.detail1 == 0 for e in self.recorder.since(escape_mark)), 2)
        self.check("escape-closes-menu", hidden, "Escape left the row menu showing")
        self.close_menus()
        return items

    def check_sorting(self, row_menu_items):
        sort_items = ["Sort by Host Name", "Sort by IP Address", "Sort by Device Type", "Sort Descending"]
        missing = [s for s in sort_items if item_named(row_menu_items or {}, s)[0] is None]
        self.check("row-menu-sort-items", row_menu_items is not None and not missing,
                   "the row menu lacks %s; it has %s" % (missing, sorted(row_menu_items or {})))
        # The list menu, as the column titles open it (a right click: with a row selected the keys
        # open the row menu).
        header = safe(lambda: self.table_iface().getColumnHeader(0))
        box = safe(lambda: header.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
        list_items = {}
        if box is not None:
            shown, _ = self.open_menu(("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                                       "click", "3"))
            if shown is not None:
                list_items = {name(i): i for i in self.menu_items(shown.source)}
            self.close_menus()
        missing = [s for s in sort_items if item_named(list_items, s)[0] is None]
        self.check("list-menu-sort-items", list_items and not missing,
                   "the list menu (right click on the column titles at %s) lacks %s; it has %s"
                   % (box and (box.x, box.y), missing, sorted(list_items)))

        cases = [  # item, column, descending
            ("Sort by Device Type", 2, False),
            ("Sort by IP Address", 1, False),
            ("Sort by Host Name", 0, False),
            ("Sort Descending", 0, True),
        ]
        for label, column, descending in cases:
            check_name = "sort-" + label.lower().replace("sort ", "").replace(" ", "-")
            self.run(check_name, lambda: self.sort_case(check_name, label, column, descending))

    def sort_key(self, column):
        if column == 1:
            return lambda row: tuple(int(p) for p in row[1].split("."))
        return lambda row: row[column].casefold()

    def sort_case(self, check_name, label, column, descending):
        self.focus_list()
        before = self.rows()
        shown, menu_mark = self.open_menu()
        if shown is None:
            self.check(check_name, False, "Shift+F10 showed no menu")
            return
        item_name, _ = item_named({name(i): i for i in self.menu_items(shown.source)}, label)
        if item_name is None or not self.activate_item(menu_mark, item_name):
            self.close_menus()
            self.check(check_name, False, "the keys never reached the menu item %r" % label)
            return
        wanted = sorted(before, key=self.sort_key(column), reverse=descending)
        after = wait_for(lambda: self.rows() == wanted and self.rows(), 3) or self.rows()
        ok = after == wanted
        self.check(check_name, ok, "after %r the rows are %s; wanted %s" % (label, after, wanted))
        said = "Sorted by %s, %s" % (HEADERS[column], "descending" if descending else "ascending")
        heard = wait_for(lambda: [e for e in self.recorder.notices_since(menu_mark) if e.name == said], 3)
        self.check(check_name + "-spoken", len(heard or []) == 1, "wanted one notification %r; heard %s"
                   % (said, [str(e) for e in self.recorder.notices_since(menu_mark)]))
        if not ok:
            return
        # The menu marks the order now in force, and only that one.
        shown, _ = self.open_menu()
        items = {name(i): i for i in self.menu_items(shown.source)} if shown is not None else {}
        self.close_menus()
        marks = {}
        for sort_item in ("Sort by Host Name", "Sort by IP Address", "Sort by Device Type", DESCENDING_ITEM):
            item_name, item = item_named(items, sort_item)
            marks[sort_item] = item is not None and "checked" in states(item)
        current = "Sort by " + HEADERS[column]
        expected = {s: s == current for s in ("Sort by Host Name", "Sort by IP Address", "Sort by Device Type")}
        expected[DESCENDING_ITEM] = descending
        self.check(check_name + "-marked", marks == expected,
                   "after %r the sort items' checked states are %s; wanted %s" % (label, marks, expected))

    def check_results(self):
        """Copy All and Save List say what they did: how many devices, and where they went."""
        cases = [  # item, what is heard, keys in the file chooser
            ("Copy All", r"^3 devices copied$", ()),
            ("Save List…", r"^Saved 3 devices to roamdock-devices-\d{4}-\d{2}-\d{2}\.csv$", ("Return",)),
        ]
        for label, said, chooser_keys in cases:
            check_name = label.lower().replace("…", "").replace(" ", "-") + "-spoken"
            self.focus_list()
            shown, menu_mark = self.open_menu()
            item_name = item_named({name(i): i for i in self.menu_items(shown.source)}, label)[0] if shown else None
            if item_name is None or not self.activate_item(menu_mark, item_name):
                self.close_menus()
                self.check(check_name, False, "the keys never reached the menu item %r" % label)
                continue
            if chooser_keys:
                # The file chooser opens with the suggested name; Return takes it.
                chooser = wait_for(lambda: next((e for e in self.recorder.since(menu_mark)
                                                 if e.type.startswith("window:activate") or (
                                                     e.type == "object:state-changed:showing" and e.detail1 == 1 and
                                                     e.role in ("dialog", "file chooser", "frame"))), None), 10)
                pump(1)
                if chooser is not None:
                    key(*chooser_keys)
            heard = wait_for(lambda: [e for e in self.recorder.notices_since(menu_mark) if re.search(said, e.name)], 10)
            self.check(check_name, len(heard or []) == 1, "wanted one notification matching %r; heard %s"
                       % (said, [str(e) for e in self.recorder.notices_since(menu_mark)]))

    def check_descriptions(self):
        table = self.table_iface()
        wrong = []
        for r in range(table.nRows):
            host = name(table.getAccessibleAt(r, 0))
            device = BY_HOST.get(host)
            for c in range(table.nColumns):
                cell = table.getAccessibleAt(r, c)
                text = safe(lambda: cell.description, "") or ""
                if device is None or any(part not in text for part in (device.vendor, device.firmware,
                                                                        device.identity)):
                    wrong.append("row %d column %d (%s): %r" % (r, c, host, text))
        if table.nRows:
            log("the first cell's description: %r" % safe(lambda: table.getAccessibleAt(0, 0).description))
        self.check("cell-descriptions", table.nRows == len(DEVICES) and not wrong,
                   "cell descriptions without the device's vendor, firmware and identity: %s" % wrong)

    def check_notify_toggle(self):
        """The toggle is said to be one, and its check follows the setting: off at first (a new user's
        setting), on after it was chosen by keys (it stays on for the newcomer's announcement).
        Qt 6.4's AT-SPI bridge never sends the "checkable" state; there a toggle role, or the item's
        accessible name saying its state (a different name on and off), says it instead."""
        seen = {}
        for expect_checked, check_name in ((False, "notify-toggle-off"), (True, "notify-toggle-on")):
            self.focus_list()
            shown, menu_mark = self.open_menu()
            item = item_named({name(i): i for i in self.menu_items(shown.source)}, NOTIFY_ITEM)[1] if shown else None
            if item is None:
                self.close_menus()
                self.check(check_name, False, "no menu item %r in the row menu" % NOTIFY_ITEM)
                return
            item_states = states(item)
            seen[expect_checked] = name(item)
            said_toggle = "checkable" in item_states or role(item) in TOGGLE_ROLES or (
                len(seen) == 2 and seen[True] != seen[False])
            if not expect_checked:
                # Off: only the name can tell a toggle from a plain item; judged once both are seen.
                said_toggle = True
            ok = said_toggle and ("checked" in item_states) == expect_checked
            self.check(check_name, ok,
                       "the %s %r has states %s (names seen: %s); wanted %s, said to be a toggle by the "
                       "checkable state, a toggle role or a name that changes with the state"
                       % (role(item), name(item), sorted(item_states), seen,
                          "checked" if expect_checked else "not checked"))
            if expect_checked:
                self.close_menus()
                return
            if not self.activate_item(menu_mark, name(item)):
                self.close_menus()
                self.check("notify-toggle-on", False, "the keys never reached the notification toggle")
                return
            pump(0.5)

    def check_refresh(self):
        """Space on Refresh: the focus stays in the list or on Refresh, and the search is spoken at its
        start and end only."""
        if self.focus_list() and self.selected_row() < 0:
            key("End", "Home")
        selected = self.selected_row()
        selected_host = self.rows()[selected][0] if selected >= 0 else None
        if not self.check("tab-reaches-refresh", self.focus_list() and self.focus_on("Refresh"),
                          "Tab from the list never focused Refresh"):
            return
        mark = self.recorder.mark()
        key("space")
        end = wait_for(lambda: next((e for e in self.recorder.notices_since(mark)
                                     if re.search(r"\b3 devices found\b", e.name)), None), 20)
        pump(1.5)
        focus = self.recorder.focus_since(mark)
        last = focus[-1] if focus else None
        on_close = [str(e) for e in focus if e.role == "push button" and e.name == "Close"]
        self.check("refresh-keeps-focus",
                   not on_close and (last is None or (last.role == "push button" and last.name == "Refresh")),
                   "after Space on Refresh the focus went to %s" % [str(e) for e in focus])
        now = self.selected_row()
        self.check("refresh-keeps-selection", selected_host is not None and now >= 0 and
                   self.rows()[now][0] == selected_host,
                   "before Refresh %r was selected; after it the selected row is %s"
                   % (selected_host, self.rows()[now] if now >= 0 else None))
        notices = self.recorder.notices_since(mark)
        self.check("search-end-spoken", end is not None,
                   "no notification-role object with '3 devices found' showed after Refresh; notices: %s"
                   % [str(e) for e in notices])
        start = [e for e in notices if end is None or e.when < end.when]
        self.check("search-start-spoken", start, "no notification-role object showed when the search began")
        self.check("countdown-not-spoken", len(notices) <= 2,
                   "%d notifications during one search (at most its start and end): %s"
                   % (len(notices), [str(e) for e in notices]))

    def check_newcomer(self):
        """A device that announces itself after the search: an insert event on the list and one spoken
        notice; when it says goodbye, a remove event."""
        mark = self.recorder.mark()
        ask_demo(os.environ.get("A11Y_LATE_REQUEST", ""))

        def inserted():
            return next((e for e in self.recorder.since(mark) if e.source == self.table and (
                e.type.startswith("object:row-inserted") or e.type.startswith("object:children-changed:add"))), None)

        def joined():
            return next((e for e in self.recorder.notices_since(mark) if LATE_HOST + " joined" in e.name), None)

        wait_for(lambda: inserted() and joined(), 25)
        hosts = [row[0] for row in self.rows()]
        self.check("newcomer-listed", LATE_HOST in hosts, "the list never showed %s: %s" % (LATE_HOST, hosts))
        self.check("newcomer-inserted", inserted(), "the list sent no row-inserted or children-changed:add "
                   "event for the newcomer")
        pump(3)
        spoken_joins = [e for e in self.recorder.notices_since(mark) if LATE_HOST in e.name]
        self.check("newcomer-spoken", joined() and len(spoken_joins) == 1,
                   "notification-role objects about %s: %s" % (LATE_HOST, [str(e) for e in spoken_joins]))

        # It says goodbye: its row leaves with the table's remove event, and that is spoken.
        mark = self.recorder.mark()
        ask_demo(os.environ.get("A11Y_LEAVE_REQUEST", ""))

        def removed():
            return next((e for e in self.recorder.since(mark) if e.source == self.table and (
                e.type.startswith("object:row-deleted") or e.type.startswith("object:children-changed:remove"))),
                None)

        def left():
            return next((e for e in self.recorder.notices_since(mark) if LATE_HOST + " left" in e.name), None)

        wait_for(lambda: removed() and LATE_HOST not in [row[0] for row in self.rows()] and left(), 15)
        gone = removed() and LATE_HOST not in [row[0] for row in self.rows()]
        self.check("newcomer-removed", gone, "after its goodbye the list holds %s; remove events: %s" % (
            [row[0] for row in self.rows()], [str(e) for e in self.recorder.since(mark) if "remove" in e.type or
                                               "deleted" in e.type]))
        self.check("newcomer-leaving-spoken", left(), "no notification-role object said '%s left': %s"
                   % (LATE_HOST, [str(e) for e in self.recorder.notices_since(mark)]))

    def opened_urls(self):
        """What Log In asked the demo's failing URL handler to open, one call a line."""
        try:
            with open(os.path.join(os.environ.get("HOME", ""), "opened-urls")) as calls:
                return calls.read().splitlines()
        except OSError:
            return []

    def check_log_in(self):
        """Log In pressed by keys where no browser can open the device's page: the failure is spoken.
        Then Return on the focused button presses it too, and the window stays."""
        # A search since may have left no row selected: End and Home select one.
        if self.focus_list() and self.selected_row() < 0:
            key("End", "Home")
        if not self.check("tab-reaches-log-in", self.selected_row() >= 0 and self.focus_on("Log In"),
                          "Tab from the list with a row selected (row %d) never focused Log In"
                          % self.selected_row()):
            return
        for press, check_name in (("space", "log-in-failure-spoken"), ("Return", "return-presses-button")):
            calls = len(self.opened_urls())
            mark = self.recorder.mark()
            key(press)
            notice = wait_for(lambda: next((e for e in self.recorder.notices_since(mark)
                                            if NO_BROWSER in e.name), None), 5)
            pump(1)
            called = self.opened_urls()[calls:]
            shown = "showing" in states(self.frame) and any(top == self.frame for top in children(self.app))
            self.check(check_name, notice is not None and len(called) == 1 and called[0].startswith("http://10.0.0.")
                       and shown,
                       "%s on Log In: handler calls %s, window %s, notices %s" % (
                           press, called, "shown" if shown else "gone",
                           [str(e) for e in self.recorder.notices_since(mark)]))
            # Back on Log In should the press have moved the focus; its notice may still show, and the
            # next press must be spoken anew all the same.
            self.focus_on("Log In")

    def walk(self):
        self.check_late_reader()
        log("found %s in %r; the list holds %s" % (describe(self.frame), name(self.app), self.rows()))
        pump(0.5)
        self.run("controls", self.check_controls)
        self.run("tab-into-list", self.check_tab_into_list)
        self.run("tab-in-selects", self.check_tab_in_selects)
        row_menu_items = None

        def row_menu():
            nonlocal row_menu_items
            row_menu_items = self.check_row_menu()

        self.run("row-menu", row_menu)
        self.run("descriptions", self.check_descriptions)
        self.run("sorting", lambda: self.check_sorting(row_menu_items))
        self.run("results", self.check_results)
        self.run("notify-toggle", self.check_notify_toggle)
        self.run("refresh", self.check_refresh)
        self.run("newcomer", self.check_newcomer)
        self.run("reader-restart", self.check_reader_restart)
        # Last: a Return that ended the window would leave nothing to walk.
        self.run("log-in", self.check_log_in)


def main():
    walker = Walker()
    try:
        walker.walk()
    except Exception as error:
        traceback.print_exc()
        log("cannot walk the window: %s" % error)
        return 2
    failed = [n for n, outcome in walker.results if outcome == "FAIL"]
    log("done: %d checks, %d failed%s" % (len(walker.results), len(failed),
                                          (" (" + ", ".join(failed) + ")") if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
