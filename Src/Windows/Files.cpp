#include "Windows/Files.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>

#include "Windows/WindowsHandle.hpp"

namespace QuorRender {
namespace {

constexpr DWORD kReadChunkBytes = 1 << 20;
constexpr std::size_t kLargestRead = std::size_t(1) << 30;

}  // namespace

bool EntryExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

template <class Bytes>
std::optional<Bytes> ReadWholeFile(const std::filesystem::path& path)
{
    const UniqueHandle file = OwnHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    // Straight into the bytes sized from the file's size; what lies beyond that size comes in chunks.
    Bytes bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
        bytes.resize(std::size_t(size.QuadPart));
    std::size_t filled = 0;
    Bytes beyond;
    for (;;) {
        auto* into = bytes.data() + filled;
        DWORD room = DWORD(std::min<std::size_t>(bytes.size() - filled, kLargestRead));
        if (room == 0) {
            beyond.resize(kReadChunkBytes);
            into = beyond.data();
            room = kReadChunkBytes;
        }
        DWORD got = 0;
        if (!ReadFile(file.get(), into, room, &got, nullptr))
            return std::nullopt;
        if (got == 0) {
            bytes.resize(filled);
            return bytes;
        }
        if (into == beyond.data())
            bytes.insert(bytes.end(), beyond.begin(), beyond.begin() + got);
        filled += got;
    }
}

template std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
template std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path);

}  // namespace QuorRender
