"""The resources that the built add-on module carries, read from the module itself (env QR_ADDON)."""

import os
import re
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from resource_readers import (RT_GROUP_ICON, RT_ICON, RT_MANIFEST, decode_icon_image, decode_png,
                              read_icon_group, read_pe_resources)

ADDON = os.environ.get("QR_ADDON", "")
WINDRES = os.environ.get("QR_WINDRES", "x86_64-w64-mingw32-windres")

EXPECTED_BINARY = {
    ("STRS", 32000): b"\x3a\x00\x00\x00" b"Quor Render\x00" b"Quor Render 22.0.0 | render-only-20261115-r35\x00",
    ("STRS", 32502): b"\x2e\x00\x00\x00" b"Quor Render\x00" b"Render^ES^EE^EI^ED^EW^E3^EL^32600\x00",
    ("STRS", 32504): b"\x2f\x00\x00\x00" b"Quor Render\x00" b"API Key^ES^EE^EI^ED^EW^E3^EL^32601\x00",
    ("GSDG", 32510): b"\x28\x00\x00\x00" b"\x10\x00\x07\x00" b"\x00\x00\x00\x00" b"\x84\x03\x58\x02"
                     b"Quor Render\x00" b"\x01\x00"
                     b"\x01\x00\x19\x00\x00\x00" b"\x00\x00\x00\x00" b"\x84\x03\x58\x02",
    ("GSDG", 32511): b"\x32\x00\x00\x00" b"\x10\x00\x07\x00" b"\x00\x00\x00\x00" b"\x08\x02\x0e\x01"
                     b"Quor Render - API Key\x00" b"\x01\x00"
                     b"\x01\x00\x19\x00\x00\x00" b"\x00\x00\x00\x00" b"\x08\x02\x0e\x01",
    ("DLGH", 32510): b"DLG_32510_QuorRender_Palette\x00" b"\x01\x00\x01\x00"
                     b"Quor Render\x00" b"Browser_0\x00",
    ("DLGH", 32511): b"DLG_32511_QuorRender_Key_Palette\x00" b"\x01\x00\x01\x00"
                     b"Quor Render API Key\x00" b"Browser_0\x00",
    # developer id 815263, local id 2915: the add-on's identity for the host; changing it makes it
    # another add-on.
    ("MDID", 32500): b"\x9f\x70\x0c\x00" b"\x63\x0b\x00\x00",
}

# name, size in pixels, the glyph's colour
EXPECTED_GLYPH_IMAGES = [
    ("I32600&96", 32, (0, 0, 0)),
    ("I32600&192", 64, (0, 0, 0)),
    ("I32601&96", 32, (255, 255, 255)),
    ("I32601&192", 64, (255, 255, 255)),
]

APPLICATION_ICON_SIZES = [256, 128, 96, 64, 48, 32, 16]


def alpha_values(rows):
    return [row[i] for row in rows for i in range(3, len(row), 4)]


@unittest.skipUnless(ADDON, "QR_ADDON names no add-on module")
class AddonResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.all = read_pe_resources(ADDON)

    def resource(self, kind, name):
        self.assertIn((kind, name), self.all, f"{kind} {name} is missing")
        versions = self.all[(kind, name)]
        self.assertEqual([0], [language for language, _ in versions], f"{kind} {name}: one language-neutral copy")
        return versions[0][1]

    def test_binary_resources_hold_exact_bytes(self):
        for (kind, name), expected in EXPECTED_BINARY.items():
            with self.subTest(kind=kind, name=name):
                self.assertEqual(expected, self.resource(kind, name))

    def test_module_carries_no_other_custom_resources(self):
        custom = {key for key in self.all if isinstance(key[0], str)}
        expected = set(EXPECTED_BINARY) | {("PNG", name) for name, _, _ in EXPECTED_GLYPH_IMAGES}
        self.assertEqual(expected, custom)

    def test_glyph_icons_are_rgba_pngs_of_their_size_and_colour(self):
        for name, size, colour in EXPECTED_GLYPH_IMAGES:
            with self.subTest(name=name):
                width, height, colour_type, depth, rows = decode_png(self.resource("PNG", name))
                self.assertEqual((size, size, 6, 8), (width, height, colour_type, depth))
                alphas = alpha_values(rows)
                self.assertEqual(0, rows[0][3], "the top left corner is transparent")
                opaque = sum(1 for a in alphas if a == 255)
                self.assertGreater(opaque, size * size // 12, "the glyph is more than a speck")
                self.assertGreater(sum(1 for a in alphas if a == 0), size * size // 4, "and leaves room around it")
                self.assertTrue(any(0 < a < 255 for a in alphas), "edges are anti-aliased")
                painted = {tuple(row[i:i + 3]) for row in rows for i in range(0, len(row), 4) if row[i + 3]}
                self.assertEqual({colour}, painted)

    def test_application_icon_group_has_every_size_with_alpha(self):
        entries = read_icon_group(self.resource(RT_GROUP_ICON, 1))
        self.assertEqual(APPLICATION_ICON_SIZES, sorted((width for width, _, _, _ in entries), reverse=True))
        for width, height, bits, icon_id in entries:
            with self.subTest(size=width):
                self.assertEqual((width, 32), (height, bits))
                data = self.resource(RT_ICON, icon_id)
                if width == 256:
                    self.assertEqual(b"\x89PNG\r\n\x1a\n", data[:8], "the 256-pixel image is a PNG")
                image_width, image_height, rows = decode_icon_image(data)
                self.assertEqual((width, width), (image_width, image_height))
                self.assertIsNotNone(rows, "a 32-bit image with alpha")
                alphas = alpha_values(rows)
                self.assertEqual(0, alphas[0], "the tile's rounded corner is transparent")
                self.assertEqual(255, alphas[len(alphas) // 2 + width // 2], "its middle is opaque")

    def test_manifest_asks_to_run_as_invoker(self):
        root = ElementTree.fromstring(self.resource(RT_MANIFEST, 1))
        levels = [element for element in root.iter() if element.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual([{"level": "asInvoker", "uiAccess": "false"}], [level.attrib for level in levels])

    def test_windres_sees_the_same_custom_resources(self):
        listing = subprocess.run([WINDRES, "-i", ADDON, "-O", "rc"], capture_output=True, check=True).stdout
        headers = re.findall(rb'^(\d+|"[^"]*") "([A-Z]+)"\s*$', listing, re.MULTILINE)
        seen = {(kind.decode(), int(name) if name.isdigit() else name.strip(b'"').decode()) for name, kind in headers}
        self.assertEqual({key for key in self.all if isinstance(key[0], str)}, seen)


if __name__ == "__main__":
    unittest.main()
