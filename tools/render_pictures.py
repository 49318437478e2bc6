"""The reference service's pictures: the view read from its PNG, rendered in a style with OpenCV, written as PNG.

Every style is a chain of OpenCV filters and whole-array NumPy arithmetic. All that varies between two renders of
one view in one style and strength comes from the seed, through one NumPy generator per render; the filters
themselves are deterministic, so the same seed gives the same bytes.
"""

import math
import struct
import zlib

import cv2
import numpy

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Larger views are rendered at this many pixels and the render enlarged: at 8K a style would take half a minute
# and 5 GB; here it takes a second and 0.5 GB. The blend with the view keeps the view's own detail.
LARGEST_RENDER = 1920 * 1080
# OpenCV's stylisation filters give black below a few pixels a side, and wherever their spatial sigma passes
# about half the shorter side: smaller views are rendered enlarged, and the sigmas, chosen for the 943-pixel
# diagonal of 800 x 500, follow the picture's size up to that bound.
SMALLEST_SIDE = 64
DESIGN_DIAGONAL = math.hypot(800, 500)
LARGEST_SIDE = 8192
# 8K UHD: the inflated rows of a larger picture would take more memory than a reference service should.
LARGEST_PIXELS = 7680 * 4320


class PictureError(ValueError):
    """The picture is not a PNG that this service can read."""


def read_png(data, largest_pixels=LARGEST_PIXELS):
    """The picture of an 8-bit RGB or RGBA PNG without interlacing, as OpenCV holds it (rows of BGR)."""
    if not data.startswith(PNG_SIGNATURE):
        raise PictureError("not a PNG")
    at, header, idat = len(PNG_SIGNATURE), None, []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if len(chunk) != length:
            raise PictureError("truncated chunk")
        if kind == b"IHDR":
            if length != 13:
                raise PictureError("bad IHDR")
            header = chunk
        elif kind == b"IDAT":
            idat.append(chunk)
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise PictureError("no IHDR")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise PictureError("only 8-bit RGB or RGBA pictures without interlacing")
    if not (0 < width <= LARGEST_SIDE and 0 < height <= LARGEST_SIDE):
        raise PictureError("the picture is larger than %d pixels a side" % LARGEST_SIDE)
    if width * height > largest_pixels:
        raise PictureError("the picture has more than %d pixels" % largest_pixels)
    # Inflated here no further than the rows need, since the compressed data may stand for far more and libpng
    # would inflate all of it; libpng then reads the rows from a PNG that holds exactly them.
    size = ((3 if colour == 2 else 4) * width + 1) * height
    try:
        rows = zlib.decompressobj().decompress(b"".join(idat), size)
    except zlib.error as error:
        raise PictureError("bad picture data: %s" % error)
    if len(rows) < size:
        raise PictureError("short picture data")
    exact = (PNG_SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows, 1)) +
             png_chunk(b"IEND", b""))
    picture = cv2.imdecode(numpy.frombuffer(exact, numpy.uint8), cv2.IMREAD_COLOR)
    if picture is None:
        raise PictureError("bad picture data")
    return picture


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(picture):
    encoded, data = cv2.imencode(".png", picture)
    if not encoded:
        raise ValueError("OpenCV could not write the picture as PNG")
    return data.tobytes()


def render(view, style, strength, seed):
    """The view in the style, as far from it as the strength (0: the view itself, 1: the style alone) says."""
    height, width = view.shape[:2]
    scale = max(min(1.0, math.sqrt(LARGEST_RENDER / (width * height))), SMALLEST_SIDE / min(width, height))
    rng = numpy.random.default_rng(seed)
    if scale == 1.0:
        styled = STYLES[style](view, rng)
    else:
        size = (max(1, round(width * scale)), max(1, round(height * scale)))
        working = cv2.resize(view, size, interpolation=cv2.INTER_LINEAR if scale > 1 else cv2.INTER_AREA)
        styled = cv2.resize(STYLES[style](working, rng), (width, height),
                            interpolation=cv2.INTER_AREA if scale > 1 else cv2.INTER_CUBIC)
    return cv2.addWeighted(view, 1.0 - strength, styled, strength, 0.0)


def tones(picture):
    """Luminance from 0 to 1."""
    return cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY).astype(numpy.float32) / 255.0


def as_picture(values):
    """Values from 0 to 1 (one channel or BGR) as an 8-bit BGR picture."""
    picture = numpy.clip(values * 255.0, 0, 255).astype(numpy.uint8)
    return cv2.cvtColor(picture, cv2.COLOR_GRAY2BGR) if picture.ndim == 2 else picture


def diagonal(picture):
    return math.hypot(picture.shape[0], picture.shape[1])


def spatial(picture, sigma):
    """A stylisation filter's spatial sigma for this picture."""
    return min(sigma * diagonal(picture) / DESIGN_DIAGONAL, 0.4 * min(picture.shape[:2]))


def cast_shadow(view, angle, length, softness):
    """The shade that the dark parts of the view (walls, lines, solids) throw away from a light at `angle`: 0 in
    full light to 1 under the darkest."""
    height, width = view.shape[:2]
    reach = length * diagonal(view)
    shift = numpy.float32([[1, 0, reach * math.cos(angle)], [0, 1, reach * math.sin(angle)]])
    cast = cv2.warpAffine(1.0 - tones(view), shift, (width, height), borderMode=cv2.BORDER_REPLICATE)
    return cv2.GaussianBlur(cast, (0, 0), softness * diagonal(view))


def light_falloff(shape, angle, spread, vignette):
    """Light across the picture: brighter toward the light at `angle`, darker toward the corners."""
    height, width = shape[:2]
    ys, xs = numpy.mgrid[0:height, 0:width].astype(numpy.float32)
    xs, ys = xs / width - 0.5, ys / height - 0.5
    return (1.0 + spread * (xs * math.cos(angle) + ys * math.sin(angle))) * (1.0 - vignette * 2.0 * (xs * xs + ys * ys))


def grain(shape, rng, amount, blur=0.0):
    """Seeded noise of standard deviation about `amount`, clumped over `blur` pixels."""
    noise = rng.standard_normal(shape[:2], dtype=numpy.float32)
    if blur:
        # Blurring white noise over sigma s leaves a standard deviation of 1 / (2 s sqrt(pi)).
        noise = cv2.GaussianBlur(noise, (0, 0), blur) * (2.0 * blur * math.sqrt(math.pi))
    return noise * amount


def field(shape, rng, cell, low=0.0, high=1.0, stretch=(1, 1)):
    """A smooth seeded field from low to high, varying over about `cell` pixels (times `stretch` along x and y)."""
    height, width = shape[:2]
    cells = (max(2, round(height / (cell * stretch[1]))), max(2, round(width / (cell * stretch[0]))))
    coarse = rng.uniform(low, high, cells).astype(numpy.float32)
    return numpy.clip(cv2.resize(coarse, (width, height), interpolation=cv2.INTER_CUBIC), low, high)


# Floors and surfaces that photoreal lays over the light parts of the view, as BGR reflectance.
MATERIALS = ((0.74, 0.86, 1.0), (0.86, 0.87, 0.88), (0.68, 0.78, 0.9), (0.8, 0.84, 0.86))


def photoreal(view, rng):
    """Edge-preserving smoothing, a seeded light (direction, warmth) with cast shadows and occlusion, a material
    with its grain on the light surfaces, then detail enhancement."""
    angle = rng.uniform(0.0, 2.0 * math.pi)
    warmth = rng.uniform(-1.0, 1.0)
    material = numpy.float32(MATERIALS[rng.integers(len(MATERIALS))])
    along_x = bool(rng.integers(2))
    smooth = cv2.edgePreservingFilter(view, flags=cv2.RECURS_FILTER, sigma_s=spatial(view, rng.uniform(30, 60)),
                                      sigma_r=rng.uniform(0.25, 0.4)).astype(numpy.float32) / 255.0
    surface = smooth.min(axis=2) > 0.8
    grained = material * (1.0 + field(view.shape, rng, 3, -0.03, 0.03, (12, 1) if along_x else (1, 12)))[..., None]
    smooth[surface] *= grained[surface]
    occlusion = cv2.GaussianBlur(1.0 - tones(view), (0, 0), 0.01 * diagonal(view))
    shade = 1.0 - 0.55 * cast_shadow(view, angle, 0.012, 0.01) - 0.4 * occlusion
    light = shade * light_falloff(view.shape, angle + math.pi, 0.35, 0.35) + grain(view.shape, rng, 0.01)
    lit = smooth * light[..., None] * numpy.float32([1.0 - 0.1 * warmth, 0.97, 1.0 + 0.1 * warmth])
    return cv2.detailEnhance(as_picture(lit), sigma_s=spatial(view, 8), sigma_r=0.12)


# Two pigments per palette, BGR, washed together over the paper.
WASHES = (((0.55, 0.35, 0.15), (0.25, 0.55, 0.85)), ((0.35, 0.6, 0.35), (0.3, 0.4, 0.8)),
          ((0.7, 0.45, 0.3), (0.2, 0.65, 0.9)), ((0.6, 0.5, 0.55), (0.45, 0.7, 0.75)))


def watercolour(view, rng):
    """OpenCV's stylisation, washed with two seeded pigments in uneven density, the lines bled into the paper,
    darker rims where the washes meet, and the paper's grain."""
    first, second = (numpy.float32(pigment) for pigment in WASHES[rng.integers(len(WASHES))])
    washed = cv2.stylization(view, sigma_s=spatial(view, rng.uniform(40, 80)), sigma_r=rng.uniform(0.4, 0.6))
    washed = washed.astype(numpy.float32) / 255.0
    mix = field(view.shape, rng, 60)[..., None]
    density = field(view.shape, rng, 25, 0.15, 0.45)[..., None]
    painted = washed * (1.0 - density * (1.0 - (first * mix + second * (1.0 - mix))))
    ink = 1.0 - cv2.cvtColor(painted, cv2.COLOR_BGR2GRAY)
    bleed = cv2.GaussianBlur(cv2.dilate(ink, numpy.ones((3, 3), numpy.uint8)), (0, 0), 3)
    rims = cv2.morphologyEx(ink, cv2.MORPH_GRADIENT, numpy.ones((5, 5), numpy.uint8))
    paper = (1.0 - 0.35 * bleed) * (1.0 - 0.25 * rims) * (1.0 + grain(view.shape, rng, 0.03, 1.0))
    return as_picture(painted * paper[..., None])


def hatching(shape, rng, degrees, length=17):
    """Seeded noise drawn out into strokes at an angle: above 0.56 where a stroke lies."""
    kernel = numpy.zeros((length, length), numpy.float32)
    kernel[length // 2, :] = 1.0 / length
    centre = (length - 1) / 2.0
    kernel = cv2.warpAffine(kernel, cv2.getRotationMatrix2D((centre, centre), degrees, 1.0), (length, length))
    return cv2.filter2D(rng.uniform(0.0, 1.0, shape[:2]).astype(numpy.float32), -1, kernel)


def sketch(view, rng):
    """OpenCV's pencil sketch of the outlines, the dark tones shaded and hatched in a seeded direction (and
    cross-hatched where darkest), on cream paper with its grain."""
    degrees = rng.uniform(20, 70)
    outline, _ = cv2.pencilSketch(view, sigma_s=spatial(view, rng.uniform(40, 70)), sigma_r=0.08,
                                  shade_factor=rng.uniform(0.03, 0.06))
    tone = cv2.GaussianBlur(tones(view), (0, 0), 1.5)
    first = (hatching(view.shape, rng, degrees) > 0.56) * numpy.clip((1.0 - tone) * 1.6, 0.0, 1.0)
    second = (hatching(view.shape, rng, degrees + 90) > 0.56) * numpy.clip((1.0 - tone) * 1.6 - 0.8, 0.0, 1.0)
    # The graphite's own shading under the strokes keeps the darks of the view dark where strokes leave gaps.
    drawn = outline.astype(numpy.float32) / 255.0 * (1.0 - 0.75 * numpy.maximum(first, second)) * (0.45 + 0.55 * tone)
    paper = numpy.float32([0.86, 0.95, 0.98]) * (1.0 + grain(view.shape, rng, 0.02, 0.8))[..., None]
    return as_picture(drawn[..., None] * paper)


# Clays, BGR: terracotta, white, red earth, grey.
CLAYS = ((0.59, 0.67, 0.8), (0.78, 0.8, 0.82), (0.47, 0.55, 0.71), (0.72, 0.76, 0.84))


def clay(view, rng):
    """Mean-shift filtering flattens the view into regions, shaded in a few seeded tone steps of one seeded clay,
    with the relief and the cast shadows of a seeded light."""
    height, width = view.shape[:2]
    steps = int(rng.integers(4, 7))
    colour = numpy.float32(CLAYS[rng.integers(len(CLAYS))])
    angle = rng.uniform(0.0, 2.0 * math.pi)
    # At half size: mean shift is the slowest filter here, and flat regions lose nothing by it.
    half = (max(1, width // 2), max(1, height // 2))
    flat = cv2.resize(cv2.pyrMeanShiftFiltering(cv2.resize(view, half, interpolation=cv2.INTER_AREA), 8, 30),
                      (width, height), interpolation=cv2.INTER_LINEAR)
    tone = tones(flat)
    stepped = numpy.clip(numpy.floor(tone * steps) / (steps - 1), 0.0, 1.0)
    soft = cv2.GaussianBlur(tone, (0, 0), 2)
    slope = cv2.Sobel(soft, cv2.CV_32F, 1, 0) * math.cos(angle) + cv2.Sobel(soft, cv2.CV_32F, 0, 1) * math.sin(angle)
    relief = 1.0 + 0.8 * slope
    shade = (0.35 + 0.65 * stepped) * relief * (1.0 - 0.5 * cast_shadow(view, angle, 0.01, 0.008))
    return as_picture(shade[..., None] * light_falloff(view.shape, angle + math.pi, 0.2, 0.0)[..., None] * colour)


STYLES = {"photoreal": photoreal, "watercolour": watercolour, "sketch": sketch, "clay": clay}
