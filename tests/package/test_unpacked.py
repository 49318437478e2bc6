"""One version's package as a user installs it: unpacked into a fresh folder, its add-on starts in that version's
simulator from there, opens both pages from the html folder beside it and captures the view.

    python3 test_unpacked.py PACKAGES    (the folder that test_archives.py wrote them into)
"""

import os
import shutil
import sys
import tempfile
import unittest
import zipfile

from hostsim import windows_path

PACKAGES = sys.argv.pop(1)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scenarios"))
from scenario import (EXPORT_STARTED_SCRIPT, HOST_VERSION, KEY_GUID, KEY_MENU, RENDER_BRIDGE, RENDER_GUID,  # noqa: E402
                      RENDER_MENU, VERSION_LINE, RenderScenario, Scenario, api_key_script, bridge_call, file_url,
                      image_script, page_path, scripts_of, store_key)


class UnpackedPackage(Scenario):
    def setUp(self):
        unpacked = tempfile.mkdtemp(prefix="quor-package-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        with zipfile.ZipFile(os.path.join(PACKAGES, "QuorRender-22.0.0-AC%d.zip" % HOST_VERSION)) as archive:
            archive.extractall(unpacked)
        self.addon = os.path.join(unpacked, "QuorRender-22.0.0-AC%d" % HOST_VERSION, "QuorRender_AC%d.apx" % HOST_VERSION)
        self.sim, self.folder = self.open_session(addon=self.addon)

    def pages_loaded(self, events):
        return ([(event["guid"], event["url"]) for event in self.of(events, "load_url")],
                [(event["flag"], event["text"]) for event in self.of(events, "report")])

    def test_the_unpacked_add_on_starts_opens_its_pages_and_captures_the_view(self):
        RenderScenario.prepare(self.sim, self.folder)
        store_key(self.folder, "K")
        _, reply = self.start()
        self.assertEqual((reply["check"], reply["register"], reply["initialize"]), (2, 0, 0))
        self.assertEqual(self.log_lines()[:2], [VERSION_LINE, "loaded apx=" + windows_path(self.addon)])
        render_page = file_url(page_path(self.addon, "index.html"))
        events, _ = self.sim.command("menu", res=RENDER_MENU, index=1)
        self.assertEqual(self.pages_loaded(events),
                         ([(RENDER_GUID, render_page)], [(0, "Quor Render: loading local web app: " + render_page)]))
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0, write={"hex": "616263"})
        events, value = bridge_call(self.sim, RENDER_GUID, RENDER_BRIDGE, "NotifyReady")
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events), [api_key_script("K"), EXPORT_STARTED_SCRIPT, image_script("YWJj")])
        events, _ = self.sim.command("menu", res=KEY_MENU, index=1)
        self.assertEqual(self.pages_loaded(events), ([(KEY_GUID, file_url(page_path(self.addon, "key.html")))], []))


if __name__ == "__main__":
    unittest.main()
