"""The simulator's page link (hostsim --page-link 0) with the product add-on: what it serves, to whom, and how a
page's call reaches the add-on on the user-interface thread."""

import http.client
import json
import os
import shutil
import tempfile
import unittest

from hostsim import HostSim, select, windows_path

ADDON = os.environ["QR_ADDON"]
RENDER_GUID = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}"
DEFECTS = ("escaped", "bad_context", "bad_selector", "host_error", "wrong_thread")


class PageLinkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quor-page-link-")
        cls.sim = HostSim(ADDON, args=["--page-link", "0"])
        cls.link = cls.sim.wait_for("page_link")
        cls.sim.command("env", name="APPDATA", value=windows_path(cls.folder))
        cls.sim.command("start")
        cls.sim.command("menu", res=32502, index=1)

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def request(self, method, path, body=None, host=None, token=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.link["port"], timeout=30)
        headers = {"Host": host or "127.0.0.1:%d" % self.link["port"]}
        data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode("utf-8"))
        if data is not None:
            headers["Content-Type"] = "application/json"
        connection.request(method, "/%s/%s" % (token or self.link["token"], path), body=data, headers=headers)
        response = connection.getresponse()
        content = response.read()
        connection.close()
        return response.status, response.getheader("Content-Type"), content

    def call(self, **fields):
        status, _, content = self.request("POST", "call", {"guid": RENDER_GUID, "object": "QuorRenderBridge", **fields})
        self.assertEqual(status, 200)
        return json.loads(content)

    def test_the_link_comes_first_with_a_token_of_its_own(self):
        self.assertEqual(self.sim.lines[0]["ev"], "page_link")
        self.assertRegex(self.link["token"], r"^[0-9a-f]{32}$")

    def test_the_operations_follow_the_palette_and_serve_its_folder(self):
        status, _, content = self.request("GET", "ops?after=0")
        self.assertEqual(status, 200)
        ops = [op for op in json.loads(content)["ops"] if op["guid"] == RENDER_GUID]
        self.assertEqual([op["op"] for op in ops[:4]], ["created", "bridge", "load", "script"])
        self.assertEqual(ops[1]["functions"], ["SaveApiKey", "RefreshView", "GetApiKey", "HttpStart", "HttpPoll",
                                               "NotifyReady"])
        self.assertEqual(ops[2]["href"], "page/%s/1/index.html" % RENDER_GUID)
        self.assertEqual(ops[3]["text"], "window.showArchicadKeyDialog && window.showArchicadKeyDialog();")
        self.assertEqual([op["seq"] for op in ops], sorted(op["seq"] for op in ops))
        page = "page/%s/1/" % RENDER_GUID.replace("{", "%7B").replace("}", "%7D")
        status, kind, content = self.request("GET", page + "index.html")
        self.assertEqual((status, kind), (200, "text/html; charset=utf-8"))
        self.assertIn(b"Content-Security-Policy", content)
        self.assertEqual(self.request("GET", page + "index.js")[:2], (200, "text/javascript; charset=utf-8"))
        for outside in ("..%5Cindex.html", "%2E%2E", "", "no-such-file.js", "..%2F..%2Fhtml%2Findex.html"):
            with self.subTest(outside=outside):
                self.assertEqual(self.request("GET", page + outside)[0], 404)
        self.assertEqual(self.request("GET", "page/%s/9/index.html" % RENDER_GUID)[0], 404)

    def test_only_its_own_token_and_address_are_served(self):
        self.assertEqual(self.request("GET", "ops?after=0", token="0" * 32)[0], 404)
        self.assertEqual(self.request("GET", "ops?after=0", host="attacker.example:%d" % self.link["port"])[0], 400)
        self.assertEqual(self.request("GET", "ops")[0], 400)
        self.assertEqual(self.request("GET", "call")[0], 405)
        self.assertEqual(self.request("POST", "call", b"not json")[0], 400)

    def test_a_call_runs_on_the_user_interface_thread_and_reports_its_events(self):
        self.sim.command("record", scripts="full")
        answer = self.call(fn="SaveApiKey", arg="it's")
        self.assertEqual(answer, {"value": True})
        self.assertEqual(self.call(fn="GetApiKey"), {"value": "it's"})
        self.assertEqual(self.call(fn="HttpPoll", arg={}), {"value": "ERR\ntask not found"})
        missing = self.call(fn="NoSuchFunction")
        self.assertIn("no function QuorRenderBridge.NoSuchFunction", missing["error"])
        events, _ = self.sim.command("pump", ms=10)
        calls = select(events, "page_call")
        self.assertEqual([(call["fn"], call.get("arg"), call.get("value")) for call in calls],
                         [("SaveApiKey", "it's", True), ("GetApiKey", None, "it's"), ("HttpPoll", {}, "ERR\ntask not found"),
                          ("NoSuchFunction", None, None)])
        self.assertEqual(calls[3]["error"], missing["error"])
        # The key script that the save caused comes before the save's own page_call.
        key_script = [i for i, event in enumerate(events) if event["ev"] == "script" and "setApiKey('it\\'s')" in event["text"]]
        self.assertTrue(key_script and key_script[0] < events.index(calls[0]))
        self.assertEqual([event for event in events if event["ev"] in DEFECTS], [])

    def test_when_followed_the_earlier_operations_are_forgotten(self):
        _, _, content = self.request("GET", "ops?after=0")
        last = json.loads(content)["ops"][-1]["seq"]
        self.call(fn="RefreshView")
        _, _, content = self.request("GET", "ops?after=%d" % last)
        ops = json.loads(content)["ops"]
        self.assertTrue(ops)
        self.assertTrue(all(op["seq"] > last for op in ops))


if __name__ == "__main__":
    unittest.main()
