"""The palettes on screens of other sizes and shapes: each show places the render palette at 80% of its monitor's
work area, centred there, and both palettes' browsers fill them, on desktops from 1920 x 1080 down to 320 x 200
(where Windows makes the palettes smaller than their dialogs), on work areas that do not start at (0, 0) and on
a second monitor. tests/lib/screens.py tells why these simulators run in a Wine prefix of their own, one at a
time."""

import contextlib
import unittest

import screens
from scenario import KEY_GUID, KEY_MENU, RENDER_GUID, RenderScenario, Session, _raise_faults, palette_state


def setUpModule():
    screens.prepare_prefix()


def tearDownModule():
    screens.end_wine_server()


class ScreenScenario(RenderScenario):
    def setUp(self):
        pass  # a session per screen

    @contextlib.contextmanager
    def session(self, desktop, env=None):
        """A started session on a desktop of that size ("none": the X display's own screens), ended before the
        next one starts."""
        session = Session(args=["--desktop", desktop], env=env)
        try:
            self.prepare(session.sim, session.folder)
            self.start(session.sim)
            yield session.sim
        finally:
            faults = session.close()
        _raise_faults(faults)

    def monitors(self, sim):
        _, reply = sim.command("monitors")
        return reply["monitors"]

    def assertShownAt(self, sim, rect, in_front=True):
        state = palette_state(sim, RENDER_GUID)
        self.assertEqual(state["rect"], rect)
        self.assertEqual(int(state["style"], 16) & 0xD0000, 0xD0000, state["style"])
        self.assertTrue(state["visible"])
        if in_front:
            self.assertTrue(state["foreground"])
        self.assertFills(state)

    def assertFills(self, state):
        self.assertEqual(state["browser"], state["client"], state)


class DesktopSizes(ScreenScenario):
    # (desktop, the render palette's window once shown: 80% of the desktop, centred). A margin of odd size (641 -
    # 512 = 129) splits in integer division. On the two smallest Windows makes the render palette smaller than
    # its dialog (900 x 600), on 320 x 200 the key palette too (520 x 270): the palettes learn of it as of any
    # resize.
    CASES = [
        ("1920x1080", [192, 108, 1536, 864]),
        ("1366x768", [137, 77, 1092, 614]),
        ("641x479", [64, 48, 512, 383]),
        ("320x200", [32, 20, 256, 160]),
    ]

    def test_each_show_places_and_the_browsers_fill_on_every_desktop(self):
        for desktop, placed in self.CASES:
            with self.subTest(desktop=desktop), self.session(desktop) as sim:
                width, height = (int(side) for side in desktop.split("x"))
                self.assertEqual(self.monitors(sim),
                                 [{"rect": [0, 0, width, height], "work": [0, 0, width, height], "primary": True}])
                self.render(sim)
                self.assertShownAt(sim, placed)
                sim.command("resize", guid=RENDER_GUID, dx=-41, dy=-23)
                self.assertFills(palette_state(sim, RENDER_GUID))
                self.render(sim)
                self.assertShownAt(sim, placed)
                self.menu(KEY_MENU, sim)
                self.assertFills(palette_state(sim, KEY_GUID))


class WorkAreas(ScreenScenario):
    # (case, the work area over all monitors as a window manager sets it, each monitor's rect and the work area
    # Wine gives it (the primary first), then each place the user drags the palette to (None: where it is) with
    # the palette's window after the next Render: 80% of the work area of the monitor nearest to it, centred)
    CASES = [
        ("a taskbar on the left", [60, 0, 1220, 800],
         [([0, 0, 1280, 800], [60, 0, 1220, 800])],
         [(None, [182, 80, 976, 640])]),
        ("a taskbar on top, a work area of odd height", [0, 27, 1366, 741],
         [([0, 0, 1366, 768], [0, 27, 1366, 741])],
         [(None, [137, 101, 1092, 592])]),
        ("two monitors", [60, 25, 1764, 743],
         [([0, 0, 1024, 768], [60, 25, 964, 743]), ([1024, 0, 800, 600], [1024, 25, 800, 575])],
         [(None, [156, 99, 771, 594]), ((1300, 200), [1104, 82, 640, 460]), ((100, 300), [156, 99, 771, 594]),
          # Beyond every monitor: the nearest one, the second.
          ((2100, 150), [1104, 82, 640, 460])]),
    ]

    def test_each_show_places_the_palette_in_its_monitors_work_area(self):
        for case, work_area, monitors, steps in self.CASES:
            display = screens.NestedDisplay([rect for rect, _ in monitors], work_area)
            with self.subTest(case), display, self.session("none", display.env()) as sim:
                self.assertEqual(self.monitors(sim), [{"rect": rect, "work": work, "primary": index == 0}
                                                      for index, (rect, work) in enumerate(monitors)])
                self.render(sim)
                for dragged_to, placed in steps:
                    if dragged_to is not None:
                        sim.command("move", guid=RENDER_GUID, x=dragged_to[0], y=dragged_to[1])
                        self.render(sim)
                    # Without a window manager, Wine unmaps a window dragged beyond every screen and maps it again
                    # when it is placed; X refuses a focus asked for before its server has mapped the window, so
                    # whether the palette then ends in front is a race of Wine's with the X server (its foreground
                    # is checked on every other step, and on Wine's own desktops).
                    beyond = dragged_to is not None and not any(
                        x <= dragged_to[0] < x + width and y <= dragged_to[1] < y + height
                        for (x, y, width, height), _ in monitors)
                    self.assertShownAt(sim, placed, in_front=not beyond)


if __name__ == "__main__":
    unittest.main()
