"""The real window with the keyboard alone, as a screen-reader player meets it: keys typed with
xdotool into the program under Xvfb, and what has focus read from the accessibility tree that
the window exposes (AT-SPI), which is what a screen reader on Linux reads.

Run as: python3 keyboard_test.py PROGRAM TEST_HOST X11_PROBE, inside xvfb-run. It runs itself
again in a D-Bus session of its own (the accessibility bus is started from there) with the
system's python3, which has the AT-SPI binding.
"""

import os
import subprocess
import sys
import time
import unittest

if os.environ.get("QV_KEYBOARD_TEST_SESSION") != "1":
    os.environ["QV_KEYBOARD_TEST_SESSION"] = "1"
    os.execvp("dbus-run-session",
              ["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__), *sys.argv[1:]])

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import PROGRAM, Launch, probe, wait_for  # noqa: E402

WELCOME = "Welcome to the war table"
VERSION = "v0.13.1"


class Focus:
    """What has focus, as the accessibility tree tells it: the focused object's role and name,
    and the dialog it stands in (its name and whether it is modal), if any."""

    def __init__(self, obj):
        self.role = obj.get_role_name() if obj else None
        self.name = (obj.get_name() or "") if obj else None
        self.dialog = None
        self.modal = False
        at = obj
        while at is not None:
            if at.get_role() == Atspi.Role.DIALOG:
                self.dialog = at.get_name()
                self.modal = at.get_state_set().contains(Atspi.StateType.MODAL)
                break
            at = at.get_parent()

    def key(self):
        return (self.role, self.name)

    def __repr__(self):
        inside = f" in dialog {self.dialog!r}{' (modal)' if self.modal else ''}" if self.dialog else ""
        return f"{self.role}: {self.name!r}{inside}" if self.role else "nothing"


def deepest_focused(obj):
    """The innermost object below `obj` (itself included) whose state says focused. Raises
    GLib.Error when the tree changes under the walk (an object gone meanwhile)."""
    found = obj if obj.get_state_set().contains(Atspi.StateType.FOCUSED) else None
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        inner = deepest_focused(child) if child is not None else None
        if inner is not None:
            return inner
    return found


def find(obj, role, name):
    """The first object below `obj` with that role and name, or None (also while the tree
    changes under the search)."""
    try:
        if obj.get_role() == role and obj.get_name() == name:
            return obj
        for i in range(obj.get_child_count()):
            child = obj.get_child_at_index(i)
            hit = find(child, role, name) if child is not None else None
            if hit is not None:
                return hit
    except GLib.Error:
        return None
    return None


class KeyboardOnly(unittest.TestCase):
    def setUp(self):
        self.app = Launch(PROGRAM)
        self.addCleanup(self.app.close)
        self.app.start()
        self.window = self.app.window()
        probe("focus", self.window)
        self.tree = wait_for("the launcher in the accessibility tree", self.accessible_app)
        wait_for("the menu in the accessibility tree",
                 lambda: find(self.tree, Atspi.Role.HEADING, WELCOME))

    def accessible_app(self):
        desktop = Atspi.get_desktop(0)
        name = os.path.basename(PROGRAM)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        return None

    def focused(self):
        # A walk that meets the page changing under it (the dialog coming or going) starts over.
        for _ in range(50):
            try:
                node = deepest_focused(self.tree)
                # The view's own containers (its scroll pane, the document) hold focus around the
                # control that has it; alone, nothing in the page is focused.
                if node is not None and node.get_role() in (Atspi.Role.SCROLL_PANE,
                                                            Atspi.Role.DOCUMENT_WEB):
                    node = None
                return Focus(node)
            except GLib.Error:
                time.sleep(0.05)
        self.fail("the accessibility tree kept changing")

    def press(self, keys):
        """Types `keys` (xdotool's names) and gives the focus once it has moved on to something:
        on the way, while one control lets go and the next takes it, nothing may hold it for a
        moment. Gives what holds focus after 10 s when it never moves on."""
        before = self.focused().key()
        subprocess.run(["xdotool", "key", keys], check=True, timeout=30)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            now = self.focused()
            if now.key() != before and now.role is not None:
                return now
            time.sleep(0.05)
        return self.focused()

    def tab_to(self, name_start):
        """Tabs forward until a control whose name starts with `name_start` has focus."""
        for _ in range(40):
            now = self.press("Tab")
            if now.name and now.name.startswith(name_start):
                return now
        self.fail(f"Tab never reached {name_start!r}")

    def assert_in_page(self, focus, what):
        """Focus on a named control of the page: not on the view, the window or nothing."""
        self.assertIsNotNone(focus.role, f"{what}: nothing has focus")
        self.assertNotIn(focus.role, ("frame", "filler", "panel", "scroll pane"), f"{what}: {focus}")
        self.assertTrue(focus.name, f"{what}: an unnamed stop, {focus}")

    def test_tab_and_shift_tab_go_round_the_page_without_a_stop_outside_it(self):
        self.assertEqual(repr(self.focused()), "nothing")
        forward = []
        while len(forward) < 60 and [f.name for f in forward].count(VERSION) < 2:
            forward.append(self.press("Tab"))
        for i, focus in enumerate(forward):
            self.assert_in_page(focus, f"Tab {i + 1}")
        ring = [f.key() for f in forward]
        length = ring.index(("push button", VERSION)) + 1
        self.assertGreater(length, 5, ring)
        # Past the version button, the next Tab is on the page's first control again.
        self.assertEqual(ring[length:2 * length], ring[:length], ring)

        # Shift+Tab from the first control goes round the same ring backwards.
        while self.focused().key() != ring[0]:
            self.press("Tab")
        backward = [self.press("shift+Tab") for _ in range(length + 1)]
        for i, focus in enumerate(backward):
            self.assert_in_page(focus, f"Shift+Tab {i + 1}")
        self.assertEqual([f.key() for f in backward],
                         [ring[(-1 - i) % length] for i in range(length + 1)])

    def test_the_changelog_opened_by_keyboard_holds_focus_both_ways_and_gives_it_back(self):
        # From nothing focused, Shift+Tab comes to the page's last control: the version button.
        self.assertEqual(self.press("shift+Tab").key(), ("push button", VERSION))
        opened = self.press("Return")
        self.assertEqual((opened.role, opened.name, opened.dialog, opened.modal),
                         ("dialog", "What's changed", "What's changed", True))
        # Three controls (the cross, the chat link, Close): each key more times than that.
        for keys in ("Tab", "shift+Tab"):
            seen = [self.press(keys) for _ in range(7)]
            for i, focus in enumerate(seen):
                self.assertEqual(focus.dialog, "What's changed", f"{keys} {i + 1}: {focus}")
                self.assertTrue(focus.modal, f"{keys} {i + 1}: {focus}")
                self.assert_in_page(focus, f"{keys} {i + 1}")
            names = [f.key() for f in seen]
            self.assertEqual(names[3:6], names[:3], f"{keys} goes round: {names}")
            # The cross counts among the dialog's own controls.
            self.assertEqual(names[:3].count(("push button", "Close")), 2, names)
        closed = self.press("Escape")
        self.assertEqual((closed.key(), closed.dialog), (("push button", VERSION), None))

    def test_the_dialog_is_modal_on_every_opening(self):
        self.assertEqual(self.press("shift+Tab").key(), ("push button", VERSION))
        for opening in range(12):
            opened = self.press("Return")
            self.assertEqual((opened.dialog, opened.modal), ("What's changed", True),
                             f"opening {opening + 1}: {opened}")
            self.assertEqual(self.press("Escape").key(), ("push button", VERSION),
                             f"closing {opening + 1}")

    def test_focus_goes_to_each_new_screens_heading_and_back_to_the_entry_that_opened_it(self):
        for entry, heading, back in (
            ("The Vizur Papers", "The Vizur Papers", ["Escape"]),
            ("Install", "Find your copy of the game", ["shift+Tab", "Return"]),
        ):
            self.tab_to(entry)
            arrived = self.press("Return")
            self.assertEqual(arrived.key(), ("heading", heading), entry)
            for keys in back:
                now = self.press(keys)
            self.assertEqual(now.role, "push button", f"back from {entry}")
            self.assertTrue(now.name.startswith(entry + " "), f"back from {entry}: {now}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
