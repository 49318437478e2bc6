"""The host's start-up: loading and binding the add-on, its version's service table, service settings."""

import os
import shutil
import tempfile
import unittest

from hostsim import HostSim, select
from simtest import (LAYOUTS, MISSING_SERVICE, PALETTE_GUID, PALETTE_REF, SimTest, TEST_ADDON, TREE_VERSION,
                     signed32, table_description)

NAME = "Sim Test Add-on \u2713"


def start_events(menu_texts=("Sim Item", "Second item"), text_result=0):
    """Everything the host records while the test add-on starts normally, in order."""
    return [
        {"ev": "resource_module", "op": "init"},
        {"ev": "menu_registered", "res": 100, "result": 0},
        {"ev": "menu_registered", "res": 101, "result": 0},
        {"ev": "handler_installed", "res": 100, "result": 0},
        {"ev": "menu_text_read", "res": 100, "index": 1, "result": text_result},
        {"ev": "report", "flag": 0, "text": "menu 100 item 1 result=%d text=%s" % (text_result, menu_texts[0])},
        {"ev": "handler_installed", "res": 101, "result": 0},
        {"ev": "menu_text_read", "res": 101, "index": 1, "result": text_result},
        {"ev": "report", "flag": 0, "text": "menu 101 item 1 result=%d text=%s" % (text_result, menu_texts[1])},
        {"ev": "palette_registered", "guid": PALETTE_GUID, "ref": PALETTE_REF, "flags": 1015, "result": 0},
        {"ev": "subscribed", "mask": 0x40},
        {"ev": "keep_loaded", "value": 1},
    ]


class Start(SimTest):
    def test_reply_and_events_of_a_normal_start(self):
        events, reply = self.started()
        self.assertEqual(reply, {
            "reply": "start", "version_word": TREE_VERSION * 65536 + 1, "host_version": TREE_VERSION * 1000,
            "record_zeroed": True, "table_bytes": LAYOUTS[TREE_VERSION][0], "imported": 0, "check": 2,
            "name": NAME, "description": table_description(TREE_VERSION), "register": 0, "initialize": 0})
        self.assertEqual(events, start_events())

    def test_its_own_version_named_hands_over_its_own_table(self):
        sim = self.open_sim(TREE_VERSION)
        events, reply = self.started(sim)
        self.assertEqual((reply["table_bytes"], reply["description"]),
                         (LAYOUTS[TREE_VERSION][0], table_description(TREE_VERSION)))
        # The add-on found every service at that version's slots.
        self.assertEqual(events, start_events())

    def test_an_add_on_of_another_version_is_refused_and_the_host_ends(self):
        # The version words the add-on's export record gives: every other version's, and one no version has.
        words = [version * 65536 + 1 for version in sorted(set(LAYOUTS) - {TREE_VERSION})] + [TREE_VERSION * 65536 + 2]
        for word in words:
            with self.subTest(word=hex(word)):
                sim = self.open_sim()
                sim.command("env", name="SIMTEST_VERSION_WORD", value=hex(word))
                events, reply = sim.command("start", check=False)
                message = "the add-on's version word 0x%X is not Archicad %d's 0x%X: refused" % (
                    word, TREE_VERSION, TREE_VERSION * 65536 + 1)
                self.assertEqual(reply, {"reply": "start", "error": message, "version_word": word,
                                         "host_version": TREE_VERSION * 1000, "record_zeroed": True})
                self.assertEqual(select(events, "menu_registered"), [])
                self.assertEqual(sim.process.wait(timeout=30), 3)
                self.assertIn("hostsim: " + message, sim.stderr_text().splitlines())

    def test_blank_slots_are_null_and_their_services_never_run(self):
        self.sim.command("service", name="WriteReport", blank=True)
        self.sim.command("service", name="KeepAddonLoaded", blank=True)
        self.sim.command("service", name="KeepAddonLoaded", result=5)  # a result does not fill a blank slot
        _, reply = self.sim.command("start")
        self.assertEqual(reply["description"], table_description(TREE_VERSION, {"WriteReport", "KeepAddonLoaded"}))
        self.assertEqual(reply["initialize"], MISSING_SERVICE)  # the test add-on's answer to a missing service
        self.sim.command("unload")
        self.sim.command("service", name="WriteReport", blank=False)
        self.sim.command("service", name="KeepAddonLoaded", blank=False)
        events, reply = self.started()
        self.assertEqual(reply["description"], table_description(TREE_VERSION))
        self.assertEqual(len(select(events, "report")), 2)

    def test_without_a_table_only_the_export_record_and_callbacks_run(self):
        events, reply = self.sim.command("start", table=False)
        self.assertEqual((reply["table_bytes"], reply["imported"], reply["description"], reply["register"]),
                         (None, None, "no table", MISSING_SERVICE))
        self.assertEqual(events, [{"ev": "resource_module", "op": "init"}])

    def test_a_started_add_on_is_not_started_again_until_unloaded(self):
        self.started()
        events, reply = self.sim.command("start", check=False)
        self.assertIn("already started", reply["error"])
        self.assertEqual(events, [])
        self.sim.command("unload")
        events, reply = self.started()
        self.assertEqual((events, reply["initialize"]), (start_events(), 0))

    def test_a_file_that_does_not_load_is_an_error_and_the_host_goes_on(self):
        folder = tempfile.mkdtemp(prefix="qr-start-")
        self.addCleanup(shutil.rmtree, folder)
        with open(TEST_ADDON, "rb") as module:
            image = module.read()
        # Read before the loader sees them: no file, not a module, and modules torn after the DOS header, within
        # the section table and within the import table's names.
        files = ["/nonexistent/nothing.apx"]
        torn_imports = image[:image.index(b"_Z22RSInitModuleImageCachePv") + 4]
        for name, content in (("text.apx", b"not a module\n"), ("dos.apx", image[:64]), ("headers.apx", image[:400]),
                              ("imports.apx", torn_imports)):
            files.append(os.path.join(folder, name))
            with open(files[-1], "wb") as file:
                file.write(content)
        for path in files:
            with self.subTest(file=os.path.basename(path)):
                sim = HostSim(path)
                self.addCleanup(sim.close)
                events, reply = sim.command("start", check=False)
                self.assertEqual(events, [])
                self.assertRegex(reply["error"], r"^LoadLibraryW failed with error \d+$")
                self.assertIn("threads", sim.command("stats")[1])


class ServiceSettings(SimTest):
    def test_results_set_by_service_are_what_the_add_on_gets(self):
        # (service, result as given, reply field it reaches, events of that service the host recorded)
        cases = [
            ("RegisterMenu", -5, "register", [{"ev": "menu_registered", "res": 100, "result": -5}]),
            ("InstallMenuHandler", 0x81060387, "initialize",
             [{"ev": "handler_installed", "res": 100, "result": MISSING_SERVICE}]),
            ("RegisterPaletteControl", 3, "initialize",
             [{"ev": "palette_registered", "guid": PALETTE_GUID, "ref": PALETTE_REF, "flags": 1015, "result": 3}]),
        ]
        for service, result, field, recorded in cases:
            with self.subTest(service=service):
                sim = self.open_sim()
                sim.command("service", name=service, result=result)
                events, reply = self.started(sim)
                self.assertEqual(reply[field], signed32(result))
                kind = recorded[0]["ev"]
                self.assertEqual(select(events, kind), recorded)

    def test_refused_registrations_are_not_kept(self):
        # (service that refuses, the command that would reach what the add-on registered, its reply)
        cases = [
            ("InstallMenuHandler", {"cmd": "menu", "res": 100, "index": 1},
             {"reply": "menu", "error": "no menu handler is installed for resource 100"}),
            ("RegisterPaletteControl", {"cmd": "palette", "guid": PALETTE_GUID, "msg": 1},
             {"reply": "palette", "error": "no palette control is registered for " + PALETTE_GUID}),
            ("SubscribeHostEvent", {"cmd": "event", "code": 5}, {"reply": "event", "results": []}),
        ]
        for service, command, expected in cases:
            with self.subTest(service=service):
                sim = self.open_sim()
                sim.command("service", name=service, result=1)
                self.started(sim)
                self.assertEqual(sim.command(check=False, **command), ([], expected))

    def test_menu_item_text_is_the_items_own_unless_set(self):
        emoji = "\u00dcn\u00efcode \u2713 \U0001F600"
        # (the ReadMenuItemText settings made in order, the start-up events)
        cases = [
            ([], start_events()),
            ([{"text": emoji}], start_events(menu_texts=(emoji, emoji))),
            ([{"result": 1}], start_events(menu_texts=("", ""), text_result=1)),  # failing: the host writes nothing
            ([{"result": 1, "text": "left"}], start_events(menu_texts=("left", "left"), text_result=1)),
            ([{"text": "set"}, {"text": None}], start_events()),  # null: the item's own text again
        ]
        for settings, expected in cases:
            with self.subTest(settings=settings):
                sim = self.open_sim()
                for setting in settings:
                    sim.command("service", name="ReadMenuItemText", **setting)
                events, _ = self.started(sim)
                self.assertEqual(events, expected)

    def test_bad_service_commands_are_refused(self):
        cases = [
            ({"name": "Nothing", "result": 0}, 'unknown service "Nothing"'),
            ({"name": "WriteReport", "text": "x"}, '"text" is for ReadMenuItemText only'),
            ({"name": "WriteReport"}, 'give "result", "blank" or "text"'),
            ({"name": "WriteReport", "result": 1 << 32}, '"result" must be an integer from -2147483648 to 4294967295'),
            ({"name": "WriteReport", "result": 1.5}, '"result" must be an integer from -2147483648 to 4294967295'),
            ({"name": "WriteReport", "blank": 1}, '"blank" must be true or false'),
            ({"result": 0}, '"name" must be a string'),
        ]
        for fields, error in cases:
            with self.subTest(**fields):
                events, reply = self.sim.command("service", check=False, **fields)
                self.assertEqual((events, reply), ([], {"reply": "service", "error": error}))


if __name__ == "__main__":
    unittest.main()
