"""A palette made on a desktop smaller than its dialog: Windows makes the window smaller (the test add-on's 400 x 300
on 320 x 200), and the host tells the observer of that change, as of any resize, when the palette's construction
ends: the browser fills the palette before it is ever shown. On a desktop of another size than the others', in the
screens prefix (tests/lib/screens.py)."""

import unittest

import screens
from hostsim import HostSim
from simtest import TEST_ADDON


def setUpModule():
    screens.prepare_prefix()


def tearDownModule():
    screens.end_wine_server()


def report(text):
    return {"ev": "report", "flag": 0, "text": text}


class SmallDesktop(unittest.TestCase):
    def setUp(self):
        self.sim = HostSim(TEST_ADDON, args=["--desktop", "320x200"])
        self.addCleanup(self.sim.close)
        self.sim.command("start")

    def item(self, index):
        events, reply = self.sim.command("menu", res=101, index=index)
        self.assertEqual(reply["result"], 1000 + index)
        return events

    def palette_state(self):
        _, reply = self.sim.command("state")
        return reply["palettes"][0]

    def test_the_observer_hears_of_the_smaller_window_when_construction_ends(self):
        events = self.item(20)
        state = self.palette_state()
        width, height = state["client"]
        self.assertTrue(width < 400 and height < 300, state)
        # BeginEventProcessing comes before the page's script object in the test add-on's constructor.
        self.assertEqual([event["ev"] for event in events], ["palette_created", "report", "bridge", "report"])
        self.assertEqual(events[1], report("resized %d %d" % (width - 400, height - 300)))
        self.assertEqual(events[3], report("palette created"))
        self.assertEqual((state["visible"], state["browser"]), (False, [width, height]))
        # Shown, it keeps that size: nothing more to tell.
        self.assertEqual(self.item(21), [])
        state = self.palette_state()
        self.assertEqual((state["visible"], state["client"], state["browser"]), (True, [width, height], [width, height]))
        self.assertEqual(self.item(39), [report("browser %d x %d" % (width, height))])


if __name__ == "__main__":
    unittest.main()
