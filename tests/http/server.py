"""The relay tests' HTTP server: 127.0.0.1, a port of the system's choosing, one thread per connection.

It records every request (method, path with query, headers in the order received, body) and answers as
the path asks:

    /echo/..., /, /?...  200; the body is the request as received: "METHOD PATH\\n", one "Name: value\\n"
                         per header in order, "\\n", then the request body
    /status/N            status N; the body is "status N body"
    /empty               200 with an empty body
    /large/N             200 with N bytes of PatternBytes(N)
    /delay/S             waits S seconds (fractions allowed), then answers like /empty
    /close               closes the connection without answering
    /stall/N/S           200 announcing 2N bytes of PatternBytes(2N); sends the first N, waits S seconds,
                         then sends the rest
    /hang/KEY            waits until KEY is released, then answers 200 "released KEY"
    /_control/waiting/KEY  200; the body is how many requests wait on KEY now
    /_control/release/KEY  releases KEY for waiting and later requests; 200 "ok"

Control requests are not recorded. Run alone (python3 server.py) it prints its port and serves until
stopped.
"""

import http.server
import socket
import sys
import threading
import time

# Listen backlog: the load test opens 1,000 connections at once (Python's default is 5). The kernel
# caps it at net.core.somaxconn.
LISTEN_BACKLOG = 1024


def PatternBytes(size):
    """The body of /large/N: byte i is (i * 31 + i // 251) % 256, so that a shift or a lost piece shows."""
    return bytes((i * 31 + i // 251) % 256 for i in range(size))


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorTestServer/1"

    def log_message(self, format, *args):
        pass

    # Every method, in any case ("put" as well as "PUT"), comes to the one handler.
    def __getattr__(self, name):
        if name.startswith("do_"):
            return self._handle
        raise AttributeError(name)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _answer(self, status, body=b"", content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _handle(self):
        body = self._read_body()
        path = self.path
        state = self.server.state
        if path.startswith("/_control/"):
            return self._control(path[len("/_control/"):])

        headers = list(self.headers.items())
        state.record({"method": self.command, "path": path, "headers": headers, "body": body})

        if path.startswith("/echo/") or path.startswith("/?") or path == "/":
            head = f"{self.command} {path}\n" + "".join(f"{name}: {value}\n" for name, value in headers) + "\n"
            return self._answer(200, head.encode("latin-1") + body)
        if path.startswith("/status/"):
            status = int(path[len("/status/"):])
            return self._answer(status, f"status {status} body".encode())
        if path == "/empty":
            return self._answer(200)
        if path.startswith("/large/"):
            return self._answer(200, PatternBytes(int(path[len("/large/"):])))
        if path.startswith("/delay/"):
            time.sleep(float(path[len("/delay/"):]))
            return self._answer(200)
        if path.startswith("/stall/"):
            half, seconds = path[len("/stall/"):].split("/")
            body = PatternBytes(2 * int(half))
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:int(half)])
            self.wfile.flush()
            time.sleep(float(seconds))
            self.wfile.write(body[int(half):])
            return
        if path == "/close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if path.startswith("/hang/"):
            key = path[len("/hang/"):]
            state.wait_for_release(key)
            return self._answer(200, f"released {key}".encode())
        return self._answer(400, b"unknown test path")

    def _control(self, command):
        state = self.server.state
        action, _, key = command.partition("/")
        if action == "waiting":
            return self._answer(200, str(state.waiting(key)).encode())
        if action == "release":
            state.release(key)
            return self._answer(200, b"ok")
        return self._answer(400, b"unknown control")


class _State:
    def __init__(self):
        self._lock = threading.Condition()
        self._requests = []
        self._released = set()
        self._waiting = {}

    def record(self, request):
        with self._lock:
            self._requests.append(request)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def wait_for_release(self, key):
        with self._lock:
            self._waiting[key] = self._waiting.get(key, 0) + 1
            self._lock.wait_for(lambda: key in self._released)
            self._waiting[key] -= 1

    def waiting(self, key):
        with self._lock:
            return self._waiting.get(key, 0)

    def release(self, key):
        with self._lock:
            self._released.add(key)
            self._lock.notify_all()


class _Server(http.server.ThreadingHTTPServer):
    request_queue_size = LISTEN_BACKLOG
    daemon_threads = True
    # Requests that hang or sleep must not hold up stop().
    block_on_close = False

    def handle_error(self, request, client_address):
        # A client that gave up (a time-out test) leaves a broken connection behind: not a server fault.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class TestServer:
    """Serves on a thread of its own from start() until stop()."""

    def __init__(self):
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.state = _State()
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def requests(self):
        return self._server.state.requests()

    def release(self, key):
        self._server.state.release(key)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._server.shutdown()
        self._server.server_close()


def ClosedPort():
    """A port on 127.0.0.1 that nothing listens on (it was free a moment ago)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


if __name__ == "__main__":
    server = TestServer().start()
    print(server.address, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.stop()
