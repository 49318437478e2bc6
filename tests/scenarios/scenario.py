"""Shared fixtures of the scenario tests: simulator sessions with their own product folder, the add-on's log
as the lines it wrote, and the standing checks that every session passes.

The standing checks: no line the simulator sent in a session is a defect event (DEFECT_EVENTS), and every
`start` reply shows the export record zero-filled and, when a service table was passed, the table taken
(`imported` 0). They run when a test ends, over every line of every session it opened (and, for a session
shared by a test class, over the lines each test added). A test that provokes a defect event on purpose names
it in `allow` when it opens its session.
"""

import os
import re
import shutil
import struct
import tempfile
import unittest
import uuid

from hostsim import HostSim, select, windows_path

ADDON = os.environ["QR_ADDON"]

RENDER_GUID = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}"
KEY_GUID = "{90D38D68-06ED-472A-9E90-78E7E7D53992}"
RENDER_MENU = 32502
KEY_MENU = 32504

DEFECT_EVENTS = ("escaped", "bad_context", "bad_selector", "host_error", "wrong_thread")

STAMP = re.compile(rb"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  ")


def reference_id(guid_text):
    """The palette reference id: the wrapping sum of the GUID's four 32-bit words in Windows layout."""
    words = struct.unpack("<4I", uuid.UUID(guid_text).bytes_le)
    total = sum(words) & 0xFFFFFFFF
    return total - (1 << 32) if total >= 1 << 31 else total


def signed32(value):
    return value - (1 << 32) if value >= 1 << 31 else value


def read_log_lines(case, path):
    """The texts of the log's lines, each checked for its time stamp and CR LF ending."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as log:
        content = log.read()
    case.assertTrue(content.endswith(b"\r\n"), content[-40:])
    lines = []
    for raw in content[:-2].split(b"\r\n"):
        case.assertRegex(raw, STAMP)
        lines.append(raw[25:].decode("utf-8"))
    return lines


def standing_faults(lines, allow=()):
    """What the standing checks find wrong in these lines of a session: one text per fault."""
    faults = []
    for line in lines:
        if line.get("ev") in DEFECT_EVENTS and line["ev"] not in allow:
            faults.append("defect event: %r" % (line,))
        if line.get("reply") == "start" and "error" not in line:
            if line.get("record_zeroed") is not True:
                faults.append("start: the export record was not zero-filled: %r" % (line,))
            if line.get("table_bytes") is not None and line.get("imported") != 0:
                faults.append("start: SetImportedFuncAddrs did not answer 0: %r" % (line,))
    return faults


class Session:
    """One simulator with its own product folder, watched by the standing checks."""

    def __init__(self, addon=None, allow=(), version=None):
        self.folder = tempfile.mkdtemp(prefix="quor-scenario-")
        self.allow = tuple(allow)
        self.checked = 0  # lines already passed by the standing checks
        self.sim = HostSim(addon if addon is not None else ADDON, version=version)
        self.sim.command("env", name="APPDATA", value=windows_path(self.folder))

    def unchecked_faults(self):
        lines = self.sim.lines[:]
        faults = standing_faults(lines[self.checked:], self.allow)
        self.checked = len(lines)
        return faults

    def close(self):
        """Ends the simulator; answers the faults in the lines not yet checked, its last ones included."""
        self.sim.close()
        faults = self.unchecked_faults()
        shutil.rmtree(self.folder, True)
        return faults


def _raise_faults(faults):
    if faults:
        raise AssertionError("standing checks failed:\n  " + "\n  ".join(faults))


class Scenario(unittest.TestCase):
    """Each test gets a fresh simulator whose "APPDATA" points at a fresh folder (self.sim, self.folder)."""

    def setUp(self):
        self.sim, self.folder = self.open_session()

    def open_session(self, *before_start, addon=None, allow=()):
        """A new simulator with its own product folder; before_start: commands run right away. allow: the
        defect events that this session provokes on purpose."""
        session = Session(addon, allow)
        self.addCleanup(lambda: _raise_faults(session.close()))
        for command in before_start:
            session.sim.command(**command)
        return session.sim, session.folder

    def log_lines(self, folder=None):
        return read_log_lines(self, os.path.join(folder or self.folder, "QuorRender", "archicad.log"))

    def start(self, sim=None, **fields):
        events, reply = (sim or self.sim).command("start", **fields)
        _raise_faults(standing_faults([reply]))
        return events, reply

    @staticmethod
    def of(events, kind):
        return select(events, kind)


class SharedScenario(Scenario):
    """One simulator, started, for the whole class (cls.sim, cls.folder): for tests that do not disturb each
    other. Each test's new lines pass the standing checks when it ends; the rest when the class ends."""

    allow = ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = Session(allow=cls.allow)
        cls.addClassCleanup(lambda: _raise_faults(cls.session.close()))
        cls.sim, cls.folder = cls.session.sim, cls.session.folder
        _, reply = cls.sim.command("start")
        _raise_faults(standing_faults([reply]))

    def setUp(self):
        self.addCleanup(lambda: _raise_faults(self.session.unchecked_faults()))
