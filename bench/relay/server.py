"""The relay benchmark's HTTP server on 127.0.0.1: /small answers 64 bytes, /large/N answers N random bytes (made
once per size and kept). One thread per connection, HTTP/1.1 with keep-alive, a backlog for 1,000 connections."""

import http.server
import os
import threading

SMALL = b'{"status": "ok", "job": "0123456789abcdef", "progress": 100}    '[:64]


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go in separate writes: without this, Nagle's algorithm and the client's delayed
    # acknowledgement hold every small answer for 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/large/"):
            body = self.server.large(int(self.path[len("/large/"):]))
        else:
            body = SMALL
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class BenchServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024

    def __init__(self):
        super().__init__(("127.0.0.1", 0), _Handler)
        self._bodies = {}
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self.serve_forever, daemon=True)

    def large(self, size):
        with self._lock:
            if size not in self._bodies:
                self._bodies[size] = os.urandom(size)
            return self._bodies[size]

    @property
    def port(self):
        return self.server_address[1]

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.shutdown()
        self.server_close()
