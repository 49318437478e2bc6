"""Menu clicks, palette messages without palettes, FreeData and unload."""

import unittest

from scenario import (KEY_GUID, KEY_MENU, MESSAGE_8_PARAM, RENDER_GUID, RENDER_MENU, REPORTS_RES_MODULE_CLOSED,
                      Scenario)


class Running(Scenario):
    def setUp(self):
        super().setUp()
        _, reply = self.start()
        self.assertEqual(reply["initialize"], 0)
        self.after_start = len(self.log_lines())

    def new_lines(self):
        return self.log_lines()[self.after_start:]

    def test_command_clicks_are_logged_by_resource(self):
        for res in (RENDER_MENU, KEY_MENU, RENDER_MENU):
            _, reply = self.sim.command("menu", res=res, index=1)
            self.assertEqual(reply["result"], 0)
        self.assertEqual(self.new_lines(), ["menu click resource=32502 index=1",
                                            "menu click resource=32504 index=1",
                                            "menu click resource=32502 index=1"])

    def test_other_items_and_missing_parameters_do_nothing(self):
        for fields in ({"res": RENDER_MENU, "index": 2}, {"res": KEY_MENU, "index": 0},
                       {"res": RENDER_MENU, "params": None}):
            with self.subTest(**fields):
                events, reply = self.sim.command("menu", **fields)
                self.assertEqual(reply["result"], 0)
                self.assertEqual(self.of(events, "escaped"), [])
        self.assertEqual(self.new_lines(), [])

    def test_unknown_resource_is_logged_as_unhandled(self):
        _, reply = self.sim.command("menu", res=32503, index=1, handler=RENDER_MENU)
        self.assertEqual(reply["result"], 0)
        self.assertEqual(self.new_lines(), ["menu click resource=32503 index=1", "unhandled menu index=1"])

    def test_palette_queries_without_palettes(self):
        # Visibility is one byte, the message 8 answer a 32-bit 3; other messages leave the buffer as it was.
        cases = [(7, "00cccccccccccccc"), (8, MESSAGE_8_PARAM), (1, "cccccccccccccccc"),
                 (2, "cccccccccccccccc"), (3, "cccccccccccccccc"), (4, "cccccccccccccccc"),
                 (5, "cccccccccccccccc"), (9, "cccccccccccccccc")]
        for guid in (RENDER_GUID, KEY_GUID):
            for message, param in cases:
                with self.subTest(guid=guid, message=message):
                    events, reply = self.sim.command("palette", guid=guid, msg=message)
                    self.assertEqual((reply["result"], reply["param"].lower()), (0, param))
                    self.assertEqual(self.of(events, "escaped"), [])
        # None of them makes a palette.
        _, reply = self.sim.command("state")
        self.assertEqual(reply["palettes"], [])

    def test_free_data_without_palettes_writes_only_its_line(self):
        _, reply = self.sim.command("free")
        self.assertEqual(reply["result"], 0)
        self.assertEqual(self.new_lines(), ["FreeData"])

    def test_after_free_data_a_late_host_call_passes_no_context(self):
        self.sim.command("menu", res=RENDER_MENU, index=1)
        self.sim.command("free")
        # The host asks for the palette again: the add-on makes it anew, and its services get no context.
        events, reply = self.sim.command("palette", guid=RENDER_GUID, msg=6)
        self.assertEqual(reply["result"], 0)
        self.assertEqual([event["ev"] for event in events if event["ev"] in ("subscribed", "report", "keep_loaded")],
                         ["subscribed", "report", "keep_loaded"])
        self.assertEqual(self.of(events, "bad_context"), [])

    def test_resource_module_opens_at_load_and_closes_at_unload(self):
        self.sim.command("free")
        events, _ = self.sim.command("unload")
        self.assertEqual([event["op"] for event in self.of(events, "resource_module")],
                         ["remove", "closed"] if REPORTS_RES_MODULE_CLOSED else ["remove"])
        self.assertEqual(self.of(events, "escaped"), [])


class Loading(Scenario):
    def test_resource_module_is_opened_when_the_module_loads(self):
        events, _ = self.start()
        self.assertEqual([event["op"] for event in self.of(events, "resource_module")], ["init"])


if __name__ == "__main__":
    unittest.main()
