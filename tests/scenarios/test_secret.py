"""The API key goes only where it must: saved, read and sent through every path (both bridges, the key script,
a request body through the relay), its bytes appear in no log line, no report, no event of the simulator but
the scripts and bridge values that carry it, and no file the add-on writes but the key file, which never holds
them in the clear."""

import base64
import json
import os
import secrets
import stat
import sys
import time
import unittest

from scenario import (KEY_GUID, KEY_MENU, RENDER_GUID, RenderScenario, api_key_script, scripts_of)

sys.path.insert(0, os.path.join(os.environ["QR_SOURCE"], "tests", "http"))
from server import TestServer  # noqa: E402



def hidden_forms(key):
    """The byte strings that would betray the key: its UTF-8 and UTF-16 bytes, and the part of its Base64 text
    that the key alone decides, at each of the three places it can start in a longer Base64 text."""
    raw = key.encode("utf-8")
    forms = {"utf-8": raw, "utf-16": key.encode("utf-16-le")}
    for offset in range(3):
        encoded = base64.b64encode(b"\0" * offset + raw)
        first, end = -(-8 * offset // 6), 8 * (offset + len(raw)) // 6
        forms["base64+%d" % offset] = encoded[first:end]
    return forms


class SecretScenario(RenderScenario):
    def setUp(self):
        super().setUp()
        self.server = TestServer().start()
        self.addCleanup(self.server.stop)
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0)
        # Two keys, each saved through one bridge; letters and digits only, so that escaping leaves them whole.
        self.render_key = "qrRenderKey" + secrets.token_hex(12)
        self.page_key = "qrPageKey" + secrets.token_hex(12)
        self.keys = (self.render_key, self.page_key)
        # The bridge values that carry a key by design: GetApiKey's, and the relayed answer that echoes it.
        self.carried_values = set(self.keys)
        self.started = time.time()

    def betrayals(self, data):
        """The names of the keys' forms found in these bytes."""
        return ["%s as %s" % (key, name) for key in self.keys for name, form in hidden_forms(key).items()
                if form in data]

    def run_every_path(self):
        # Render page: the key saved (the key script and the owed capture follow), read back, sent on ready.
        self.render()
        events, value = self.call("SaveApiKey", self.render_key)
        self.assertIs(value, True)
        self.assertIn(api_key_script(self.render_key), scripts_of(events))
        self.assertEqual(self.call("GetApiKey")[1], self.render_key)
        events, _ = self.call("NotifyReady")
        self.assertEqual(scripts_of(events)[0], api_key_script(self.render_key))
        self.assertEqual(self.call("RefreshView")[1], True)

        # Key page: opened, read, the other key saved (the render page hears of it), read through both bridges.
        self.menu(KEY_MENU)
        self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], self.render_key)
        events, value = self.call("SaveApiKey", "  " + self.page_key + "\r\n", guid=KEY_GUID)
        self.assertIs(value, True)
        self.assertEqual(scripts_of(events, RENDER_GUID), [api_key_script(self.page_key)])
        self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], self.page_key)
        self.assertEqual(self.call("GetApiKey")[1], self.page_key)
        self.render()

        # The relay: the key in a request body, echoed back by the server.
        body = json.dumps({"apiKey": self.page_key, "scene": 1}).encode()
        start = "secret-1\nPOST\nhttp://%s/echo/render\n%s" % (self.server.address, base64.b64encode(body).decode())
        self.assertEqual(self.call("HttpStart", start)[1], "STARTED")
        result = self.poll("secret-1")
        self.carried_values.add(result)
        status, _, echoed = result.partition("\n")
        self.assertEqual(status, "200")
        self.assertTrue(base64.b64decode(echoed).endswith(b"\n\n" + body))

        _, reply = self.sim.command("free")
        self.assertEqual(reply["result"], 0)
        self.sim.command("unload")
        self.sim.quit()

    def test_the_key_goes_only_where_it_must(self):
        self.run_every_path()

        # What the server received: the key in the body only, in no header.
        [request] = [r for r in self.server.requests() if r["path"] == "/echo/render"]
        self.assertIn(self.page_key.encode(), request["body"])
        self.assertEqual(self.betrayals(json.dumps(request["headers"]).encode()), [])

        # The simulator's lines: only the key scripts and the bridge values of GetApiKey and HttpPoll carry a key.
        carriers = {api_key_script(key) for key in self.keys}
        for line in self.sim.lines:
            if line.get("ev") == "script" and line.get("text") in carriers:
                continue
            if line.get("reply") == "call" and line.get("value") in self.carried_values:
                continue
            with self.subTest(line=line):
                self.assertEqual(self.betrayals(json.dumps(line, ensure_ascii=False).encode("utf-8")), [])
        reports = [line for line in self.sim.lines if line.get("ev") == "report"]
        self.assertGreater(len(reports), 0)
        self.assertEqual(self.betrayals(self.sim.stderr_text().encode("utf-8")), [])

        # Every file in the session's folders (product folder, log and its generation, temporary folder with
        # the current view), and anything written in the Wine prefix meanwhile.
        key_file = os.path.join(self.folder, "QuorRender", "apikey.txt")
        written = []
        roots = [self.folder, os.environ["WINEPREFIX"]]
        for root in roots:
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    if path == key_file or os.path.islink(path) or not os.path.isfile(path):
                        continue
                    try:
                        if root != self.folder and os.path.getmtime(path) < self.started:
                            continue
                        with open(path, "rb") as file:
                            content = file.read()
                    except OSError:
                        # Other tests share the prefix: what they remove meanwhile is none of ours.
                        if root == self.folder:
                            raise
                        continue
                    written.append(path)
                    with self.subTest(file=path):
                        self.assertEqual(self.betrayals(content), [])
        self.assertIn(os.path.join(self.folder, "QuorRender", "archicad.log"), written)
        self.assertIn(os.path.join(self.temp, "QuorRender_Archicad_CurrentView.png"), written)

        # The key file holds the last key, protected: neither key in any of its forms, and not empty.
        with open(key_file, "rb") as file:
            stored = file.read()
        self.assertGreater(len(stored), len(self.page_key))
        self.assertEqual(self.betrayals(stored), [])

    def test_the_key_file_and_its_folder_are_the_users_alone(self):
        # Both made by the add-on: the folder by the first line of its log, the key file by the first save.
        folder = os.path.join(self.folder, "QuorRender")
        key_file = os.path.join(folder, "apikey.txt")
        self.render()
        for key in self.keys:
            self.assertIs(self.call("SaveApiKey", key)[1], True)
            # Wine gives the Unix group what the one entry, the user's, allows; others get nothing.
            for path, owner in ((folder, stat.S_IRWXU), (key_file, stat.S_IRUSR | stat.S_IWUSR)):
                with self.subTest(key=key, path=path):
                    mode = stat.S_IMODE(os.stat(path).st_mode)
                    self.assertEqual((mode & stat.S_IRWXU, mode & stat.S_IRWXO), (owner, 0), oct(mode))


if __name__ == "__main__":
    unittest.main()
