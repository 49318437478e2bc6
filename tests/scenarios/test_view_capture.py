"""The capture of the current view: what the host is asked, what the page receives for every outcome of the
host's query and save, and the current-view file in the temporary folder."""

import base64
import os
import shutil
import subprocess
import unittest

from hostsim import windows_path
from scenario import (CURRENT_VIEW_FILE, EXPORT_STARTED_SCRIPT, HOST_VERSION, PNG_FILE_TYPE, RENDER_GUID,
                      RenderScenario, SharedScenario, bridge_call, export_error_script, image_script, read_log_lines,
                      scripts_of, store_key)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
NOTHING = None  # the host's save writes no file


class HeldFile:
    """Another process (tests/log/HoldFile.cpp) that holds a file open: unshared, or shared for reading and
    writing. Held from the answer "1" until release()."""

    def __init__(self, path, shared=False):
        program = os.path.join(os.environ["QR_BIN"], "log_hold_file.exe")
        arguments = ["shared"] if shared else []
        self.process = subprocess.Popen([os.environ["QR_WINE"], program, *arguments, windows_path(path)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.held = self.process.stdout.read(1) == b"1"

    def release(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(60)
        self.process.stdout.close()


class Capture(SharedScenario):
    """One session: a key stored, the render palette open and its page ready; each test sets what the host's
    query and save do and asks for a capture through RefreshView."""

    @classmethod
    def prepare_session(cls):
        cls.temp = RenderScenario.prepare(cls.sim, cls.folder)
        store_key(cls.folder, "K")

    @classmethod
    def started_session(cls):
        cls.sim.command("menu", res=32502, index=1)
        bridge_call(cls.sim, RENDER_GUID, "QuorRenderBridge", "NotifyReady")

    @property
    def view_file(self):
        return os.path.join(self.temp, CURRENT_VIEW_FILE)

    def capture(self, write, window_type=1, window_result=0, save_result=0):
        self.sim.command("window", type=window_type, result=window_result)
        self.sim.command("save", result=save_result, write=write)
        events, reply = self.sim.command("call", guid=RENDER_GUID, object="QuorRenderBridge", fn="RefreshView")
        self.assertIs(reply["value"], True)
        return events

    def reports(self, events):
        return [(event["flag"], event["text"]) for event in self.of(events, "report")]

    def assertExportError(self, events, code):
        self.assertEqual(scripts_of(events), [EXPORT_STARTED_SCRIPT, export_error_script(code)])

    def test_export_error_codes_and_their_reports(self):
        # (query type, query result, save result, save writes, the page's error code, the report lines)
        cases = [
            (1, 0x81060387, 0, NOTHING, "GET_CURRENT_WINDOW_FAILED_CODE_-2130312313",
             [(1, "Quor Render: GET_CURRENT_WINDOW_FAILED_CODE_-2130312313")]),
            (1, -5, 0, NOTHING, "GET_CURRENT_WINDOW_FAILED_CODE_-5", [(1, "Quor Render: GET_CURRENT_WINDOW_FAILED_CODE_-5")]),
            (1, 0, 7, NOTHING, "EXPORT_FAILED_CODE_7_WINDOW_TYPE_1",
             [(0, "Quor Render: exporting window type 1, view2D=1"), (1, "Quor Render: EXPORT_FAILED_CODE_7 WINDOW_TYPE_1")]),
            (4, 0, 0x81060387, {"hex": "616263"}, "EXPORT_FAILED_CODE_-2130312313_WINDOW_TYPE_4",
             [(0, "Quor Render: exporting window type 4, view2D=0"),
              (1, "Quor Render: EXPORT_FAILED_CODE_-2130312313 WINDOW_TYPE_4")]),
            (1, 0, 0, NOTHING, "EXPORT_RETURNED_SUCCESS_BUT_PNG_FILE_NOT_FOUND",
             [(0, "Quor Render: exporting window type 1, view2D=1")]),
            (2, 0, 0, {"hex": ""}, "PNG_FILE_IS_EMPTY", [(0, "Quor Render: exporting window type 2, view2D=1")]),
        ]
        for window_type, window_result, save_result, write, code, reports in cases:
            with self.subTest(code=code):
                events = self.capture(write, window_type, window_result, save_result)
                self.assertExportError(events, code)
                self.assertEqual(self.reports(events), reports)
                self.assertEqual(len(self.of(events, "gwin")), 1)
                self.assertEqual(len(self.of(events, "save_called")), 0 if window_result else 1)

    def test_a_host_call_that_raises_ends_the_capture_with_HOST_ERROR(self):
        # (the host function or service that raises, the report lines the host records, the log's new lines)
        cases = [
            ("QueryCurrentWindow",
             [(1, "Quor Render: HOST_ERROR QueryCurrentWindow: host refuses QueryCurrentWindow")], []),
            ("IO::Location::Location",
             [(1, "Quor Render: HOST_ERROR IO::Location: host refuses IO::Location::Location")], []),
            ("SaveCurrentWindow",
             [(0, "Quor Render: exporting window type 1, view2D=1"),
              (1, "Quor Render: HOST_ERROR SaveCurrentWindow: host refuses SaveCurrentWindow")], []),
            # Its own report cannot go out either: the log keeps that.
            ("WriteReport", [], ["WriteReport failed: host refuses WriteReport"]),
        ]
        for where, reports, log in cases:
            with self.subTest(where=where):
                before = len(self.log_lines())
                self.sim.command("fault", where=where, what="host refuses " + where)
                try:
                    events = self.capture({"hex": "616263"})
                finally:
                    self.sim.command("fault", where=where, what=None)
                self.assertExportError(events, "HOST_ERROR")
                self.assertEqual(self.reports(events), reports)
                self.assertEqual(self.log_lines()[before:], log)
                # The host well again, the next capture brings the picture.
                self.assertEqual(scripts_of(self.capture({"hex": "616263"})),
                                 [EXPORT_STARTED_SCRIPT, image_script("YWJj")])

    def test_three_bytes_reach_the_page_as_base64(self):
        events = self.capture({"hex": "616263"})
        self.assertEqual(scripts_of(events), [EXPORT_STARTED_SCRIPT, image_script("YWJj")])
        self.assertEqual(self.reports(events), [(0, "Quor Render: exporting window type 1, view2D=1")])
        with open(self.view_file, "rb") as file:
            self.assertEqual(file.read(), b"abc")

    def test_the_file_of_an_earlier_capture_is_deleted_before_the_save(self):
        self.assertEqual(scripts_of(self.capture({"hex": "7879"}))[-1], image_script("eHk="))
        self.assertTrue(os.path.isfile(self.view_file))
        events = self.capture(NOTHING)
        self.assertExportError(events, "EXPORT_RETURNED_SUCCESS_BUT_PNG_FILE_NOT_FOUND")
        self.assertFalse(os.path.exists(self.view_file))

    def test_the_records_handed_to_the_save(self):
        expected_path = windows_path(self.temp) + "\\" + CURRENT_VIEW_FILE
        for window_type, view2d in ((4, 0), (1, 1), (2, 1), (3, 1), (5, 1), (0, 1)):
            with self.subTest(window_type=window_type):
                events = self.capture({"hex": "616263"}, window_type=window_type)
                self.assertEqual(self.reports(events),
                                 [(0, "Quor Render: exporting window type %d, view2D=%d" % (window_type, view2d))])
                saves = self.of(events, "save_called")
                self.assertEqual(len(saves), 1)
                self.assertEqual(saves[0]["file_type"], PNG_FILE_TYPE)
                self.assertEqual(saves[0]["path"].lower(), expected_path.lower())
                self.assertTrue(saves[0]["path"].endswith(CURRENT_VIEW_FILE))
                self.assertEqual(saves[0]["picture"],
                                 {"first": 6, "flag1": 0, "view2D": view2d, "flag3": view2d, "flag4": 0})

    def test_a_picture_of_the_model_window_reaches_the_page_as_a_png(self):
        events = self.capture("picture")
        scripts = scripts_of(events)
        self.assertEqual(len(scripts), 2)
        self.assertEqual(scripts[0], EXPORT_STARTED_SCRIPT)
        head, tail = "window.receiveArchicadImage && window.receiveArchicadImage('", "');"
        self.assertTrue(scripts[1].startswith(head) and scripts[1].endswith(tail), scripts[1][:100])
        picture = base64.b64decode(scripts[1][len(head):-len(tail)], validate=True)
        self.assertEqual(picture[:8], PNG_SIGNATURE)
        with open(self.view_file, "rb") as file:
            self.assertEqual(file.read(), picture)

    def test_a_large_picture_in_digest_mode(self):
        self.sim.command("record", scripts="digest")
        self.addCleanup(self.sim.command, "record", scripts="full")
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0, write="picture", width=2400, height=1600)
        events, _ = self.sim.command("call", guid=RENDER_GUID, object="QuorRenderBridge", fn="RefreshView")
        image = [event["text"] for event in self.of(events, "script")][-1]
        with open(self.view_file, "rb") as file:
            encoded = base64.b64encode(file.read()).decode()
        self.assertEqual(image["length"], len(image_script(encoded)))
        self.assertEqual(image["head"], image_script(encoded)[:100])
        self.assertEqual(image["tail"], image_script(encoded)[-100:])

    def test_a_missing_temporary_folder(self):
        missing = windows_path(os.path.join(self.folder, "no such folder"))
        for name in ("TMP", "TEMP"):
            self.sim.command("env", name=name, value=missing)
            self.addCleanup(self.sim.command, "env", name=name, value=windows_path(self.temp))
        events = self.capture({"hex": "616263"})
        self.assertExportError(events, "TEMP_DIRECTORY_FAILED")
        self.assertEqual(self.reports(events), [])
        self.assertEqual(self.of(events, "save_called"), [])

    def test_a_current_view_file_held_by_another_program(self):
        self.capture({"hex": "616263"})
        # Held without sharing: the deletion fails unseen, the host writes nothing, and the old file cannot
        # be opened.
        held = HeldFile(self.view_file)
        self.addCleanup(held.release)
        self.assertTrue(held.held)
        events = self.capture(NOTHING)
        self.assertExportError(events, "PNG_FILE_OPEN_FAILED")
        held.release()
        # Held open for reading and writing by a viewer: it is read all the same.
        viewer = HeldFile(self.view_file, shared=True)
        self.addCleanup(viewer.release)
        self.assertTrue(viewer.held)
        events = self.capture(NOTHING)
        self.assertEqual(scripts_of(events), [EXPORT_STARTED_SCRIPT, image_script("YWJj")])

    def test_a_folder_in_place_of_the_current_view_file(self):
        # Neither the add-on's deletion nor the host's save can replace a folder: the save fails with the
        # host's general error, 0x81060001.
        if os.path.isfile(self.view_file):
            os.remove(self.view_file)
        os.makedirs(os.path.join(self.view_file, "inside"))
        self.addCleanup(shutil.rmtree, self.view_file, True)
        events = self.capture({"hex": "616263"})
        self.assertExportError(events, "EXPORT_FAILED_CODE_-2130313215_WINDOW_TYPE_1")
        self.assertEqual(self.reports(events), [(0, "Quor Render: exporting window type 1, view2D=1"),
                                                (1, "Quor Render: EXPORT_FAILED_CODE_-2130313215 WINDOW_TYPE_1")])

    def test_two_captures_in_a_row_each_start_and_end(self):
        first = self.capture({"hex": "616263"})
        second = self.capture({"hex": "646566"})
        self.assertEqual(scripts_of(first), [EXPORT_STARTED_SCRIPT, image_script("YWJj")])
        self.assertEqual(scripts_of(second), [EXPORT_STARTED_SCRIPT, image_script("ZGVm")])
        with open(self.view_file, "rb") as file:
            self.assertEqual(file.read(), b"def")


class TemporaryFolder(RenderScenario):
    """Where the temporary folder comes from: the Archicad 29 build asks kernel32's GetTempPath2W where kernel32
    has it, the 25 to 28 builds always GetTempPathW. This Wine's kernel32 lacks the first: the host offers one of
    its own, which answers another folder than GetTempPathW."""

    def test_only_the_29_build_takes_the_folder_that_get_temp_path2_answers(self):
        offered = os.path.join(self.folder, "temp2")
        os.makedirs(offered)
        self.assertEqual(self.sim.command("temp_path2", folder=windows_path(offered))[1], {"reply": "temp_path2",
                                                                                            "lookups": 0})
        taken, left = (offered, self.temp) if HOST_VERSION >= 29 else (self.temp, offered)
        store_key(self.folder, "K")
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0, write={"hex": "616263"})
        self.render()
        events, _ = self.call("NotifyReady")
        self.assertEqual([save["path"].lower() for save in self.of(events, "save_called")],
                         [(windows_path(taken) + "\\" + CURRENT_VIEW_FILE).lower()])
        self.assertEqual(scripts_of(events)[-1], image_script("YWJj"))
        # Without "APPDATA" the log goes to the temporary folder's product folder.
        self.sim.command("env", name="APPDATA", value=None)
        self.render()
        self.assertEqual(read_log_lines(self, os.path.join(taken, "QuorRender", "archicad.log")),
                         ["menu click resource=32502 index=1"])
        self.assertFalse(os.path.exists(os.path.join(left, "QuorRender")))
        # Looked up once and kept by the 29 build; never by the others.
        self.assertEqual(self.sim.command("temp_path2")[1]["lookups"], 1 if HOST_VERSION >= 29 else 0)


if __name__ == "__main__":
    unittest.main()
