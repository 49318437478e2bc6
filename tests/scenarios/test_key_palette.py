"""The key palette: one palette for any number of API Key commands, its page and bridge, saving and
cancelling, and what the render page hears of a key saved here."""

import os
import unittest

from palette_scenario import KEY_PAGE_URL, KEY_PALETTE, UNTOUCHED, PaletteScenario
from scenario import (EXPORT_STARTED_SCRIPT, KEY_DIALOG_SCRIPT, KEY_GUID, KEY_MENU, KEY_OPENED_SCRIPT, KEY_TITLE,
                      MESSAGE_8_PARAM, RENDER_GUID, api_key_script, image_script, pick, scripts_of)


class KeyPaletteScenario(PaletteScenario):
    palette = KEY_PALETTE

    def setUp(self):
        super().setUp()
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0, write={"hex": "616263"})

    def open_key_palette(self):
        return self.menu(KEY_MENU)


class Opening(KeyPaletteScenario):
    def test_api_key_twice_makes_one_palette_and_tells_its_page_twice(self):
        first = self.open_key_palette()
        second = self.open_key_palette()
        self.assertCreated(first)
        self.assertNothingCreated(second)
        self.assertEqual(scripts_of(first), [KEY_OPENED_SCRIPT])
        self.assertEqual(scripts_of(second), [KEY_OPENED_SCRIPT])
        state = self.state()
        self.assertEqual((state["title"], state["url"], state["visible"]), (KEY_TITLE, KEY_PAGE_URL, True))
        self.assertIsNone(self.state(RENDER_GUID))

    def test_close_box_hides_and_the_next_opening_keeps_the_page(self):
        self.open_key_palette()
        _, reply = self.sim.command("close", guid=KEY_GUID)
        self.assertTrue(reply["accepted"])
        self.assertFalse(self.visible())
        events = self.open_key_palette()
        self.assertNothingCreated(events)
        self.assertEqual(scripts_of(events), [KEY_OPENED_SCRIPT])
        self.assertTrue(self.visible())

    def test_showing_it_neither_undocks_nor_places_it(self):
        self.open_key_palette()
        self.sim.command("resize", guid=KEY_GUID, dx=30, dy=10)
        self.sim.command("dock", guid=KEY_GUID)
        before = self.state()
        for show in ({"cmd": "menu", "res": KEY_MENU, "index": 1}, {"cmd": "palette", "guid": KEY_GUID, "msg": 6}):
            with self.subTest(show=show["cmd"]):
                self.sim.command(**show)
                after = self.state()
                self.assertEqual((after["docked"], after["rect"], after["style"]),
                                 (True, before["rect"], before["style"]))

    def test_resize_keeps_the_browser_filling_the_palette(self):
        self.open_key_palette()
        before = self.state()
        _, reply = self.sim.command("resize", guid=KEY_GUID, dx=60, dy=40)
        self.assertEqual(reply["browser"], [before["browser"][0] + 60, before["browser"][1] + 40])
        self.assertEqual(self.state()["browser"], reply["browser"])

    def test_messages_with_a_palette(self):
        self.open_key_palette()
        # (message, visible afterwards, items enabled afterwards, buffer afterwards, scripts sent)
        cases = [
            (7, True, True, "01cccccccccccccc", []),
            (8, True, True, MESSAGE_8_PARAM, []),
            (4, True, False, UNTOUCHED, []),
            (5, True, True, UNTOUCHED, []),
            (2, False, True, UNTOUCHED, []),
            # Message 3 is the render palette's alone: the key palette stays hidden.
            (3, False, True, UNTOUCHED, []),
            (7, False, True, "00cccccccccccccc", []),
            (4, False, False, UNTOUCHED, []),
            (6, True, False, UNTOUCHED, [KEY_OPENED_SCRIPT]),
            (5, True, True, UNTOUCHED, []),
            (1, False, True, UNTOUCHED, []),
            (1, False, True, UNTOUCHED, []),
            (9, False, True, UNTOUCHED, []),
        ]
        for step, (message, visible, enabled, param, scripts) in enumerate(cases):
            with self.subTest(step=step, message=message):
                events, reply = self.sim.command("palette", guid=KEY_GUID, msg=message)
                self.assertEqual((reply["result"], reply["param"].lower()), (0, param))
                state = self.state()
                self.assertEqual((state["visible"], state["items_enabled"]), (visible, enabled))
                self.assertEqual(scripts_of(events), scripts)
                self.assertNothingCreated(events)

    def test_message_6_creates_the_palette(self):
        events, _ = self.sim.command("palette", guid=KEY_GUID, msg=6)
        self.assertCreated(events)
        self.assertEqual(scripts_of(events), [KEY_OPENED_SCRIPT])

    def test_event_0x40_releases_it_and_a_new_one_loads_its_page_again(self):
        self.open_key_palette()
        events, _ = self.sim.command("event", code=0x40)
        self.assertEqual([pick(e, "guid", "title") for e in self.of(events, "palette_destroyed")],
                         [{"guid": KEY_GUID, "title": KEY_TITLE}])
        self.assertIsNone(self.state())
        events, _ = self.sim.command("event", code=0x40)
        self.assertEqual(self.of(events, "palette_destroyed"), [])
        events = self.open_key_palette()
        self.assertCreated(events)
        self.assertEqual(scripts_of(events), [KEY_OPENED_SCRIPT])


class Saving(KeyPaletteScenario):
    def test_a_saved_key_is_trimmed_hides_the_palette_and_reaches_the_render_page_without_a_capture(self):
        events = self.render()
        self.assertEqual(scripts_of(events), [KEY_DIALOG_SCRIPT])
        self.call("NotifyReady")
        self.open_key_palette()
        events, value = self.call("SaveApiKey", "  k1  ", guid=KEY_GUID)
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events, RENDER_GUID), [api_key_script("k1")])
        self.assertEqual(scripts_of(events, KEY_GUID), [])
        self.assertEqual(self.of(events, "gwin"), [])
        self.assertFalse(self.visible())
        self.assertTrue(self.visible(RENDER_GUID))
        self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], "k1")
        self.assertEqual(self.call("GetApiKey")[1], "k1")
        # The capture is still owed: the page's next NotifyReady runs it.
        events, _ = self.call("NotifyReady")
        self.assertEqual(scripts_of(events), [api_key_script("k1"), EXPORT_STARTED_SCRIPT, image_script("YWJj")])

    def test_a_key_saved_with_no_render_palette_goes_nowhere_else(self):
        self.open_key_palette()
        events, value = self.call("SaveApiKey", "k2", guid=KEY_GUID)
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [])
        self.assertFalse(self.visible())
        self.assertIsNone(self.state(RENDER_GUID))
        # The render page, made later, receives it when it is ready.
        self.render()
        events, _ = self.call("NotifyReady")
        self.assertEqual(scripts_of(events), [api_key_script("k2"), EXPORT_STARTED_SCRIPT, image_script("YWJj")])

    def test_an_argument_that_is_no_text_stores_the_empty_key(self):
        self.render()
        self.open_key_palette()
        for arg in (42, True, None):
            with self.subTest(arg=arg):
                self.store_key("old")
                self.open_key_palette()
                events, value = self.call("SaveApiKey", arg, guid=KEY_GUID)
                self.assertIs(value, True)
                self.assertEqual(scripts_of(events), [api_key_script("")])
                self.assertFalse(self.visible())
                self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], "")

    def test_a_key_that_cannot_be_stored_changes_nothing(self):
        self.render()
        self.open_key_palette()
        os.makedirs(os.path.join(self.folder, "QuorRender", "apikey.txt"))
        events, value = self.call("SaveApiKey", "k3", guid=KEY_GUID)
        self.assertIs(value, False)
        self.assertEqual(scripts_of(events), [])
        self.assertTrue(self.visible())

    def test_cancel_hides_the_palette_and_keeps_the_key(self):
        self.store_key("kept")
        self.render()
        self.open_key_palette()
        events, value = self.call("Cancel", guid=KEY_GUID)
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [])
        self.assertFalse(self.visible())
        self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], "kept")
        # Cancel with the palette hidden changes nothing either.
        events, value = self.call("Cancel", "ignored", guid=KEY_GUID)
        self.assertIs(value, True)
        self.assertFalse(self.visible())


if __name__ == "__main__":
    unittest.main()
