/*
 * Tests for file system entries and reads files piece by piece through a Windows handle.
 * ReadWholeFile rests on ReadFileInPieces: one callback reserves the string, the other appends
 * each piece. A failed open or read comes back as false or nullopt.
 */
#include "Windows/Files.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "Windows/WindowsHandle.hpp"

namespace QuorRender {
namespace {

// ReadFile counts in DWORD.
constexpr std::size_t kLargestRead = std::size_t(1) << 30;

}  // namespace

bool EntryExists(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool ReadFileInPieces(const std::filesystem::path& path, std::span<char> buffer,
                      const std::function<void(std::uint64_t size)>& sized,
                      const std::function<void(std::string_view piece)>& take)
{
    const UniqueHandle file = OwnHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size{};
    sized(GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 ? std::uint64_t(size.QuadPart) : 0);
    // With a 4096-byte buffer, 10000 bytes arrive as 4096, 4096 and 1808. The buffer must not be
    // empty, because only a read in the inner loop can end the outer one.
    for (bool atEnd = false; !atEnd;) {
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            DWORD got = 0;
            if (!ReadFile(file.get(), buffer.data() + filled, DWORD(std::min(buffer.size() - filled, kLargestRead)),
                          &got, nullptr))
                return false;
            if (got == 0) {
                atEnd = true;
                break;
            }
            filled += got;
        }
        if (filled > 0)
            take(std::string_view(buffer.data(), filled));
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    std::array<char, 4096> buffer;
    std::string bytes;
    // The size only saves reallocations; the pieces decide the final length.
    if (!ReadFileInPieces(
            path, buffer, [&](std::uint64_t size) { bytes.reserve(std::size_t(size)); },
            [&](std::string_view piece) { bytes += piece; }))
        return std::nullopt;
    return bytes;
}

}  // namespace QuorRender
