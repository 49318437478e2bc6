// The file system as the product reads it: whether an entry is there, and every byte of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QuorRender {

// Any kind of entry counts (file, directory, link). A status error of any kind (not found, access denied, a bad
// name) counts as no entry.
bool EntryExists(const std::filesystem::path& path);

// Every byte of the file, from the first to its end, or nothing when it cannot be opened or read. Opened with no
// sharing restriction: others may read, write and delete it meanwhile, and a file that another holder lengthens
// meanwhile is read on to its end. Bytes: std::string or std::vector<std::uint8_t>.
template <class Bytes>
std::optional<Bytes> ReadWholeFile(const std::filesystem::path& path);

extern template std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
extern template std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path);

}  // namespace QuorRender
