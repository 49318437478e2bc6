#!/usr/bin/env python3
"""The reference rendering service: the protocol of docs/render-service.md on 127.0.0.1. It checks the key, takes a
little time per job and renders the view in the job's style with OpenCV (tools/render_pictures.py), honouring the
strength and the seed: the same seed and settings give the same picture, byte for byte.

    tools/image-python tools/render_service.py --key-file KEYFILE [--port 8765] [--job-seconds 2] [--busy RULE]

The accepted key is read from KEYFILE (its first line) or from the environment variable QUOR_SERVICE_KEY; there
is no built-in key. The first line on standard output is {"listening": "http://127.0.0.1:PORT"} once it serves.
--busy refuses some requests as a busy service would (--help says how); it may be given more than once.
"""

import argparse
import base64
import binascii
import email.utils
import hmac
import http.server
import json
import math
import os
import re
import secrets
import sys
import threading
import time
import traceback

try:
    import render_pictures
except ImportError as missing:
    sys.exit("the reference service needs OpenCV and NumPy (Debian's python3-opencv); tools/image-python runs it "
             "with a Python that has them (%s)" % missing)

DEFAULT_PORT = 8765
LARGEST_BODY = 48 * 1024 * 1024
LARGEST_PROMPT = 2000
LARGEST_SEED = 2 ** 32 - 1
DEFAULT_STRENGTH = 0.75
# How many connections are served at once (more wait to be accepted), and how long one may stay silent.
CONNECTIONS = 32
IDLE_SECONDS = 30.0
STYLES = sorted(render_pictures.STYLES)
# What a busy service answers, by status: the error code and message.
BUSY_ANSWERS = {
    429: ("rate_limited", "Too many requests: try again later."),
    503: ("unavailable", "The service is busy: try again later."),
}


class Job:
    def __init__(self, picture, settings, seconds):
        self.id = "job-" + secrets.token_hex(8)
        self.settings = settings
        self.created = time.monotonic()
        self.seconds = seconds
        self.state = "queued"
        self.result = None
        self.error = None
        self.lock = threading.Lock()
        threading.Thread(target=self._run, args=(picture,), daemon=True).start()

    def _run(self, picture):
        try:
            view = render_pictures.read_png(picture)
            with self.lock:
                if self.state == "cancelled":
                    return
                self.state = "running"
            settings = self.settings
            rendered = render_pictures.render(view, settings["style"], settings["strength"], settings["seed"])
            result = render_pictures.write_png(rendered)
            rest = self.created + self.seconds - time.monotonic()
            if rest > 0:
                time.sleep(rest)
            with self.lock:
                if self.state != "cancelled":
                    self.state, self.result, self.size = "succeeded", result, (view.shape[1], view.shape[0])
        except render_pictures.PictureError as error:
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
            answer = {"id": self.id, "state": state, "progress": round(progress, 3), "seed": self.settings["seed"]}
            if self.error is not None:
                answer["error"] = self.error
            return answer


def render_settings(body):
    """The settings of a create request, each checked and defaulted, or the error answer for the first that is
    wrong: (settings, None) or (None, answer)."""
    style = body.get("style", "photoreal")
    if not isinstance(style, str) or style not in STYLES:
        return None, error("bad_style", "The style must be one of: %s." % ", ".join(STYLES))
    for field, code, name in (("prompt", "bad_prompt", "prompt"),
                              ("negative_prompt", "bad_negative_prompt", "negative prompt")):
        text = body.get(field, "")
        if not isinstance(text, str) or len(text) > LARGEST_PROMPT:
            return None, error(code, "The %s must be a text of at most %d characters." % (name, LARGEST_PROMPT))
    strength = body.get("strength", DEFAULT_STRENGTH)
    if isinstance(strength, bool) or not isinstance(strength, (int, float)) or not 0 <= strength <= 1:
        return None, error("bad_strength", "The strength must be a number from 0 to 1.")
    seed = body.get("seed")
    if seed is None:
        seed = secrets.randbelow(LARGEST_SEED + 1)
    elif not (isinstance(seed, int) and not isinstance(seed, bool) and 0 <= seed <= LARGEST_SEED):
        return None, error("bad_seed", "The seed must be a whole number from 0 to %d." % LARGEST_SEED)
    return {"style": style, "strength": float(strength), "seed": seed}, None


class BusyRule:
    """Refuses some requests of each kind (create, status, result, cancel) with a status: the first `count` of
    them, or with `every` each count-th, saying Retry-After `retry_after` seconds (as an HTTP date that far ahead
    with `as_date`; None: no Retry-After)."""

    def __init__(self, status, count, every=False, retry_after=1, as_date=False):
        self.status, self.count, self.every = status, count, every
        self.retry_after, self.as_date = retry_after, as_date
        self.seen = {}
        self.lock = threading.Lock()

    def picks(self, kind):
        with self.lock:
            seen = self.seen[kind] = self.seen.get(kind, 0) + 1
        return seen % self.count == 0 if self.every else seen <= self.count

    def retry_after_text(self):
        if self.retry_after is None:
            return None
        if self.as_date:
            return email.utils.formatdate(math.ceil(time.time()) + self.retry_after, usegmt=True)
        return str(self.retry_after)


BUSY_RULE = re.compile(r"(429|503):(every-)?([1-9][0-9]*)(?::(?:(none)|(date\+)?([0-9]+)))?")
BUSY_HELP = ("STATUS:COUNT[:RETRY_AFTER]: refuse some requests of each kind as a busy service would: 429:2 the first "
             "2 of each kind with Retry-After: 1 (the default), 503:every-3:none each third without Retry-After, "
             "429:1:date+2 with Retry-After an HTTP date 2 s ahead")


def busy_rule(text):
    """A BusyRule as --busy gives it (BUSY_HELP)."""
    match = BUSY_RULE.fullmatch(text)
    if match is None:
        raise argparse.ArgumentTypeError("not a busy rule: %r (%s)" % (text, BUSY_HELP))
    status, every, count, none, date, seconds = match.groups()
    retry_after = None if none else int(seconds or 1)
    return BusyRule(int(status), int(count), bool(every), retry_after, bool(date))


def request_kind(parts):
    """create, status, result or cancel for the path's parts; None for any other path."""
    if parts == ["v1", "renders"]:
        return "create"
    if len(parts) == 4 and parts[:2] == ["v1", "renders"] and parts[3] in ("status", "result", "cancel"):
        return parts[3]
    return None


class Service:
    def __init__(self, key, job_seconds, busy=()):
        if not key:
            raise ValueError("the service needs a key to accept")
        self.key = key.encode("utf-8")
        self.job_seconds = job_seconds
        self.busy = list(busy)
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

    def refusal(self, path):
        """(status, answer, headers) of a busy service when a rule picks this request, else None. Every rule
        counts every request of its kind."""
        kind = request_kind(path.strip("/").split("/"))
        picked = [rule for rule in self.busy if rule.picks(kind)] if kind else []
        if not picked:
            return None
        rule = picked[0]
        code, message = BUSY_ANSWERS[rule.status]
        answer, headers = error(code, message), {}
        retry_after = rule.retry_after_text()
        if retry_after is not None:
            # Also in the body: a page reaches the service through a relay that hands it no headers.
            answer["error"]["retry_after"] = headers["Retry-After"] = retry_after
        return rule.status, answer, headers

    def create(self, body):
        settings, refused = render_settings(body)
        if refused is not None:
            return 400, refused
        image = body.get("image")
        try:
            picture = base64.b64decode(image, validate=True) if isinstance(image, str) else b""
        except (binascii.Error, ValueError):
            picture = b""
        if not picture.startswith(render_pictures.PNG_SIGNATURE):
            return 400, error("bad_image", "The image must be a PNG picture as Base64 text.")
        job = Job(picture, settings, self.job_seconds)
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
                         "seed": job.settings["seed"], "image": base64.b64encode(result).decode("ascii")}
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
        path = self.path.split("?", 1)[0]
        refusal = self.server.service.refusal(path)
        if refusal is not None:
            self.answer(*refusal)
            return
        try:
            body = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError, RecursionError):
            self.answer(400, error("bad_json", "The request body is not JSON."))
            return
        self.answer(*self.server.service.handle(path, body))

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

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode("utf-8")
        if self.request_version in ("", self.default_request_version):
            # A request line without a version (or none at all): the base class would leave out the status line.
            self.request_version = "HTTP/1.0"
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in dict(headers).items():
            self.send_header(name, value)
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


def serve(key, port=DEFAULT_PORT, job_seconds=2.0, connections=CONNECTIONS, idle_seconds=IDLE_SECONDS, busy=()):
    """A started server (its thread runs it); server.server_address[1] is its port. busy: BusyRules."""
    server = Server(port, Service(key, job_seconds, busy), connections, idle_seconds)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=DEFAULT_PORT, help="0: any free port")
    parser.add_argument("--key-file", help="the accepted key is this file's first line")
    parser.add_argument("--job-seconds", type=float, default=2.0, help="the least time a job takes")
    parser.add_argument("--busy", type=busy_rule, action="append", default=[], metavar="RULE",
                        help=BUSY_HELP)
    options = parser.parse_args()
    key = os.environ.get("QUOR_SERVICE_KEY", "")
    if options.key_file:
        with open(options.key_file, encoding="utf-8") as source:
            key = source.readline().rstrip("\r\n")
    if not key:
        parser.error("give the accepted key with --key-file or QUOR_SERVICE_KEY")
    server = serve(key, options.port, options.job_seconds, busy=options.busy)
    print(json.dumps({"listening": "http://127.0.0.1:%d" % server.server_address[1]}), flush=True)
    try:
        # Ends when standard input closes, or at Ctrl-C: a parent that goes away takes the service with it.
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
