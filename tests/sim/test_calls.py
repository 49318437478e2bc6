"""Calls from the host into a started add-on: menu handlers, palette control callbacks, event handlers,
FreeData and unload, and the guard that turns an exception leaving the add-on into an `escaped` event."""

import unittest

from hostsim import select
from simtest import GENERAL_ERROR, PALETTE_GUID, PALETTE_REF, SimTest


def escaped(where, what):
    return {"ev": "escaped", "where": where, "what": what}


class Running(SimTest):
    def setUp(self):
        super().setUp()
        self.started()

    def assertStillRunning(self):
        events, reply = self.sim.command("menu", res=101, index=2)
        self.assertEqual((events, reply), ([{"ev": "report", "flag": 0, "text": "menu 101 index 2"}],
                                           {"reply": "menu", "result": 1002}))

    def test_exceptions_leaving_the_add_on_become_escaped_events(self):
        # (command, the event, the reply); GS::NullPointerException and GS::ClassCastException are GSRoot.dll's
        cases = [
            ({"cmd": "menu", "res": 100, "index": 1}, escaped("MenuCommandHandler", "Null pointer."),
             {"reply": "menu", "result": None}),
            ({"cmd": "menu", "res": 100, "index": 2}, escaped("MenuCommandHandler", "menu 100 failed"),
             {"reply": "menu", "result": None}),
            ({"cmd": "menu", "res": 100, "index": 3}, escaped("MenuCommandHandler", "unknown"),
             {"reply": "menu", "result": None}),
            ({"cmd": "palette", "guid": PALETTE_GUID, "msg": 2}, escaped("PaletteControl", "palette message 2"),
             {"reply": "palette", "result": None, "param": "cccccccccccccccc"}),
            ({"cmd": "palette", "guid": PALETTE_GUID, "msg": 3}, escaped("PaletteControl", "Bad cast."),
             {"reply": "palette", "result": None, "param": "cccccccccccccccc"}),
            ({"cmd": "event", "code": 0xDEAD}, escaped("HostEventHandler", "event 57005"),
             {"reply": "event", "results": [None]}),
        ]
        for command, event, reply in cases:
            with self.subTest(**command):
                self.assertEqual(self.sim.command(**command), ([event], reply))
                self.assertStillRunning()

    def test_menu_handler_gets_the_items_parameters(self):
        cases = [
            ({"res": 101, "index": 4}, [{"ev": "report", "flag": 0, "text": "menu 101 index 4"}], 1004),
            ({"res": 555, "index": 3, "handler": 101}, [{"ev": "report", "flag": 0, "text": "menu 555 index 3"}],
             1003),
            ({"res": 101, "params": None}, [], 77),  # the test add-on's answer to missing parameters
        ]
        for fields, events, result in cases:
            with self.subTest(**fields):
                self.assertEqual(self.sim.command("menu", **fields), (events, {"reply": "menu", "result": result}))

    def test_palette_callback_gets_its_reference_and_the_parameter_buffer(self):
        cases = [
            ({"msg": 1}, PALETTE_REF, "03000000cccccccc"),  # writes a 32-bit 3 and answers the reference
            ({"msg": 9}, 0, "cccccccccccccccc"),
            ({"msg": 1, "param": None}, PALETTE_REF, None),
            ({"msg": 1, "guid": PALETTE_GUID.lower().strip("{}")}, PALETTE_REF, "03000000cccccccc"),
        ]
        for fields, result, param in cases:
            with self.subTest(**fields):
                command = {"guid": PALETTE_GUID, **fields}
                self.assertEqual(self.sim.command("palette", **command),
                                 ([], {"reply": "palette", "result": result, "param": param}))

    def test_message_loop_runs_between_commands(self):
        self.sim.command("menu", res=101, index=7)  # starts a timer whose procedure reports
        self.assertEqual(self.sim.wait_for("report"), {"ev": "report", "flag": 0, "text": "timer"})
        events, _ = self.sim.command("state")
        self.assertEqual(events, [{"ev": "report", "flag": 0, "text": "timer"}])  # counted with the next command

    def test_event_reaches_every_subscribed_handler(self):
        self.assertEqual(self.sim.command("event", code=5, param=3), ([], {"reply": "event", "results": [8]}))

    def test_report_formats_its_values_and_shows_bytes_that_are_not_utf8(self):
        cases = [
            # "bytes %s|%d|%s" with "\xff\xfe", -5 and a null pointer, flag 1
            (9, {"ev": "report", "flag": 1, "text": {"hex": b"bytes \xff\xfe|-5|(null)".hex()}}),
            # "%5d|%-4s|%x|%%|%lld|%u|%c|%q" with 42, "ab", 255, 1 << 40, 4000000000, 'z'
            (10, {"ev": "report", "flag": 0, "text": "   42|ab  |ff|%|1099511627776|4000000000|z|%q"}),
        ]
        for index, event in cases:
            with self.subTest(index=index):
                self.assertEqual(self.sim.command("menu", res=101, index=index)[0], [event])

    def test_wrong_context_and_wrong_selector_are_recorded(self):
        events, _ = self.sim.command("menu", res=101, index=5)
        self.assertEqual(events, [{"ev": "bad_context", "service": "KeepAddonLoaded"},
                                  {"ev": "keep_loaded", "value": 2}])
        events, _ = self.sim.command("menu", res=101, index=6)
        self.assertEqual(events, [{"ev": "bad_selector", "service": "ReadMenuItemText", "selector": "GMIX"},
                                  {"ev": "menu_text_read", "res": 101, "index": 1, "result": GENERAL_ERROR}])

    def test_free_then_unload_and_the_host_goes_on(self):
        self.assertEqual(self.sim.command("free"), ([{"ev": "report", "flag": 0, "text": "free"}],
                                                    {"reply": "free", "result": 0}))
        self.assertEqual(self.sim.command("unload"),
                         ([{"ev": "resource_module", "op": "remove"}, {"ev": "resource_module", "op": "closed"}],
                          {"reply": "unload"}))
        for command in ({"cmd": "menu", "res": 101, "index": 2}, {"cmd": "free"}, {"cmd": "unload"}):
            with self.subTest(**command):
                self.assertEqual(self.sim.command(check=False, **command),
                                 ([], {"reply": command["cmd"], "error": "no add-on is loaded (start it first)"}))
        events, reply = self.sim.command("state")
        self.assertEqual((events, reply["palettes"]), ([], []))


class EntryCallbacks(SimTest):
    def test_exceptions_from_exports_and_entry_callbacks_are_caught(self):
        # (where the test add-on throws, the reply field that then has no value)
        cases = [("SetImportedFuncAddrs", "imported"), ("CheckEnvironment", "check"),
                 ("RegisterCommands", "register"), ("InitializeAddon", "initialize")]
        for where, field in cases:
            with self.subTest(where=where):
                self.sim.command("env", name="QRT_THROW", value=where)
                events, reply = self.sim.command("start")
                self.assertEqual(select(events, "escaped"), [escaped(where, "thrown in " + where)])
                self.assertIsNone(reply[field])
                self.sim.command("unload")

    def test_exception_from_get_exported_func_addrs_ends_the_start(self):
        self.sim.command("env", name="QRT_THROW", value="GetExportedFuncAddrs")
        events, reply = self.sim.command("start", check=False)
        self.assertEqual(events, [{"ev": "resource_module", "op": "init"},
                                  escaped("GetExportedFuncAddrs", "thrown in GetExportedFuncAddrs")])
        self.assertEqual(reply, {"reply": "start", "error": "GetExportedFuncAddrs did not return"})
        self.sim.command("unload")

    def test_exception_from_free_data_is_caught(self):
        self.started()
        self.sim.command("env", name="QRT_THROW", value="FreeData")
        self.assertEqual(self.sim.command("free"), ([escaped("FreeData", "thrown in FreeData")],
                                                    {"reply": "free", "result": None}))

    def test_env_null_unsets_the_variable(self):
        self.sim.command("env", name="QRT_THROW", value="CheckEnvironment")
        self.sim.command("env", name="QRT_THROW", value=None)
        _, reply = self.started()
        self.assertEqual(reply["check"], 2)


if __name__ == "__main__":
    unittest.main()
