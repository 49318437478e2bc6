"""The add-on's palettes in the host: built from the add-on's GSDG resource as real windows, shown and hidden,
resized (by the user, the host or anyone's SetWindowPos) with the observer told, closed, docked, their items,
their pages, and the script object that the page calls."""

import unittest

from hostsim import digest, select
from simtest import PALETTE_GUID, TREE_VERSION, SimTest

TITLE = "Sim Palette \u2713"
BRIDGE_FUNCTIONS = ["Echo", "Flip", "Nothing", "Number", "Fail", "Long"]
LONG_TEXT = "\u00e9" * 150 + "z" * 150  # what menu items 28 and 29 send
UNKNOWN_GUID = "{00000000-1111-2222-3333-444444444444}"
# What an empty counted reference raises when it is read; the text changed with host version 29.
EMPTY_REFERENCE = "Null pointer." if TREE_VERSION >= 29 else "Null reference."


def report(text, flag=0):
    return {"ev": "report", "flag": flag, "text": text}


class PaletteTest(SimTest):
    """The test add-on started; its palette made (hidden) by menu 101 item 20."""

    def setUp(self):
        super().setUp()
        self.started()
        self.created_events = self.item(20)

    def item(self, index):
        """Clicks menu 101 item `index` (see testaddon/SimTestPalette.cpp); returns its events."""
        events, reply = self.sim.command("menu", res=101, index=index)
        self.assertEqual(reply, {"reply": "menu", "result": 1000 + index})
        return events

    def palette_state(self):
        events, reply = self.sim.command("state")
        self.assertEqual(events, [])
        self.assertEqual(len(reply["palettes"]), 1, reply)
        return reply["palettes"][0]


class Building(PaletteTest):
    def test_palette_is_a_hidden_window_with_the_dialogs_title_size_and_browser(self):
        self.assertEqual(self.created_events, [
            {"ev": "palette_created", "guid": PALETTE_GUID, "title": TITLE},
            {"ev": "bridge", "guid": PALETTE_GUID, "object": "SimBridge", "functions": BRIDGE_FUNCTIONS},
            report("palette created"),
        ])
        state = self.palette_state()
        self.assertEqual(list(state), ["guid", "title", "visible", "docked", "items_enabled", "rect", "style",
                                       "zoomed", "client", "browser", "foreground"])
        self.assertEqual({key: state[key] for key in ("guid", "title", "visible", "docked", "items_enabled", "zoomed",
                                                      "client", "browser", "foreground")},
                         {"guid": PALETTE_GUID, "title": TITLE, "visible": False, "docked": False,
                          "items_enabled": True, "zoomed": False, "client": [400, 300], "browser": [400, 300],
                          "foreground": False})
        x, y, width, height = state["rect"]
        self.assertGreater((width, height), (400, 300))  # the frame around the client area
        self.assertRegex(state["style"], r"\A0x[0-9A-F]{8}\Z")
        self.assertEqual(int(state["style"], 16) & 0x10000000, 0)  # WS_VISIBLE
        self.assertEqual(self.item(39), [report("browser 400 x 300")])

    def test_dialogs_that_cannot_be_read_and_items_that_do_not_exist_raise(self):
        self.assertEqual(self.item(33), [{"ev": "palette_destroyed", "guid": PALETTE_GUID, "title": TITLE}])
        cases = [
            (36, report("palette failed: GSDG resource 201 has a bad header", 1)),
            (37, report("palette failed: GSDG resource 202 is missing", 1)),
        ]
        for index, event in cases:
            with self.subTest(index=index):
                self.assertEqual(self.item(index), [event])
                self.assertEqual(self.sim.command("state")[1]["palettes"], [])
        self.item(20)
        self.assertEqual(self.item(38), [report("item failed: the dialog has no item 9", 1)])
        self.assertEqual(self.item(44), [report("browser failed: the dialog's item 2 is no browser", 1)])

    def test_destroying_and_building_again(self):
        self.assertEqual(self.item(33), [{"ev": "palette_destroyed", "guid": PALETTE_GUID, "title": TITLE}])
        self.assertEqual(self.sim.command("state")[1]["palettes"], [])
        self.assertEqual(self.item(20), self.created_events)
        self.assertEqual(self.palette_state()["browser"], [400, 300])

    def test_a_palette_destroyed_before_it_ends_its_events_is_a_host_error(self):
        self.assertEqual(self.item(43), [
            {"ev": "host_error", "service": "DG::Palette::~Palette", "what": "destroyed before EndEventProcessing"},
            {"ev": "palette_destroyed", "guid": PALETTE_GUID, "title": TITLE}])

    def test_unloading_the_add_on_destroys_its_palette(self):
        events, _ = self.sim.command("unload")
        self.assertEqual(select(events, "palette_destroyed"),
                         [{"ev": "palette_destroyed", "guid": PALETTE_GUID, "title": TITLE}])
        self.assertEqual(self.sim.command("state")[1]["palettes"], [])


class ShowingAndClosing(PaletteTest):
    def test_show_and_hide(self):
        # (menu item, what IsVisible reports afterwards, the state's "visible")
        cases = [(21, "visible=1 docked=0", True), (22, "visible=0 docked=0", False), (21, "visible=1 docked=0", True)]
        for index, reported, visible in cases:
            with self.subTest(index=index):
                self.assertEqual(self.item(index), [])
                self.assertEqual(self.item(23), [report(reported)])
                state = self.palette_state()
                # Shown, it is activated: the foreground window of its desktop.
                self.assertEqual((state["visible"], state["foreground"]), (visible, visible))

    def test_close_request_accepted_or_left_to_the_host(self):
        # (QRT_CLOSE, reply's accepted, visible afterwards): not taken, the host hides the window; taken, the
        # window is the observer's ("accept" hides it, "take" leaves it shown)
        cases = [(None, False, False), ("accept", True, False), ("take", True, True)]
        for close, accepted, visible in cases:
            with self.subTest(close=close):
                self.sim.command("env", name="QRT_CLOSE", value=close)
                self.item(21)
                events, reply = self.sim.command("close", guid=PALETTE_GUID)
                self.assertEqual((events, reply), ([report("close requested, accept=%d" % accepted)],
                                                   {"reply": "close", "accepted": accepted}))
                self.assertEqual(self.palette_state()["visible"], visible)

    def test_close_box_message_asks_the_observer_and_never_destroys_the_window(self):
        self.item(21)
        self.assertEqual(self.item(41), [report("close requested, accept=0")])
        state = self.palette_state()
        self.assertEqual((state["visible"], state["client"]), (False, [400, 300]))
        self.item(21)
        self.assertTrue(self.palette_state()["visible"])

    def test_exception_from_the_close_observer_is_escaped_and_the_host_hides(self):
        self.item(21)
        self.sim.command("env", name="QRT_THROW", value="PanelCloseRequested")
        self.assertEqual(self.sim.command("close", guid=PALETTE_GUID),
                         ([{"ev": "escaped", "where": "PanelCloseRequested", "what": "thrown in PanelCloseRequested"}],
                          {"reply": "close", "accepted": False}))
        self.assertFalse(self.palette_state()["visible"])

    def test_dock_then_undock(self):
        self.assertEqual(self.sim.command("dock", guid=PALETTE_GUID), ([], {"reply": "dock"}))
        self.assertTrue(self.palette_state()["docked"])
        self.assertEqual(self.item(23), [report("visible=0 docked=1")])
        self.assertEqual(self.item(24), [report("dock taken=1 docked=1 now=0")])
        self.assertFalse(self.palette_state()["docked"])

    def test_move_takes_the_window_where_the_user_drags_it_and_keeps_its_size(self):
        before = self.palette_state()["rect"]
        self.assertEqual(self.sim.command("move", guid=PALETTE_GUID, x=100, y=-20), ([], {"reply": "move"}))
        self.assertEqual(self.palette_state()["rect"], [100, -20] + before[2:])
        _, reply = self.sim.command("move", guid=UNKNOWN_GUID, x=0, y=0, check=False)
        self.assertEqual(reply, {"reply": "move", "error": "no palette " + UNKNOWN_GUID + " exists"})


class Resizing(PaletteTest):
    def test_every_size_change_reaches_the_observer_which_resizes_the_browser(self):
        # (how the palette changes size, the observer's report, the browser's size after)
        events, reply = self.sim.command("resize", guid=PALETTE_GUID, dx=30, dy=-20)
        self.assertEqual((events, reply), ([report("resized 30 -20")], {"reply": "resize", "browser": [430, 280]}))
        self.assertEqual(self.item(32), [report("resized 50 40")])  # the add-on's own SetWindowPos
        state = self.palette_state()
        self.assertEqual((state["client"], state["browser"]), ([480, 320], [480, 320]))

    def test_maximize_grows_the_browser_with_the_window(self):
        self.item(21)
        events, reply = self.sim.command("maximize", guid=PALETTE_GUID)
        self.assertEqual(reply, {"reply": "maximize"})
        state = self.palette_state()
        self.assertTrue(state["zoomed"])
        self.assertEqual(state["browser"], state["client"])
        self.assertEqual(events, [report("resized %d %d" % (state["client"][0] - 400, state["client"][1] - 300))])

    def test_resize_in_nested_move_resize_brackets_keeps_a_hidden_palette_hidden(self):
        # Two brackets, nested, and a third end that has no begin.
        self.assertEqual(self.item(40), [
            {"ev": "host_error", "service": "DG::Dialog::EndMoveResizeItems", "what": "no BeginMoveResizeItems is open"},
            report("browser 410 x 305")])
        self.assertFalse(self.palette_state()["visible"])

    def test_a_move_resize_bracket_left_open_is_a_host_error_and_the_host_closes_it(self):
        bracket_open = {"ev": "host_error", "service": "DG::Dialog::BeginMoveResizeItems",
                        "what": "the add-on returned to the host with the bracket open"}
        self.assertEqual(self.item(42), [bracket_open])
        self.assertEqual(self.item(39), [report("browser 390 x 295")])
        # Closed by the host: the next bracket is told apart from it.
        self.assertEqual(self.item(42), [bracket_open])
        self.assertEqual(self.item(40), [
            {"ev": "host_error", "service": "DG::Dialog::EndMoveResizeItems", "what": "no BeginMoveResizeItems is open"},
            report("browser 390 x 295")])

    def test_exception_from_the_resize_observer_is_escaped(self):
        self.sim.command("env", name="QRT_THROW", value="PanelResized")
        events, reply = self.sim.command("resize", guid=PALETTE_GUID, dx=10, dy=10)
        self.assertEqual((events, reply), ([{"ev": "escaped", "where": "PanelResized", "what": "thrown in PanelResized"}],
                                           {"reply": "resize", "browser": [400, 300]}))
        self.sim.command("env", name="QRT_THROW", value=None)
        self.assertEqual(self.item(32), [report("resized 50 40")])  # counted from the size last told

    def test_disable_and_enable_items(self):
        self.assertEqual(self.item(30), [report("item 1 enabled=0")])
        self.assertFalse(self.palette_state()["items_enabled"])
        self.assertEqual(self.item(31), [report("item 1 enabled=1")])
        self.assertTrue(self.palette_state()["items_enabled"])


class Pages(PaletteTest):
    def test_page_operations_are_reported_and_the_last_load_is_in_the_state(self):
        self.assertEqual(self.item(25), [{"ev": "load_url", "guid": PALETTE_GUID, "url": "https://sim.test/page?x=1"}])
        self.assertEqual(self.palette_state()["url"], "https://sim.test/page?x=1")
        self.assertEqual(self.item(26), [{"ev": "load_html", "guid": PALETTE_GUID, "html": "<p>sim \u2713</p>"}])
        state = self.palette_state()
        self.assertEqual((state["html"], "url" in state), ("<p>sim \u2713</p>", False))
        self.assertEqual(self.item(27), [{"ev": "script", "guid": PALETTE_GUID,
                                          "text": "window.simCall && window.simCall('a');"}])

    def test_digest_mode_reports_scripts_html_and_bridge_values_by_digest(self):
        long_value = "".join("\u00e90123456789"[i % 11] for i in range(250))
        self.assertEqual(self.item(28), [{"ev": "script", "guid": PALETTE_GUID, "text": LONG_TEXT}])
        self.sim.command("record", scripts="digest")
        self.assertEqual(self.item(28), [{"ev": "script", "guid": PALETTE_GUID, "text": digest(LONG_TEXT)}])
        self.assertEqual(self.item(29), [{"ev": "load_html", "guid": PALETTE_GUID, "html": digest(LONG_TEXT)}])
        self.assertEqual(self.palette_state()["html"], digest(LONG_TEXT))
        self.assertEqual(self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Long", arg=250),
                         ([], {"reply": "call", "value": digest(long_value)}))
        self.assertEqual(self.item(27)[0]["text"], digest("window.simCall && window.simCall('a');"))
        # Bools and URLs are never digested.
        self.assertEqual(self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Flip", arg=False)[1],
                         {"reply": "call", "value": True})
        self.assertEqual(self.item(25)[0]["url"], "https://sim.test/page?x=1")
        self.sim.command("record", scripts="full")
        self.assertEqual(self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Long", arg=250)[1],
                         {"reply": "call", "value": long_value})

    def test_times_stamp_calls_and_scripts_on_one_clock(self):
        self.sim.command("record", scripts="digest", times=True)
        self.addCleanup(self.sim.command, "record", scripts="full")
        _, before = self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Flip", arg=False)
        [script] = self.item(27)
        _, after = self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Flip", arg=False)
        self.assertEqual(before["value"], True)
        self.assertEqual(script["text"], digest("window.simCall && window.simCall('a');"))
        self.assertLessEqual(before["started_us"], before["returned_us"])
        self.assertLessEqual(before["returned_us"], script["received_us"])
        self.assertLessEqual(script["received_us"], after["started_us"])
        # Without "times", nothing is stamped.
        self.sim.command("record", scripts="digest")
        self.assertEqual(self.item(27), [{"ev": "script", "guid": PALETTE_GUID, "text": script["text"]}])
        self.assertEqual(self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Flip", arg=False)[1],
                         {"reply": "call", "value": True})

    def test_digest_of_short_and_of_exactly_100_characters(self):
        self.assertEqual(digest(""), {"length": 0, "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                                      "head": "", "tail": ""})
        self.sim.command("record", scripts="digest")
        for count in (0, 1, 100, 101):
            with self.subTest(count=count):
                text = "".join("\u00e90123456789"[i % 11] for i in range(count))
                self.assertEqual(self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Long",
                                                  arg=count)[1], {"reply": "call", "value": digest(text)})


class Bridge(PaletteTest):
    def call(self, fn, check=True, **fields):
        return self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn=fn, check=check, **fields)

    def test_each_argument_kind_reaches_the_function_as_the_page_passes_it(self):
        # (argument, what Echo saw); "absent": no argument at all
        cases = [
            ("x", "string:x"), ("\u00e9\u2713", "string:\u00e9\u2713"), ("", "string:"), ("a\0b\0", "string:a\0b\0"),
            (5, "integer:5"), (-7, "integer:-7"), (2147483647, "integer:2147483647"),
            (2.5, "double:2.5"), (2 ** 40, "double:1.09951e+12"),
            (True, "bool:true"), (False, "bool:false"), (None, "null"), ({}, "object"), ("absent", "none"),
        ]
        for argument, seen in cases:
            with self.subTest(argument=argument):
                fields = {} if argument == "absent" else {"arg": argument}
                self.assertEqual(self.call("Echo", **fields), ([], {"reply": "call", "value": seen}))

    def test_values_handed_back(self):
        # (function, argument, the reply): a bool as it is, an empty reference or a number as null
        cases = [("Flip", True, {"reply": "call", "value": False}),
                 ("Nothing", None, {"reply": "call", "value": None}),
                 ("Number", None, {"reply": "call", "value": None})]
        for fn, argument, reply in cases:
            with self.subTest(fn=fn):
                self.assertEqual(self.call(fn, arg=argument), ([], reply))

    def test_exceptions_leaving_a_function_are_escaped_and_the_reply_has_no_value(self):
        cases = [("Fail", {}, "bridge failed"), ("Flip", {"arg": {}}, "Bad cast."),
                 ("Long", {}, EMPTY_REFERENCE)]
        for fn, fields, what in cases:
            with self.subTest(fn=fn):
                self.assertEqual(self.call(fn, **fields),
                                 ([{"ev": "escaped", "where": "BridgeFunction", "what": what}], {"reply": "call"}))

    def test_unknown_palette_object_or_function_is_an_error(self):
        cases = [
            ({"guid": UNKNOWN_GUID, "object": "SimBridge", "fn": "Echo"}, "no palette %s exists" % UNKNOWN_GUID),
            ({"guid": PALETTE_GUID, "object": "Other", "fn": "Echo"},
             "the palette %s has no function Other.Echo" % PALETTE_GUID),
            ({"guid": PALETTE_GUID, "object": "SimBridge", "fn": "echo"},
             "the palette %s has no function SimBridge.echo" % PALETTE_GUID),
            ({"guid": PALETTE_GUID, "object": "SimBridge", "fn": "Echo", "arg": [1]},
             "\"arg\" must be a string, number, bool, null or {}"),
        ]
        for fields, error in cases:
            with self.subTest(**fields):
                self.assertEqual(self.sim.command("call", check=False, **fields),
                                 ([], {"reply": "call", "error": error}))


class Naming(PaletteTest):
    def test_palettes_are_named_by_their_guid_in_any_spelling(self):
        for guid in (PALETTE_GUID.lower(), PALETTE_GUID.strip("{}")):
            with self.subTest(guid=guid):
                self.assertEqual(self.sim.command("dock", guid=guid), ([], {"reply": "dock"}))

    def test_commands_on_an_unknown_palette_are_errors(self):
        cases = [{"cmd": "close"}, {"cmd": "resize", "dx": 1, "dy": 1}, {"cmd": "dock"}, {"cmd": "maximize"}]
        for command in cases:
            with self.subTest(**command):
                self.assertEqual(self.sim.command(check=False, guid=UNKNOWN_GUID, **command),
                                 ([], {"reply": command["cmd"], "error": "no palette %s exists" % UNKNOWN_GUID}))
        self.assertEqual(self.sim.command("dock", check=False, guid="not a guid"),
                         ([], {"reply": "dock", "error": "\"guid\" is not a GUID"}))


if __name__ == "__main__":
    unittest.main()
