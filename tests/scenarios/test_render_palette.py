"""The render palette: one palette for any number of Render commands, its page and bridge, the host's palette
messages and event 0x40, the close box, resizing, and where each show places the window."""

import unittest

from hostsim import select
from palette_scenario import RENDER_PAGE_URL, UNTOUCHED, PaletteScenario
from scenario import (EXPORT_STARTED_SCRIPT, KEY_DIALOG_SCRIPT, KEY_GUID, KEY_MENU, KEY_TITLE, MESSAGE_8_PARAM,
                      RENDER_GUID, RENDER_TITLE, image_script, pick, scripts_of)


def placed_rect(work_area):
    """80% of the work area, centred: the window rect each show gives the palette."""
    left, top, width, height = work_area
    cx, cy = int(width * 0.8), int(height * 0.8)
    return [left + (width - cx) // 2, top + (height - cy) // 2, cx, cy]


class RenderPaletteScenario(PaletteScenario):
    def work_area(self):
        _, reply = self.sim.command("state")
        return reply["work_area"]

    def message(self, msg, guid=RENDER_GUID):
        events, reply = self.sim.command("palette", guid=guid, msg=msg)
        self.assertEqual(reply["result"], 0)
        return events, reply["param"].lower()

    def assertPlaced(self, state):
        self.assertEqual(state["rect"], placed_rect(self.work_area()))
        self.assertEqual(int(state["style"], 16) & 0xD0000, 0xD0000, state["style"])
        self.assertTrue(state["foreground"])
        self.assertTrue(state["visible"])
        self.assertFalse(state["docked"])


class RenderCommand(RenderPaletteScenario):
    def test_render_twice_makes_one_palette_and_opens_it_twice(self):
        first = self.render()
        second = self.render()
        self.assertCreated(first)
        self.assertNothingCreated(second)
        # No key is stored: each opening asks the page for one.
        self.assertEqual(scripts_of(first), [KEY_DIALOG_SCRIPT])
        self.assertEqual(scripts_of(second), [KEY_DIALOG_SCRIPT])
        _, reply = self.sim.command("state")
        self.assertEqual([(p["guid"], p["title"], p["url"]) for p in reply["palettes"]],
                         [(RENDER_GUID, RENDER_TITLE, RENDER_PAGE_URL)])
        self.assertPlaced(reply["palettes"][0])

    def test_placement_is_80_percent_of_the_work_area_centred(self):
        self.render()
        self.assertPlaced(self.state())

    def test_browser_fills_the_palette_through_placement_and_resizing(self):
        self.render()
        before = self.state()
        frame = [before["rect"][2] - before["browser"][0], before["rect"][3] - before["browser"][1]]
        # What the window has beyond the browser is its frame and caption only.
        self.assertTrue(0 <= frame[0] < 64 and 0 < frame[1] < 96, (before["rect"], before["browser"]))
        for dx, dy in ((-120, -70), (35, 20)):
            with self.subTest(dx=dx, dy=dy):
                last = self.state()
                events, reply = self.sim.command("resize", guid=RENDER_GUID, dx=dx, dy=dy)
                expected = [last["browser"][0] + dx, last["browser"][1] + dy]
                self.assertEqual(reply["browser"], expected)
                now = self.state()
                self.assertEqual(now["browser"], expected)
                self.assertEqual(now["rect"][2:], [last["rect"][2] + dx, last["rect"][3] + dy])
                self.assertEqual(self.of(events, "load_url"), [])

    def test_close_box_hides_and_keeps_the_page(self):
        self.render()
        events, reply = self.sim.command("close", guid=RENDER_GUID)
        self.assertTrue(reply["accepted"])
        self.assertNothingCreated(events)
        self.assertEqual(select(events, "palette_destroyed"), [])
        hidden = self.state()
        self.assertFalse(hidden["visible"])
        self.assertEqual(hidden["url"], RENDER_PAGE_URL)
        again = self.render()
        self.assertNothingCreated(again)
        shown = self.state()
        self.assertEqual(shown["url"], RENDER_PAGE_URL)
        self.assertPlaced(shown)

    def test_a_docked_palette_is_undocked_by_the_next_show(self):
        self.render()
        for show in ({"cmd": "menu", "res": 32502, "index": 1}, {"cmd": "palette", "guid": RENDER_GUID, "msg": 6}):
            with self.subTest(show=show["cmd"]):
                self.sim.command("dock", guid=RENDER_GUID)
                self.assertTrue(self.state()["docked"])
                self.sim.command(**show)
                self.assertPlaced(self.state())

    def test_a_maximized_palette_keeps_its_size(self):
        self.render()
        self.sim.command("maximize", guid=RENDER_GUID)
        maximized = self.state()
        self.assertTrue(maximized["zoomed"])
        for show in ({"cmd": "menu", "res": 32502, "index": 1}, {"cmd": "palette", "guid": RENDER_GUID, "msg": 6}):
            with self.subTest(show=show["cmd"]):
                self.sim.command(**show)
                state = self.state()
                self.assertTrue(state["zoomed"])
                self.assertEqual(state["rect"], maximized["rect"])
                self.assertEqual(int(state["style"], 16) & 0xD0000, 0xD0000, state["style"])
                self.assertTrue(state["foreground"])

    def test_a_window_of_another_process_with_the_palettes_title_is_left_alone(self):
        self.render()
        self.sim.command("resize", guid=RENDER_GUID, dx=-300, dy=-200)
        # Made after the palette, the other process's window lies above it: the first one the walk comes to.
        _, made = self.sim.command("foreign_window", title=RENDER_TITLE, rect=[10, 20, 300, 200])
        self.assertEqual((made["title"], made["rect"]), (RENDER_TITLE, [10, 20, 300, 200]))
        self.render()
        self.assertPlaced(self.state())
        _, reply = self.sim.command("state")
        self.assertEqual(reply["foreign_windows"], [{key: made[key] for key in ("title", "rect", "style")}])

    def test_each_show_brings_the_palette_to_the_foreground(self):
        self.render()
        self.menu(KEY_MENU)
        # Maximized, the palette keeps its size and its place is not set (which would activate it): only the
        # request for the foreground brings it there.
        for maximized in (False, True):
            if maximized:
                self.sim.command("maximize", guid=RENDER_GUID)
            for show in ({"cmd": "menu", "res": 32502, "index": 1}, {"cmd": "palette", "guid": RENDER_GUID, "msg": 6}):
                with self.subTest(maximized=maximized, show=show["cmd"]):
                    # The key palette, hidden and opened again, takes the foreground.
                    self.sim.command("close", guid=KEY_GUID)
                    self.menu(KEY_MENU)
                    self.assertTrue(self.state(KEY_GUID)["foreground"])
                    self.assertFalse(self.state()["foreground"])
                    self.sim.command(**show)
                    state = self.state()
                    self.assertEqual(state["zoomed"], maximized)
                    self.assertTrue(state["foreground"])
                    self.assertFalse(self.state(KEY_GUID)["foreground"])


class PaletteMessages(RenderPaletteScenario):
    def test_messages_with_a_palette(self):
        self.render()
        # (message, visible afterwards, items enabled afterwards, the parameter buffer afterwards), in this order.
        cases = [
            (7, True, True, "01cccccccccccccc"),
            (8, True, True, MESSAGE_8_PARAM),
            (4, True, False, UNTOUCHED),
            (7, True, False, "01cccccccccccccc"),
            (5, True, True, UNTOUCHED),
            (2, False, True, UNTOUCHED),
            (7, False, True, "00cccccccccccccc"),
            (2, False, True, UNTOUCHED),
            (4, False, False, UNTOUCHED),
            (3, True, False, UNTOUCHED),
            (5, True, True, UNTOUCHED),
            (1, False, True, UNTOUCHED),
            (1, False, True, UNTOUCHED),
            (8, False, True, MESSAGE_8_PARAM),
            (6, True, True, UNTOUCHED),
            (9, True, True, UNTOUCHED),
        ]
        for step, (message, visible, enabled, param) in enumerate(cases):
            with self.subTest(step=step, message=message):
                events, after = self.message(message)
                self.assertEqual(after, param)
                state = self.state()
                self.assertEqual((state["visible"], state["items_enabled"]), (visible, enabled))
                self.assertEqual(scripts_of(events), [])
                self.assertNothingCreated(events)
                self.assertEqual(self.of(events, "gwin"), [])

    def test_message_6_creates_the_palette_and_shows_it_without_asking_for_a_key(self):
        events, _ = self.message(6)
        self.assertCreated(events)
        self.assertEqual(scripts_of(events), [])
        self.assertPlaced(self.state())

    def test_message_6_with_a_palette_only_shows_and_places_it(self):
        self.store_key("K")
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0, write={"hex": "616263"})
        self.render()
        # A page that is ready and a stored key: the Render command itself captures at once.
        self.call("NotifyReady")
        self.assertEqual(scripts_of(self.render()), [EXPORT_STARTED_SCRIPT, image_script("YWJj")])
        self.sim.command("resize", guid=RENDER_GUID, dx=-200, dy=-100)
        self.message(1)
        events, _ = self.message(6)
        self.assertEqual(scripts_of(events), [])
        self.assertEqual(self.of(events, "gwin"), [])
        self.assertNothingCreated(events)
        self.assertPlaced(self.state())

    def test_message_3_while_visible_does_nothing(self):
        self.render()
        self.sim.command("resize", guid=RENDER_GUID, dx=-200, dy=-100)
        resized = self.state()
        events, _ = self.message(3)
        self.assertEqual([event["ev"] for event in events], [])
        self.assertEqual(self.state()["rect"], resized["rect"])
        # Hidden, it shows and is placed anew.
        self.message(1)
        self.message(3)
        self.assertPlaced(self.state())


class Release(RenderPaletteScenario):
    def test_event_0x40_releases_the_palette_and_a_new_one_reloads_its_page(self):
        self.render()
        events, reply = self.sim.command("event", code=0x40)
        self.assertEqual(set(reply["results"]), {0})
        self.assertEqual([pick(e, "guid", "title") for e in self.of(events, "palette_destroyed")],
                         [{"guid": RENDER_GUID, "title": RENDER_TITLE}])
        self.assertIsNone(self.state())
        # With no palette the handler does nothing.
        events, reply = self.sim.command("event", code=0x40)
        self.assertEqual(set(reply["results"]), {0})
        self.assertEqual(self.of(events, "palette_destroyed"), [])
        self.assertEqual(self.message(7)[1], "00cccccccccccccc")
        again = self.render()
        self.assertCreated(again)
        self.assertEqual(scripts_of(again), [KEY_DIALOG_SCRIPT])
        self.assertPlaced(self.state())

    def test_other_events_leave_the_palette(self):
        self.render()
        for code in (0x20, 0x80, 0x41):
            with self.subTest(code=code):
                events, reply = self.sim.command("event", code=code)
                self.assertEqual(set(reply["results"]), {0})
                self.assertEqual(self.of(events, "palette_destroyed"), [])
        self.assertTrue(self.state()["visible"])

    def test_event_0x40_releases_both_palettes(self):
        self.render()
        self.menu(KEY_MENU)
        events, _ = self.sim.command("event", code=0x40)
        self.assertEqual(sorted(e["guid"] for e in self.of(events, "palette_destroyed")), sorted([RENDER_GUID, KEY_GUID]))
        _, reply = self.sim.command("state")
        self.assertEqual(reply["palettes"], [])

    def test_free_data_releases_the_render_palette_then_the_key_palette(self):
        self.render()
        self.menu(KEY_MENU)
        lines_before = len(self.log_lines())
        events, reply = self.sim.command("free")
        self.assertEqual(reply["result"], 0)
        self.assertEqual([pick(e, "guid", "title") for e in self.of(events, "palette_destroyed")],
                         [{"guid": RENDER_GUID, "title": RENDER_TITLE}, {"guid": KEY_GUID, "title": KEY_TITLE}])
        self.assertEqual(self.log_lines()[lines_before:], ["FreeData"])
        events, _ = self.sim.command("unload")
        self.assertEqual(self.of(events, "palette_destroyed"), [])
        _, reply = self.sim.command("state")
        self.assertEqual(reply["palettes"], [])


if __name__ == "__main__":
    unittest.main()
