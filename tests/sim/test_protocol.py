"""The line protocol itself: framing, bad input, the commands that need no add-on, ending the program."""

import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest

from hostsim import HostSim, windows_path
from simtest import SimTest, TEST_ADDON, TREE_VERSION


# The reply to `state` without palettes, as bytes; the primary monitor's work area depends on the display.
EMPTY_STATE = rb'\{"reply":"state","palettes":\[\],"work_area":\[-?\d+,-?\d+,\d+,\d+\]\}\n'


# Seen only on a heavily loaded machine, and only after the simulator has written its last line and ended:
# Wine's server kills it (SIGKILL) while its Unix side is still winding down, so the exit code is -9 instead
# of the 0 it ended with. A crash or a hang shows otherwise (another code, or no end in time).
KILLED_BY_WINE_WHILE_LEAVING = -9


def assertEndedCleanly(case, code):
    case.assertIn(code, (0, KILLED_BY_WINE_WHILE_LEAVING))


def run_raw(args, stdin, hostsim=None):
    """Runs hostsim.exe (this tree's unless given) with the given arguments and input; returns (exit code, stdout
    bytes, stderr bytes)."""
    # Files, not pipes: Wine's helper processes inherit them and would hold a pipe open after the program ends.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([os.environ["QR_WINE"], hostsim or os.environ["QR_HOSTSIM"], *args], input=stdin,
                              stdout=out, stderr=err, timeout=120).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


class BadInput(SimTest):
    def test_each_bad_line_gets_one_error_reply_and_the_host_goes_on(self):
        cases = [
            (b"garbage", {"reply": None, "error": "not a JSON line"}),
            (b'{"cmd": "stats"', {"reply": None, "error": "not a JSON line"}),
            (b'{"cmd": "\xff"}', {"reply": None, "error": "not a JSON line"}),
            (b"[1, 2]", {"reply": None, "error": "a command is a JSON object"}),
            (b'{"cmd": 5}', {"reply": None, "error": 'a command names itself in "cmd" (a string)'}),
            (b'{"name": "x"}', {"reply": None, "error": 'a command names itself in "cmd" (a string)'}),
            (b'{"cmd": "fly"}', {"reply": "fly", "error": "unknown command"}),
            (b'{"cmd": "menu", "res": 100, "index": 1}',
             {"reply": "menu", "error": "no add-on is loaded (start it first)"}),
            (b'{"cmd": "pump", "ms": -1}', {"reply": "pump", "error": '"ms" must be an integer from 0 to 600000'}),
            (b'{"cmd": "pump"}', {"reply": "pump", "error": '"ms" is missing'}),
            (b'{"cmd": "env", "value": "x"}', {"reply": "env", "error": '"name" must be a string'}),
            (b'{"cmd": "env", "name": "A=B", "value": "x"}', {"reply": "env", "error": '"name" must be a variable name'}),
            (b'{"cmd": "env", "name": "A", "value": 3}', {"reply": "env", "error": '"value" must be a string or null'}),
            (b'{"cmd": "record", "scripts": "half"}',
             {"reply": "record", "error": '"scripts" must be "full" or "digest"'}),
            (b'{"cmd": "start", "table": "yes"}', {"reply": "start", "error": '"table" must be true or false'}),
        ]
        for line, reply in cases:
            with self.subTest(line=line):
                self.assertEqual(self.sim.send_line(line), ([], reply))
        self.assertIn("threads", self.sim.command("stats")[1])

    def test_bad_fields_of_calls_into_the_add_on(self):
        self.started()
        cases = [
            ({"cmd": "menu", "index": 1}, '"res" is missing'),
            ({"cmd": "menu", "res": 40000, "index": 1}, '"res" must be an integer from -32768 to 32767'),
            ({"cmd": "menu", "res": 101}, '"index" is missing'),
            ({"cmd": "menu", "res": 101, "index": 1, "params": {}}, '"params" may only be null'),
            ({"cmd": "menu", "res": 7, "index": 1}, "no menu handler is installed for resource 7"),
            ({"cmd": "palette", "guid": "not a guid", "msg": 1}, '"guid" is not a GUID'),
            ({"cmd": "palette", "guid": "{00000000-0000-0000-0000-000000000001}", "msg": 1},
             "no palette control is registered for {00000000-0000-0000-0000-000000000001}"),
            ({"cmd": "palette", "guid": "{6A1E5C1B-0D5B-4B8B-9A41-3C0E2F7D1A90}"}, '"msg" is missing'),
            ({"cmd": "event", "code": -1}, '"code" must be an integer from 0 to 4294967295'),
        ]
        for command, error in cases:
            with self.subTest(**command):
                self.assertEqual(self.sim.command(check=False, **command),
                                 ([], {"reply": command["cmd"], "error": error}))
        self.assertEqual(self.sim.command("menu", res=101, index=2)[1], {"reply": "menu", "result": 1002})


class Commands(SimTest):
    def test_id_is_echoed_in_the_reply(self):
        self.assertEqual(self.sim.command("record", id="a-1", scripts="digest"),
                         ([], {"reply": "record", "id": "a-1"}))
        self.assertEqual(self.sim.command("fly", id=7, check=False)[1],
                         {"reply": "fly", "id": 7, "error": "unknown command"})

    def test_stats_describe_the_running_process(self):
        _, reply = self.sim.command("stats")
        self.assertEqual(list(reply), ["reply", "threads", "working_set", "peak_working_set", "private_bytes",
                                       "data_protection_blobs"])
        self.assertGreaterEqual(reply["threads"], 2)  # the user-interface thread and the reader
        self.assertGreater(reply["working_set"], 0)
        self.assertGreaterEqual(reply["peak_working_set"], reply["working_set"])
        self.assertGreater(reply["private_bytes"], 0)
        self.assertEqual(reply["data_protection_blobs"], 0)  # no add-on loaded

    def test_state_without_palettes_has_the_primary_work_area(self):
        events, reply = self.sim.command("state")
        self.assertEqual((events, list(reply), reply["palettes"]), ([], ["reply", "palettes", "work_area"], []))
        x, y, width, height = reply["work_area"]
        self.assertTrue(all(isinstance(v, int) for v in (x, y, width, height)), reply)
        self.assertGreater(width, 0)
        self.assertGreater(height, 0)

    def test_the_standard_desktop_is_one_monitor_of_1920_by_1080(self):
        events, reply = self.sim.command("monitors")
        self.assertEqual((events, reply), ([], {"reply": "monitors", "monitors": [
            {"rect": [0, 0, 1920, 1080], "work": [0, 0, 1920, 1080], "primary": True}]}))
        self.assertEqual(self.sim.command("state")[1]["work_area"], [0, 0, 1920, 1080])

    def test_a_foreign_window_is_another_processs_and_shows_in_the_state(self):
        for fields, error in (({"title": "a", "rect": [0, 0, 10]}, '"rect" must be [x, y, w, h]'),
                              ({"title": "a", "rect": [0, 0, 0, 10]}, '"rect" must be an integer from 1 to 32767'),
                              ({"title": 'a"b', "rect": [0, 0, 10, 10]}, '"title" must not hold a quotation mark')):
            with self.subTest(**fields):
                self.assertEqual(self.sim.command("foreign_window", check=False, **fields)[1],
                                 {"reply": "foreign_window", "error": error})
        events, reply = self.sim.command("foreign_window", title="Sim Palette \u2713", rect=[40, 30, 320, 200])
        self.assertEqual((events, reply["title"], reply["rect"]), ([], "Sim Palette \u2713", [40, 30, 320, 200]))
        self.assertRegex(reply["style"], r"\A0x[0-9A-F]{8}\Z")
        _, state = self.sim.command("state")
        self.assertEqual(state["foreign_windows"], [{"title": "Sim Palette \u2713", "rect": [40, 30, 320, 200],
                                                     "style": reply["style"]}])

    def test_commands_without_an_add_on(self):
        cases = [
            ({"cmd": "record"}, {"reply": "record"}),
            ({"cmd": "record", "scripts": "full"}, {"reply": "record"}),
            ({"cmd": "pump", "ms": 30}, {"reply": "pump"}),
            ({"cmd": "pump", "ms": 0}, {"reply": "pump"}),
            ({"cmd": "env", "name": "QRT_X", "value": "\u00e9\u2713"}, {"reply": "env"}),
            ({"cmd": "env", "name": "QRT_X", "value": None}, {"reply": "env"}),
            ({"cmd": "service", "name": "SaveCurrentWindow", "result": 0x81060001}, {"reply": "service"}),
        ]
        for command, reply in cases:
            with self.subTest(**command):
                self.assertEqual(self.sim.command(**command), ([], reply))


class Framing(unittest.TestCase):
    def test_lines_are_lf_terminated_json_and_crlf_input_is_accepted(self):
        code, out, _ = run_raw([windows_path(TEST_ADDON)], b'{"cmd":"state"}\r\n\n{"cmd":"quit"}\n')
        assertEndedCleanly(self, code)
        self.assertRegex(out, re.compile(b"\\A" + EMPTY_STATE + rb'\{"reply":"quit"\}\n\Z'))

    def test_output_is_utf8(self):
        code, out, _ = run_raw([windows_path(TEST_ADDON)], b'{"cmd":"start"}\n{"cmd":"quit"}\n')
        assertEndedCleanly(self, code)
        start = json.loads(out.decode("utf-8").splitlines()[-2])
        self.assertEqual(start["name"], "Sim Test Add-on \u2713")
        self.assertIn("Sim Test Add-on \u2713".encode("utf-8"), out)

    def test_nothing_follows_the_reply_to_quit(self):
        # Started and not unloaded: the add-on's DLL detach at exit must not show.
        code, out, _ = run_raw([windows_path(TEST_ADDON)], b'{"cmd":"start"}\n{"cmd":"quit"}\n{"cmd":"stats"}\n')
        assertEndedCleanly(self, code)
        self.assertTrue(out.endswith(b'\n{"reply":"quit"}\n'), out[-200:])
        self.assertNotIn(b'"op":"remove"', out)

    def test_end_of_input_ends_the_program(self):
        code, out, _ = run_raw([windows_path(TEST_ADDON)], b'{"cmd":"state"}\n')
        assertEndedCleanly(self, code)
        self.assertRegex(out, re.compile(b"\\A" + EMPTY_STATE + b"\\Z"))

    def test_bad_arguments_print_the_usage(self):
        for args in ([], ["--version", "24", "x.apx"], ["--version", "29"], ["--version", "2x", "x.apx"],
                     ["a.apx", "b.apx"], ["--verbose", "a.apx"], ["--desktop", "640", "x.apx"],
                     ["--desktop", "0x480", "x.apx"], ["--desktop", "640x480x", "x.apx"], ["--desktop", "x480", "x.apx"],
                     ["--desktop", "16385x480", "x.apx"], ["--desktop", "Default", "x.apx"], ["x.apx", "--desktop"],
                     ["--page-link", "65536", "x.apx"], ["--page-link-connections", "0", "x.apx"],
                     ["--page-link-timeout-ms", "3600001", "x.apx"]):
            with self.subTest(args=args):
                code, out, err = run_raw(args, b"")
                self.assertEqual((code, out), (2, b""))
                self.assertIn(b"usage: hostsim.exe [--version N] ADDON.apx", err)

    def test_a_page_link_that_cannot_listen_ends_the_program_before_any_command(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            code, out, err = run_raw(["--page-link", str(port), windows_path(TEST_ADDON)], b'{"cmd":"state"}\n')
        self.assertEqual((code, out), (1, b""))
        self.assertIn("hostsim: page link: cannot listen on 127.0.0.1:%d" % port, err.decode("utf-8").splitlines())

    def test_another_host_version_without_its_own_simulator_is_refused_before_anything_runs(self):
        # Its modules are this version's: another version's add-ons would find them lacking what they import. A
        # copy of this tree's programs alone, with no other version's tree beside it, has nobody to hand over to.
        with tempfile.TemporaryDirectory() as trees:
            programs = os.path.join(trees, "AC%d" % TREE_VERSION, "bin")
            os.makedirs(programs)
            here = os.path.dirname(os.environ["QR_HOSTSIM"])
            for name in os.listdir(here):
                if name == "hostsim.exe" or name.endswith(".dll"):
                    shutil.copy(os.path.join(here, name), programs)
            for version in sorted({25, 26, 27, 28, 29} - {TREE_VERSION}):
                with self.subTest(version=version):
                    code, out, err = run_raw(["--version", str(version), windows_path(TEST_ADDON)],
                                             b'{"cmd":"start"}\n', hostsim=os.path.join(programs, "hostsim.exe"))
                    self.assertEqual((code, out), (2, b""))
                    missing = windows_path(os.path.join(trees, "AC%d" % version, "bin", "hostsim.exe"))
                    self.assertIn("hostsim: this simulator plays Archicad %d, and there is no simulator of Archicad %d "
                                  "beside it (%s): refused" % (TREE_VERSION, version, missing),
                                  err.decode("utf-8").splitlines())

    def test_client_context_manager_quits(self):
        with HostSim(TEST_ADDON) as sim:
            sim.command("state")
        assertEndedCleanly(self, sim.process.returncode)
        self.assertEqual(sim.lines[-1], {"reply": "quit"})


if __name__ == "__main__":
    unittest.main()
