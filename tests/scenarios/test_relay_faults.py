"""The relay through the render bridge when servers misbehave, and under load: a refused connection, a reset
before the headers, a connection closed, reset or paused in the middle of a body of announced length (or of a
length far beyond what comes), a body that ends with its connection, headers that come too slowly, a connection
attempt nobody answers; and 2,000 requests at once. Each ends in a result delivered once, the host running on."""

import base64
import os
import socket
import struct
import sys
import threading
import time
import unittest

from scenario import RenderScenario

sys.path.insert(0, os.path.join(os.environ["QR_SOURCE"], "tests", "http"))
from server import ClosedPort, PatternBytes, TestServer  # noqa: E402

# Longer than any bound the add-on sets (5 s to connect, 15 s for the response headers), shorter than what
# an unbounded wait would take: a result still pending then is a wait the add-on did not bound.
POLL_DEADLINE_S = 40
# The slow server's pause in the middle of its headers: past the 15 s the add-on waits for them.
HEADER_PAUSE_S = 30
CUT_BODY_SENT = 1000


def read_request_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def reset(connection):
    """Reads the request, then resets the connection before any header (a zero linger closes with RST)."""
    read_request_head(connection)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def half_body(connection):
    """Reads the request, announces a body and sends its first half; answers the other half."""
    read_request_head(connection)
    body = PatternBytes(2 * CUT_BODY_SENT)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body[:CUT_BODY_SENT])
    return body[CUT_BODY_SENT:]


def cut_body(connection):
    """Sends half of the body it announces, then closes."""
    half_body(connection)
    connection.shutdown(socket.SHUT_RDWR)


def overstated_body(connection):
    """Announces a body of a terabyte, sends a part of it, then closes."""
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (1 << 40) + PatternBytes(CUT_BODY_SENT))
    connection.shutdown(socket.SHUT_RDWR)


def reset_body(connection):
    """Sends half of the body it announces, then resets the connection."""
    half_body(connection)
    time.sleep(0.5)  # the first half on its way before the reset
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def slow_body(connection):
    """Sends half of the body, then pauses for longer than the add-on waits."""
    rest = half_body(connection)
    time.sleep(HEADER_PAUSE_S)
    connection.sendall(rest)


def closed_body(connection):
    """Announces no length: the body ends where the server closes the connection."""
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + PatternBytes(CUT_BODY_SENT))
    connection.shutdown(socket.SHUT_RDWR)


def slow_headers(connection):
    """Starts the answer, then pauses in the middle of the headers for longer than the add-on waits."""
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nX-Before: pause\r\n")
    time.sleep(HEADER_PAUSE_S)
    connection.sendall(b"Content-Length: 4\r\n\r\nlate")


class RawServer:
    """127.0.0.1, a port of the system's choosing; each connection is handed to `serve` on a thread of its own,
    then closed."""

    def __init__(self, serve):
        self.serve = serve
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        with connection:
            try:
                self.serve(connection)
            except OSError:
                pass  # the add-on gave up on it

    def close(self):
        self.listener.close()


class FullBacklog:
    """A listening socket that never accepts, its backlog filled: the kernel drops every further connection
    attempt, which then goes unanswered."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=0)
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.fillers = []
        while True:
            filler = socket.socket()
            filler.settimeout(1.0)
            try:
                filler.connect(self.listener.getsockname())
            except OSError:
                filler.close()
                break
            self.fillers.append(filler)

    def close(self):
        for filler in self.fillers:
            filler.close()
        self.listener.close()


class RelayScenario(RenderScenario):
    def setUp(self):
        super().setUp()
        self.render()

    def start_request(self, task_id, url, method="GET"):
        _, value = self.call("HttpStart", "%s\n%s\n%s" % (task_id, method, url))
        self.assertEqual(value, "STARTED")

    def poll_all(self, task_ids):
        """Polls every id until none is pending: the outcome of each ("PENDING" if it never came). Each id
        delivered is polled once more and must be gone then."""
        outcomes = {}
        deadline = time.monotonic() + POLL_DEADLINE_S
        pending = list(task_ids)
        while pending and time.monotonic() < deadline:
            for task_id in pending:
                _, value = self.call("HttpPoll", task_id)
                if value != "PENDING":
                    outcomes[task_id] = value
                    self.assertEqual(self.call("HttpPoll", task_id)[1], "ERR\ntask not found", task_id)
            pending = [task_id for task_id in pending if task_id not in outcomes]
            self.sim.command("pump", ms=20)
        outcomes.update((task_id, "PENDING") for task_id in pending)
        return outcomes

    def threads(self):
        return self.sim.command("stats")[1]["threads"]


class MisbehavingServers(RelayScenario):
    def test_every_failure_ends_in_its_result_and_the_relay_goes_on(self):
        servers = {name: RawServer(serve) for name, serve in
                   (("reset", reset), ("cut", cut_body), ("overstated", overstated_body), ("reset body", reset_body), ("slow body", slow_body),
                    ("closed", closed_body), ("slow", slow_headers))}
        backlog = FullBacklog()
        for server in list(servers.values()) + [backlog]:
            self.addCleanup(server.close)
        self.assertGreater(len(backlog.fillers), 0)

        # (task, URL, outcome)
        cases = [
            ("refused", "http://127.0.0.1:%d/" % ClosedPort(), "ERR\nnetwork 12029"),
            # The reset shows as WSAECONNRESET if Wine's read is the first to meet it, else the read finds the
            # connection closed and Wine calls the answer invalid: which, the kernel's timing decides.
            ("reset", "http://%s/reset" % servers["reset"].address, ("ERR\nnetwork 10054", "ERR\nnetwork 12152")),
            # A body that fails or stops before its announced length is no answer: never a status.
            ("cut", "http://%s/cut" % servers["cut"].address, "ERR\nnetwork 12030"),
            # The length is the server's word: the room made for it is bounded, and the body that came short of it
            # is no answer.
            ("overstated", "http://%s/overstated" % servers["overstated"].address, "ERR\nnetwork 12030"),
            # WSAECONNRESET if the reset meets Wine's read, else the body ends short: the kernel's timing decides.
            ("reset body", "http://%s/reset-body" % servers["reset body"].address,
             ("ERR\nnetwork 10054", "ERR\nnetwork 12030")),
            # Wine's number for a time-out.
            ("slow body", "http://%s/slow-body" % servers["slow body"].address, "ERR\nnetwork 10060"),
            # Without an announced length, the end of the connection is the end of the body.
            ("closed", "http://%s/closed" % servers["closed"].address,
             "200\n" + base64.b64encode(PatternBytes(CUT_BODY_SENT)).decode()),
            # Wine takes the headers that came before the pause as all of them, and the failed read that ended
            # them for the body's (reading on made Wine fault): the exchange fails as Windows would fail it.
            ("slow", "http://%s/slow" % servers["slow"].address, "ERR\nnetwork 12002"),
            ("unanswered", "http://%s/never" % backlog.address, "ERR\nnetwork 12002"),
        ]
        for task_id, url, _ in cases:
            self.start_request(task_id, url)
        outcomes = self.poll_all([task_id for task_id, _, _ in cases])
        for task_id, url, outcome in cases:
            with self.subTest(task=task_id):
                self.assertIn(outcomes[task_id], outcome if isinstance(outcome, tuple) else (outcome,))

        # The relay works as before.
        server = TestServer().start()
        self.addCleanup(server.stop)
        self.start_request("after", "http://%s/status/201" % server.address)
        self.assertEqual(self.poll_all(["after"])["after"],
                         "201\n" + base64.b64encode(b"status 201 body").decode())


class Load(RelayScenario):
    REQUESTS = 2000

    def test_two_thousand_requests_at_once_are_each_delivered_once(self):
        server = TestServer().start()
        self.addCleanup(server.stop)
        # One exchange first, so that the threads WinHTTP keeps for itself are there before counting.
        self.start_request("warm", "http://%s/empty" % server.address)
        self.assertEqual(self.poll_all(["warm"])["warm"], "200\n")
        idle = self.threads()

        task_ids = ["load-%d" % i for i in range(self.REQUESTS)]
        for task_id in task_ids:
            self.start_request(task_id, "http://%s/echo/%s" % (server.address, task_id))
        outcomes = self.poll_all(task_ids)
        wrong = {task_id: outcome[:60] for task_id, outcome in outcomes.items()
                 if not outcome.startswith("200\n")
                 or not base64.b64decode(outcome[4:]).startswith(b"GET /echo/%s\n" % task_id.encode())}
        self.assertEqual(wrong, {})
        served = sorted(r["path"] for r in server.requests() if r["path"].startswith("/echo/load-"))
        self.assertEqual(served, sorted("/echo/" + task_id for task_id in task_ids))

        # Every worker ends; Wine keeps a few threads of its own.
        deadline = time.monotonic() + POLL_DEADLINE_S
        while self.threads() > idle + 4 and time.monotonic() < deadline:
            self.sim.command("pump", ms=50)
        self.assertLessEqual(self.threads(), idle + 4)


if __name__ == "__main__":
    unittest.main()
