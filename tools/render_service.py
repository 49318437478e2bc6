#!/usr/bin/env python3
"""The reference rendering service: the protocol of docs/render-service.md on 127.0.0.1, with the Python standard
library only. It checks the key, takes a little time per job and returns a real transformed picture: the view
re-toned in the job's style with its edges drawn over it, so that a person can see that the picture made the
whole round trip.

    python3 tools/render_service.py --key-file KEYFILE [--port 8765] [--job-seconds 2]

The accepted key is read from KEYFILE (its first line) or from the environment variable QUOR_SERVICE_KEY; there
is no built-in key. The first line on standard output is {"listening": "http://127.0.0.1:PORT"} once it serves.
"""

import argparse
import base64
import binascii
import hmac
import http.server
import json
import os
import secrets
import struct
import sys
import threading
import time
import traceback
import zlib

DEFAULT_PORT = 8765
LARGEST_BODY = 48 * 1024 * 1024
LARGEST_SIDE = 8192
# 8K UHD: the inflated rows of a larger picture would take more memory than a reference service should.
LARGEST_PIXELS = 7680 * 4320
# How many connections are served at once (more wait to be accepted), and how long one may stay silent.
CONNECTIONS = 32
IDLE_SECONDS = 30.0
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Each style: the colour that the darkest and the lightest tone of the view become, and the edge colour.
STYLES = {
    "photoreal": ((40, 28, 18), (255, 214, 150), (30, 60, 140)),
    "watercolour": ((20, 50, 100), (200, 228, 255), (170, 40, 60)),
    "sketch": ((50, 45, 40), (236, 226, 200), (160, 40, 20)),
    "clay": ((90, 50, 35), (238, 184, 150), (40, 40, 40)),
}


class PictureError(ValueError):
    """The picture is not a PNG that this service can read."""


def read_png(data, largest_pixels=LARGEST_PIXELS):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG without interlacing."""
    if not data.startswith(PNG_SIGNATURE):
        raise PictureError("not a PNG")
    at, header, idat = len(PNG_SIGNATURE), None, []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if len(chunk) != length:
            raise PictureError("truncated chunk")
        if kind == b"IHDR":
            if length != 13:
                raise PictureError("bad IHDR")
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat.append(chunk)
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise PictureError("no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise PictureError("only 8-bit RGB or RGBA pictures without interlacing")
    if not (0 < width <= LARGEST_SIDE and 0 < height <= LARGEST_SIDE):
        raise PictureError("the picture is larger than %d pixels a side" % LARGEST_SIDE)
    if width * height > largest_pixels:
        raise PictureError("the picture has more than %d pixels" % largest_pixels)
    channels = 3 if colour == 2 else 4
    stride = width * channels
    # Inflated no further than the rows need: the compressed data may stand for far more.
    size = (stride + 1) * height
    try:
        raw = zlib.decompressobj().decompress(b"".join(idat), size)
    except zlib.error as error:
        raise PictureError("bad picture data: %s" % error)
    if len(raw) < size:
        raise PictureError("short picture data")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        unfilter(kind, line, previous, channels)
        rows.append(bytes(line) if channels == 3 else drop_alpha(line))
        previous = line
    return width, height, rows


def unfilter(kind, line, previous, step):
    if kind == 0:
        return
    if kind == 2:
        for i in range(len(line)):
            line[i] = (line[i] + previous[i]) & 255
        return
    for i in range(len(line)):
        left = line[i - step] if i >= step else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 3:
            line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            up, corner = previous[i], previous[i - step] if i >= step else 0
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        else:
            raise PictureError("unknown row filter %d" % kind)


def drop_alpha(line):
    out = bytearray(len(line) // 4 * 3)
    out[0::3], out[1::3], out[2::3] = line[0::4], line[1::4], line[2::4]
    return bytes(out)


def write_png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def transform(width, height, rows, style):
    """The view re-toned from its grey levels into the style's two colours, with its edges drawn over it."""
    dark, light, edge = STYLES[style]
    tables = [bytes(int(dark[c] + (light[c] - dark[c]) * (g / 255.0) ** 0.9) for g in range(256)) for c in range(3)]
    greys = []
    for row in rows:
        r, g, b = row[0::3], row[1::3], row[2::3]
        greys.append(bytes((77 * r[i] + 150 * g[i] + 29 * b[i]) >> 8 for i in range(width)))
    out = []
    for y in range(height):
        grey, below = greys[y], greys[y + 1] if y + 1 < height else greys[y]
        line = bytearray(width * 3)
        line[0::3], line[1::3], line[2::3] = grey.translate(tables[0]), grey.translate(tables[1]), grey.translate(tables[2])
        for x in range(width - 1):
            if abs(grey[x] - grey[x + 1]) + abs(grey[x] - below[x]) > 32:
                line[3 * x:3 * x + 3] = bytes(edge)
        out.append(bytes(line))
    return out


class Job:
    def __init__(self, picture, prompt, style, seconds):
        self.id = "job-" + secrets.token_hex(8)
        self.prompt, self.style = prompt, style
        self.created = time.monotonic()
        self.seconds = seconds
        self.state = "queued"
        self.result = None
        self.error = None
        self.lock = threading.Lock()
        threading.Thread(target=self._run, args=(picture,), daemon=True).start()

    def _run(self, picture):
        try:
            width, height, rows = read_png(picture)
            with self.lock:
                if self.state == "cancelled":
                    return
                self.state = "running"
            result = write_png(width, height, transform(width, height, rows, self.style))
            rest = self.created + self.seconds - time.monotonic()
            if rest > 0:
                time.sleep(rest)
            with self.lock:
                if self.state != "cancelled":
                    self.state, self.result, self.size = "succeeded", result, (width, height)
        except PictureError as error:
            self._fail("bad_image", str(error))
        except Exception as error:
            # Whatever went wrong, the job ends: a page polls its status until it does.
            traceback.print_exc()
            self._fail("render_failed", "The render failed: %s" % error)

    def _fail(self, code, message):
        with self.lock:
            if self.state != "cancelled":
                self.state, self.error = "failed", {"code": code, "message": message}

    def view(self):
        with self.lock:
            state = self.state
            done = state in ("succeeded", "failed", "cancelled")
            progress = 1.0 if done else min(0.95, (time.monotonic() - self.created) / max(self.seconds, 0.001))
            answer = {"id": self.id, "state": state, "progress": round(progress, 3)}
            if self.error is not None:
                answer["error"] = self.error
            return answer


class Service:
    def __init__(self, key, job_seconds):
        if not key:
            raise ValueError("the service needs a key to accept")
        self.key = key.encode("utf-8")
        self.job_seconds = job_seconds
        self.jobs = {}
        self.lock = threading.Lock()

    def key_matches(self, given):
        # surrogatepass: a lone surrogate is a text JSON allows; it cannot match a key read from a UTF-8 file.
        return isinstance(given, str) and hmac.compare_digest(given.encode("utf-8", "surrogatepass"), self.key)

    def handle(self, path, body):
        """(status, answer) for a POST of JSON body to path."""
        if not isinstance(body, dict):
            return 400, error("bad_request", "The request body must be a JSON object.")
        if not self.key_matches(body.get("api_key")):
            return 401, error("invalid_key", "The API key is not valid for this service.")
        parts = path.strip("/").split("/")
        if parts == ["v1", "renders"]:
            return self.create(body)
        if len(parts) == 4 and parts[:2] == ["v1", "renders"]:
            with self.lock:
                job = self.jobs.get(parts[2])
            if job is None:
                return 404, error("not_found", "There is no render job with this id.")
            return self.act(job, parts[3])
        return 404, error("not_found", "No such endpoint.")

    def create(self, body):
        style = body.get("style", "photoreal")
        if not isinstance(style, str) or style not in STYLES:
            return 400, error("bad_style", "The style must be one of: %s." % ", ".join(sorted(STYLES)))
        prompt = body.get("prompt", "")
        if not isinstance(prompt, str) or len(prompt) > 2000:
            return 400, error("bad_prompt", "The prompt must be a text of at most 2000 characters.")
        image = body.get("image")
        try:
            picture = base64.b64decode(image, validate=True) if isinstance(image, str) else b""
        except (binascii.Error, ValueError):
            picture = b""
        if not picture.startswith(PNG_SIGNATURE):
            return 400, error("bad_image", "The image must be a PNG picture as Base64 text.")
        job = Job(picture, prompt, style, self.job_seconds)
        with self.lock:
            self.jobs[job.id] = job
        return 201, job.view()

    def act(self, job, action):
        if action == "status":
            return 200, job.view()
        if action == "cancel":
            with job.lock:
                if job.state in ("queued", "running"):
                    job.state = "cancelled"
            return 200, job.view()
        if action == "result":
            with job.lock:
                state, result, size = job.state, job.result, getattr(job, "size", (0, 0))
            if state != "succeeded":
                return 409, error("not_ready", "The job is %s; it has no result." % state)
            return 200, {"id": job.id, "width": size[0], "height": size[1], "type": "image/png",
                         "image": base64.b64encode(result).decode("ascii")}
        return 404, error("not_found", "No such endpoint.")


def error(code, message):
    return {"error": {"code": code, "message": message}}


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "QuorReferenceService/1"
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.timeout = self.server.idle_seconds
        super().setup()

    def do_POST(self):
        length = self.body_length()
        if length is None:
            return
        try:
            data = self.rfile.read(length)
        except TimeoutError:
            self.refuse(408, "timeout", "The request body did not arrive in time.")
            return
        if len(data) < length:
            self.close_connection = True
            return
        try:
            body = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError, RecursionError):
            self.answer(400, error("bad_json", "The request body is not JSON."))
            return
        self.answer(*self.server.service.handle(self.path.split("?", 1)[0], body))

    def body_length(self):
        """The length of the body as its one Content-Length gives it; None once the request has been refused."""
        if "Transfer-Encoding" in self.headers:
            return self.refuse(411, "length_required", "The body must come with a Content-Length (no chunks).")
        lengths = {value.strip() for value in self.headers.get_all("Content-Length", [])} or {"0"}
        text = lengths.pop() if len(lengths) == 1 else ""
        if not (text.isascii() and text.isdigit()):
            return self.refuse(400, "bad_length", "The Content-Length must be one number of bytes.")
        if int(text) > LARGEST_BODY:
            return self.refuse(413, "too_large", "The request is larger than %d bytes." % LARGEST_BODY)
        return int(text)

    def __getattr__(self, name):
        # Every method but POST, by whatever name: the base class would answer an unknown one 501, in HTML.
        if name.startswith("do_"):
            return lambda: self.refuse(405, "post_only", "Every request of this service is a POST with a JSON body.")
        raise AttributeError(name)

    def send_error(self, code, message=None, explain=None):
        # What the base class refuses (a request line or a header it cannot read) is answered in JSON as well.
        self.refuse(code, "bad_request", message or self.responses[code][0])

    def refuse(self, status, code, message):
        """Answers and closes the connection: what is left of the request is not read."""
        self.close_connection = True
        self.answer(status, error(code, message))

    def answer(self, status, body):
        data = json.dumps(body).encode("utf-8")
        if self.request_version in ("", self.default_request_version):
            # A request line without a version (or none at all): the base class would leave out the status line.
            self.request_version = "HTTP/1.0"
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    """Serves at most `connections` connections at once; the others wait to be accepted."""
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, port, service, connections, idle_seconds):
        super().__init__(("127.0.0.1", port), Handler)
        self.service = service
        self.idle_seconds = idle_seconds
        self.slots = threading.BoundedSemaphore(connections)
        self.closing = threading.Event()

    def process_request(self, request, client_address):
        while not self.slots.acquire(timeout=0.2):
            if self.closing.is_set():
                self.shutdown_request(request)
                return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()

    def shutdown(self):
        self.closing.set()
        super().shutdown()


def serve(key, port=DEFAULT_PORT, job_seconds=2.0, connections=CONNECTIONS, idle_seconds=IDLE_SECONDS):
    """A started server (its thread runs it); server.server_address[1] is its port."""
    server = Server(port, Service(key, job_seconds), connections, idle_seconds)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=DEFAULT_PORT, help="0: any free port")
    parser.add_argument("--key-file", help="the accepted key is this file's first line")
    parser.add_argument("--job-seconds", type=float, default=2.0, help="the least time a job takes")
    options = parser.parse_args()
    key = os.environ.get("QUOR_SERVICE_KEY", "")
    if options.key_file:
        with open(options.key_file, encoding="utf-8") as source:
            key = source.readline().rstrip("\r\n")
    if not key:
        parser.error("give the accepted key with --key-file or QUOR_SERVICE_KEY")
    server = serve(key, options.port, options.job_seconds)
    print(json.dumps({"listening": "http://127.0.0.1:%d" % server.server_address[1]}), flush=True)
    try:
        # Ends when standard input closes, or at Ctrl-C: a parent that goes away takes the service with it.
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
