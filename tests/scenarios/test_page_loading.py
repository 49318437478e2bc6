"""Where the palettes find their pages: beside a copy of the add-on in a folder whose name needs encoding, a
directory in the page's place, and the error pages when a page is missing."""

import os
import shutil
import tempfile
import unittest

from hostsim import windows_path
from scenario import (ADDON, KEY_GUID, KEY_MENU, RENDER_GUID, RENDER_MENU, RenderScenario, Scenario, file_url,
                      page_path, pick)

RENDER_HEAD = ("<!doctype html><html><head><meta charset='utf-8'><style>html,body{height:100%;margin:0;"
               "background:#121212;color:#fff;font-family:Arial,sans-serif;}.error{padding:30px;line-height:1.6;}"
               "code{color:#ffc107;word-break:break-all;}</style></head><body><div class='error'><h2>Quor Render</h2>"
               "<p>Local web application was not found.</p><p>Expected file:</p><code>")
KEY_HEAD = ("<!doctype html><html><head><meta charset='utf-8'><style>html,body{height:100%;margin:0;"
            "background:#181818;color:#fff;font-family:Arial,sans-serif;}div{padding:25px;line-height:1.5;}"
            "code{color:#ffc107;word-break:break-all;}</style></head><body><div><h3>Quor Render</h3>"
            "<p>Файл ввода ключа не найден:</p><code>")
TAIL = "</code></div></body></html>"

# A blank, é, and every character that a URL or an HTML text must not carry as it is.
ODD_FOLDER = "Quor Add-On é #1 100% R&D +'x'"
PAGES = os.path.join(os.environ["QR_SOURCE"], "html")


def html_text(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("'", "&#39;"))


class PageLocation(Scenario):
    def setUp(self):
        pass  # each test opens its session on a copy of the add-on

    def copy_addon(self, pages=("index.html", "key.html"), page_folders=()):
        """The add-on file alone (no host module beside it) in ODD_FOLDER, with the given pages in html/."""
        root = tempfile.mkdtemp(prefix="quor-pages-")
        self.addCleanup(shutil.rmtree, root, True)
        folder = os.path.join(root, ODD_FOLDER)
        os.makedirs(os.path.join(folder, "html"))
        addon = os.path.join(folder, os.path.basename(ADDON))
        shutil.copyfile(ADDON, addon)
        for page in pages:
            shutil.copyfile(os.path.join(PAGES, page), os.path.join(folder, "html", page))
        for page in page_folders:
            os.makedirs(os.path.join(folder, "html", page))
        self.assertEqual(sorted(os.listdir(folder)), sorted([os.path.basename(ADDON), "html"]))
        return addon

    def started(self, addon):
        # The host's modules are found beside hostsim.exe, not beside the add-on.
        sim, folder = self.open_session(addon=addon)
        RenderScenario.prepare(sim, folder)
        _, reply = sim.command("start")
        self.assertEqual((reply["check"], reply["initialize"]), (2, 0))
        return sim

    def open_page(self, sim, menu):
        events, reply = sim.command("menu", res=menu, index=1)
        self.assertEqual(reply["result"], 0)
        return events

    def test_the_url_encodes_every_byte_outside_its_set(self):
        addon = self.copy_addon()
        sim = self.started(addon)
        render_url = file_url(page_path(addon, "index.html"))
        self.assertTrue(render_url.endswith("/Quor%20Add-On%20%C3%A9%20%231%20100%25%20R%26D%20%2B%27x%27"
                                            "/html/index.html"), render_url)
        self.assertTrue(render_url.startswith("file:///Z:/"), render_url)
        events = self.open_page(sim, RENDER_MENU)
        self.assertEqual([pick(e, "guid", "url") for e in self.of(events, "load_url")],
                         [{"guid": RENDER_GUID, "url": render_url}])
        self.assertEqual([pick(e, "flag", "text") for e in self.of(events, "report")],
                         [{"flag": 0, "text": "Quor Render: loading local web app: " + render_url}])
        events = self.open_page(sim, KEY_MENU)
        self.assertEqual([pick(e, "guid", "url") for e in self.of(events, "load_url")],
                         [{"guid": KEY_GUID, "url": file_url(page_path(addon, "key.html"))}])
        self.assertEqual(self.of(events, "report"), [])

    def test_a_directory_in_the_pages_place_counts_as_the_page(self):
        addon = self.copy_addon(pages=(), page_folders=("index.html", "key.html"))
        sim = self.started(addon)
        for menu, guid, page in ((RENDER_MENU, RENDER_GUID, "index.html"), (KEY_MENU, KEY_GUID, "key.html")):
            with self.subTest(page=page):
                events = self.open_page(sim, menu)
                self.assertEqual([e["url"] for e in self.of(events, "load_url")], [file_url(page_path(addon, page))])
                self.assertEqual(self.of(events, "load_html"), [])

    def test_missing_pages_show_the_error_page_and_report_the_path(self):
        self.assertEqual((len(RENDER_HEAD.encode("utf-8")), len(KEY_HEAD.encode("utf-8")), len(TAIL)), (355, 330, 27))
        addon = self.copy_addon(pages=())
        sim = self.started(addon)
        cases = [(RENDER_MENU, RENDER_GUID, "index.html", RENDER_HEAD, "Quor Render: local HTML not found: %s"),
                 (KEY_MENU, KEY_GUID, "key.html", KEY_HEAD, "Quor Render: key.html not found: %s")]
        for menu, guid, page, head, report in cases:
            with self.subTest(page=page):
                path = page_path(addon, page)
                self.assertIn("\\html\\" + page, path)
                events = self.open_page(sim, menu)
                # The bridge is registered first, the page is missing all the same.
                self.assertEqual([e["ev"] for e in events if e["ev"] in ("bridge", "load_html", "load_url")],
                                 ["bridge", "load_html"])
                self.assertEqual([pick(e, "guid", "html") for e in self.of(events, "load_html")],
                                 [{"guid": guid, "html": head + html_text(path) + TAIL}])
                self.assertEqual([pick(e, "flag", "text") for e in self.of(events, "report")],
                                 [{"flag": 1, "text": report % path}])

    def test_the_missing_page_names_the_path_with_single_backslashes(self):
        addon = self.copy_addon(pages=())
        sim = self.started(addon)
        events = self.open_page(sim, RENDER_MENU)
        html = self.of(events, "load_html")[0]["html"]
        shown = html[len(RENDER_HEAD):-len(TAIL)]
        self.assertNotIn("\\\\", shown)
        self.assertIn("R&amp;D +&#39;x&#39;\\html\\index.html", shown)
        self.assertTrue(shown.startswith(windows_path("/")), shown)


if __name__ == "__main__":
    unittest.main()
