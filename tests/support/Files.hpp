// Files as a test sees them: read independently of the add-on's own file reading, and a folder of each test's own.
#pragma once

#include <windows.h>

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

// A new empty folder in the temporary folder, named `prefix`, the process, the clock and a count: Wine hands out
// the same few process ids again and again, so the id alone would meet a folder that an earlier run left.
inline std::filesystem::path FreshFolder(const std::wstring& prefix)
{
    static int serial = 0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace QuorRenderTest
