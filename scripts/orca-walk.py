#!/usr/bin/env python3
"""Hears the real Roamdock window through Orca, the screen reader, step by step.

Runs inside the window's D-Bus session (scripts/demo-network.sh --a11y, started by
scripts/orca-check.sh) after the window's first search, while the session still says no reader
runs: it starts Orca then, as a user does who turns the reader on with the window already up, and
drives the window by keys with xdotool. For each step it prints what Orca spoke, read from the
"SPEECH OUTPUT" lines of Orca's debug file, one line each:

    orca-walk: STEP <name> (<keys>)
    orca-walk:   spoke: '<text>'
    orca-walk:   note: <what else happened, or why the step stopped short>

Every step waits for what it needs (a spoken word, a handler call) with a limit, never for a fixed
time alone. Exit status: 0 when Orca ran and every step reached its goal, 1 when a step stopped
short, 2 when Orca could not be started.
"""

import os
import re
import subprocess
import sys
import time

HOME = os.environ.get("HOME", "/tmp")
# In $HOME/keep, which the demo copies out when asked to (A11Y_KEEP).
DEBUG_FILE = os.path.join(HOME, "keep", "orca-debug.out")
ORCA_OUT = os.path.join(HOME, "orca.out")
# The demo's URL handler fails unless this file exists (scripts/demo-network.sh --a11y).
HANDLER_WORKS = os.path.join(HOME, "url-handler-works")
OPENED_URLS = os.path.join(HOME, "opened-urls")
TITLE = "Vantro Roamdock"
HOSTS = ["Office-Roamdock", "Travel-Box", "nexla-pocket"]
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)?(?:\{.*\}|None)?\s*$")
# Orca writes its debug file through a block buffer, so that a step's speech would arrive seconds
# late or only when Orca ends: this starts Orca's own launcher with that one file line-buffered.
ORCA_LAUNCH = """
import builtins, runpy, sys
path = sys.argv[sys.argv.index("--debug-file") + 1]
real_open = builtins.open
def open_line_buffered(file, mode="r", *args, **kwargs):
    if file == path and "w" in mode and not args:
        kwargs.setdefault("buffering", 1)
    return real_open(file, mode, *args, **kwargs)
builtins.open = open_line_buffered
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""
# Orca goes on speaking a little after the last event of a key press: quiet this long ends a step.
QUIET_SECONDS = 1.0


def window_on_bus(seconds):
    """Whether an application on the accessibility bus shows the window within `seconds`."""
    import pyatspi

    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            if any(top.name == TITLE for app in desktop if app is not None for top in app if top is not None):
                return True
        except Exception:  # an application that left while it was asked
            pass
        time.sleep(0.3)
    return False


def header_middle(column):
    """Where on the screen the list's column header `column` has its middle, or None."""
    import pyatspi

    def tables(acc, depth=0):
        for child in acc:
            if child is None:
                continue
            try:
                yield child.queryTable()
            except NotImplementedError:
                if depth < 8:
                    yield from tables(child, depth + 1)

    try:
        for app in pyatspi.Registry.getDesktop(0):
            for top in app:
                if top is not None and top.name == TITLE:
                    for table in tables(top):
                        header = table.getColumnHeader(column)
                        box = header.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                        return box.x + box.width // 2, box.y + box.height // 2
    except Exception:  # an object that went away while it was asked
        pass
    return None


def log(text):
    print("orca-walk: " + text, flush=True)


class Speech:
    """What Orca spoke so far, read from its debug file as it grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.lines = []
        self.last_growth = time.monotonic()

    def read(self):
        try:
            with open(self.path, "rb") as debug:
                debug.seek(self.offset)
                data = debug.read()
        except OSError:
            return
        # Only whole lines: Orca may be writing the rest of the last one.
        end = data.rfind(b"\n") + 1
        if end == 0:
            return
        self.offset += end
        for line in data[:end].decode("utf-8", "replace").splitlines():
            match = SPEECH.search(line)
            if match:
                self.lines.append(match.group(1))
                self.last_growth = time.monotonic()

    def mark(self):
        self.read()
        return len(self.lines)

    def since(self, mark):
        self.read()
        return self.lines[mark:]

    def wait(self, mark, predicate, seconds):
        """Waits until `predicate(spoken since mark)` holds, then until Orca is quiet; whether it held."""
        end = time.monotonic() + seconds
        held = False
        while time.monotonic() < end:
            held = predicate(self.since(mark))
            if held:
                break
            time.sleep(0.1)
        self.settle(end + QUIET_SECONDS)
        return held

    def settle(self, deadline):
        while time.monotonic() < deadline and time.monotonic() - self.last_growth < QUIET_SECONDS:
            time.sleep(0.1)
            self.read()


def any_spoken(lines):
    return bool(lines)


def mentions(*words):
    return lambda lines: any(word in line for line in lines for word in words)


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "150"] + list(keys), check=True)


def opened_urls():
    try:
        with open(OPENED_URLS) as calls:
            return calls.read().splitlines()
    except OSError:
        return []


def set_handler_works(works):
    if works:
        open(HANDLER_WORKS, "w").close()
    elif os.path.exists(HANDLER_WORKS):
        os.remove(HANDLER_WORKS)


class Walk:
    def __init__(self):
        self.speech = Speech(DEBUG_FILE)
        self.short = []
        self.orca = None

    def step(self, title, keys, predicate, seconds=6, before=None, command="key"):
        """Presses `keys` (or runs the xdotool `command` with them), waits for `predicate` on what
        Orca spoke since, prints what it spoke."""
        log("STEP %s (%s)" % (title, " ".join(keys) if command == "key" else "xdotool " + " ".join(keys)))
        if before:
            before()
        mark = self.speech.mark()
        if command == "key":
            key(*keys)
        else:
            subprocess.run(["xdotool"] + list(keys), check=True)
        held = self.speech.wait(mark, predicate, seconds)
        spoken = self.speech.since(mark)
        for line in spoken:
            log("  spoke: '%s'" % line)
        if not spoken:
            log("  note: Orca spoke nothing within %d s" % seconds)
        return held, spoken

    def until(self, title, keys, predicate, most=8, seconds=3):
        """Presses `keys` again and again until what Orca speaks for a press satisfies `predicate`;
        each press waits for Orca to speak and fall quiet, at most `seconds` for the first word."""
        for press in range(1, most + 1):
            _, spoken = self.step("%s, press %d" % (title, press), keys, any_spoken, seconds)
            if predicate(spoken):
                return True
        self.stop_short(title, "after %d presses Orca never spoke what was waited for" % most)
        return False

    def stop_short(self, title, why):
        log("  note: %s: %s" % (title, why))
        self.short.append(title)

    def start_orca(self):
        """Starts Orca with a prefs folder of its own and its debug file, and waits until it spoke
        that it is on. Never with --replace: the session has no other Orca, and Orca would look for
        one by a process name this walker's own name matches."""
        prefs = os.path.join(HOME, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        os.makedirs(os.path.dirname(DEBUG_FILE), exist_ok=True)
        log("STEP start Orca (orca --disable braille,braille-monitor --debug-file ...)")
        with open(ORCA_OUT, "w") as out:
            self.orca = subprocess.Popen(
                [sys.executable, "-c", ORCA_LAUNCH, "/usr/bin/orca", "--user-prefs", prefs,
                 "--disable", "braille,braille-monitor", "--debug-file", DEBUG_FILE],
                stdout=out, stderr=subprocess.STDOUT)
        mark = 0
        end = time.monotonic() + 30
        while time.monotonic() < end and self.orca.poll() is None and not self.speech.since(mark):
            time.sleep(0.2)
        if not self.speech.since(mark):
            with open(ORCA_OUT) as out:
                tail = out.read()[-2000:]
            log("  note: Orca spoke nothing within 30 s (status %s); its output ends: %s"
                % (self.orca.poll(), tail))
            return False
        # The window joins the accessibility bus once Orca turned the session's accessibility on.
        if not window_on_bus(15):
            log("  note: no window named %r showed on the accessibility bus within 15 s" % TITLE)
        self.speech.settle(time.monotonic() + 10)
        for line in self.speech.since(mark):
            log("  spoke: '%s'" % line)
        return True

    def stop_orca(self):
        if self.orca is not None and self.orca.poll() is None:
            self.orca.terminate()
            try:
                self.orca.wait(5)
            except subprocess.TimeoutExpired:
                self.orca.kill()

    def walk(self):
        # Into the list: Tab until Orca names a device.
        self.until("Tab into the device list", ["Tab"], mentions(*HOSTS), most=6)
        # End and Home: moving in the list, and a row selected whichever was current before.
        self.step("last row", ["End"], any_spoken)
        self.step("first row", ["Home"], any_spoken)

        # Sorting the keyboard way: the row menu, down to an order, Return.
        self.step("open the row menu", ["shift+F10"], any_spoken)
        if self.until("down to Sort by Device Type", ["Down"], mentions("Sort by Device Type"), most=14):
            self.step("choose Sort by Device Type", ["Return"], any_spoken)
        else:
            key("Escape")

        # Sorting with the pointer: a click on the Host Name header.
        middle = header_middle(0)
        if middle is None:
            self.stop_short("click the Host Name header", "the list's first column header is not on the screen")
        else:
            self.step("click the Host Name header", ["mousemove", str(middle[0]), str(middle[1]), "click", "1"],
                      any_spoken, seconds=3, command="xdotool")

        # Enter on a row opens the device's admin page; the URL handler is told and succeeds.
        calls = len(opened_urls())
        held, _ = self.step("Enter on a row", ["Return"], lambda _lines: len(opened_urls()) > calls,
                            before=lambda: set_handler_works(True))
        called = opened_urls()[calls:]
        log("  note: the URL handler was asked to open %s" % (called or "nothing"))
        if not held:
            self.stop_short("Enter on a row", "the URL handler was not called")

        # Ctrl+C copies the row's address: whether the copy is heard.
        self.step("Ctrl+C on a row", ["ctrl+c"], any_spoken, seconds=3)

        # F5: a new search, spoken while it runs and when it ends.
        if not self.step("F5 refreshes", ["F5"], mentions("devices found", "device found"), seconds=25)[0]:
            self.stop_short("F5 refreshes", "Orca never spoke how many devices were found")

        # The Refresh button pressed with Space.
        if self.until("Tab to Refresh", ["Tab"], mentions("Refresh"), most=6):
            if not self.step("Space on Refresh", ["space"], mentions("devices found", "device found"),
                             seconds=25)[0]:
                self.stop_short("Space on Refresh", "Orca never spoke how many devices were found")

        # My Storage on a device without a drive: no file server answers, a failure to hear.
        self.until("back into the list", ["Tab"], mentions(*HOSTS), most=6)
        self.step("last row", ["End"], any_spoken)
        self.step("first row", ["Home"], any_spoken)
        if self.until("Tab to My Storage", ["Tab"], mentions("My Storage"), most=6):
            self.step("Space on My Storage, no file server answering", ["space"],
                      lambda lines: len(lines) > 0 and not mentions("My Storage")(lines[-1:]), seconds=10)

        # Log In where the URL handler fails, as where no browser is set up.
        set_handler_works(False)
        calls = len(opened_urls())
        if self.until("Shift+Tab to Log In", ["shift+Tab"], mentions("Log In"), most=6):
            held, _ = self.step("Space on Log In, the URL handler failing", ["space"],
                                lambda lines: len(opened_urls()) > calls and mentions("browser", "could not",
                                                                                      "failed")(lines),
                                seconds=8)
            log("  note: the URL handler was asked to open %s" % (opened_urls()[calls:] or "nothing"))
            if not held:
                self.stop_short("Space on Log In", "no failure was spoken after the handler's call")


def main():
    walk = Walk()
    try:
        if not walk.start_orca():
            return 2
        walk.walk()
    finally:
        walk.stop_orca()
    log("done: %s" % ("every step reached its goal" if not walk.short else
                      "stopped short: " + ", ".join(walk.short)))
    return 1 if walk.short else 0


if __name__ == "__main__":
    sys.exit(main())
