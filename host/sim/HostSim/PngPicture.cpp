/*
 * Draws a floor plan into an RGB buffer and wraps such a buffer as a PNG, with no image or
 * compression library. Drawing goes through `Put`, which clips, so the shapes may reach past the
 * edges. Encoding builds the signature and the chunks in order: the rows are framed as a zlib
 * stream of uncompressed blocks, and `Chunk` adds each chunk's length and checksum. The buffer
 * must hold width * height * 3 bytes, since the encoder reads whole rows without checking.
 */
#include "HostSim/PngPicture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace HostSim {
namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb kPaper{250, 250, 246};
constexpr Rgb kGrid{214, 222, 235};
constexpr Rgb kWall{38, 38, 44};
constexpr Rgb kDoor{176, 64, 40};
// A stored deflate block gives its length in 16 bits, so this is the most that one block can hold.
constexpr std::size_t kStoredBlockBytes = 65535;

void Put(RgbImage& image, int x, int y, Rgb colour)
{
    // Pixels outside the image are dropped. The door's arc relies on this, as it calls `Put`
    // without clipping of its own.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    std::uint8_t* pixel = &image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3];
    pixel[0] = colour.r, pixel[1] = colour.g, pixel[2] = colour.b;
}

// `right` and `bottom` are exclusive: left 3, right 5 fills columns 3 and 4. The loops run over
// the clipped range, and a rectangle that is empty or wholly outside draws nothing.
void FillRect(RgbImage& image, int left, int top, int right, int bottom, Rgb colour)
{
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width); ++x)
            Put(image, x, y, colour);
}

void Line(RgbImage& image, double x0, double y0, double x1, double y1, int thickness, Rgb colour)
{
    // One step more than the longer axis, so the division below never meets zero, even for a
    // single point, and neighbouring samples lie less than a pixel apart on both axes. From (0,0)
    // to (3,1) there are 4 steps of 0.75 in x, which leaves no gaps.
    const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const int x = int(std::lround(x0 + (x1 - x0) * t));
        const int y = int(std::lround(y0 + (y1 - y0) * t));
        // Stamps a square around the sample. With thickness 3 at x = 10 it covers columns 9 to 11.
        FillRect(image, x - thickness / 2, y - thickness / 2, x - thickness / 2 + thickness,
                 y - thickness / 2 + thickness, colour);
    }
}

// Remainders of the 256 byte values for the reflected CRC-32 polynomial, which let `Crc32` take a
// whole byte at a time. The static is built once, on first use.
const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    return table;
}

// Most significant byte first, the order that PNG's integers and the zlib checksum both need.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data)
{
    // The length counts the data alone, while the checksum below covers type and data but not the
    // length. `typeAt` marks where that range begins.
    PutU32(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc32(out.data() + typeAt, out.size() - typeAt));
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc)
{
    const auto& table = CrcTable();
    // Inverted on entry and again on return, so the result of one call can be passed as `crc` to
    // continue over the next bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(const std::uint8_t* bytes, std::size_t count, std::uint32_t adler)
{
    constexpr std::uint32_t kModulus = 65521;
    // The low half is the running byte sum, the high half the sum of those sums. With the default
    // start of 1, empty input gives back 1.
    std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (count > 0) {
        const std::size_t run = std::min<std::size_t>(count, 5552);  // sums stay below 2^32
        for (std::size_t i = 0; i < run; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kModulus, b %= kModulus;
        bytes += run, count -= run;
    }
    return (b << 16) | a;
}

RgbImage DrawFloorPlan(int width, int height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    FillRect(image, 0, 0, width, height, kPaper);
    // The lower bound keeps the step above zero, without which the grid loops would not end on a
    // small image. At 800 x 500 a cell is 25 pixels.
    const int cell = std::max(8, std::min(width, height) / 20);
    for (int x = 0; x < width; x += cell)
        FillRect(image, x, 0, x + 1, height, kGrid);
    for (int y = 0; y < height; y += cell)
        FillRect(image, 0, y, width, y + 1, kGrid);

    const int wall = std::max(3, std::min(width, height) / 60);
    // At 800 x 500 the outer walls span x 80 to 720 and y 62 to 438, 8 pixels thick. The door is
    // 83 wide and hinged at x 240, so the bottom wall breaks off at 240 and resumes at 323.
    const int left = width / 10, right = width - width / 10, top = height / 8, bottom = height - height / 8;
    const int door = std::max(6, std::min(width, height) / 6);
    const int hinge = left + (right - left) / 4;  // the door opens in the bottom wall, hinged on its left side
    FillRect(image, left, top, right, top + wall, kWall);
    FillRect(image, left, top, left + wall, bottom, kWall);
    FillRect(image, right - wall, top, right, bottom, kWall);
    FillRect(image, left, bottom - wall, hinge, bottom, kWall);
    FillRect(image, hinge + door, bottom - wall, right, bottom, kWall);
    // An inner wall parting two rooms, with an opening at its foot.
    const int inner = left + (right - left) * 3 / 5;
    FillRect(image, inner, top, inner + wall, bottom - (bottom - top) / 3, kWall);

    // The door leaf, open at a right angle, and its swing arc.
    const double pivotX = hinge, pivotY = bottom - wall / 2.0;
    Line(image, pivotX, pivotY, pivotX, pivotY - door, std::max(2, wall / 2), kDoor);
    // The arc is about 1.57 door widths long, so twice the width in steps puts the points under
    // 0.8 pixel apart.
    const int arcSteps = door * 2;
    for (int i = 0; i <= arcSteps; ++i) {
        // Angle 0 is the tip of the open leaf, straight above the hinge; the quarter turn ends at
        // the far side of the doorway.
        const double angle = 1.5707963267948966 * i / arcSteps;
        Put(image, int(std::lround(pivotX + door * std::sin(angle))), int(std::lround(pivotY - door * std::cos(angle))),
            kDoor);
    }
    return image;
}

std::vector<std::uint8_t> EncodePng(const RgbImage& image)
{
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> png(kSignature, kSignature + 8);

    std::vector<std::uint8_t> header;
    PutU32(header, std::uint32_t(image.width));
    PutU32(header, std::uint32_t(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit, RGB, deflate, adaptive filtering, no interlace
    Chunk(png, "IHDR", header);

    // Each row: filter type 0, then the row's bytes.
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const std::uint8_t* row = image.pixels.data() + std::size_t(y) * rowBytes;
        raw.insert(raw.end(), row, row + rowBytes);
    }

    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    // Five bytes of framing for each full block; the 16 cover the two header bytes, a last partial
    // block's framing and the checksum.
    zlib.reserve(raw.size() + raw.size() / kStoredBlockBytes * 5 + 16);
    std::size_t at = 0;
    // The body runs at least once, because a deflate stream needs a final block even when there
    // are no rows. An 800 x 500 image gives 1,200,500 raw bytes: 18 full blocks and a final one of
    // 20,870.
    do {
        const std::size_t length = std::min(kStoredBlockBytes, raw.size() - at);
        const bool final = at + length == raw.size();
        // The lowest bit marks the final block, and the zero bits above it select the stored type.
        // The length follows low byte first, then its complement.
        zlib.push_back(final ? 1 : 0);
        zlib.push_back(std::uint8_t(length)), zlib.push_back(std::uint8_t(length >> 8));
        zlib.push_back(std::uint8_t(~length)), zlib.push_back(std::uint8_t(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + length));
        at += length;
    } while (at < raw.size());
    // Taken over the rows before block framing, as zlib defines it.
    PutU32(zlib, Adler32(raw.data(), raw.size()));
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace HostSim
