"""Readers for what the resource tests inspect: a PE module's resources, a .res file, PNG and icon images.

Resources are answered as {(type, name): [(language, data), ...]}; a type or name is an int when
it is a number and a str when it is a name.
"""

import struct
import zlib

RT_ICON = 3
RT_GROUP_ICON = 14
RT_MANIFEST = 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_pe_resources(path):
    with open(path, "rb") as f:
        image = f.read()
    if image[:2] != b"MZ":
        raise ValueError(f"{path} is not a PE file")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{path} has no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    resource_rva, _ = struct.unpack_from("<II", image, directories + 2 * 8)
    table = []
    for n in range(sections):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
            "<IIII", image, optional + optional_size + 40 * n + 8)
        table.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset_of(rva):
        for address, size, pointer in table:
            if address <= rva < address + size:
                return rva - address + pointer
        raise ValueError(f"RVA {rva:#x} lies in no section")

    if resource_rva == 0:
        return {}
    base = offset_of(resource_rva)

    def label(value):
        if value & 0x80000000:
            at = base + (value & 0x7FFFFFFF)
            length = struct.unpack_from("<H", image, at)[0]
            return image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return value

    def entries(at):
        named, numbered = struct.unpack_from("<HH", image, at + 12)
        for n in range(named + numbered):
            name, target = struct.unpack_from("<II", image, at + 16 + 8 * n)
            yield label(name), target

    resources = {}
    for kind, kind_target in entries(base):
        for name, name_target in entries(base + (kind_target & 0x7FFFFFFF)):
            for language, data_entry in entries(base + (name_target & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", image, base + data_entry)
                at = offset_of(rva)
                resources.setdefault((kind, name), []).append((language, image[at:at + size]))
    return resources


def read_res_file(path):
    """The resources of a Win32 .res file, as windres writes them."""
    with open(path, "rb") as f:
        data = f.read()

    def label(at):
        if data[at:at + 2] == b"\xff\xff":
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    resources = {}
    at = 0
    while at + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, at)
        kind, cursor = label(at + 8)
        name, cursor = label(cursor)
        cursor = (cursor + 3) & ~3
        language = struct.unpack_from("<H", data, cursor + 6)[0]
        body = data[at + header_size:at + header_size + size]
        if size or kind != 0:  # the leading empty entry marks the file as 32-bit
            resources.setdefault((kind, name), []).append((language, body))
        at = (at + header_size + size + 3) & ~3
    return resources


def decode_png(data):
    """(width, height, colour type, bit depth, rows of bytes) of an 8-bit RGBA or RGB PNG; checks every CRC."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG")
    at, header, compressed = 8, None, b""
    while at < len(data):
        length = struct.unpack_from(">I", data, at)[0]
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if struct.unpack_from(">I", data, at + 8 + length)[0] != zlib.crc32(kind + body):
            raise ValueError(f"bad CRC in PNG chunk {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        at += 12 + length
        if kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        return width, height, colour, depth, None
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(compressed)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if filter_type == 1:
                line[i] = (line[i] + left) & 0xFF
            elif filter_type == 2:
                line[i] = (line[i] + up) & 0xFF
            elif filter_type == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, colour, depth, rows


def decode_icon_image(data):
    """(width, height, RGBA rows or None) of one icon image: a PNG, or a 32-bit DIB with its AND mask."""
    if data[:8] == PNG_SIGNATURE:
        width, height, colour, _, rows = decode_png(data)
        return width, height, rows if colour == 6 else None
    header_size, width, double_height, _, bits = struct.unpack_from("<IiiHH", data)
    height = double_height // 2
    if header_size != 40 or bits != 32 or double_height != 2 * width:
        return width, height, None
    rows = []
    for y in reversed(range(height)):
        line = data[40 + 4 * width * y:40 + 4 * width * (y + 1)]
        rows.append(b"".join(bytes((line[i + 2], line[i + 1], line[i], line[i + 3])) for i in range(0, len(line), 4)))
    return width, height, rows


def read_icon_group(data):
    """The entries of an RT_GROUP_ICON resource: (width, height, bit count, icon id); 0 means 256."""
    _, kind, count = struct.unpack_from("<HHH", data)
    if kind != 1:
        raise ValueError("not an icon group")
    entries = []
    for n in range(count):
        width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * n)
        entries.append((width or 256, height or 256, bits, icon_id))
    return entries
