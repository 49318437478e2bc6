"""The render page's bridge: the key, the owed capture and when it runs, the relay's start and poll, and
every kind of argument to every function of both bridges."""

import base64
import os
import sys
import unittest

from scenario import (EXPORT_STARTED_SCRIPT, KEY_DIALOG_SCRIPT, KEY_GUID, KEY_MENU, NO_ARGUMENT, RENDER_GUID,
                      RenderScenario, api_key_script, image_script, scripts_of)

sys.path.insert(0, os.path.join(os.environ["QR_SOURCE"], "tests", "http"))
from server import TestServer  # noqa: E402

CAPTURE_OF_ABC = [EXPORT_STARTED_SCRIPT, image_script("YWJj")]


class BridgeScenario(RenderScenario):
    def setUp(self):
        super().setUp()
        # Every capture here finds a window of type 1 and a saved file holding "abc".
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0, write={"hex": "616263"})

    def assertNoCapture(self, events):
        self.assertEqual(self.of(events, "gwin"), [])
        self.assertEqual(self.of(events, "save_called"), [])


class OwedCapture(BridgeScenario):
    def test_render_without_a_key_asks_for_one_and_the_saved_key_runs_the_capture(self):
        events = self.render()
        self.assertEqual(scripts_of(events), [KEY_DIALOG_SCRIPT])
        self.assertNoCapture(events)
        # No key yet: the page learns so, and the capture stays owed.
        events, value = self.call("NotifyReady")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("")])
        self.assertNoCapture(events)
        events, value = self.call("SaveApiKey", "K")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("K")] + CAPTURE_OF_ABC)
        self.assertEqual(len(self.of(events, "gwin")), 1)
        self.assertEqual(len(self.of(events, "save_called")), 1)
        # Nothing is owed any more.
        events, value = self.call("SaveApiKey", "K2")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("K2")])
        self.assertNoCapture(events)

    def test_no_capture_before_the_page_is_ready(self):
        self.store_key("K")
        for _ in range(2):
            events = self.render()
            self.assertEqual(scripts_of(events), [])
            self.assertNoCapture(events)
        events, value = self.call("NotifyReady")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("K")] + CAPTURE_OF_ABC)
        # The page reloaded: the key again, and no capture, since none is owed.
        events, value = self.call("NotifyReady")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("K")])
        self.assertNoCapture(events)
        # Ready and with a key, the command captures at once.
        self.assertEqual(scripts_of(self.render()), CAPTURE_OF_ABC)

    def test_a_render_command_that_captures_at_once_owes_nothing_after(self):
        self.store_key("K")
        self.render()
        self.call("NotifyReady")
        self.assertEqual(scripts_of(self.render()), CAPTURE_OF_ABC)
        # Neither a key saved next nor the page's next ready runs the capture again.
        events, value = self.call("SaveApiKey", "K2")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("K2")])
        self.assertNoCapture(events)
        events, _ = self.call("NotifyReady")
        self.assertEqual(scripts_of(events), [api_key_script("K2")])
        self.assertNoCapture(events)

    def test_refresh_view_without_a_key_asks_for_one_and_owes_the_capture(self):
        self.render()
        self.call("NotifyReady")
        events, value = self.call("RefreshView")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [KEY_DIALOG_SCRIPT])
        self.assertNoCapture(events)
        events, value = self.call("SaveApiKey", "K")
        self.assertEqual(scripts_of(events), [api_key_script("K")] + CAPTURE_OF_ABC)

    def test_a_capture_refused_for_want_of_a_key_leaves_the_current_view_file_alone(self):
        view_file = os.path.join(self.temp, "QuorRender_Archicad_CurrentView.png")
        with open(view_file, "wb") as file:
            file.write(b"earlier")
        self.render()
        self.call("NotifyReady")
        events, _ = self.call("RefreshView")
        self.assertEqual(scripts_of(events), [KEY_DIALOG_SCRIPT])
        self.assertEqual([event["ev"] for event in events], ["script"])
        with open(view_file, "rb") as file:
            self.assertEqual(file.read(), b"earlier")

    def test_refresh_view_with_a_key_captures_every_time(self):
        self.store_key("K")
        self.render()
        for _ in range(2):
            events, value = self.call("RefreshView")
            self.assertIs(value, True)
            self.assertEqual(scripts_of(events), CAPTURE_OF_ABC)

    def test_saving_an_empty_key_makes_the_next_capture_ask_for_one(self):
        self.store_key("K")
        self.render()
        # The owed capture runs, finds no key and owes itself again.
        events, value = self.call("SaveApiKey", " \t\r\n ")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script(""), KEY_DIALOG_SCRIPT])
        self.assertNoCapture(events)
        events, _ = self.call("RefreshView")
        self.assertEqual(scripts_of(events), [KEY_DIALOG_SCRIPT])


class Key(BridgeScenario):
    def test_a_key_reaches_the_page_escaped_and_is_stored_trimmed(self):
        self.render()
        key = "it's a \"key\"\\with\ta\nbreak"
        events, value = self.call("SaveApiKey", "  " + key + " \r\n")
        self.assertIs(value, True)
        escaped = "it\\'s a \\\"key\\\"\\\\with\\ta\\nbreak"
        self.assertEqual(scripts_of(events), [api_key_script(escaped)] + CAPTURE_OF_ABC)
        self.assertEqual(self.call("GetApiKey")[1], key)
        events, _ = self.call("NotifyReady")
        self.assertEqual(scripts_of(events), [api_key_script(escaped)])

    def test_a_key_outside_ascii_comes_back_as_it_was(self):
        self.render()
        key = "ключ-é-\u20ac"
        self.assertIs(self.call("SaveApiKey", key)[1], True)
        self.assertEqual(self.call("GetApiKey")[1], key)
        events, _ = self.call("NotifyReady")
        self.assertEqual(scripts_of(events), [api_key_script(key)])

    def test_a_key_that_cannot_be_stored_is_refused_and_the_capture_stays_owed(self):
        self.render()
        # A folder where the key file belongs: the file cannot be opened for writing.
        key_file = os.path.join(self.folder, "QuorRender", "apikey.txt")
        os.makedirs(key_file)
        events, value = self.call("SaveApiKey", "K")
        self.assertIs(value, False)
        self.assertEqual(scripts_of(events), [])
        self.assertNoCapture(events)
        os.rmdir(key_file)
        events, value = self.call("SaveApiKey", "K")
        self.assertEqual(scripts_of(events), [api_key_script("K")] + CAPTURE_OF_ABC)

    def test_get_api_key_without_a_key_answers_empty(self):
        self.render()
        self.menu(KEY_MENU)
        for guid in (RENDER_GUID, KEY_GUID):
            with self.subTest(guid=guid):
                events, value = self.call("GetApiKey", guid=guid)
                self.assertEqual(value, "")
                self.assertEqual(scripts_of(events), [])


class EveryArgument(BridgeScenario):
    KINDS = [("string", "x"), ("number", 5), ("fraction", 2.5), ("bool", True), ("null", None), ("object", {}),
             ("absent", NO_ARGUMENT)]

    def test_every_function_takes_every_kind_of_argument(self):
        self.render()
        self.menu(KEY_MENU)
        for guid, function, expect in [
            (RENDER_GUID, "SaveApiKey", bool), (RENDER_GUID, "RefreshView", True), (RENDER_GUID, "GetApiKey", str),
            (RENDER_GUID, "HttpStart", "ERR\nbad start"), (RENDER_GUID, "HttpPoll", "ERR\ntask not found"),
            (RENDER_GUID, "NotifyReady", True), (KEY_GUID, "GetApiKey", str), (KEY_GUID, "SaveApiKey", bool),
            (KEY_GUID, "Cancel", True),
        ]:
            for kind, arg in self.KINDS:
                with self.subTest(guid=guid, function=function, kind=kind):
                    events, value = self.call(function, arg, guid=guid)
                    self.assertEqual(self.of(events, "escaped"), [])
                    if isinstance(expect, type):
                        self.assertIsInstance(value, expect)
                    elif kind == "object":
                        # Not a value at all: any answer of the right kind.
                        self.assertIsInstance(value, type(expect))
                    else:
                        self.assertEqual(value, expect)

    def test_arguments_that_are_no_text_read_as_empty(self):
        self.store_key("before")
        self.render()
        for kind, arg in self.KINDS:
            if kind in ("string", "object"):
                continue
            with self.subTest(kind=kind):
                self.store_key("before")
                events, value = self.call("SaveApiKey", arg)
                self.assertIs(value, True)
                # The capture owed since Render runs and, with the key now empty, owes itself again.
                self.assertEqual(scripts_of(events), [api_key_script(""), KEY_DIALOG_SCRIPT])
                self.assertEqual(self.call("GetApiKey")[1], "")


class Relay(BridgeScenario):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = TestServer().start()
        cls.addClassCleanup(cls.server.stop)

    def test_a_request_is_relayed_and_its_outcome_delivered_once(self):
        self.render()
        events, value = self.call("HttpStart", "page-1\nGET\nhttp://%s/status/404" % self.server.address)
        self.assertEqual(value, "STARTED")
        self.assertEqual(scripts_of(events), [])
        self.assertEqual(self.poll("page-1"), "404\n" + base64.b64encode(b"status 404 body").decode())
        self.assertEqual(self.call("HttpPoll", "page-1")[1], "ERR\ntask not found")
        requests = [(r["method"], r["path"]) for r in self.server.requests()]
        self.assertIn(("GET", "/status/404"), requests)

    def test_a_body_goes_out_decoded_and_the_answer_comes_back_encoded(self):
        self.render()
        body = base64.b64encode(b'{"scene": 1}').decode()
        start = "page-2\nPOST\nhttp://%s/echo/render?x=1\n%s" % (self.server.address, body)
        self.assertEqual(self.call("HttpStart", start)[1], "STARTED")
        status, _, encoded = self.poll("page-2").partition("\n")
        self.assertEqual(status, "200")
        echoed = base64.b64decode(encoded)
        self.assertTrue(echoed.startswith(b"POST /echo/render?x=1\n"), echoed[:80])
        self.assertTrue(echoed.endswith(b'\n\n{"scene": 1}'), echoed[-80:])

    def test_start_and_poll_errors(self):
        self.render()
        cases = [("HttpStart", "", "ERR\nbad start"), ("HttpStart", "no line feed", "ERR\nbad start"),
                 ("HttpStart", "\nGET\nhttp://127.0.0.1:1/", "ERR\nempty id"),
                 ("HttpPoll", "never-started", "ERR\ntask not found"), ("HttpPoll", "", "ERR\ntask not found")]
        for function, arg, expected in cases:
            with self.subTest(function=function, arg=arg):
                self.assertEqual(self.call(function, arg)[1], expected)

    def test_a_request_text_without_a_url_fails_in_the_worker(self):
        self.render()
        self.assertEqual(self.call("HttpStart", "page-3\nGET\n")[1], "STARTED")
        self.assertEqual(self.poll("page-3"), "ERR\nempty url")


if __name__ == "__main__":
    unittest.main()
