"""The add-on's pictures: the render (camera) glyph, the key glyph and the application icon.

Each glyph is drawn for the pixel size it is shown at, so that its gaps stay at least about a pixel
and a half wide on small icons instead of blurring shut.
"""

from raster import circle, rotated, rounded_box, render, subtract, union

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def _gap(pixels, wanted):
    return max(wanted, 1.5 / pixels)


def camera(pixels):
    gap = _gap(pixels, 0.08)
    body = union(rounded_box(0.06, 0.28, 0.94, 0.84, 0.10), rounded_box(0.30, 0.15, 0.62, 0.36, 0.05))
    lens_outer = 0.23
    holes = [circle(0.5, 0.56, lens_outer)]
    if pixels >= 24:
        holes.append(rounded_box(0.74, 0.36, 0.85, 0.44, 0.02))
    return union(subtract(body, *holes), circle(0.5, 0.56, lens_outer - gap))


def key(pixels):
    hole = _gap(pixels, 0.09)
    bow = subtract(circle(0.22, 0.5, 0.22), circle(0.18, 0.5, hole))
    shaft = rounded_box(0.38, 0.45, 1.0, 0.55, 0.02)
    teeth = union(rounded_box(0.72, 0.5, 0.80, 0.68, 0.015), rounded_box(0.86, 0.5, 0.94, 0.63, 0.015))
    return rotated(union(bow, shaft, teeth), -45)


def _placed(shape, x0, y0, scale):
    return lambda x, y: shape((x - x0) / scale, (y - y0) / scale) * scale


def _tile_paint(x, y):
    top, bottom = (58, 123, 235), (22, 52, 140)
    t = min(max((y - 0.05) / 0.9, 0.0), 1.0)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)


def render_icon(glyph, size):
    """RGBA rows of one glyph icon: 'render' is a black camera, 'key' a white key."""
    shapes = {"render": (camera, BLACK), "key": (key, WHITE)}
    if glyph not in shapes:
        raise ValueError(f"unknown glyph {glyph!r}; known: {', '.join(sorted(shapes))}")
    draw, paint = shapes[glyph]
    return render(size, [(draw(size), paint)])


def render_application_icon(size):
    """RGBA rows of the application icon: a white camera on a blue rounded tile."""
    scale = 0.66 if size >= 32 else 0.78  # a tiny tile needs the glyph to fill more of it to read
    margin = (1 - scale) / 2
    tile = rounded_box(0.04, 0.04, 0.96, 0.96, 0.2)
    return render(size, [(tile, _tile_paint), (_placed(camera(size * scale), margin, margin + 0.01, scale), WHITE)])
