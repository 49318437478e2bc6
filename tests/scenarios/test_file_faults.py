"""Files the add-on cannot use as it would, seen through the host: the log held by another program without
sharing, a folder in the log's place, an older generation that cannot be replaced, a full disk, a file in the
product folder's place, a key file that is a folder, held by another program (shared for reading and writing or
not) or a corrupt protected form, and neither "APPDATA" nor a temporary folder. Each time the host goes on,
nothing escapes into it, and the add-on works again once the file is usable."""

import errno
import os
import shutil
import subprocess
import unittest

from hostsim import windows_path
from scenario import (KEY_DIALOG_SCRIPT, KEY_GUID, KEY_MENU, RENDER_GUID, RenderScenario, api_key_script,
                      palette_state, scripts_of)
from test_view_capture import HeldFile

LOG_LIMIT = 4 * 1024 * 1024
CLICK_LINE = "menu click resource=%d index=1" % KEY_MENU


class FileFaultScenario(RenderScenario):
    @property
    def product_folder(self):
        return os.path.join(self.folder, "QuorRender")

    @property
    def log_file(self):
        return os.path.join(self.product_folder, "archicad.log")

    @property
    def key_file(self):
        return os.path.join(self.product_folder, "apikey.txt")

    def hold(self, path):
        held = HeldFile(path)
        self.addCleanup(held.release)
        self.assertTrue(held.held, path)
        return held

    def assertKeyPaletteOpens(self):
        """The host still runs the add-on: the API Key command opens its palette."""
        self.menu(KEY_MENU)
        self.assertTrue(palette_state(self.sim, KEY_GUID)["visible"])

    def assertNoKey(self):
        for guid in (RENDER_GUID, KEY_GUID):
            self.assertEqual(self.call("GetApiKey", guid=guid)[1], "")
        events, value = self.call("NotifyReady")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("")])


class LogFaults(FileFaultScenario):
    def test_a_log_held_without_sharing_loses_its_lines_only(self):
        before = self.log_lines()
        held = self.hold(self.log_file)
        self.assertKeyPaletteOpens()
        held.release()
        self.assertEqual(self.log_lines(), before)
        self.menu(KEY_MENU)
        self.assertEqual(self.log_lines(), before + [CLICK_LINE])

    def test_a_folder_in_the_logs_place(self):
        os.remove(self.log_file)
        os.makedirs(os.path.join(self.log_file, "inside"))
        self.assertKeyPaletteOpens()
        # The folder went aside as the older generation, and a new log began.
        self.assertTrue(os.path.isdir(self.log_file + ".1"))
        self.assertEqual(self.log_lines(), [CLICK_LINE])

    def test_an_older_generation_that_cannot_be_replaced(self):
        with open(self.log_file, "ab") as log:
            log.write(b"x" * LOG_LIMIT + b"\r\n")
        size = os.path.getsize(self.log_file)
        with open(self.log_file + ".1", "wb") as older:
            older.write(b"older generation\r\n")
        held = self.hold(self.log_file + ".1")
        self.assertKeyPaletteOpens()
        held.release()
        with open(self.log_file + ".1", "rb") as older:
            self.assertEqual(older.read(), b"older generation\r\n")
        # The oversized log was not moved; the line went to it or was lost, and nothing more.
        self.assertIn(os.path.getsize(self.log_file), (size, size + len("2025-01-01 00:00:00.000  ") + len(CLICK_LINE) + 2))
        # Once the older generation can go, the next line rotates the log.
        self.menu(KEY_MENU)
        self.assertEqual(self.log_lines(), [CLICK_LINE])
        self.assertGreaterEqual(os.path.getsize(self.log_file + ".1"), size)


class FullDisk(FileFaultScenario):
    """The product folder on a file system of a few KB (a tmpfs the test mounts; tests run as root)."""

    PAGE = 4096  # tmpfs hands out room a page at a time
    ROOM = 20  # bytes left in the log's last page: less than a line

    def setUp(self):
        super().setUp()
        self.disk = os.path.join(self.folder, "disk")
        os.makedirs(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", self.disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("this machine cannot mount a tmpfs: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "--lazy", self.disk], check=True)
        self.sim.command("env", name="APPDATA", value=windows_path(self.disk))
        self.folder = self.disk  # the product folder's parent from now on

    def fill(self):
        """Takes every page that is free; answers the filler's path."""
        filler = os.path.join(self.disk, "filler")
        with open(filler, "wb", buffering=0) as file:
            try:
                while True:
                    file.write(b"f" * self.PAGE)
            except OSError as error:
                self.assertEqual(error.errno, errno.ENOSPC)
        return filler

    def test_a_line_that_does_not_fit_is_dropped_whole(self):
        self.menu(KEY_MENU)
        # A line of our own, so that the log's last page keeps just ROOM bytes.
        size = os.path.getsize(self.log_file)
        padding = (-(size + self.ROOM) - len("2025-01-01 00:00:00.000  \r\n")) % self.PAGE
        with open(self.log_file, "ab") as log:
            log.write(b"2025-01-01 00:00:00.000  " + b"p" * padding + b"\r\n")
        with open(self.log_file, "rb") as log:
            before = log.read()
        filler = self.fill()
        self.menu(KEY_MENU)
        with open(self.log_file, "rb") as log:
            self.assertEqual(log.read(), before)
        # Room again: the next line follows the last whole one.
        os.remove(filler)
        self.menu(KEY_MENU)
        self.assertEqual(self.log_lines(), [CLICK_LINE, "p" * padding, CLICK_LINE])


class ProductFolderFault(FileFaultScenario):
    def setUp(self):
        pass  # the folder's place is taken before the add-on starts

    def test_a_file_in_the_product_folders_place(self):
        self.sim, self.folder = self.open_session()
        self.temp = self.prepare(self.sim, self.folder)
        with open(self.product_folder, "wb") as file:
            file.write(b"not a folder")
        _, reply = self.start()
        self.assertEqual(reply["initialize"], 0)
        self.render()
        self.assertKeyPaletteOpens()
        self.assertNoKey()
        for guid in (RENDER_GUID, KEY_GUID):
            events, value = self.call("SaveApiKey", "K", guid=guid)
            self.assertIs(value, False)
            self.assertEqual(scripts_of(events), [])
        events, _ = self.call("RefreshView")
        self.assertEqual(scripts_of(events), [KEY_DIALOG_SCRIPT])
        with open(self.product_folder, "rb") as file:
            self.assertEqual(file.read(), b"not a folder")
        # With the folder's place free again, everything works.
        os.remove(self.product_folder)
        self.assertIs(self.call("SaveApiKey", "K")[1], True)
        self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], "K")
        self.menu(KEY_MENU)
        self.assertEqual(self.log_lines(), [CLICK_LINE])


class KeyFileFaults(FileFaultScenario):
    def setUp(self):
        super().setUp()
        self.render()
        self.menu(KEY_MENU)

    def test_a_folder_in_the_key_files_place_reads_as_no_key(self):
        os.makedirs(os.path.join(self.key_file, "inside"))
        self.assertNoKey()
        self.assertIs(self.call("SaveApiKey", "K", guid=KEY_GUID)[1], False)
        shutil.rmtree(self.key_file)
        self.assertIs(self.call("SaveApiKey", "K", guid=KEY_GUID)[1], True)
        self.assertEqual(self.call("GetApiKey")[1], "K")

    def test_a_key_file_held_by_another_program_reads_as_no_key_and_is_kept(self):
        self.assertIs(self.call("SaveApiKey", "before")[1], True)
        with open(self.key_file, "rb") as file:
            stored = file.read()
        held = self.hold(self.key_file)
        self.assertNoKey()
        for guid in (RENDER_GUID, KEY_GUID):
            self.assertIs(self.call("SaveApiKey", "after", guid=guid)[1], False)
        held.release()
        with open(self.key_file, "rb") as file:
            self.assertEqual(file.read(), stored)
        self.assertEqual(self.call("GetApiKey")[1], "before")

    def test_a_key_file_held_open_for_reading_and_writing_is_written_in_place(self):
        # As a backup tool or an indexer holds it: the rename over it is refused, writing it is not.
        self.assertIs(self.call("SaveApiKey", "before")[1], True)
        held = HeldFile(self.key_file, shared=True)
        self.addCleanup(held.release)
        self.assertTrue(held.held)
        in_place = os.stat(self.key_file).st_ino
        for guid, key in ((RENDER_GUID, "after render"), (KEY_GUID, "after key")):
            with self.subTest(guid=guid):
                self.assertIs(self.call("SaveApiKey", key, guid=guid)[1], True)
                self.assertEqual(self.call("GetApiKey", guid=guid)[1], key)
                self.assertEqual(os.stat(self.key_file).st_ino, in_place)
        held.release()
        self.assertEqual(self.call("GetApiKey")[1], "after key")
        self.assertEqual(sorted(os.listdir(self.product_folder)), ["apikey.txt", "archicad.log"])
        # Once the file is free, the save replaces it in one step again: a new file takes the old one's name.
        self.assertIs(self.call("SaveApiKey", "free")[1], True)
        self.assertEqual(self.call("GetApiKey")[1], "free")
        self.assertNotEqual(os.stat(self.key_file).st_ino, in_place)

    def test_a_corrupt_protected_key_reads_as_no_key(self):
        self.assertIs(self.call("SaveApiKey", "sk-secret")[1], True)
        with open(self.key_file, "rb") as file:
            stored = bytearray(file.read())
        stored[-1] ^= 0x5A
        with open(self.key_file, "wb") as file:
            file.write(stored)
        self.assertNoKey()
        # A capture asks for a key instead of running.
        events, _ = self.call("RefreshView")
        self.assertEqual(scripts_of(events), [KEY_DIALOG_SCRIPT])
        self.assertIs(self.call("SaveApiKey", "sk-new", guid=KEY_GUID)[1], True)
        self.assertEqual(self.call("GetApiKey")[1], "sk-new")


class NoTemporaryFolder(FileFaultScenario):
    def test_without_appdata_or_a_temporary_folder(self):
        missing = windows_path(os.path.join(self.folder, "no such folder"))
        for name, value in (("APPDATA", ""), ("TMP", missing), ("TEMP", missing)):
            self.sim.command("env", name=name, value=value)
        self.render()
        self.assertKeyPaletteOpens()
        self.assertNoKey()
        self.assertIs(self.call("SaveApiKey", "K")[1], False)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "no such folder")))


if __name__ == "__main__":
    unittest.main()
