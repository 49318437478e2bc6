#!/usr/bin/env python3
"""Turns the readable resource sources beside this file into what windres compiles into the add-on.

Sources: strings.json (STRS), dialogs.json (GSDG and DLGH), identity.json (MDID), icons.json (the
glyph icons and the application icon group, drawn by glyphs.py), QuorRender.manifest, and version.json:
the product's version and build name, the one place they are written. A string may hold "{version}"
and "{build}", which stand for them; the build (CMake) reads version.json for the same values.

Written into the output folder: one .bin per binary resource, one PNG per glyph image, the
application .ico, QuorRender.rc, which names them all by absolute path, and AddonResources.hpp, the
C++ constants of what the code names: a resource with a "name" gives k<name> = its id (a dialog
k<name>Dialog, with k<name>Title, its title as wide text, and k<name><item name>Item for each named
item), so that the code never repeats an id or a title.

Binary layouts; integers are little-endian, texts are UTF-8 and each ends in one zero byte:
  STRS  u32 count of the bytes that follow, then the strings, numbered from 1.
  GSDG  u32 count of the bytes that follow; u16 16, u16 7, u32 0, u16 width, u16 height, the title,
        u16 item count, then per item u16 number, type, flags, x, y, width, height.
  DLGH  the help name, its u16 values in order, the title, then one anchor name per dialog item; no
        count in front (only STRS and GSDG carry one).
  MDID  u32 developer id, u32 local id; fixed size, so no count.

Usage: generate.py --out DIR       writes every output
       generate.py --list-outputs  prints the output file names, one a line (for the build)
"""

import argparse
import json
import os
import re
import struct
import sys
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # the build runs this from the source tree, which must stay clean

import glyphs  # noqa: E402
import raster  # noqa: E402

GSDG_MAGIC = (16, 7)
RT_MANIFEST = 24
MANIFEST_NAME = "QuorRender.manifest"
RC_NAME = "QuorRender.rc"
ICO_NAME = "QuorRender.ico"
HEADER_NAME = "AddonResources.hpp"
VERSION_NAME = "version.json"
VERSION_FIELDS = ("version", "build")
NAME_PATTERN = re.compile(r"[A-Z][A-Za-z0-9]*\Z")
# The host's resource ids are signed 16-bit numbers: an id the code names must fit.
LARGEST_NAMED_ID = 0x7FFF


def u16(value, what):
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= 0xFFFF:
        raise ValueError(f"{what} must be an integer in 0..65535, not {value!r}")
    return struct.pack("<H", value)


def u32(value, what):
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{what} must be an integer in 0..4294967295, not {value!r}")
    return struct.pack("<I", value)


def text(value, what):
    if not isinstance(value, str):
        raise ValueError(f"{what} must be a string, not {value!r}")
    if "\0" in value:
        raise ValueError(f"{what} must not hold a zero character: {value!r}")
    return value.encode("utf-8") + b"\0"


def counted(body):
    return struct.pack("<I", len(body)) + body


def encode_strs(strings, what="STRS"):
    if not isinstance(strings, list):
        raise ValueError(f"{what} must be a list of strings")
    return counted(b"".join(text(s, f"{what} string {n}") for n, s in enumerate(strings, 1)))


def _fields(record, required, what):
    if not isinstance(record, dict):
        raise ValueError(f"{what} must be an object")
    unknown = sorted(set(record) - set(required))
    missing = [name for name in required if name not in record]
    if unknown or missing:
        raise ValueError(f"{what}: unknown fields {unknown}, missing fields {missing}")
    return [record[name] for name in required]


ITEM_FIELDS = ("number", "type", "flags", "x", "y", "width", "height")


def encode_gsdg(dialog, what="GSDG"):
    title, width, height, items = _fields(dialog, ("title", "width", "height", "items"), what)
    if not isinstance(items, list):
        raise ValueError(f"{what} items must be a list")
    body = struct.pack("<HHI", *GSDG_MAGIC, 0) + u16(width, f"{what} width") + u16(height, f"{what} height")
    body += text(title, f"{what} title") + u16(len(items), f"{what} item count")
    for n, item in enumerate(items, 1):
        values = _fields(item, ITEM_FIELDS, f"{what} item {n}")
        body += b"".join(u16(v, f"{what} item {n} {name}") for name, v in zip(ITEM_FIELDS, values))
    return counted(body)


def encode_dlgh(help_names, what="DLGH"):
    name, values, title, anchors = _fields(help_names, ("name", "values", "title", "anchors"), what)
    if not isinstance(values, list) or not isinstance(anchors, list):
        raise ValueError(f"{what} values and anchors must be lists")
    body = text(name, f"{what} name")
    body += b"".join(u16(v, f"{what} value {n}") for n, v in enumerate(values, 1))
    body += text(title, f"{what} title")
    body += b"".join(text(a, f"{what} anchor {n}") for n, a in enumerate(anchors, 1))
    return body


def encode_mdid(identity, what="MDID"):
    developer, local = _fields(identity, ("developer_id", "local_id"), what)
    return u32(developer, f"{what} developer_id") + u32(local, f"{what} local_id")


def resource_id(key, what):
    """A resource number from a JSON key (text) or value (integer)."""
    number = key if isinstance(key, int) and not isinstance(key, bool) else -1
    if isinstance(key, str) and key.isdigit() and key == str(int(key)):
        number = int(key)
    if not 1 <= number <= 0xFFFF:
        raise ValueError(f"{what} id must be a number in 1..65535, not {key!r}")
    return number


def icon_name(icon_id, dpi):
    return f"I{icon_id}&{dpi}"


def named(record, what):
    """The record without its optional "name", and that name (None when the code does not name it)."""
    if not isinstance(record, dict):
        raise ValueError(f"{what} must be an object")
    rest = {key: value for key, value in record.items() if key != "name"}
    name = record.get("name")
    if name is not None and (not isinstance(name, str) or not NAME_PATTERN.match(name)):
        raise ValueError(f"{what} name must be a word of letters and digits starting with a capital, not {name!r}")
    return rest, name


def load_version(source):
    version = _fields(_load(source, VERSION_NAME), VERSION_FIELDS, VERSION_NAME)
    for field, value in zip(VERSION_FIELDS, version):
        text(value, f"{VERSION_NAME} {field}")
    return dict(zip(VERSION_FIELDS, version))


def expand(strings, version):
    """The strings with "{version}" and "{build}" replaced; anything else is left for encode_strs to judge."""
    if not isinstance(strings, list):
        return strings
    expanded = []
    for value in strings:
        if isinstance(value, str):
            for field in VERSION_FIELDS:
                value = value.replace("{" + field + "}", version[field])
        expanded.append(value)
    return expanded


def cpp_wide_literal(value):
    """A C++ wide string literal of the text: universal character names beyond ASCII, octal escapes for
    control characters (a hexadecimal one would swallow the digits after it)."""
    out = []
    for char in value:
        code = ord(char)
        if char in '"\\':
            out.append("\\" + char)
        elif code < 0x20 or code == 0x7F:
            out.append(f"\\{code:03o}")
        elif code < 0x80:
            out.append(char)
        elif code < 0x10000:
            out.append(f"\\u{code:04X}")
        else:
            out.append(f"\\U{code:08X}")
    return 'L"' + "".join(out) + '"'


class Constants:
    """The header's constants, in the order of the sources, each name once."""

    def __init__(self):
        self.lines = []
        self.names = set()

    def add(self, name, kind, value, what):
        if name in self.names:
            raise ValueError(f"{what}: the name k{name} is given twice")
        self.names.add(name)
        self.lines.append(f"inline constexpr {kind} k{name} = {value};")

    def add_id(self, name, number, what):
        if number > LARGEST_NAMED_ID:
            raise ValueError(f"{what} id {number} is beyond the host's 16-bit resource ids: the code cannot name it")
        self.add(name, "std::int16_t", str(number), what)

    def text(self):
        return "\n".join([
            "// Written by generate.py from the readable resource sources; edit those, not this file.",
            "#pragma once",
            "",
            "#include <cstdint>",
            "",
            "namespace QuorRender::Resources {",
            "",
            *self.lines,
            "",
            "}  // namespace QuorRender::Resources",
            "",
        ])


@dataclass
class Output:
    """One file the generator writes: its name, the resource name and type the .rc gives it (None for the
    header, which is no resource), and how to make its bytes (deferred, so that listing the outputs stays
    quick)."""

    file_name: str
    rc_name: object
    rc_type: str
    build: object


def _load(source, name):
    with open(source / name, encoding="utf-8") as f:
        return json.load(f)


def _application_icon(png_sizes, dib_sizes):
    images = sorted([(size, True) for size in png_sizes] + [(size, False) for size in dib_sizes], reverse=True)

    def build():
        encoded = []
        for size, as_png in images:
            rows = glyphs.render_application_icon(size)
            encoded.append((size, raster.encode_png(rows) if as_png else raster.encode_dib(rows)))
        return raster.encode_ico(encoded)

    return build


def _dialog_layout(dialog, n, constants):
    """The GSDG layout of a dialog source (its items without their names), its names added to the constants."""
    dialog, name = named(dialog, f"dialog {n}")
    if "help" not in dialog:
        raise ValueError(f"dialog {n} needs its help names (\"help\")")
    layout = {k: v for k, v in dialog.items() if k != "help"}
    if name is not None:
        constants.add_id(f"{name}Dialog", n, f"dialog {n}")
        text(layout.get("title"), f"GSDG {n} title")
        constants.add(f"{name}Title", "const wchar_t*", cpp_wide_literal(layout["title"]), f"dialog {n}")
    items = layout.get("items")
    if isinstance(items, list):
        layout["items"] = []
        for number, item in enumerate(items, 1):
            item, item_name = named(item, f"dialog {n} item {number}")
            layout["items"].append(item)
            if item_name is not None:
                if name is None:
                    raise ValueError(f"dialog {n} item {number} is named in a dialog without a name")
                u16(item.get("number"), f"GSDG {n} item {number} number")
                constants.add(f"{name}{item_name}Item", "std::int16_t", str(item["number"]),
                              f"dialog {n} item {number}")
    return layout


def plan(source):
    """Every output but the .rc, in the order the .rc lists them; the header last."""
    outputs = []
    constants = Constants()
    version = load_version(source)
    for key, record in _load(source, "strings.json").items():
        n = resource_id(key, "STRS")
        record, name = named(record, f"STRS {n}")
        (strings,) = _fields(record, ("strings",), f"STRS {n}")
        strings = expand(strings, version)
        outputs.append(Output(f"STRS_{n}.bin", n, "STRS", lambda s=strings, n=n: encode_strs(s, f"STRS {n}")))
        if name is not None:
            constants.add_id(name, n, f"STRS {n}")
    for key, dialog in _load(source, "dialogs.json").items():
        n = resource_id(key, "dialog")
        layout = _dialog_layout(dialog, n, constants)
        outputs.append(Output(f"GSDG_{n}.bin", n, "GSDG", lambda d=layout, n=n: encode_gsdg(d, f"GSDG {n}")))
        outputs.append(Output(f"DLGH_{n}.bin", n, "DLGH", lambda h=dialog["help"], n=n: encode_dlgh(h, f"DLGH {n}")))
    for key, identity in _load(source, "identity.json").items():
        n = resource_id(key, "MDID")
        outputs.append(Output(f"MDID_{n}.bin", n, "MDID", lambda i=identity, n=n: encode_mdid(i, f"MDID {n}")))

    icons = _load(source, "icons.json")
    for key, record in icons["glyphs"].items():
        n = resource_id(key, "icon")
        record, name = named(record, f"icon {n}")
        (glyph,) = _fields(record, ("glyph",), f"icon {n}")
        if name is not None:
            constants.add_id(name, n, f"icon {n}")
        for scale in icons["scales"]:
            dpi, size = scale["dpi"], scale["size"]
            outputs.append(Output(f"I{n}_{dpi}.png", icon_name(n, dpi), "PNG",
                                  lambda g=glyph, s=size: raster.encode_png(glyphs.render_icon(g, s))))
    application = icons["application"]
    outputs.append(Output(ICO_NAME, resource_id(application["id"], "application icon"), "ICON",
                          _application_icon(application["png_sizes"], application["dib_sizes"])))
    outputs.append(Output(HEADER_NAME, None, None, lambda: constants.text().encode("utf-8")))
    return outputs


def rc_path(path):
    path = Path(path).resolve().as_posix()
    if '"' in path or "\\" in path:
        raise ValueError(f"windres cannot be given this path in a resource script: {path}")
    return f'"{path}"'


def rc_text(entries):
    """The resource script for (name, type, path) entries; a name is a number or a string."""
    lines = ["// Written by generate.py from the readable sources beside it; edit those, not this file.",
             "LANGUAGE 0, 0"]
    for name, kind, path in entries:
        if isinstance(name, str):
            if '"' in name:
                raise ValueError(f"resource name {name!r} cannot be quoted in a resource script")
            # windres joins adjacent string literals, so a quoted name straight after the previous
            # line's file name would become part of it; a statement that ends in a number between them
            # keeps them apart.
            lines.append("LANGUAGE 0, 0")
            name = f'"{name}"'
        lines.append(f"{name} {kind} {rc_path(path)}")
    return "\n".join(lines) + "\n"


def _write(path, data):
    temporary = path.with_name(path.name + ".part")
    temporary.write_bytes(data)
    os.replace(temporary, path)


def generate(source, out):
    """Writes every output, or, when a source is bad, nothing at all."""
    built = [(output, output.build()) for output in plan(source)]
    entries = [(output.rc_name, output.rc_type, out / output.file_name) for output, _ in built if output.rc_type]
    entries.append((1, RT_MANIFEST, source / MANIFEST_NAME))
    script = rc_text(entries).encode("utf-8")
    out.mkdir(parents=True, exist_ok=True)
    for output, data in built:
        _write(out / output.file_name, data)
    _write(out / RC_NAME, script)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, default=HERE, help="folder of the readable sources")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--out", type=Path, help="folder to write the outputs into")
    group.add_argument("--list-outputs", action="store_true", help="print the output file names")
    args = parser.parse_args(argv)
    try:
        if args.list_outputs:
            for output in plan(args.source):
                print(output.file_name)
            print(RC_NAME)
        else:
            generate(args.source.resolve(), args.out.resolve())
    except (OSError, ValueError, KeyError) as error:
        print(f"generate.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
