"""The reference rendering service (tools/render_service.py) under a client that does not follow the protocol: every
request it cannot take gets a 4xx with a JSON error and the service goes on; bodies, pictures, connections and
silences are bounded; every job ends. Its pictures (tools/render_pictures.py): each style its own, the strength and
the seed honoured, the same seed and settings the same bytes. Told to be busy, it refuses as a busy service does.

Pictures are compared by their structure (sizes, how far apart two pictures are), never by the exact pixels that
one version of OpenCV makes."""

import argparse
import base64
import email.utils
import http.client
import itertools
import json
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tracemalloc
import unittest
import zlib
from unittest import mock

import cv2
import numpy

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import render_pictures  # noqa: E402
import render_service  # noqa: E402

KEY = "k-\u00e9-1"
BAD_STYLE = "The style must be one of: clay, photoreal, sketch, watercolour."
ENDED = ("succeeded", "failed", "cancelled")
STYLES = ("clay", "photoreal", "sketch", "watercolour")


def floor_plan(width, height):
    """A view as a model window shows one, in BGR: a grid, walls, a door with its swing."""
    plan = numpy.full((height, width, 3), 250, numpy.uint8)
    step = max(4, width // 10)
    plan[::step, :] = plan[:, ::step] = (238, 226, 226)
    x0, y0, x1, y1 = width // 8, height // 6, width * 7 // 8, height * 5 // 6
    thick = max(2, width // 80)
    cv2.rectangle(plan, (x0, y0), (x1, y1), (40, 34, 34), thick)
    cv2.line(plan, (width * 5 // 8, y0), (width * 5 // 8, height // 2), (40, 34, 34), thick)
    cv2.line(plan, (width * 3 // 8, y1), (width * 3 // 8, y1 - height // 4), (40, 60, 180), max(1, thick // 3))
    cv2.ellipse(plan, (width * 3 // 8, y1), (height // 4, height // 4), 0, 270, 360, (40, 60, 180), 1)
    return plan


def distance(first, second):
    """How far apart two pictures of one size are: the mean absolute difference of their bytes, 0 to 255."""
    return float(numpy.mean(cv2.absdiff(first, second)))


def likeness(first, second):
    """How much of one picture's light and dark the other keeps: the correlation of their grey levels, -1 to 1."""
    grey = [cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY).ravel().astype(numpy.float64) for picture in (first, second)]
    return float(numpy.corrcoef(*grey)[0, 1])


def decoded(data):
    return cv2.imdecode(numpy.frombuffer(data, numpy.uint8), cv2.IMREAD_COLOR)


VIEW = floor_plan(160, 100)
VIEW_PNG = render_pictures.write_png(VIEW)


def png(width, height, raw=None, idat=None, header_length=13):
    """An 8-bit RGB PNG of rows of zeros, of `raw` as its inflated data or of `idat` as its compressed data; with an
    IHDR of `header_length` bytes."""
    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    if idat is None:
        idat = zlib.compress(bytes((3 * width + 1) * height) if raw is None else raw)
    return (render_pictures.PNG_SIGNATURE + chunk(b"IHDR", header[:header_length]) + chunk(b"IDAT", idat) +
            chunk(b"IEND", b""))


def post(path, fields):
    body = json.dumps(fields).encode("utf-8")
    return (b"POST %s HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % (path.encode("ascii"), len(body))) + body


def exchange(port, raw, header="Connection"):
    """(status, JSON answer, that header) of one raw request."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(raw)
        response = http.client.HTTPResponse(connection)
        response.begin()
        return response.status, json.loads(response.read()), response.getheader(header)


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

    def create(self, picture, **settings):
        """The new job's id; its settings as a page that knows only the first fields sends them, unless given."""
        fields = {"api_key": KEY, "image": base64.b64encode(picture).decode(), "style": "clay", **settings}
        status, answer, _ = self.request(post("/v1/renders", fields))
        self.assertEqual(status, 201, answer)
        return answer["id"]

    def rendered(self, job):
        """The result answer of a job that succeeds, its picture as PNG bytes."""
        self.assertEqual(self.ended(job)["state"], "succeeded")
        status, answer, _ = self.request(post("/v1/renders/%s/result" % job, {"api_key": KEY}))
        self.assertEqual(status, 200)
        return {**answer, "image": base64.b64decode(answer["image"])}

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
            (render_pictures.PNG_SIGNATURE + b"\0\0\0\x05IDAT", {"code": "bad_image", "message": "truncated chunk"}),
            # Rows of a filter type that PNG does not have: libpng refuses them.
            (png(4, 3, raw=b"\x07" + bytes(38)), {"code": "bad_image", "message": "bad picture data"}),
        ]
        for picture, failure in cases:
            with self.subTest(failure=failure):
                job = self.create(picture, seed=7)
                self.assertEqual(self.ended(job), {"id": job, "state": "failed", "progress": 1.0, "seed": 7,
                                                   "error": failure})
        with mock.patch.object(render_pictures, "render", side_effect=MemoryError("no room")), \
             mock.patch("traceback.print_exc"):
            job = self.create(png(4, 3))
            self.assertEqual(self.ended(job)["error"], {"code": "render_failed", "message": "The render failed: no room"})

    def test_a_picture_is_inflated_no_further_than_its_rows(self):
        # 16 × 16 RGB is 784 bytes of rows; the data inflates to 32 MiB, compressed to 32 KiB.
        deflater = zlib.compressobj()
        picture = png(16, 16, idat=b"".join(deflater.compress(bytes(1 << 20)) for _ in range(32)) + deflater.flush())
        tracemalloc.start()
        try:
            view = render_pictures.read_png(picture)
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        self.assertEqual(view.shape, (16, 16, 3))
        self.assertFalse(view.any())
        self.assertLess(peak, 1 << 20)
        with self.assertRaisesRegex(render_pictures.PictureError, "^the picture has more than 100 pixels$"):
            render_pictures.read_png(png(11, 10), largest_pixels=100)


    def test_the_same_seed_and_settings_give_the_same_picture_and_a_picked_seed_is_said(self):
        settings = {"style": "watercolour", "strength": 0.6, "seed": 4242, "prompt": "dusk", "negative_prompt": "people"}
        # Two jobs of the same request at once, and variations beside them: each job is a render of its own.
        same = [self.create(VIEW_PNG, **settings) for _ in range(2)]
        varied = [self.create(VIEW_PNG, **{**settings, "seed": seed}) for seed in (1, 2, 3)]
        first, second = (self.rendered(job) for job in same)
        self.assertEqual(first["image"], second["image"])
        self.assertEqual({key: first[key] for key in ("width", "height", "type", "seed")},
                         {"width": 160, "height": 100, "type": "image/png", "seed": 4242})
        self.assertEqual(decoded(first["image"]).shape, VIEW.shape)
        pictures = [first["image"]] + [self.rendered(job)["image"] for job in varied]
        self.assertEqual(len(set(pictures)), 4)
        # Without a seed the service picks one and says which, in its first answer already; with it the render
        # repeats.
        status, created, _ = self.request(post("/v1/renders", {"api_key": KEY, "image": base64.b64encode(VIEW_PNG).decode(),
                                                                "style": "watercolour", "strength": 0.6}))
        self.assertEqual(status, 201)
        picked = created["seed"]
        self.assertTrue(0 <= picked <= 4294967295)
        result = self.rendered(created["id"])
        self.assertEqual(result["seed"], picked)
        self.assertEqual(self.rendered(self.create(VIEW_PNG, style="watercolour", strength=0.6, seed=picked))["image"],
                         result["image"])

    def test_a_request_without_the_new_fields_renders_as_before(self):
        # style only, as a page that knows no negative prompt, strength or seed sends it; the service picks a seed.
        job = self.create(VIEW_PNG)
        result = self.rendered(job)
        self.assertEqual(decoded(result["image"]).shape, VIEW.shape)
        self.assertEqual(self.ended(job)["seed"], result["seed"])
        self.assertEqual(result["image"], render_pictures.write_png(
            render_pictures.render(VIEW, "clay", render_service.DEFAULT_STRENGTH, result["seed"])))

    def test_a_setting_out_of_its_range_is_refused(self):
        long_text = "x" * 2001
        cases = [
            # (fields, code, message)
            ({"style": "oil"}, "bad_style", BAD_STYLE),
            ({"prompt": long_text}, "bad_prompt", "The prompt must be a text of at most 2000 characters."),
            ({"negative_prompt": long_text}, "bad_negative_prompt",
             "The negative prompt must be a text of at most 2000 characters."),
            ({"negative_prompt": ["people"]}, "bad_negative_prompt",
             "The negative prompt must be a text of at most 2000 characters."),
            ({"strength": -0.01}, "bad_strength", "The strength must be a number from 0 to 1."),
            ({"strength": 1.01}, "bad_strength", "The strength must be a number from 0 to 1."),
            ({"strength": "0.5"}, "bad_strength", "The strength must be a number from 0 to 1."),
            ({"strength": True}, "bad_strength", "The strength must be a number from 0 to 1."),
            ({"strength": float("nan")}, "bad_strength", "The strength must be a number from 0 to 1."),
            ({"seed": -1}, "bad_seed", "The seed must be a whole number from 0 to 4294967295."),
            ({"seed": 4294967296}, "bad_seed", "The seed must be a whole number from 0 to 4294967295."),
            ({"seed": 1.5}, "bad_seed", "The seed must be a whole number from 0 to 4294967295."),
            ({"seed": "7"}, "bad_seed", "The seed must be a whole number from 0 to 4294967295."),
            ({"seed": False}, "bad_seed", "The seed must be a whole number from 0 to 4294967295."),
        ]
        image = base64.b64encode(VIEW_PNG).decode()
        for fields, code, message in cases:
            with self.subTest(fields=str(fields)[:40]):
                self.assertEqual(self.request(post("/v1/renders", {"api_key": KEY, "image": image, **fields}))[:2],
                                 (400, {"error": {"code": code, "message": message}}))
        # The ends of each range are taken.
        for fields in ({"strength": 0, "seed": 0}, {"strength": 1, "seed": 4294967295, "negative_prompt": "x" * 2000}):
            with self.subTest(fields=str(fields)[:40]):
                self.assertEqual(self.ended(self.create(VIEW_PNG, **fields))["state"], "succeeded")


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


class PicturesTest(unittest.TestCase):
    """The renders themselves, without the service around them."""

    @classmethod
    def setUpClass(cls):
        cls.styled = {style: render_pictures.render(VIEW, style, 1.0, 11) for style in STYLES}

    def test_each_style_is_a_picture_of_the_view_of_its_own(self):
        for style, picture in self.styled.items():
            with self.subTest(style=style):
                self.assertEqual((picture.shape, picture.dtype), (VIEW.shape, numpy.uint8))
                self.assertGreater(distance(picture, VIEW), 10)
                self.assertGreater(likeness(picture, VIEW), 0.3)
        for first, second in itertools.combinations(STYLES, 2):
            with self.subTest(styles=(first, second)):
                self.assertGreater(distance(self.styled[first], self.styled[second]), 10)

    def test_a_seed_repeats_byte_for_byte_and_another_seed_differs(self):
        for style in STYLES:
            with self.subTest(style=style):
                once = render_pictures.write_png(self.styled[style])
                self.assertEqual(render_pictures.write_png(render_pictures.render(VIEW, style, 1.0, 11)), once)
                other = render_pictures.render(VIEW, style, 1.0, 12)
                self.assertGreater(distance(other, self.styled[style]), 1)

    def test_the_strength_says_how_far_the_render_strays_from_the_view(self):
        for style in STYLES:
            with self.subTest(style=style):
                self.assertTrue(numpy.array_equal(render_pictures.render(VIEW, style, 0.0, 11), VIEW))
                far = [distance(render_pictures.render(VIEW, style, strength, 11), VIEW) for strength in (0.25, 0.5, 1.0)]
                self.assertEqual(far, sorted(far))
                self.assertGreater(far[0], 0)

    def test_pictures_of_any_size_from_one_pixel(self):
        for width, height in ((1, 1), (2, 1), (1, 7), (3, 4), (97, 5)):
            view = floor_plan(width, height) if min(width, height) > 2 else numpy.full((height, width, 3), 90, numpy.uint8)
            for style in STYLES:
                with self.subTest(size=(width, height), style=style):
                    self.assertEqual(render_pictures.render(view, style, 0.8, 3).shape, view.shape)

    def test_a_view_larger_than_a_render_is_rendered_smaller_and_enlarged_to_its_size(self):
        with mock.patch.object(render_pictures, "LARGEST_RENDER", VIEW.shape[0] * VIEW.shape[1] // 4):
            for style in STYLES:
                with self.subTest(style=style):
                    picture = render_pictures.render(VIEW, style, 1.0, 11)
                    self.assertEqual(picture.shape, VIEW.shape)
                    self.assertGreater(likeness(picture, VIEW), 0.3)
                    self.assertGreater(distance(picture, self.styled[style]), 1)
                    self.assertTrue(numpy.array_equal(render_pictures.render(VIEW, style, 1.0, 11), picture))

    def test_an_rgba_view_is_read_without_its_alpha(self):
        rgba = cv2.cvtColor(VIEW, cv2.COLOR_BGR2BGRA)
        rgba[:, :, 3] = 7
        self.assertTrue(numpy.array_equal(render_pictures.read_png(render_pictures.write_png(rgba)), VIEW))


def busy_service(test, *rules):
    """A service of the test's own with these --busy rules; its port."""
    server = render_service.serve(KEY, port=0, job_seconds=0, busy=[render_service.busy_rule(rule) for rule in rules])
    test.addCleanup(server.server_close)
    test.addCleanup(server.shutdown)
    return server.server_address[1]


class BusyTest(unittest.TestCase):
    RATE_LIMITED = "Too many requests: try again later."
    UNAVAILABLE = "The service is busy: try again later."

    def call(self, port, path, fields=None):
        """(status, JSON answer, Retry-After header)."""
        return exchange(port, post(path, {"api_key": KEY, **(fields or {})}), header="Retry-After")

    def create(self, port):
        return self.call(port, "/v1/renders", {"image": base64.b64encode(VIEW_PNG).decode(), "style": "sketch"})

    def test_the_first_requests_of_each_kind_are_refused_with_retry_after(self):
        port = busy_service(self, "429:2")
        refused = (429, {"error": {"code": "rate_limited", "message": self.RATE_LIMITED, "retry_after": "1"}}, "1")
        self.assertEqual([self.create(port) for _ in range(2)], [refused] * 2)
        status, job, after = self.create(port)
        self.assertEqual((status, after), (201, None))
        # Each kind counts for itself: the job's first two status requests are refused too, then it is served.
        path = "/v1/renders/%s/status" % job["id"]
        self.assertEqual([self.call(port, path) for _ in range(2)], [refused] * 2)
        self.assertEqual(self.call(port, path)[0], 200)
        # What is not a request of the protocol is never refused.
        self.assertEqual(self.call(port, "/v1/other")[:2], (404, {"error": {"code": "not_found", "message": "No such endpoint."}}))

    def test_every_nth_request_is_refused_without_retry_after(self):
        port = busy_service(self, "503:every-2:none")
        statuses = [self.create(port) for _ in range(4)]
        refused = (503, {"error": {"code": "unavailable", "message": self.UNAVAILABLE}}, None)
        self.assertEqual([statuses[1], statuses[3]], [refused] * 2)
        self.assertEqual([statuses[0][0], statuses[2][0]], [201, 201])

    def test_retry_after_as_an_http_date(self):
        port = busy_service(self, "429:1:date+2", "503:2")
        before = time.time()
        status, answer, after = self.create(port)
        self.assertEqual((status, answer["error"]["retry_after"]), (429, after))
        ahead = email.utils.parsedate_to_datetime(after).timestamp() - before
        self.assertTrue(2 <= ahead <= 4, after)
        # The first rule that picks a request answers it; every rule has counted it.
        self.assertEqual(self.create(port)[::2], (503, "1"))
        self.assertEqual(self.create(port)[0], 201)

    def test_the_command_line_takes_rules_and_refuses_others(self):
        cases = [
            # (text, status, count, every, retry after, as a date)
            ("429:2", 429, 2, False, 1, False),
            ("503:every-3:none", 503, 3, True, None, False),
            ("429:1:date+2", 429, 1, False, 2, True),
            ("503:10:0", 503, 10, False, 0, False),
        ]
        for text, *expected in cases:
            with self.subTest(rule=text):
                rule = render_service.busy_rule(text)
                self.assertEqual([rule.status, rule.count, rule.every, rule.retry_after, rule.as_date], expected)
        for text in ("429", "404:1", "429:0", "429:x", "429:every-0", "429:1:soon", "429:1:date+", "429:1:2:3", " 429:1"):
            with self.subTest(rule=text):
                with self.assertRaisesRegex(argparse.ArgumentTypeError, "^not a busy rule: " + re.escape(repr(text))):
                    render_service.busy_rule(text)
        # As the page tests start it: the service's own process, told to be busy.
        with tempfile.TemporaryDirectory() as folder:
            key_file = os.path.join(folder, "key")
            with open(key_file, "w", encoding="utf-8") as file:
                file.write(KEY + "\n")
            service = subprocess.Popen([sys.executable, os.path.join(TOOLS, "render_service.py"), "--port", "0",
                                        "--key-file", key_file, "--busy", "503:1:7"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.addCleanup(service.wait, 30)
            self.addCleanup(service.stdout.close)
            self.addCleanup(service.stdin.close)
            port = int(json.loads(service.stdout.readline())["listening"].rsplit(":", 1)[1])
            self.assertEqual(self.create(port), (503, {"error": {"code": "unavailable", "message": self.UNAVAILABLE,
                                                                 "retry_after": "7"}}, "7"))
            self.assertEqual(self.create(port)[0], 201)


if __name__ == "__main__":
    unittest.main()
