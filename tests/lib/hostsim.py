"""A client for the host simulator (hostsim.exe) and its line protocol.

The simulator runs under Wine: QR_WINE (the build tree's wine-run), QR_HOSTSIM (hostsim.exe) and, by default,
QR_ADDON (the add-on file) come from the environment that CTest sets.

    with HostSim(addon) as sim:
        events, reply = sim.command("start")
        assert reply["initialize"] == 0
        events, reply = sim.command("menu", res=32502, index=1)
        reports = select(events, "report")

Every command is answered by exactly one reply line, after the events it caused; command() returns both. An
error reply raises HostSimError unless check=False. Events that come between commands (the simulator runs its
message loop all the time) belong to the next command's events; wait_for() watches for one without taking it.
"""

import hashlib
import json
import os
import queue
import subprocess
import tempfile
import threading
import time

DEFAULT_TIMEOUT = 60.0

_ENDED = object()


class HostSimError(Exception):
    """The simulator answered with an error, ended, or did not answer in time."""


def select(events, ev=None, **fields):
    """The events named ev (any event when None) whose given fields have the given values."""
    return [event for event in events
            if (ev is None or event.get("ev") == ev)
            and all(event.get(key) == value for key, value in fields.items())]


def digest(text):
    """How the simulator reports a text in the `record` "digest" mode: length in characters, SHA-256 of the UTF-8
    bytes, the first and the last 100 characters."""
    return {"length": len(text), "sha256": hashlib.sha256(text.encode("utf-8")).hexdigest(),
            "head": text[:100], "tail": text[-100:]}


def windows_path(path):
    """An absolute Unix path as a Windows program under Wine names it (drive Z: is the Unix root)."""
    return "Z:" + path.replace("/", "\\") if path.startswith("/") else path


class HostSim:
    """One simulator process with one add-on file.

    addon: the add-on file (default QR_ADDON); a Unix path is handed over as its Z: path.
    version: the host version it plays (25 to 29; default: the simulator's own).
    timeout: seconds to wait for each reply unless a command says otherwise.
    env: the simulator's environment (default: this process's).
    """

    def __init__(self, addon=None, version=None, timeout=DEFAULT_TIMEOUT, wine=None, hostsim=None, args=(), env=None):
        self.timeout = timeout
        self.lines = []  # every line read, in order (dicts; a line that is not JSON as {"unparsed": text})
        self._pending = []  # events since the last reply
        self._queue = queue.Queue()
        # Standard error goes to a file: Wine's helper processes inherit it and keep a pipe open for seconds
        # after the simulator has ended.
        self._stderr = tempfile.TemporaryFile()
        command = [wine or os.environ.get("QR_WINE", "wine"), hostsim or os.environ["QR_HOSTSIM"]]
        if version is not None:
            command += ["--version", str(version)]
        command += list(args)
        command.append(windows_path(addon if addon is not None else os.environ["QR_ADDON"]))
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
                                        env=env)
        self._reader = threading.Thread(target=self._read_stdout, daemon=True)
        self._reader.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def command(self, cmd, check=True, timeout=None, **fields):
        """Sends {"cmd": cmd, **fields}; returns (events, reply): the events up to the reply, and the reply."""
        return self._exchange(json.dumps({"cmd": cmd, **fields}, ensure_ascii=False), cmd, check, timeout)

    def send_line(self, text, timeout=None):
        """Sends one raw line, str or bytes (for tests of bad input); returns (events, reply) unchecked."""
        return self._exchange(text, None, False, timeout)

    def wait_for(self, ev, timeout=None, **fields):
        """Waits for an event outside a command and returns it; it still counts among the next command's events."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        seen = 0
        while True:
            found = select(self._pending[seen:], ev, **fields)
            if found:
                return found[0]
            seen = len(self._pending)
            line = self._next_line(deadline, "waiting for event " + ev)
            if "reply" in line:
                raise HostSimError("a reply came while no command was running: %r" % line)
            self._pending.append(line)

    def quit(self, timeout=10.0):
        """Sends quit and waits for the process to end; returns its exit code."""
        self.command("quit", timeout=timeout)
        return self.process.wait(timeout)

    def close(self):
        """Quits if it still runs (kills it if it does not end), and releases the pipes."""
        if self.process.poll() is None:
            try:
                self.quit()
            except (HostSimError, OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        try:
            self.process.stdin.close()
        except OSError:
            pass
        # Wine's helper processes may hold standard output open a little longer; the reader (a daemon thread)
        # ends by itself when they let go, and closes the pipe then.
        self._reader.join(0.2)
        self._stderr.close()

    def stderr_text(self):
        """What the simulator (and Wine) wrote to standard error so far."""
        try:
            self._stderr.seek(0)
            return self._stderr.read().decode("utf-8", "replace")
        except (OSError, ValueError):
            return ""

    def _exchange(self, text, cmd, check, timeout):
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        data = text if isinstance(text, bytes) else text.encode("utf-8")
        what = cmd if cmd is not None else repr(data[:60])
        try:
            self.process.stdin.write(data + b"\n")
            self.process.stdin.flush()
        except OSError as error:
            raise HostSimError("cannot send %s: %s%s" % (what, error, self._diagnosis()))
        while True:
            line = self._next_line(deadline, what)
            if "reply" in line:
                break
            self._pending.append(line)
        events, self._pending = self._pending, []
        if check and "error" in line:
            raise HostSimError("%s: %s" % (what, line["error"]))
        return events, line

    def _next_line(self, deadline, what):
        remaining = deadline - time.monotonic()
        try:
            line = self._queue.get(timeout=max(remaining, 0))
        except queue.Empty:
            raise HostSimError("no answer to %s in time%s" % (what, self._diagnosis())) from None
        if line is _ENDED:
            self._queue.put(_ENDED)
            raise HostSimError("hostsim ended (exit code %s) during %s%s"
                               % (self.process.poll(), what, self._diagnosis()))
        return line

    def _diagnosis(self):
        tail = self.stderr_text()[-2000:]
        return "\n--- stderr:\n" + tail if tail else ""

    def _read_stdout(self):
        for raw in self.process.stdout:
            text = raw.decode("utf-8", "replace").rstrip("\r\n")
            try:
                line = json.loads(text)
            except ValueError:
                line = {"unparsed": text}
            if not isinstance(line, dict):
                line = {"unparsed": text}
            self.lines.append(line)
            self._queue.put(line)
        self._queue.put(_ENDED)
        self.process.stdout.close()
