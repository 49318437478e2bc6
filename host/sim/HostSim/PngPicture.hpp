// The picture that 'SAVE' writes by default: a PNG of a simulated model window (a floor plan), made here.
#pragma once

#include <cstdint>
#include <vector>

namespace HostSim {

constexpr int kDefaultPictureWidth = 800;
constexpr int kDefaultPictureHeight = 500;

// 8-bit RGB rows, top first, three bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// A floor plan as a model window shows it: a grid, outer and inner walls, a door with its swing arc.
RgbImage DrawFloorPlan(int width, int height);

// PNG: signature, IHDR (8-bit RGB), one IDAT holding a zlib stream of stored deflate blocks, IEND.
std::vector<std::uint8_t> EncodePng(const RgbImage& image);

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);
std::uint32_t Adler32(const std::uint8_t* bytes, std::size_t count, std::uint32_t adler = 1);

}  // namespace HostSim
