// The file system as the product reads it: whether an entry is there, and every byte of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace QuorRender {

// Any kind of entry counts (file, directory, link). A status error of any kind (not found, access denied, a bad
// name) counts as no entry.
bool EntryExists(const std::filesystem::path& path);

// Every byte of the file, from the first to its end, handed to `take` in order in pieces that fill `buffer` (the
// last may be shorter, and none is empty); before them `sized` gets the file's size as it was when opened (0 when
// the system does not tell it). Opened with no sharing restriction: others may read, write and delete it
// meanwhile, and a file that another holder lengthens meanwhile is read on to its end. False when it cannot be
// opened or read (pieces may have gone to `take` by then).
bool ReadFileInPieces(const std::filesystem::path& path, std::span<char> buffer,
                      const std::function<void(std::uint64_t size)>& sized,
                      const std::function<void(std::string_view piece)>& take);

// Every byte of the file, read as ReadFileInPieces reads it, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace QuorRender
