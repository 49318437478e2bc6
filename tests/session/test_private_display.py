"""The private X display of scripts/session.sh: every run gets a live display of its own, also when several start at
the same instant and when another root on the machine holds a number only through its abstract socket."""
import contextlib
import os
import socket
import subprocess
import tempfile
import unittest

SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "session.sh")
ROUNDS = 20

# One session: waits at the barrier file, starts its display, reports the number and the Xvfb process, and keeps the
# display until its standard input closes.
SESSION_SCRIPT = f"""
set -eu
. {SESSION!r}
while [ ! -e "$1" ]; do sleep 0.001; done
start_private_display
echo "$DISPLAY $XVFB_PID"
cat >/dev/null
kill "$XVFB_PID"
"""


def x_server_answers(number):
    """Whether an X server accepts a connection on the display's abstract socket and answers its setup."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(f"\0/tmp/.X11-unix/X{number}")
        # Little-endian, protocol 11.0, no authorisation.
        s.sendall(b"l\0\x0b\0\0\0\0\0\0\0\0\0")
        return s.recv(1) == b"\x01"


def abstract_socket_free(number):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.bind(f"\0/tmp/.X11-unix/X{number}")
            return True
        except OSError:
            return False


class Session:
    def __init__(self, barrier):
        self.process = subprocess.Popen(["bash", "-c", SESSION_SCRIPT, "session", barrier], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def display(self):
        """The session's display number and Xvfb process id, once it has started it."""
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError("the session ended without a display: " + self.process.stderr.read())
        name, pid = line.split()
        return int(name.lstrip(":")), int(pid)

    def end(self):
        self.process.communicate(timeout=30)


class PrivateDisplayTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.stack = contextlib.ExitStack()
        self.addCleanup(self.stack.close)

    def start_sessions(self, count, name):
        """The displays of COUNT sessions started at the same instant; the sessions end with the caller's stack."""
        barrier = os.path.join(self.work.name, name)
        sessions = [Session(barrier) for _ in range(count)]
        for session in sessions:
            self.stack.callback(session.end)
        open(barrier, "w").close()
        return [session.display() for session in sessions]

    def test_sessions_started_together_each_get_a_live_display_of_their_own(self):
        for round in range(ROUNDS):
            with self.subTest(round=round), self.stack:
                displays = self.start_sessions(2, f"go-{round}")
                (first, first_pid), (second, second_pid) = displays
                self.assertNotEqual(first, second)
                for number, pid in displays:
                    os.kill(pid, 0)
                    self.assertTrue(x_server_answers(number), f"display :{number}")

    def test_a_number_held_only_by_its_abstract_socket_is_not_taken(self):
        # The lowest number with nothing of a display on it here is the one the session would take; a display that
        # another root runs there is seen only through its abstract socket.
        number = next(n for n in range(1000) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                      and not os.path.exists(f"/tmp/.X{n}-lock") and abstract_socket_free(n))
        held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(held.close)
        held.bind(f"\0/tmp/.X11-unix/X{number}")
        held.listen()
        [(taken, pid)] = self.start_sessions(1, "go")
        self.assertNotEqual(taken, number)
        self.assertTrue(x_server_answers(taken), f"display :{taken}")

    def test_a_display_that_does_not_come_up_ends_the_session_with_a_message(self):
        # A stand-in Xvfb that exits without a number.
        bin_dir = os.path.join(self.work.name, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "Xvfb"), "w") as f:
            f.write("#!/bin/sh\necho 'Fatal server error: no screens' >&2\nexit 1\n")
        os.chmod(os.path.join(bin_dir, "Xvfb"), 0o755)
        result = subprocess.run(["bash", "-c", f'set -eu; . {SESSION!r}; start_private_display; echo "went on"'],
                                env={**os.environ, "PATH": bin_dir + os.pathsep + os.environ["PATH"]},
                                capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, "no private X display: Xvfb did not come up\n"
                                        "    Xvfb: Fatal server error: no screens\n")


if __name__ == "__main__":
    unittest.main()
