"""The packages as `make package` writes them (scripts/package.py): an archive per build holding the add-on, its
pages and INSTALL.txt below one folder, the same bytes from two runs, and SHA256SUMS as sha256sum checks it.

    python3 test_archives.py DIST OUT    (the builds as make lays them out; where the packages are written and kept,
                                          for the tests that unpack them)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import host_versions

DIST = os.path.abspath(sys.argv.pop(1))
OUT = os.path.abspath(sys.argv.pop(1))
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "package.py")
HOSTS = sorted(host_versions.MODULES)
ARCHIVES = ["QuorRender-22.0.0-AC%d.zip" % host for host in HOSTS]

INSTALL = """\
Quor Render 22.0.0 for Archicad {host}
==================================

This folder holds the Quor Render add-on for Archicad {host} (each Archicad version from 25 to 29 has a
package of its own):

    QuorRender_AC{host}.apx     the add-on
    html\\                   its pages, which must stay in the folder beside the add-on
    INSTALL.txt             this text

Install
-------

1. Quit Archicad {host}.
2. Put this folder, QuorRender-22.0.0-AC{host}, where you keep add-ons: for example in the Add-Ons folder of
   your Archicad {host} installation, or in a folder of your own. Keep QuorRender_AC{host}.apx and the html folder
   together in it.
3. Start Archicad {host} and open the Add-On Manager (Options > Add-On Manager).
4. Add QuorRender_AC{host}.apx from this folder to the list of available add-ons (Add... or Browse...), and make
   sure that Quor Render is ticked, so that it is loaded.
5. The menu commands Render and API Key are now in Archicad's menus. Choose API Key to enter the key of your
   rendering service, then Render to open the render workspace.

Where Quor Render keeps its files
---------------------------------

    %APPDATA%\\QuorRender\\apikey.txt      your API key, protected for your Windows user account
    %APPDATA%\\QuorRender\\archicad.log    the add-on's log (with at most one older generation, archicad.log.1)

When the variable APPDATA is not set, or is 260 characters or longer, that folder is QuorRender in your temporary
folder (%TEMP%\\QuorRender) instead. The builds for all Archicad versions share it. The last captured view is
%TEMP%\\QuorRender_Archicad_CurrentView.png.

Remove
------

1. In the Add-On Manager, take Quor Render off the list of available add-ons, then quit Archicad.
2. Delete this folder.
3. To remove your API key and the log as well, delete the folder %APPDATA%\\QuorRender (or %TEMP%\\QuorRender)
   and the file %TEMP%\\QuorRender_Archicad_CurrentView.png. The builds for other Archicad versions share that key
   and log: deleting the folder removes them for those builds as well.
"""


def package(out):
    """Runs the packaging as `make package` does, into `out`; the lines it printed."""
    done = subprocess.run([sys.executable, SCRIPT, DIST, out], capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


def build_files(host):
    """The files of one build in DIST, as paths relative to its folder with forward slashes."""
    build = os.path.join(DIST, "AC%d" % host)
    return [os.path.relpath(os.path.join(base, name), build).replace(os.sep, "/")
            for base, _, names in os.walk(build) for name in names]


class Archives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUT, ignore_errors=True)
        cls.printed = package(OUT)

    def test_an_archive_per_build_and_their_checksums_are_written_and_said(self):
        self.assertEqual(sorted(os.listdir(OUT)), ARCHIVES + ["SHA256SUMS"])
        self.assertEqual(self.printed, [os.path.join(OUT, name) for name in ARCHIVES + ["SHA256SUMS"]])
        checked = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=OUT, capture_output=True,
                                 text=True)
        self.assertEqual((checked.returncode, checked.stdout), (0, "".join(name + ": OK\n" for name in ARCHIVES)))

    def test_one_byte_changed_fails_the_checksum(self):
        with tempfile.TemporaryDirectory() as copy:
            for name in ARCHIVES + ["SHA256SUMS"]:
                shutil.copy(os.path.join(OUT, name), copy)
            with open(os.path.join(copy, ARCHIVES[2]), "r+b") as archive:
                archive.seek(100)
                byte = archive.read(1)
                archive.seek(100)
                archive.write(bytes([byte[0] ^ 1]))
            checked = subprocess.run(["sha256sum", "--check", "SHA256SUMS"], cwd=copy, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 1)
        self.assertEqual(checked.stdout.splitlines()[2], ARCHIVES[2] + ": FAILED")

    def test_two_runs_write_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as again:
            package(again)
            for name in ARCHIVES + ["SHA256SUMS"]:
                with self.subTest(file=name), open(os.path.join(OUT, name), "rb") as first, \
                        open(os.path.join(again, name), "rb") as second:
                    self.assertEqual(first.read(), second.read())

    def test_each_archive_holds_its_build_and_install_text_below_one_folder(self):
        for host, name in zip(HOSTS, ARCHIVES):
            with self.subTest(archive=name), zipfile.ZipFile(os.path.join(OUT, name)) as archive:
                self.assertIsNone(archive.testzip())
                folder = "QuorRender-22.0.0-AC%d/" % host
                files = build_files(host)
                self.assertIn("QuorRender_AC%d.apx" % host, files)
                self.assertIn("html/index.html", files)
                self.assertIn("html/key.html", files)
                self.assertEqual(archive.namelist(), sorted([folder + "INSTALL.txt"] + [folder + path for path in files]))
                for path in files:
                    with open(os.path.join(DIST, "AC%d" % host, path), "rb") as built:
                        self.assertEqual(archive.read(folder + path), built.read(), path)
                self.assertEqual(archive.read(folder + "INSTALL.txt").decode("utf-8"),
                                 INSTALL.format(host=host).replace("\n", "\r\n"))
                self.assertEqual({(entry.date_time, entry.compress_type) for entry in archive.infolist()},
                                 {((1980, 1, 1, 0, 0, 0), zipfile.ZIP_DEFLATED)})


if __name__ == "__main__":
    unittest.main()
