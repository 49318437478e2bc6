"""A thousand saves and reads of the API key through the key palette: every blob that the data protection hands
the add-on (the protected key on each save, the key in the clear on each read) is released, and the simulator's
memory stays at its level before the first."""

import unittest

from scenario import KEY_GUID, KEY_MENU, RenderScenario

SAVES = 1000
# What the process may gain over the loop: it gains nothing when every blob is released, and about 300 KB when
# each save and read keeps its blob (about 150 bytes each).
GAINED_AT_MOST = 64 * 1024


class ManySaves(RenderScenario):
    def test_a_thousand_saves_and_reads_release_what_the_data_protection_hands_back(self):
        self.menu(KEY_MENU)
        # One of each first: what the process keeps for good (its heap, the platform's blob header) is there.
        self.assertIs(self.call("SaveApiKey", "sk-warm", guid=KEY_GUID)[1], True)
        self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], "sk-warm")
        before = self.sim.command("stats")[1]
        self.assertEqual(before["data_protection_blobs"], 0)
        for number in range(SAVES):
            key = "sk-%04d-%s" % (number, "k" * 40)
            self.assertIs(self.call("SaveApiKey", key, guid=KEY_GUID)[1], True)
            self.assertEqual(self.call("GetApiKey", guid=KEY_GUID)[1], key)
        after = self.sim.command("stats")[1]
        self.assertEqual(after["data_protection_blobs"], 0)
        self.assertLessEqual(after["private_bytes"], before["private_bytes"] + GAINED_AT_MOST,
                             (before["private_bytes"], after["private_bytes"]))


if __name__ == "__main__":
    unittest.main()
