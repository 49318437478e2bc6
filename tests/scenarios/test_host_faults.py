"""Faults of the host seen from the add-on: a host function or service that raises while a palette is made, while
one is in use, after a key is stored and during a capture that a key's save or the page's ready call runs; and an
add-on unloaded while its relayed requests still hang."""

import os
import sys
import time
import unittest
import urllib.request

from scenario import (EXPORT_STARTED_SCRIPT, KEY_GUID, KEY_MENU, NO_ARGUMENT, PAGE_CLASS, RENDER_GUID, RENDER_MENU,
                      RenderScenario, api_key_script, export_error_script, palette_state, scripts_of)

sys.path.insert(0, os.path.join(os.environ["QR_SOURCE"], "tests", "http"))
from server import TestServer  # noqa: E402

DEADLINE_S = 60
HANGING_REQUESTS = 50


class FaultWhileCreating(RenderScenario):
    # (how the palette is asked for, the palette, the host function or service that raises, the guard's name)
    CASES = [
        ({"cmd": "menu", "res": RENDER_MENU, "index": 1}, RENDER_GUID, "DG::Palette::Palette", "MenuCommandHandler"),
        ({"cmd": "menu", "res": RENDER_MENU, "index": 1}, RENDER_GUID, "DG::Browser::Browser", "MenuCommandHandler"),
        ({"cmd": "menu", "res": RENDER_MENU, "index": 1}, RENDER_GUID, PAGE_CLASS + "::LoadURL", "MenuCommandHandler"),
        ({"cmd": "menu", "res": RENDER_MENU, "index": 1}, RENDER_GUID, "WriteReport", "MenuCommandHandler"),
        ({"cmd": "menu", "res": RENDER_MENU, "index": 1}, RENDER_GUID, "SubscribeHostEvent", "MenuCommandHandler"),
        ({"cmd": "palette", "guid": RENDER_GUID, "msg": 6}, RENDER_GUID, "DG::Palette::Palette",
         "RenderPaletteControl"),
        ({"cmd": "palette", "guid": RENDER_GUID, "msg": 6}, RENDER_GUID, PAGE_CLASS + "::RegisterAsynchJSObject",
         "RenderPaletteControl"),
        ({"cmd": "menu", "res": KEY_MENU, "index": 1}, KEY_GUID, "DG::Palette::Palette", "MenuCommandHandler"),
        ({"cmd": "menu", "res": KEY_MENU, "index": 1}, KEY_GUID, PAGE_CLASS + "::LoadURL", "MenuCommandHandler"),
        ({"cmd": "palette", "guid": KEY_GUID, "msg": 6}, KEY_GUID, PAGE_CLASS + "::RegisterAsynchJSObject",
         "KeyPaletteControl"),
    ]

    def setUp(self):
        pass  # a session per case

    def test_a_raising_host_call_is_logged_once_and_leaves_no_palette(self):
        for ask, guid, where, guard in self.CASES:
            with self.subTest(where=where, guard=guard, guid=guid):
                self.sim, self.folder = self.open_session()
                self.prepare(self.sim, self.folder)
                _, reply = self.start()
                self.assertEqual(reply["initialize"], 0)
                before = len(self.log_lines())
                message = "host refuses " + where
                self.sim.command("fault", where=where, what=message)
                events, reply = self.sim.command(**ask)
                self.assertEqual(reply["result"], 0)
                clicks = ["menu click resource=%d index=1" % ask["res"]] if ask["cmd"] == "menu" else []
                self.assertEqual(self.log_lines()[before:], clicks + ["%s failed: %s" % (guard, message)])
                self.assertIsNone(palette_state(self.sim, guid))
                _, reply = self.sim.command("palette", guid=guid, msg=7)
                self.assertEqual(reply["param"].lower(), "00cccccccccccccc")
                # Once the host lets it, the same request makes the palette.
                self.sim.command("fault", where=where, what=None)
                events, _ = self.sim.command(**ask)
                self.assertEqual([e["guid"] for e in self.of(events, "palette_created")], [guid])
                self.assertEqual(len(self.of(events, "load_url")), 1)
                self.assertTrue(palette_state(self.sim, guid)["visible"])
                self.assertNotIn(" failed: ", " ".join(self.log_lines()[before + len(clicks) + 1:]))


class FaultWhileInUse(RenderScenario):
    """A host call that raises inside a palette message, an event or a bridge function: one log line, the answer
    its rule gives, and the add-on goes on working once the host does."""

    # (the palette to open first, the host function that raises, the call, the guard's name, the answer)
    CASES = [
        (RENDER_MENU, "DG::ModelessBase::Hide", {"cmd": "palette", "guid": RENDER_GUID, "msg": 1},
         "RenderPaletteControl", 0),
        (KEY_MENU, "DG::ModelessBase::Hide", {"cmd": "palette", "guid": KEY_GUID, "msg": 2}, "KeyPaletteControl", 0),
        (RENDER_MENU, PAGE_CLASS + "::ExecuteJS",
         {"cmd": "call", "guid": RENDER_GUID, "object": "QuorRenderBridge", "fn": "NotifyReady"},
         "QuorRenderBridge.NotifyReady", True),
        (RENDER_MENU, PAGE_CLASS + "::ExecuteJS",
         {"cmd": "call", "guid": RENDER_GUID, "object": "QuorRenderBridge", "fn": "RefreshView"},
         "QuorRenderBridge.RefreshView", True),
        (KEY_MENU, "DG::ModelessBase::Hide",
         {"cmd": "call", "guid": KEY_GUID, "object": "QuorRenderKeyBridge", "fn": "Cancel"},
         "QuorRenderKeyBridge.Cancel", True),
        # The key is stored before the page is told of it: the save answers true.
        (RENDER_MENU, PAGE_CLASS + "::ExecuteJS",
         {"cmd": "call", "guid": RENDER_GUID, "object": "QuorRenderBridge", "fn": "SaveApiKey", "arg": "K"},
         "QuorRenderBridge.SaveApiKey", True),
        (KEY_MENU, "DG::ModelessBase::Hide",
         {"cmd": "call", "guid": KEY_GUID, "object": "QuorRenderKeyBridge", "fn": "SaveApiKey", "arg": "K"},
         "QuorRenderKeyBridge.SaveApiKey", True),
    ]

    def setUp(self):
        pass  # a session per case

    def test_a_raising_host_call_is_logged_once_and_answered(self):
        for menu, where, ask, guard, answer in self.CASES:
            with self.subTest(where=where, guard=guard):
                self.sim, self.folder = self.open_session()
                self.prepare(self.sim, self.folder)
                self.start()
                self.menu(menu)
                before = len(self.log_lines())
                message = "host refuses " + where
                self.sim.command("fault", where=where, what=message)
                _, reply = self.sim.command(**ask)
                if ask["cmd"] == "call":
                    self.assertIs(reply["value"], answer)
                else:
                    self.assertEqual(reply["result"], answer)
                self.assertEqual(self.log_lines()[before:], ["%s failed: %s" % (guard, message)])
                self.sim.command("fault", where=where, what=None)
                self.sim.command(**ask)
                self.assertEqual(len(self.log_lines()), before + 1)


class FaultAfterAKeyIsStored(RenderScenario):
    """The key is stored, then telling the render page of it raises: the save answers true, the key palette hides,
    the key is there to read, and a capture owed for want of the key stays owed."""

    FAULT = PAGE_CLASS + "::ExecuteJS"

    def setUp(self):
        super().setUp()
        self.render()  # no key yet: the capture is owed

    def test_the_key_bridges_save(self):
        self.menu(KEY_MENU)
        before = len(self.log_lines())
        self.sim.command("fault", where=self.FAULT, what="page gone")
        self.assertIs(self.call("SaveApiKey", "K", guid=KEY_GUID)[1], True)
        self.assertFalse(palette_state(self.sim, KEY_GUID)["visible"])
        self.assertEqual(self.log_lines()[before:], ["QuorRenderKeyBridge.SaveApiKey failed: page gone"])
        self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], "K")

    def test_the_render_bridges_save(self):
        before = len(self.log_lines())
        self.sim.command("fault", where=self.FAULT, what="page gone")
        events, value = self.call("SaveApiKey", "K")
        self.assertIs(value, True)
        self.assertEqual(self.of(events, "gwin"), [])
        self.assertEqual(self.log_lines()[before:], ["QuorRenderBridge.SaveApiKey failed: page gone"])
        self.sim.command("fault", where=self.FAULT, what=None)
        events, _ = self.call("NotifyReady")
        self.assertEqual(scripts_of(events)[:2], [api_key_script("K"), EXPORT_STARTED_SCRIPT])
        self.assertTrue(scripts_of(events)[2].startswith("window.receiveArchicadImage"))


class FaultDuringAnOwedCapture(RenderScenario):
    """A capture owed for want of a key, run by the save of a key or by the page's ready call, in which the host
    raises: the call answers true and the page gets export-started and the error script."""

    def test_the_save_or_the_ready_call_answers_true(self):
        for starter, arg in (("SaveApiKey", "K"), ("NotifyReady", NO_ARGUMENT)):
            with self.subTest(starter=starter):
                self.sim, self.folder = self.open_session()
                self.prepare(self.sim, self.folder)
                self.start()
                self.render()
                if starter == "NotifyReady":
                    self.store_key("K")
                before = len(self.log_lines())
                self.sim.command("fault", where="QueryCurrentWindow", what="host refuses")
                events, value = self.call(starter, arg)
                self.assertIs(value, True)
                self.assertEqual(scripts_of(events), [api_key_script("K"), EXPORT_STARTED_SCRIPT,
                                                      export_error_script("HOST_ERROR")])
                self.assertEqual([(e["flag"], e["text"]) for e in self.of(events, "report")],
                                 [(1, "Quor Render: HOST_ERROR QueryCurrentWindow: host refuses")])
                self.assertEqual(len(self.log_lines()), before)


class UnloadWhileRequestsHang(RenderScenario):
    def setUp(self):
        super().setUp()
        self.server = TestServer().start()
        self.addCleanup(self.server.stop)
        self.addCleanup(self.server.release, "unload")

    def waiting(self, key):
        with urllib.request.urlopen("http://%s/_control/waiting/%s" % (self.server.address, key), timeout=10) as answer:
            return int(answer.read())

    def threads(self):
        return self.sim.command("stats")[1]["threads"]

    def test_workers_that_outlive_the_add_on_run_none_of_its_code(self):
        self.render()
        # One finished exchange first, so that whatever threads WinHTTP keeps are there before counting.
        self.assertEqual(self.call("HttpStart", "warm\nGET\nhttp://%s/empty" % self.server.address)[1], "STARTED")
        self.assertEqual(self.poll("warm"), "200\n")
        baseline = self.threads()
        for i in range(HANGING_REQUESTS):
            start = "hang-%d\nGET\nhttp://%s/hang/unload" % (i, self.server.address)
            self.assertEqual(self.call("HttpStart", start)[1], "STARTED")
        deadline = time.monotonic() + DEADLINE_S
        while self.waiting("unload") < HANGING_REQUESTS and time.monotonic() < deadline:
            self.sim.command("pump", ms=20)
        self.assertEqual(self.waiting("unload"), HANGING_REQUESTS)
        self.assertGreaterEqual(self.threads(), baseline + HANGING_REQUESTS)
        _, reply = self.sim.command("free")
        self.assertEqual(reply["result"], 0)
        self.sim.command("unload")
        self.server.release("unload")
        deadline = time.monotonic() + DEADLINE_S
        while self.threads() > baseline and time.monotonic() < deadline:
            self.sim.command("pump", ms=50)
        self.assertLessEqual(self.threads(), baseline)
        _, reply = self.sim.command("state")
        self.assertEqual(reply["palettes"], [])
        released = [r for r in self.server.requests() if r["path"] == "/hang/unload"]
        self.assertEqual(len(released), HANGING_REQUESTS)


if __name__ == "__main__":
    unittest.main()
