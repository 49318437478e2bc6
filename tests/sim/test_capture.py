"""'GWIN' and 'SAVE': the window type and result codes a test sets, what the host is handed, and each kind of
picture it writes, down to the PNG it draws itself."""

import os
import shutil
import struct
import tempfile
import unittest
import zlib

from hostsim import windows_path
from simtest import GENERAL_ERROR, SimTest, TREE_VERSION, signed32

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The host's PNG picture type: the one file type its 'SAVE' takes.
PNG_FILE_TYPE = 16 if TREE_VERSION >= 27 else 22


def png_chunks(data):
    """[(type, body)] of a PNG file; checks the signature and every chunk's CRC on the way."""
    if data[:8] != PNG_SIGNATURE:
        raise AssertionError("no PNG signature: %r" % data[:8])
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise AssertionError("bad CRC of chunk %r" % kind)
        chunks.append((kind.decode("ascii"), body))
        at += 12 + length
    return chunks


def report(text, flag=0):
    return {"ev": "report", "flag": flag, "text": text}


class Capture(SimTest):
    """Menu 101 item 35 of the test add-on: 'GWIN', then 'SAVE' into QRT_SAVE_PATH (the host's PNG file type,
    picture record 6, 0, view2D, view2D, 0 with view2D 1 unless the window type is 4)."""

    def setUp(self):
        super().setUp()
        self.started()
        self.folder = tempfile.mkdtemp(prefix="qr-capture-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.target = os.path.join(self.folder, "vue \u00e9\u2713.png")
        self.sim.command("env", name="QRT_SAVE_PATH", value=windows_path(self.target))

    def capture(self):
        events, reply = self.sim.command("menu", res=101, index=35)
        self.assertEqual(reply, {"reply": "menu", "result": 1035})
        return events

    def save_called(self, view2d=1):
        return {"ev": "save_called", "file_type": PNG_FILE_TYPE, "path": windows_path(self.target),
                "picture": {"first": 6, "flag1": 0, "view2D": view2d, "flag3": view2d, "flag4": 0}}

    def written(self):
        with open(self.target, "rb") as file:
            return file.read()

    def test_default_is_window_type_1_success_and_a_picture(self):
        self.assertEqual(self.capture(), [{"ev": "gwin"}, report("gwin result=0 type=1"), self.save_called(),
                                          report("save result=0")])
        chunks = png_chunks(self.written())
        self.assertEqual([kind for kind, _ in chunks], ["IHDR", "IDAT", "IEND"])
        self.assertEqual(chunks[0][1], struct.pack(">IIBBBBB", 800, 500, 8, 2, 0, 0, 0))

    def test_window_type_and_results_as_set(self):
        # (command, what 'GWIN' then reports); `window` and `service` set the same result, the last one wins
        cases = [
            ({"cmd": "window", "type": 4}, "gwin result=0 type=4"),
            ({"cmd": "window", "result": 7}, "gwin result=7 type=4"),
            ({"cmd": "service", "name": "QueryCurrentWindow", "result": 0x81060387},
             "gwin result=%d type=4" % signed32(0x81060387)),
            ({"cmd": "window", "type": 2, "result": 0}, "gwin result=0 type=2"),
        ]
        for command, text in cases:
            with self.subTest(**command):
                self.sim.command(**command)
                self.assertEqual(self.capture()[1], report(text))
        self.sim.command("window", type=4)
        self.assertEqual(self.capture()[2], self.save_called(view2d=0))

    def test_save_result_as_set_and_the_picture_still_written(self):
        cases = [({"cmd": "save", "result": 5}, "save result=5"),
                 ({"cmd": "service", "name": "SaveCurrentWindow", "result": -1}, "save result=-1"),
                 ({"cmd": "save", "result": 0}, "save result=0")]
        for command, text in cases:
            with self.subTest(**command):
                if os.path.exists(self.target):
                    os.remove(self.target)
                self.sim.command(**command)
                self.assertEqual(self.capture()[3], report(text))
                self.assertEqual(self.written()[:8], PNG_SIGNATURE)

    def test_each_kind_of_write(self):
        source = os.path.join(self.folder, "source.bin")
        with open(source, "wb") as file:
            file.write(b"\x00\x01copied\xff")
        # (write, the bytes at the path afterwards; None: no file)
        cases = [({"hex": "616263"}, b"abc"), ({"hex": ""}, b""), ({"file": windows_path(source)}, b"\x00\x01copied\xff"),
                 (None, None)]
        for write, expected in cases:
            with self.subTest(write=write):
                if os.path.exists(self.target):
                    os.remove(self.target)
                self.assertEqual(self.sim.command("save", write=write), ([], {"reply": "save"}))
                self.assertEqual(self.capture()[2:], [self.save_called(), report("save result=0")])
                self.assertEqual(self.written() if os.path.exists(self.target) else None, expected)

    def test_times_stamp_the_writing_of_the_picture(self):
        self.sim.command("record", times=True)
        self.addCleanup(self.sim.command, "record")
        self.sim.command("save", write={"hex": "616263"})
        events = self.capture()
        self.assertEqual(events[2], self.save_called())
        self.assertEqual(sorted(events[3]), ["ended_us", "ev", "started_us"])
        self.assertEqual(events[3]["ev"], "save_written")
        self.assertLessEqual(events[3]["started_us"], events[3]["ended_us"])
        self.assertEqual(events[4:], [report("save result=0")])
        self.assertEqual(self.written(), b"abc")

    def test_a_save_the_host_cannot_act_on_is_a_bad_parameter_and_writes_nothing(self):
        other_png = 22 if PNG_FILE_TYPE == 16 else 16
        # (the test add-on's settings, what the host is handed)
        cases = [
            ({"QRT_SAVE_FILE_TYPE": str(other_png)}, {"file_type": other_png}),  # another version's PNG type
            ({"QRT_SAVE_FILE_TYPE": "0"}, {"file_type": 0}),
            ({"QRT_SAVE_LEAVE": "location"}, {"path": None}),
            ({"QRT_SAVE_LEAVE": "picture"}, {"picture": None}),
            ({"QRT_SAVE_LEAVE": "record"}, {"file_type": None, "path": None}),
        ]
        for settings, handed in cases:
            with self.subTest(**settings):
                for name in ("QRT_SAVE_FILE_TYPE", "QRT_SAVE_LEAVE"):
                    self.sim.command("env", name=name, value=settings.get(name))
                self.assertEqual(self.capture()[2:], [{**self.save_called(), **handed},
                                                      report("save result=%d" % GENERAL_ERROR)])
                self.assertFalse(os.path.exists(self.target))

    def test_a_copy_of_a_missing_file_is_a_host_error(self):
        self.sim.command("save", write={"file": windows_path(os.path.join(self.folder, "absent.png"))})
        events = self.capture()
        self.assertEqual(events[3], {"ev": "host_error", "service": "SaveCurrentWindow",
                                     "what": "cannot open the file to copy: error 2"})
        self.assertEqual(events[4], report("save result=%d" % signed32(0x81060001)))

    def test_picture_is_a_whole_png_of_the_size_asked(self):
        for width, height in ((800, 500), (64, 48), (1500, 1000)):
            with self.subTest(width=width, height=height):
                self.sim.command("save", write="picture", width=width, height=height)
                self.capture()
                chunks = dict(png_chunks(self.written()))
                self.assertEqual(chunks["IHDR"], struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                raw = zlib.decompress(chunks["IDAT"])
                row = 1 + 3 * width
                self.assertEqual(len(raw), height * row)
                self.assertEqual({raw[y * row] for y in range(height)}, {0})  # no row filter
                # Something is drawn: the walls are dark, the paper light.
                pixels = {raw[y * row + 1 + 3 * x:y * row + 4 + 3 * x] for y in range(0, height, 3)
                          for x in range(0, width, 3)}
                self.assertTrue(any(max(p) < 80 for p in pixels), "no dark wall pixels")
                self.assertTrue(any(min(p) > 240 for p in pixels), "no paper")

    def test_bad_save_and_window_settings_are_errors(self):
        cases = [
            ({"cmd": "save", "write": "jpeg"}, "\"write\" must be {\"hex\": ...}, {\"file\": PATH}, \"picture\" or null"),
            ({"cmd": "save", "write": {"hex": "abc"}}, "\"hex\" must hold hexadecimal digits in pairs"),
            ({"cmd": "save", "write": {"hex": "zz"}}, "\"hex\" must hold hexadecimal digits in pairs"),
            ({"cmd": "save", "width": 0}, "\"width\" must be an integer from 1 to 8192"),
            ({"cmd": "save", "height": 8193}, "\"height\" must be an integer from 1 to 8192"),
            ({"cmd": "window"}, "give \"type\", \"result\" or both"),
        ]
        for command, error in cases:
            with self.subTest(**command):
                self.assertEqual(self.sim.command(check=False, **command),
                                 ([], {"reply": command["cmd"], "error": error}))


if __name__ == "__main__":
    unittest.main()
