"""A 32 MB picture through the capture path ten times in a row: each reaches the page whole, and the simulator's
memory goes back to its level before the first after each."""

import base64
import os
import unittest

from hostsim import digest

from scenario import EXPORT_STARTED_SCRIPT, RENDER_GUID, RenderScenario, image_script, scripts_of

PICTURE_BYTES = 32 * 1024 * 1024
CAPTURES = 10
# What the process may keep beyond its level before the first capture: far below one picture (32 MB), its
# Base64 text (43 MB) or the script around it.
KEPT_AT_MOST = 8 * 1024 * 1024


class LargeCaptures(RenderScenario):
    def test_ten_captures_of_32_mb_each_leave_no_memory_behind(self):
        picture = os.urandom(PICTURE_BYTES)
        expected = digest(image_script(base64.b64encode(picture).decode()))
        self.store_key("K")
        self.render()
        self.call("NotifyReady")
        self.sim.command("record", scripts="digest")
        self.sim.command("window", type=1, result=0)
        self.sim.command("save", result=0, write={"hex": picture.hex()}, timeout=120)
        idle = self.sim.command("stats")[1]["private_bytes"]
        for number in range(CAPTURES):
            with self.subTest(capture=number):
                events, reply = self.sim.command("call", guid=RENDER_GUID, object="QuorRenderBridge",
                                                 fn="RefreshView", timeout=120)
                self.assertIs(reply["value"], True)
                scripts = scripts_of(events)
                self.assertEqual(scripts, [digest(EXPORT_STARTED_SCRIPT), expected])
                after = self.sim.command("stats")[1]["private_bytes"]
                self.assertLessEqual(after, idle + KEPT_AT_MOST)


if __name__ == "__main__":
    unittest.main()
