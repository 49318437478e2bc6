// A file's bytes as a test sees them, read independently of the add-on's own file reading.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace QuorRenderTest {

// Every byte of the file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace QuorRenderTest
