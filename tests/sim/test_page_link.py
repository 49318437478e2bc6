"""The simulator's page link (hostsim --page-link 0): with the product add-on, what it serves, to whom, and how a
page's call reaches the add-on on the user-interface thread; with the simulator's test add-on and small limits,
how it holds up against clients that do not follow its protocol."""

import http.client
import json
import os
import select as selecting
import shutil
import socket
import sys
import tempfile
import unittest

from hostsim import HostSim, select, windows_path

ADDON = os.environ["QR_ADDON"]
# CTest passes the simulator's test add-on; unittest sees the remaining arguments.
TEST_ADDON = sys.argv.pop(1)
RENDER_GUID = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}"
TEST_GUID = "{6A1E5C1B-0D5B-4B8B-9A41-3C0E2F7D1A90}"
DEFECTS = ("escaped", "bad_context", "bad_selector", "host_error", "wrong_thread")


def closed_by_the_link(connection):
    """Whether the link has closed the connection (what it sent before, if anything, is read)."""
    while selecting.select([connection], [], [], 0)[0]:
        if not connection.recv(65536):
            return True
    return False


class LinkTest(unittest.TestCase):
    """One simulator with a page link for the class; `sim` and `link` (its port and token)."""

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

    def connect(self, raw):
        """A connection of our own that has sent `raw` (bytes) and nothing more."""
        connection = socket.create_connection(("127.0.0.1", self.link["port"]), timeout=30)
        self.addCleanup(connection.close)
        connection.sendall(raw)
        return connection

    def answer(self, connection):
        """(status, JSON body) of the answer on a connection of our own."""
        response = http.client.HTTPResponse(connection)
        response.begin()
        return response.status, json.loads(response.read())

    def head(self, method, path, *lines):
        """A request head of this link's own address, with the given header lines."""
        return ("%s /%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n"
                % (method, path, self.link["port"], "".join(line + "\r\n" for line in lines))).encode()


class PageLinkTest(LinkTest):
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

    def test_device_names_are_not_pages(self):
        page = "page/%s/1/" % RENDER_GUID.replace("{", "%7B").replace("}", "%7D")
        for name in ("COM1", "AUX", "NUL", "CON", "PRN", "LPT1", "nul.txt", "Con.js", "com9.html", "LPT1%20.css",
                     "aux%20%20", "CONOUT$", "conin$.js", "com%C2%B9", "lpt%C2%B3.png"):
            with self.subTest(name=name):
                self.assertEqual(self.request("GET", page + name)[:2], (404, "application/json"))
        self.assertEqual(self.request("GET", page + "index.html")[0], 200)

    def test_only_its_own_token_and_address_are_served(self):
        self.assertEqual(self.request("GET", "ops?after=0", token="0" * 32)[0], 404)
        self.assertEqual(self.request("GET", "ops?after=0", host="attacker.example:%d" % self.link["port"])[0], 400)
        self.assertEqual(self.request("GET", "ops")[0], 400)
        self.assertEqual(self.request("GET", "call")[0], 405)
        self.assertEqual(self.request("POST", "call", b"not json")[0], 400)

    def test_a_request_is_refused_before_its_body_is_read(self):
        # Each announces a body and sends none: the answer cannot wait for it.
        token = self.link["token"]
        cases = [
            (self.head("POST", "%s/call" % ("0" * 32), "Content-Length: 60000000"), 404, "not found"),
            (self.head("POST", "nope", "Content-Length: 60000000"), 404, "not found"),
            (self.head("POST", "%s/call" % token, "Content-Length: 60000000").replace(b"127.0.0.1", b"localhost"),
             400, "wrong host"),
            (self.head("POST", "%s/call" % token, "Content-Length: 70000000"), 413, "too large"),
            (self.head("POST", "%s/call" % token, "Content-Length: -1"), 400, "bad content length"),
            (self.head("POST", "%s/call" % token, "Content-Length: 12abc"), 400, "bad content length"),
        ]
        for raw, status, text in cases:
            with self.subTest(request=raw[:40]):
                self.assertEqual(self.answer(self.connect(raw)), (status, {"error": text}))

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

    def test_a_follower_gets_the_operations_after_its_own_and_takes_them_from_nobody(self):
        _, _, content = self.request("GET", "ops?after=0")
        everything = json.loads(content)["ops"]
        last = everything[-1]["seq"]
        self.call(fn="RefreshView")
        _, _, content = self.request("GET", "ops?after=%d" % last)
        ops = json.loads(content)["ops"]
        self.assertTrue(ops)
        self.assertTrue(all(op["seq"] > last for op in ops))
        # Another client, however far it says it has read, leaves the first one what it has not read yet.
        _, _, content = self.request("GET", "ops?after=%d" % (ops[-1]["seq"] - 1))
        self.assertEqual(json.loads(content), {"ops": ops[-1:]})
        _, _, content = self.request("GET", "ops?after=0")
        self.assertEqual(json.loads(content), {"ops": everything + ops})


class LimitsTest(LinkTest):
    """The simulator's test add-on with its palette made, behind a page link with small limits."""

    CONNECTIONS = 2
    OPS_BYTES = 4096
    LONG_TEXT = "\u00e9" * 150 + "z" * 150  # the script of the test add-on's menu item 28

    @classmethod
    def setUpClass(cls):
        cls.sim = HostSim(TEST_ADDON, args=["--page-link", "0", "--page-link-connections", str(cls.CONNECTIONS),
                                            "--page-link-timeout-ms", "1000", "--page-link-ops-bytes",
                                            str(cls.OPS_BYTES)])
        cls.link = cls.sim.wait_for("page_link")
        cls.sim.command("start")
        cls.sim.command("menu", res=101, index=20)

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def test_bridge_strings_pass_whole(self):
        status, _, content = self.request("POST", "call", {"guid": TEST_GUID, "object": "SimBridge", "fn": "Echo",
                                                           "arg": "a\0b\0"})
        self.assertEqual((status, json.loads(content)), (200, {"value": "string:a\0b\0"}))

    def test_a_silence_ends_the_connection_and_a_request_cut_short_is_answered(self):
        token = self.link["token"]
        silent = self.connect(b"")
        self.assertEqual(silent.recv(1), b"")
        timed_out = (408, {"error": "the request did not arrive in time"})
        self.assertEqual(self.answer(self.connect(b"GET /%s/ops?af" % token.encode())), timed_out)
        self.assertEqual(self.answer(self.connect(self.head("POST", "%s/call" % token, "Content-Length: 10") + b"{\"g")),
                         timed_out)

    def test_connections_beyond_the_bound_wait_their_turn(self):
        threads = self.sim.command("stats")[1]["threads"]
        waiting = [self.connect(b"GET /") for _ in range(4)]
        self.assertEqual(self.request("GET", "nothing")[0], 404)
        # Accepted in turn: the request was served only once all but CONNECTIONS - 1 of the silent ones were answered.
        self.assertGreaterEqual(sum(closed_by_the_link(connection) for connection in waiting),
                                len(waiting) - self.CONNECTIONS + 1)
        # A thread per connection served, and one that has given its place back may not have ended yet.
        self.assertLessEqual(self.sim.command("stats")[1]["threads"] - threads, self.CONNECTIONS + 1)

    def test_the_operations_kept_are_bounded_and_a_follower_told_what_it_missed(self):
        for _ in range(20):
            self.sim.command("menu", res=101, index=28)
        _, _, content = self.request("GET", "ops?after=0")
        answer = json.loads(content)
        ops = answer["ops"]
        self.assertEqual(ops[-1]["text"], self.LONG_TEXT)
        self.assertEqual([op["seq"] for op in ops], list(range(ops[0]["seq"], ops[-1]["seq"] + 1)))
        self.assertEqual(answer["missed"], ops[0]["seq"] - 1)
        kept = sum(len(json.dumps(op, ensure_ascii=False, separators=(",", ":")).encode()) for op in ops)
        self.assertLessEqual(kept, self.OPS_BYTES)


if __name__ == "__main__":
    unittest.main()
