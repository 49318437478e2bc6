"""Pictures for the resources: anti-aliased shapes from signed distances, written as PNG or ICO.

A shape is a function of a point in a unit box (0..1 on both axes, y downwards) that answers the
signed distance to its outline in the same units: negative inside, positive outside. Rendering
turns the distance at each pixel centre into coverage over one pixel, which anti-aliases every
edge at every size without supersampling.
"""

import math
import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_COLOUR_RGBA = 6


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rounded_box(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r

    return distance


def union(*shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def subtract(shape, *holes):
    return lambda x, y: max(shape(x, y), *(-hole(x, y) for hole in holes))


def rotated(shape, degrees, cx=0.5, cy=0.5):
    """The shape turned clockwise (on screen) by `degrees` about (cx, cy)."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def distance(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + c * dx + s * dy, cy - s * dx + c * dy)

    return distance


def coverage(distance_in_pixels):
    return min(max(0.5 - distance_in_pixels, 0.0), 1.0)


def render(size, layers):
    """RGBA rows of a size x size picture; `layers` are (shape, paint) drawn back to front.

    `paint` is an (r, g, b, a) tuple or a function of (x, y) in the unit box answering one.
    """
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            x, y = (px + 0.5) / size, (py + 0.5) / size
            r = g = b = a = 0.0  # premultiplied, 0..1
            for shape, paint in layers:
                cover = coverage(shape(x, y) * size)
                if cover <= 0.0:
                    continue
                pr, pg, pb, pa = paint(x, y) if callable(paint) else paint
                alpha = cover * pa / 255.0
                r = pr / 255.0 * alpha + r * (1.0 - alpha)
                g = pg / 255.0 * alpha + g * (1.0 - alpha)
                b = pb / 255.0 * alpha + b * (1.0 - alpha)
                a = alpha + a * (1.0 - alpha)
            if a > 0.0:
                row += bytes((round(r / a * 255), round(g / a * 255), round(b / a * 255), round(a * 255)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def _png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(rows):
    """A PNG of RGBA rows (each 4 * width bytes), 8 bits per channel, no interlace."""
    height = len(rows)
    width = len(rows[0]) // 4 if rows else 0
    if width == 0 or any(len(row) != 4 * width for row in rows):
        raise ValueError("PNG rows must be non-empty and all 4 * width bytes long")
    header = struct.pack(">IIBBBBB", width, height, 8, PNG_COLOUR_RGBA, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return PNG_SIGNATURE + _png_chunk(b"IHDR", header) + _png_chunk(b"IDAT", zlib.compress(raw, 9)) \
        + _png_chunk(b"IEND", b"")


def encode_dib(rows):
    """An icon image as Windows stores it: a 32-bit BGRA bitmap with alpha, bottom-up, and its AND mask.

    The header's height counts both halves (image and mask), as every icon DIB does.
    """
    height = len(rows)
    width = len(rows[0]) // 4
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = (width + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for px in range(width):
            if row[4 * px + 3] == 0:
                line[px // 8] |= 0x80 >> (px % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def encode_ico(images):
    """An .ico file of (size, image bytes) pairs, each image a PNG or an icon DIB of 32 bits per pixel."""
    entries = bytearray()
    offset = 6 + 16 * len(images)
    for size, data in images:
        if not 1 <= size <= 256:
            raise ValueError(f"icon size {size} is outside 1..256")
        edge = size % 256  # 256 is written as 0
        entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + bytes(entries) + b"".join(data for _, data in images)
