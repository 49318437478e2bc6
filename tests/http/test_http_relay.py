"""Runs the relay's Windows test programs under Wine against a fresh test server of ours.

Each test class starts its own server (tests/http/server.py) and passes its address to the program in
QR_HTTP_SERVER; then it checks, from the server's record, what the program's requests looked like on
the wire. Run one class with: python3 test_http_relay.py ExchangeTests
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server import ClosedPort, TestServer  # noqa: E402

PROGRAM_TIME_LIMIT_S = 600


class _ProgramTestCase(unittest.TestCase):
    def setUp(self):
        self.server = TestServer().start()
        self.addCleanup(self.server.stop)

    def run_program(self, name):
        env = dict(os.environ, QR_HTTP_SERVER=self.server.address, QR_HTTP_CLOSED_PORT=str(ClosedPort()))
        program = os.path.join(os.environ["QR_BIN"], name)
        # Output goes to a file, not a pipe: the first Wine program of a session starts Wine's own
        # background processes, which inherit its handles and would keep a pipe open after it ends.
        with tempfile.TemporaryFile() as output:
            done = subprocess.run([os.environ["QR_WINE"], program], env=env, stdout=output,
                                  stderr=subprocess.STDOUT, timeout=PROGRAM_TIME_LIMIT_S)
            output.seek(0)
            print(output.read().decode("utf-8", "replace"), file=sys.stderr)
        self.assertEqual(done.returncode, 0, f"{name} failed")


class ExchangeTests(_ProgramTestCase):
    def test_exchange_program(self):
        self.run_program("http_exchange_tests.exe")
        recorded = self.server.requests()
        self.assertTrue(recorded)
        for request in recorded:
            names = [name.lower() for name, _ in request["headers"]]
            self.assertNotIn("authorization", names, request["path"])
            self.assertNotIn("s3cret", repr(request), request["path"])
            self.assertNotIn("quoruser", repr(request), request["path"])


class RelayTests(_ProgramTestCase):
    def test_relay_program(self):
        self.run_program("http_relay_tests.exe")
        load_paths = [r["path"] for r in self.server.requests() if r["path"].startswith("/echo/load-")]
        self.assertEqual(sorted(load_paths), sorted(f"/echo/load-{i}" for i in range(1000)))


class UnloadTests(_ProgramTestCase):
    def test_unload_program(self):
        self.run_program("http_unload_tests.exe")
        hanging = [r for r in self.server.requests() if r["path"].startswith("/hang/")]
        self.assertEqual(len(hanging), 8)


if __name__ == "__main__":
    unittest.main()
