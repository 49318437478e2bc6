"""The five host versions' builds carry the same resources, byte for byte (env QR_ADDONS: their paths)."""

import os
import unittest

from resource_readers import read_pe_resources

ADDONS = os.environ["QR_ADDONS"].split(os.pathsep)


class ResourcesAcrossBuilds(unittest.TestCase):
    def test_every_build_carries_the_resources_of_the_first(self):
        self.assertEqual(len(ADDONS), 5)
        first = read_pe_resources(ADDONS[0])
        self.assertIn(("STRS", 32000), first)
        for addon in ADDONS[1:]:
            with self.subTest(addon=os.path.basename(addon)):
                self.assertEqual(read_pe_resources(addon), first)


if __name__ == "__main__":
    unittest.main()
