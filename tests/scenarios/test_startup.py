"""Start-up as the host drives it: exports, entry callbacks, menus, palette registration, the log."""

import os
import re
import shutil
import unittest

import host_versions
import pe_tables
from scenario import (ADDON, HOST_VERSION, KEY_GUID, KEY_MENU, READS_MENU_ITEM_TEXT, RENDER_GUID, RENDER_MENU, Scenario,
                      VERSION_LINE, reference_id, signed32, windows_path)

MISSING_SERVICE = signed32(0x81060387)
GENERAL_ERROR = signed32(0x81060001)

MENU_STRING_LINES = {
    RENDER_MENU: ["resource=32502 string=1 text=Quor Render",
                  "resource=32502 string=2 text=Render^ES^EE^EI^ED^EW^E3^EL^32600"],
    KEY_MENU: ["resource=32504 string=1 text=Quor Render",
               "resource=32504 string=2 text=API Key^ES^EE^EI^ED^EW^E3^EL^32601"],
}


class NormalStart(Scenario):
    def setUp(self):
        super().setUp()
        # No text set: the host reads each menu's own item text, so that a mix-up of the two menus shows.
        self.events, self.reply = self.start()

    def test_reply_carries_the_export_record_and_the_callbacks_answers(self):
        expected = {"version_word": HOST_VERSION * 0x10000 + 1, "host_version": HOST_VERSION * 1000, "check": 2,
                    "name": "Quor Render",
                    "description": "Quor Render 22.0.0 | render-only-20261115-r35", "register": 0,
                    "initialize": 0}
        self.assertEqual({key: self.reply.get(key) for key in expected}, expected)

    def test_log_holds_every_start_up_line_in_order(self):
        self.assertEqual(self.log_lines(), [
            VERSION_LINE,
            "loaded apx=" + windows_path(ADDON),
            *MENU_STRING_LINES[RENDER_MENU],
            "RegisterMenu resource=32502 result=0",
            *MENU_STRING_LINES[KEY_MENU],
            "RegisterMenu resource=32504 result=0",
            "InstallMenuHandler resource=32502 result=0",
            *(["mounted resource=32502 index=1 result=0 text=Render"] if READS_MENU_ITEM_TEXT else []),
            "InstallMenuHandler resource=32504 result=0",
            *(["mounted resource=32504 index=1 result=0 text=API Key"] if READS_MENU_ITEM_TEXT else []),
            "Register render palette result=0",
            "Register key palette result=0",
        ])

    def test_host_sees_menus_handlers_and_both_palettes(self):
        seen = [(event["ev"], event.get("res")) for event in self.events
                if event["ev"] in ("menu_registered", "handler_installed", "menu_text_read")]
        read = READS_MENU_ITEM_TEXT
        self.assertEqual(seen, [("menu_registered", RENDER_MENU), ("menu_registered", KEY_MENU),
                                ("handler_installed", RENDER_MENU),
                                *([("menu_text_read", RENDER_MENU)] if read else []),
                                ("handler_installed", KEY_MENU),
                                *([("menu_text_read", KEY_MENU)] if read else [])])
        self.assertEqual([event["index"] for event in self.of(self.events, "menu_text_read")], [1, 1] if read else [])
        palettes = [{key: event[key] for key in ("guid", "ref", "flags", "result")}
                    for event in self.of(self.events, "palette_registered")]
        self.assertEqual(palettes, [
            {"guid": RENDER_GUID, "ref": reference_id(RENDER_GUID), "flags": 1015, "result": 0},
            {"guid": KEY_GUID, "ref": reference_id(KEY_GUID), "flags": 1015, "result": 0},
        ])

    def test_no_palette_exists_and_nothing_escapes(self):
        self.assertEqual(self.of(self.events, "escaped"), [])
        self.assertEqual(self.of(self.events, "keep_loaded"), [])
        self.assertEqual(self.of(self.events, "palette_created"), [])


class StartFromAFolderOutsideAscii(Scenario):
    def test_module_path_is_logged_in_utf8(self):
        folder = os.path.join(self.folder, "Квор Рендер é")
        os.makedirs(folder)
        addon = os.path.join(folder, os.path.basename(ADDON))
        shutil.copyfile(ADDON, addon)
        sim, folder = self.open_session(addon=addon)
        _, reply = self.start(sim)
        self.assertEqual(reply["initialize"], 0)
        self.assertEqual(self.log_lines(folder)[1], "loaded apx=" + windows_path(addon))


class LinkedModules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.imported = pe_tables.imports(ADDON)

    def test_the_build_imports_its_versions_host_modules(self):
        self.assertEqual(sorted({module for module, _ in self.imported} & host_versions.ALL_MODULES),
                         host_versions.MODULES[HOST_VERSION])

    def test_the_build_imports_from_the_host_only_what_its_version_offers_by_name(self):
        # The host modules beside the build are its version's; what they export by name is what that version's
        # interface offers (the link already proves it; this shows it in the file a host loads).
        offered = {module: pe_tables.exports(os.path.join(os.path.dirname(ADDON), module))[0]
                   for module in host_versions.MODULES[HOST_VERSION]}
        self.assertEqual([(module, name) for module, name in self.imported
                          if module in host_versions.ALL_MODULES and name not in offered[module]], [])

    def test_page_operations_are_called_by_name_only_before_27(self):
        # From Archicad 27 they are the browser's virtual operations: through its table, never by a name.
        names = pe_tables.demangled(name for module, name in self.imported if module == "DG.dll").values()
        called = sorted(match.groups() for match in map(host_versions.PAGE_OPERATION.match, names) if match)
        self.assertEqual(called, [] if HOST_VERSION >= 27 else
                         [("BrowserBase", operation) for operation in host_versions.PAGE_OPERATIONS])

    def test_only_the_29_build_looks_up_get_temp_path2(self):
        # Looked up by name where kernel32 offers it, so it is a text in the module, not an import.
        self.assertEqual([name for _, name in self.imported if "GetTempPath" in name], ["GetTempPathW"])
        with open(ADDON, "rb") as module:
            self.assertEqual(b"GetTempPath2W\0" in module.read(), HOST_VERSION >= 29)


class HostOfAnotherVersion(Scenario):
    """Each other version's own simulator refuses this build before anything of it runs that its modules lack:
    at the first import they do not offer (Wine would bind a stub for it, which ends the process when called),
    else at the export record's version word."""

    def expected_refusal(self, other):
        """What the host of version `other` says, and whether the add-on got as far as being loaded."""
        modules = host_versions.programs(other)
        offered = {}
        for module, name in pe_tables.imports(ADDON):
            if module not in host_versions.ALL_MODULES:
                continue
            if module not in offered:
                path = os.path.join(modules, module)
                if not os.path.exists(path):
                    return "the add-on imports %s, which Archicad %d does not offer: refused" % (module, other), False
                offered[module] = pe_tables.exports(path)[0]
            if name not in offered[module]:
                return ("the add-on imports %s's %s, which Archicad %d does not offer: refused" % (module, name, other),
                        False)
        return "the add-on's version word 0x%X is not Archicad %d's 0x%X: refused" % (
            HOST_VERSION * 0x10000 + 1, other, other * 0x10000 + 1), True

    def test_every_other_versions_simulator_refuses_the_build_cleanly(self):
        for other in sorted({25, 26, 27, 28, 29} - {HOST_VERSION}):
            with self.subTest(host=other):
                message, loaded = self.expected_refusal(other)
                hostsim = os.path.join(host_versions.programs(other), "hostsim.exe")
                sim, folder = self.open_session(hostsim=hostsim)
                events, reply = sim.command("start", check=False)
                if loaded:
                    self.assertEqual(reply, {"reply": "start", "error": message, "record_zeroed": True,
                                             "version_word": HOST_VERSION * 0x10000 + 1,
                                             "host_version": HOST_VERSION * 1000})
                    self.assertEqual(events, [{"ev": "resource_module", "op": "init"}])
                else:
                    self.assertEqual((events, reply), ([], {"reply": "start", "error": message}))
                self.assertEqual(sim.process.wait(timeout=30), 3)
                self.assertIn("hostsim: " + message, sim.stderr_text().splitlines())
                self.assertNotIn("unimplemented function", sim.stderr_text())
                self.assertFalse(os.path.exists(os.path.join(folder, "QuorRender")))

    def test_another_versions_simulator_told_this_version_hands_over_to_this_versions_own(self):
        # The next version round the five asks; the build then starts as under its own simulator.
        other = 25 + (HOST_VERSION - 25 + 1) % 5
        sim, folder = self.open_session(hostsim=os.path.join(host_versions.programs(other), "hostsim.exe"),
                                        version=HOST_VERSION)
        _, reply = self.start(sim)
        self.assertEqual((reply["host_version"], reply["check"], reply["imported"], reply["initialize"]),
                         (HOST_VERSION * 1000, 2, 0, 0))
        self.assertEqual(self.log_lines(folder)[0], VERSION_LINE)


class FailingStart(Scenario):
    """A failing service is logged and answered as it is; the steps after it do not run."""

    def test_register_menu_failing_stops_before_the_second_menu(self):
        self.sim.command("service", name="RegisterMenu", result=-7)
        events, reply = self.start()
        self.assertEqual(reply["register"], -7)
        self.assertEqual([event["res"] for event in self.of(events, "menu_registered")], [RENDER_MENU])
        lines = self.log_lines()
        self.assertEqual(lines[2:5], [*MENU_STRING_LINES[RENDER_MENU], "RegisterMenu resource=32502 result=-7"])
        # The host goes on with InitializeAddon; RegisterCommands itself went no further.
        self.assertEqual(lines[5], "InstallMenuHandler resource=32502 result=0")

    def test_install_menu_handler_failing_registers_nothing_further(self):
        self.sim.command("service", name="InstallMenuHandler", result=-9)
        events, reply = self.start()
        self.assertEqual(reply["initialize"], -9)
        self.assertEqual([event["res"] for event in self.of(events, "handler_installed")], [RENDER_MENU])
        self.assertEqual(self.of(events, "menu_text_read"), [])
        self.assertEqual(self.of(events, "palette_registered"), [])
        lines = self.log_lines()
        self.assertEqual(lines[-1], "InstallMenuHandler resource=32502 result=-9")

    def test_render_palette_registration_failing_leaves_the_key_palette_out(self):
        self.sim.command("service", name="RegisterPaletteControl", result=-11)
        events, reply = self.start()
        self.assertEqual(reply["initialize"], -11)
        self.assertEqual([event["guid"] for event in self.of(events, "palette_registered")], [RENDER_GUID])
        lines = self.log_lines()
        self.assertEqual(lines[-1], "Register render palette result=-11")
        self.assertNotIn("Register key palette result=0", lines)

    def test_menu_text_failing_is_only_logged(self):
        self.sim.command("service", name="ReadMenuItemText", result=-3, text="")
        events, reply = self.start()
        self.assertEqual(reply["initialize"], 0)
        lines = self.log_lines()
        mounted = ["mounted resource=32502 index=1 result=-3 text=", "mounted resource=32504 index=1 result=-3 text="]
        # A build that does not read the texts never meets the failure.
        self.assertEqual([line for line in lines if line.startswith("mounted ")],
                         mounted if READS_MENU_ITEM_TEXT else [])
        self.assertEqual(lines[-1], "Register key palette result=0")

    def test_blank_service_slots_answer_missing_service(self):
        # Each failing line is the last its callback writes: the one after it is the next callback's first.
        cases = [
            ("RegisterMenu", "register", "RegisterMenu resource=32502 result=-2130312313",
             "InstallMenuHandler resource=32502 result=0"),
            ("InstallMenuHandler", "initialize", "InstallMenuHandler resource=32502 result=-2130312313", None),
            ("RegisterPaletteControl", "initialize", "Register render palette result=-2130312313", None),
        ]
        for service, field, line, next_line in cases:
            with self.subTest(service=service):
                sim, folder = self.open_session({"cmd": "service", "name": service, "blank": True})
                _, reply = self.start(sim)
                self.assertEqual(reply[field], MISSING_SERVICE)
                lines = self.log_lines(folder)
                at = lines.index(line)
                self.assertEqual(lines[at + 1:at + 2], [next_line] if next_line else [])

    def test_without_a_service_table_the_add_on_does_nothing(self):
        events, reply = self.start(table=False)
        self.assertEqual((reply["check"], reply["register"], reply["initialize"]), (0, GENERAL_ERROR, GENERAL_ERROR))
        self.assertEqual(reply["name"], "")
        self.assertEqual([e["ev"] for e in events if e["ev"] in ("menu_registered", "palette_registered")], [])
        _, freed = self.sim.command("free")
        self.assertEqual(freed["result"], GENERAL_ERROR)
        self.assertEqual(self.log_lines(), [])


if __name__ == "__main__":
    unittest.main()
