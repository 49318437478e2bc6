"""The relay benchmark's HTTP server on 127.0.0.1: /small answers 64 bytes, /large/N answers N random bytes (made
once per size and kept), /chunked/N answers N bytes in chunks of 1 MB with no length announced (a stream that
ends when the server says so), /hang answers only once release_hanging() is called. One thread per connection,
HTTP/1.1 with keep-alive, a backlog for 1,000 connections."""

import http.server
import os
import sys
import threading

SMALL = b'{"status": "ok", "job": "0123456789abcdef", "progress": 100}    '[:64]
CHUNK = 1 << 20


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go in separate writes: without this, Nagle's algorithm and the client's delayed
    # acknowledgement hold every small answer for 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/chunked/"):
            return self._chunked(int(self.path[len("/chunked/"):]))
        if self.path == "/hang":
            self.server.hang()
            body = SMALL
        elif self.path.startswith("/large/"):
            body = self.server.large(int(self.path[len("/large/"):]))
        else:
            body = SMALL
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _chunked(self, size):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        piece = self.server.large(CHUNK)
        for at in range(0, size, CHUNK):
            chunk = piece[:min(CHUNK, size - at)]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")


class BenchServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024

    def __init__(self):
        super().__init__(("127.0.0.1", 0), _Handler)
        self._bodies = {}
        self._lock = threading.Lock()
        self._hanging = threading.Condition()
        self._waiting = 0
        self._released = False
        self._thread = threading.Thread(target=self.serve_forever, daemon=True)

    def large(self, size):
        with self._lock:
            if size not in self._bodies:
                self._bodies[size] = os.urandom(size)
            return self._bodies[size]

    def handle_error(self, request, client_address):
        # A client that went away (the simulator quits with its connections open) is not a server fault.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)

    def hang(self):
        with self._hanging:
            self._waiting += 1
            self._hanging.notify_all()
            self._hanging.wait_for(lambda: self._released)
            self._waiting -= 1

    def wait_for_hanging(self, count, timeout):
        """True once `count` requests hang here."""
        with self._hanging:
            return self._hanging.wait_for(lambda: self._waiting >= count, timeout)

    def release_hanging(self):
        with self._hanging:
            self._released = True
            self._hanging.notify_all()

    @property
    def port(self):
        return self.server_address[1]

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.release_hanging()
        self.shutdown()
        self.server_close()
