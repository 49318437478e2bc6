"""The reference rendering service (tools/render_service.py) under a client that does not follow the protocol: every
request it cannot take gets a 4xx with a JSON error and the service goes on; bodies, pictures, connections and
silences are bounded; every job ends."""

import base64
import http.client
import json
import os
import select
import socket
import sys
import threading
import time
import tracemalloc
import unittest
import zlib
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import render_service  # noqa: E402

KEY = "k-\u00e9-1"
BAD_STYLE = "The style must be one of: clay, photoreal, sketch, watercolour."
ENDED = ("succeeded", "failed", "cancelled")


def png(width, height, raw=None, idat=None, header_length=13):
    """An 8-bit RGB PNG of rows of zeros, of `raw` as its inflated data or of `idat` as its compressed data; with an
    IHDR of `header_length` bytes."""
    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    if idat is None:
        idat = zlib.compress(bytes((3 * width + 1) * height) if raw is None else raw)
    return (render_service.PNG_SIGNATURE + chunk(b"IHDR", header[:header_length]) + chunk(b"IDAT", idat) +
            chunk(b"IEND", b""))


def post(path, fields):
    body = json.dumps(fields).encode("utf-8")
    return (b"POST %s HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % (path.encode("ascii"), len(body))) + body


def exchange(port, raw):
    """(status, JSON answer, Connection header) of one raw request."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(raw)
        response = http.client.HTTPResponse(connection)
        response.begin()
        return response.status, json.loads(response.read()), response.getheader("Connection")


def closed_by_the_service(connection):
    """Whether the service has closed the connection (what it sent before, if anything, is read)."""
    if not select.select([connection], [], [], 0)[0]:
        return False
    while True:
        data = connection.recv(65536)
        if not data:
            return True
        if not select.select([connection], [], [], 0)[0]:
            return False


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = render_service.serve(KEY, port=0, job_seconds=0)
        cls.port = cls.server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def request(self, raw):
        return exchange(self.port, raw)

    def create(self, picture):
        status, answer, _ = self.request(post("/v1/renders", {"api_key": KEY, "image": base64.b64encode(picture).decode(),
                                                               "style": "clay"}))
        self.assertEqual(status, 201)
        return answer["id"]

    def ended(self, job):
        """The job's state once it has ended (each job takes no time here: it ends at once)."""
        deadline = time.monotonic() + 30
        while True:
            status, answer, _ = self.request(post("/v1/renders/%s/status" % job, {"api_key": KEY}))
            self.assertEqual(status, 200)
            if answer["state"] in ENDED or time.monotonic() > deadline:
                return answer
            time.sleep(0.01)

    def test_a_malformed_request_gets_a_json_refusal_and_the_service_goes_on(self):
        head = b"POST /v1/renders HTTP/1.1\r\nHost: x\r\n"
        too_long = b"POST /v1/renders HTTP/1.1\r\nX: " + b"a" * 70000 + b"\r\n\r\n"
        styles = json.dumps({"api_key": KEY, "style": ["clay"]}).encode()
        cases = [
            # (request, status, code, message, connection closed)
            (head + b"Content-Length: -1\r\n\r\n{}", 400, "bad_length", "The Content-Length must be one number of bytes.", True),
            (head + b"Content-Length: abc\r\n\r\n{}", 400, "bad_length", "The Content-Length must be one number of bytes.", True),
            (head + b"Content-Length: +2\r\n\r\n{}", 400, "bad_length", "The Content-Length must be one number of bytes.", True),
            (head + b"Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400, "bad_length",
             "The Content-Length must be one number of bytes.", True),
            (head + b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 411, "length_required",
             "The body must come with a Content-Length (no chunks).", True),
            (head + b"Content-Length: %d\r\n\r\n" % (render_service.LARGEST_BODY + 1), 413, "too_large",
             "The request is larger than 50331648 bytes.", True),
            (head + b"Content-Length: %d\r\n\r\n" % len(styles) + styles, 400, "bad_style", BAD_STYLE, False),
            (post("/v1/renders", {"api_key": "\ud800"}), 401, "invalid_key", "The API key is not valid for this service.", False),
            (head + b"Content-Length: 100000\r\n\r\n" + b"[" * 100000, 400, "bad_json", "The request body is not JSON.", False),
            (head + b"Content-Length: 2\r\n\r\n\xff\xfe", 400, "bad_json", "The request body is not JSON.", False),
            (b"HELLO\r\n\r\n", 400, "bad_request", "Bad request syntax ('HELLO')", True),
            (b"POST /v1/renders HTTP/x\r\n\r\n", 400, "bad_request", "Bad request version ('HTTP/x')", True),
            (too_long, 431, "bad_request", "Line too long", True),
            (b"GET /v1/renders HTTP/1.1\r\nHost: x\r\n\r\n", 405, "post_only",
             "Every request of this service is a POST with a JSON body.", True),
            (b"PUT /v1/renders HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 405, "post_only",
             "Every request of this service is a POST with a JSON body.", True),
            (b"BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", 405, "post_only",
             "Every request of this service is a POST with a JSON body.", True),
        ]
        for raw, status, code, message, closes in cases:
            with self.subTest(request=raw[:60]):
                self.assertEqual(self.request(raw), (status, {"error": {"code": code, "message": message}},
                                                     "close" if closes else None))
        self.assertEqual(self.request(post("/v1/renders/job-0/status", {"api_key": KEY}))[:2],
                         (404, {"error": {"code": "not_found", "message": "There is no render job with this id."}}))

    def test_every_job_ends_with_its_state_and_a_message(self):
        self.assertEqual(self.ended(self.create(png(4, 3)))["state"], "succeeded")
        cases = [
            # (picture, the failed job's error)
            (png(4, 3, header_length=12), {"code": "bad_image", "message": "bad IHDR"}),
            (png(4, 3, raw=bytes(12)), {"code": "bad_image", "message": "short picture data"}),
            (png(7681, 4320, raw=b""), {"code": "bad_image", "message": "the picture has more than 33177600 pixels"}),
            (render_service.PNG_SIGNATURE + b"\0\0\0\x05IDAT", {"code": "bad_image", "message": "truncated chunk"}),
        ]
        for picture, failure in cases:
            with self.subTest(failure=failure):
                job = self.create(picture)
                self.assertEqual(self.ended(job), {"id": job, "state": "failed", "progress": 1.0, "error": failure})
        with mock.patch.object(render_service, "transform", side_effect=MemoryError("no room")), \
             mock.patch("traceback.print_exc"):
            job = self.create(png(4, 3))
            self.assertEqual(self.ended(job)["error"], {"code": "render_failed", "message": "The render failed: no room"})

    def test_a_picture_is_inflated_no_further_than_its_rows(self):
        # 16 × 16 RGB is 784 bytes of rows; the data inflates to 32 MiB, compressed to 32 KiB.
        deflater = zlib.compressobj()
        picture = png(16, 16, idat=b"".join(deflater.compress(bytes(1 << 20)) for _ in range(32)) + deflater.flush())
        tracemalloc.start()
        try:
            width, height, rows = render_service.read_png(picture)
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        self.assertEqual((width, height, rows), (16, 16, [bytes(48)] * 16))
        self.assertLess(peak, 1 << 20)
        with self.assertRaisesRegex(render_service.PictureError, "^the picture has more than 100 pixels$"):
            render_service.read_png(png(11, 10), largest_pixels=100)


class BoundsTest(unittest.TestCase):
    CONNECTIONS = 2
    IDLE_SECONDS = 0.3

    def setUp(self):
        self.server = render_service.serve(KEY, port=0, job_seconds=0, connections=self.CONNECTIONS,
                                           idle_seconds=self.IDLE_SECONDS)
        self.port = self.server.server_address[1]
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)

    def connect(self, raw):
        connection = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.addCleanup(connection.close)
        connection.sendall(raw)
        return connection

    def test_a_silence_ends_the_connection_and_a_body_that_stops_is_answered(self):
        silent = self.connect(b"")
        half_sent = self.connect(b"POST /v1/renders HTTP/1.1\r\nHost: x\r\n")
        self.assertEqual(silent.recv(1), b"")
        self.assertEqual(half_sent.recv(1), b"")
        cut = self.connect(b"POST /v1/renders HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"api_key\"")
        response = http.client.HTTPResponse(cut)
        response.begin()
        self.assertEqual((response.status, json.loads(response.read())),
                         (408, {"error": {"code": "timeout", "message": "The request body did not arrive in time."}}))

    def test_connections_beyond_the_bound_wait_their_turn(self):
        threads = threading.active_count()
        idle = [self.connect(b"POST /v1/renders HTTP/1.1\r\n") for _ in range(6)]
        answered = exchange(self.port, post("/v1/renders/job-0/status", {"api_key": KEY}))
        self.assertEqual(answered[0], 404)
        # Accepted in turn: the request was served only once all but CONNECTIONS - 1 of the silent ones had ended.
        self.assertGreaterEqual(sum(closed_by_the_service(connection) for connection in idle),
                                len(idle) - self.CONNECTIONS + 1)
        # A thread per connection served, and one that has given its place back may not have ended yet.
        self.assertLessEqual(threading.active_count() - threads, self.CONNECTIONS + 1)


if __name__ == "__main__":
    unittest.main()
