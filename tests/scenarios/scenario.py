"""Shared fixtures of the scenario tests: a simulator session with its own product folder, and the
add-on's log as the lines it wrote."""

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


class Scenario(unittest.TestCase):
    """Each test gets a fresh simulator whose "APPDATA" points at a fresh folder."""

    def setUp(self):
        self.sim, self.folder = self.open_session()

    def open_session(self, *before_start):
        """A new simulator with its own product folder; before_start: commands run right away."""
        folder = tempfile.mkdtemp(prefix="quor-scenario-")
        self.addCleanup(shutil.rmtree, folder, True)
        sim = HostSim(ADDON)
        self.addCleanup(sim.close)
        sim.command("env", name="APPDATA", value=windows_path(folder))
        for command in before_start:
            sim.command(**command)
        return sim, folder

    def log_lines(self, folder=None):
        return read_log_lines(self, os.path.join(folder or self.folder, "QuorRender", "archicad.log"))

    def start(self, sim=None, **fields):
        return (sim or self.sim).command("start", **fields)

    @staticmethod
    def of(events, kind):
        return select(events, kind)
