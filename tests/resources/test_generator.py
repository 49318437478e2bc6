"""The resource generator's encoders and its output, on small fixtures."""

import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from resource_readers import RT_GROUP_ICON, RT_MANIFEST, decode_icon_image, decode_png, read_icon_group, read_res_file

RESOURCES = Path(os.environ.get("QR_SOURCE", Path(__file__).resolve().parents[2])) / "resources"
sys.path.insert(0, str(RESOURCES))

import generate  # noqa: E402
import raster  # noqa: E402

WINDRES = os.environ.get("QR_WINDRES", "x86_64-w64-mingw32-windres")

RED, CLEAR = b"\xff\x00\x00\xff", b"\x00\x00\x00\x00"


class EncoderTest(unittest.TestCase):
    def test_strs_counts_the_bytes_that_follow_and_ends_each_utf8_string(self):
        self.assertEqual(b"\x07\x00\x00\x00Ab\x00\xc3\xa9\x00\x00", generate.encode_strs(["Ab", "\u00e9", ""]))
        self.assertEqual(b"\x00\x00\x00\x00", generate.encode_strs([]))

    def test_gsdg_layout(self):
        dialog = {"title": "T", "width": 0x0102, "height": 3,
                  "items": [{"number": 1, "type": 25, "flags": 4, "x": 5, "y": 6, "width": 7, "height": 0xFFFF}]}
        self.assertEqual(b"\x1e\x00\x00\x00" b"\x10\x00\x07\x00" b"\x00\x00\x00\x00" b"\x02\x01\x03\x00"
                         b"T\x00" b"\x01\x00"
                         b"\x01\x00\x19\x00\x04\x00\x05\x00\x06\x00\x07\x00\xff\xff",
                         generate.encode_gsdg(dialog))

    def test_gsdg_without_items(self):
        dialog = {"title": "", "width": 1, "height": 2, "items": []}
        self.assertEqual(b"\x0f\x00\x00\x00\x10\x00\x07\x00\x00\x00\x00\x00\x01\x00\x02\x00\x00\x00\x00",
                         generate.encode_gsdg(dialog))

    def test_dlgh_is_its_fields_in_order_without_a_count(self):
        help_names = {"name": "DLG_1", "values": [1, 0x0203], "title": "T", "anchors": ["A_0", "B_1"]}
        self.assertEqual(b"DLG_1\x00" b"\x01\x00\x03\x02" b"T\x00" b"A_0\x00B_1\x00",
                         generate.encode_dlgh(help_names))

    def test_mdid_is_two_little_endian_words_without_a_count(self):
        self.assertEqual(b"\x04\x03\x02\x01\xd0\xc0\xb0\xa0",
                         generate.encode_mdid({"developer_id": 0x01020304, "local_id": 0xA0B0C0D0}))

    def test_bad_sources_are_refused_with_the_place_named(self):
        item = {"number": 1, "type": 25, "flags": 0, "x": 0, "y": 0, "width": 1, "height": 1}
        dialog = {"title": "T", "width": 1, "height": 1, "items": [item]}
        cases = [
            (generate.encode_strs, ["ok", "a\0b"], "STRS string 2"),
            (generate.encode_strs, ["ok", 7], "STRS string 2"),
            (generate.encode_strs, "not a list", "STRS"),
            (generate.encode_gsdg, {**dialog, "width": 65536}, "GSDG width"),
            (generate.encode_gsdg, {**dialog, "height": -1}, "GSDG height"),
            (generate.encode_gsdg, {**dialog, "width": True}, "GSDG width"),
            (generate.encode_gsdg, {**dialog, "widht": 1}, "widht"),
            (generate.encode_gsdg, {**dialog, "items": [{**item, "x": 1.5}]}, "GSDG item 1 x"),
            (generate.encode_gsdg, {**dialog, "items": [{k: v for k, v in item.items() if k != "flags"}]},
             "flags"),
            (generate.encode_dlgh, {"name": "N", "values": [70000], "title": "T", "anchors": []}, "DLGH value 1"),
            (generate.encode_mdid, {"developer_id": 1, "local_id": 2 ** 32}, "MDID local_id"),
            (generate.encode_mdid, {"developer_id": 1}, "local_id"),
        ]
        for encoder, record, place in cases:
            with self.subTest(record=record):
                with self.assertRaises(ValueError) as caught:
                    encoder(record)
                self.assertIn(place, str(caught.exception))

    def test_resource_ids_are_plain_numbers_in_range(self):
        self.assertEqual([1, 65535, 32000], [generate.resource_id(k, "x") for k in ("1", "65535", 32000)])
        for key in ("0", "65536", "012", "+5", "1e3", "abc", "", -1, True):
            with self.subTest(key=key), self.assertRaises(ValueError):
                generate.resource_id(key, "x")


class PictureEncoderTest(unittest.TestCase):
    def test_png_round_trips_rgba_rows(self):
        rows = [RED + CLEAR + b"\x01\x02\x03\x80", b"\x00\xff\x00\xff" * 3]
        self.assertEqual((3, 2, 6, 8, rows), decode_png(raster.encode_png(rows)))

    def test_png_refuses_ragged_rows(self):
        with self.assertRaises(ValueError):
            raster.encode_png([RED * 2, RED])

    def test_dib_is_bottom_up_bgra_with_an_and_mask_of_the_clear_pixels(self):
        top, bottom = RED + CLEAR, CLEAR + b"\x10\x20\x30\x40"
        dib = raster.encode_dib([top, bottom])
        header = b"\x28\x00\x00\x00" b"\x02\x00\x00\x00" b"\x04\x00\x00\x00" b"\x01\x00" b"\x20\x00" \
                 b"\x00\x00\x00\x00" b"\x18\x00\x00\x00" + bytes(16)
        pixels = b"\x00\x00\x00\x00\x30\x20\x10\x40" b"\x00\x00\xff\xff\x00\x00\x00\x00"
        mask = b"\x80\x00\x00\x00" b"\x40\x00\x00\x00"  # bottom row: left clear; top row: right clear
        self.assertEqual(header + pixels + mask, dib)
        self.assertEqual((2, 2, [top, bottom]), decode_icon_image(dib))

    def test_ico_directory_points_at_each_image_and_writes_256_as_zero(self):
        big, small = b"P" * 5, b"D" * 3
        ico = raster.encode_ico([(256, big), (16, small)])
        self.assertEqual(b"\x00\x00\x01\x00\x02\x00"
                         b"\x00\x00\x00\x00\x01\x00\x20\x00\x05\x00\x00\x00\x26\x00\x00\x00"
                         b"\x10\x10\x00\x00\x01\x00\x20\x00\x03\x00\x00\x00\x2b\x00\x00\x00"
                         b"PPPPPDDD", ico)
        with self.assertRaises(ValueError):
            raster.encode_ico([(257, big)])

    def test_shapes_are_anti_aliased_at_their_edge(self):
        rows = raster.render(8, [(raster.rounded_box(0.0, 0.0, 0.5, 1.0), (0, 0, 0, 255))])
        self.assertEqual([255, 255, 255, 255, 0, 0, 0, 0], [rows[0][4 * x + 3] for x in range(8)])
        rows = raster.render(8, [(raster.rounded_box(0.0, 0.0, 0.5625, 1.0), (0, 0, 0, 255))])
        self.assertEqual([255, 255, 255, 255, 128, 0, 0, 0], [rows[0][4 * x + 3] for x in range(8)])


def fixture():
    return {
        "strings.json": {"7": {"name": "TinyStrings", "strings": ["Tiny", "\u00c9t\u00e9"]},
                         "6": {"strings": ["v{version} of {build}", "{name}"]}},
        "dialogs.json": {"9": {"name": "Tiny", "title": "D \u00e9\U0001F511 \"\\\t7",
                               "width": 4, "height": 5,
                               "items": [{"name": "Browser", "number": 1, "type": 25, "flags": 0, "x": 0, "y": 0,
                                          "width": 4, "height": 5},
                                         {"number": 2, "type": 1, "flags": 0, "x": 0, "y": 0, "width": 1,
                                          "height": 1}],
                               "help": {"name": "DLG_9", "values": [1, 1], "title": "D", "anchors": ["B_0", "L_1"]}}},
        "identity.json": {"8": {"developer_id": 1, "local_id": 2}},
        "icons.json": {"glyphs": {"11": {"name": "TinyIcon", "glyph": "render"}, "12": {"glyph": "key"}},
                       "scales": [{"dpi": 96, "size": 8}],
                       "application": {"id": 3, "png_sizes": [20], "dib_sizes": [10]}},
        "version.json": {"version": "1.2.3", "build": "tiny-4"},
    }


def write_fixture(folder, files=None):
    for name, content in (files or fixture()).items():
        (folder / name).write_text(json.dumps(content), encoding="utf-8")
    shutil.copy(RESOURCES / "QuorRender.manifest", folder / "QuorRender.manifest")


class GeneratorOutputTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="qr-resources-"))
        self.addCleanup(shutil.rmtree, self.folder)
        self.source, self.out = self.folder / "src", self.folder / "out"
        self.source.mkdir()

    def run_generator(self, *args):
        stdout, stderr = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
            status = generate.main(list(args))
        return status, stdout.getvalue(), stderr.getvalue()

    def test_fixture_compiles_with_windres_into_every_resource(self):
        write_fixture(self.source)
        self.assertEqual(0, self.run_generator("--source", str(self.source), "--out", str(self.out))[0])
        res = self.folder / "fixture.res"
        subprocess.run([WINDRES, "-i", str(self.out / "QuorRender.rc"), "-o", str(res)], check=True)
        found = read_res_file(res)
        self.assertEqual({("STRS", 7), ("STRS", 6), ("GSDG", 9), ("DLGH", 9), ("MDID", 8), ("PNG", "I11&96"),
                          ("PNG", "I12&96"), (RT_GROUP_ICON, 3), (RT_MANIFEST, 1), (3, 1), (3, 2)}, set(found))
        self.assertEqual([(0, b"\x0b\x00\x00\x00Tiny\x00\xc3\x89t\xc3\xa9\x00")], found[("STRS", 7)])
        # The version and the build name stand in for their placeholders; any other brace stays.
        self.assertEqual([(0, b"\x18\x00\x00\x00v1.2.3 of tiny-4\x00{name}\x00")], found[("STRS", 6)])
        self.assertEqual([(0, b"DLG_9\x00\x01\x00\x01\x00D\x00B_0\x00L_1\x00")], found[("DLGH", 9)])
        # The items' names are the code's, not the dialog's.
        self.assertEqual(b"\x01\x00\x19\x00\x00\x00\x00\x00\x00\x00\x04\x00\x05\x00"
                         b"\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00", found[("GSDG", 9)][0][1][-28:])
        self.assertEqual([(0, b"\x01\x00\x00\x00\x02\x00\x00\x00")], found[("MDID", 8)])
        self.assertEqual((8, 8, 6), decode_png(found[("PNG", "I12&96")][0][1])[:3])
        self.assertEqual([(20, 20, 32, 1), (10, 10, 32, 2)], read_icon_group(found[(RT_GROUP_ICON, 3)][0][1]))
        self.assertEqual(b"\x89PNG", found[(3, 1)][0][1][:4])
        self.assertEqual(10, decode_icon_image(found[(3, 2)][0][1])[0])

    def test_header_names_each_named_id_dialog_title_and_item_once(self):
        write_fixture(self.source)
        self.assertEqual(0, self.run_generator("--source", str(self.source), "--out", str(self.out))[0])
        self.assertEqual((self.out / "AddonResources.hpp").read_text(encoding="utf-8"), "\n".join([
            "// Written by generate.py from the readable resource sources; edit those, not this file.",
            "#pragma once",
            "",
            "#include <cstdint>",
            "",
            "namespace QuorRender::Resources {",
            "",
            "inline constexpr std::int16_t kTinyStrings = 7;",
            "inline constexpr std::int16_t kTinyDialog = 9;",
            'inline constexpr const wchar_t* kTinyTitle = L"D \\u00E9\\U0001F511 \\"\\\\\\0117";',
            "inline constexpr std::int16_t kTinyBrowserItem = 1;",
            "inline constexpr std::int16_t kTinyIcon = 11;",
            "",
            "}  // namespace QuorRender::Resources",
            "",
        ]))

    def test_bad_names_are_refused_with_the_place_named(self):
        def changed(name, change):
            files = fixture()
            change(files[name])
            return files

        def rename_icon(icons):
            icons["glyphs"]["12"]["name"] = "TinyStrings"

        def name_large_id(strings):
            strings["40000"] = {"name": "Large", "strings": []}

        def unname_dialog(dialogs):
            del dialogs["9"]["name"]

        cases = [
            (changed("strings.json", lambda strings: strings["7"].update(name="tiny")), "STRS 7 name"),
            (changed("strings.json", lambda strings: strings["7"].update(name=7)), "STRS 7 name"),
            (changed("strings.json", lambda strings: strings["7"].update(text=[])), "STRS 7: unknown fields"),
            (changed("icons.json", rename_icon), "icon 12: the name kTinyStrings is given twice"),
            (changed("strings.json", name_large_id), "STRS 40000 id 40000 is beyond"),
            (changed("dialogs.json", unname_dialog), "dialog 9 item 1 is named in a dialog without a name"),
            (changed("version.json", lambda version: version.pop("build")), "version.json: unknown fields [], "
                                                                               "missing fields ['build']"),
        ]
        for files, place in cases:
            with self.subTest(place=place):
                write_fixture(self.source, files)
                status, _, error = self.run_generator("--source", str(self.source), "--out", str(self.out))
                self.assertEqual(1, status)
                self.assertIn(place, error)
                self.assertFalse(self.out.exists())

    def test_listed_outputs_are_exactly_the_files_written(self):
        status, listing, _ = self.run_generator("--list-outputs")
        self.assertEqual(0, status)
        self.run_generator("--out", str(self.out))
        self.assertEqual(sorted(listing.split()), sorted(os.listdir(self.out)))

    def test_a_bad_source_fails_with_a_message_and_writes_nothing(self):
        write_fixture(self.source)
        (self.source / "dialogs.json").write_text('{"9": {"title": "D", "width": 70000, "height": 1, "items": [],'
                                                  ' "help": {"name": "N", "values": [], "title": "T",'
                                                  ' "anchors": []}}}', encoding="utf-8")
        status, _, error = self.run_generator("--source", str(self.source), "--out", str(self.out))
        self.assertEqual(1, status)
        self.assertIn("GSDG 9 width", error)
        self.assertFalse(self.out.exists())

    def test_script_keeps_a_quoted_name_apart_from_the_file_before_it(self):
        script = generate.rc_text([(5, "STRS", self.folder / "a.bin"), ("I5&96", "PNG", self.folder / "b.png")])
        lines = script.splitlines()
        self.assertEqual(["LANGUAGE 0, 0", f'"I5&96" PNG "{self.folder.resolve().as_posix()}/b.png"'], lines[-2:])
        with self.assertRaises(ValueError):
            generate.rc_text([(5, "STRS", self.folder / 'a"b.bin')])


if __name__ == "__main__":
    unittest.main()
