"""What the simulator's tests share: the test add-on (testaddon/SimTestAddOn.cpp), the tree's host version and
the service table layouts as the host interface defines them."""

import sys
import unittest

from hostsim import HostSim

# CTest passes the test add-on file and the tree's host version; unittest sees the remaining arguments.
TEST_ADDON = sys.argv[1]
TREE_VERSION = int(sys.argv[2])
del sys.argv[1:3]


def signed32(value):
    return value - (1 << 32) if value >= 1 << 31 else value


GENERAL_ERROR = signed32(0x81060001)
MISSING_SERVICE = signed32(0x81060387)

PALETTE_GUID = "{6A1E5C1B-0D5B-4B8B-9A41-3C0E2F7D1A90}"  # the test add-on registers it in lower case
PALETTE_REF = 7

# Per host version: table bytes, then the slot of RegisterMenu, InstallMenuHandler, ReadMenuItemText,
# KeepAddonLoaded, RegisterPaletteControl, SubscribeHostEvent, WriteReport, QueryCurrentWindow, SaveCurrentWindow.
SERVICES = ["RegisterMenu", "InstallMenuHandler", "ReadMenuItemText", "KeepAddonLoaded", "RegisterPaletteControl",
            "SubscribeHostEvent", "WriteReport", "QueryCurrentWindow", "SaveCurrentWindow"]
LAYOUTS = {
    25: (4928, [0x0A0, 0x0A8, 0x1F0, 0x0C0, 0x0D8, 0x110, 0x260, 0x1E8, 0x3A0]),
    26: (5000, [0x0B0, 0x0B8, 0x200, 0x0D0, 0x0E8, 0x120, 0x270, 0x1F8, 0x3B0]),
    27: (5184, [0x0A8, 0x0B0, 0x210, 0x0D8, 0x0F0, 0x128, 0x288, 0x208, 0x3D8]),
    28: (5144, [0x0B8, 0x0C0, 0x218, 0x0E0, 0x0F8, 0x130, 0x290, 0x210, 0x3E0]),
    29: (5152, [0x0C0, 0x0C8, 0x220, 0x0E8, 0x100, 0x138, 0x298, 0x218, 0x3E8]),
}


def table_description(version, blank=()):
    """What the test add-on's CheckEnvironment writes as its description for the table it was handed."""
    size, slots = LAYOUTS[version]
    filled = sorted(slot for service, slot in zip(SERVICES, slots) if service not in blank)
    return "table bytes=%d slots=%s" % (size, ",".join("%03x" % slot for slot in filled))


class SimTest(unittest.TestCase):
    """Each test gets its own simulator with the test add-on (not started)."""

    version = None

    def setUp(self):
        self.sim = self.open_sim(self.version)

    def open_sim(self, version=None):
        sim = HostSim(TEST_ADDON, version=version)
        self.addCleanup(sim.close)
        return sim

    def started(self, sim=None, **fields):
        """Starts the add-on and checks that nothing escaped; returns (events, reply)."""
        events, reply = (sim or self.sim).command("start", **fields)
        self.assertEqual([e for e in events if e["ev"] == "escaped"], [])
        return events, reply
