// The add-on's diagnostic log: time-stamped lines about start-up, menu registration and menu clicks,
// appended to "archicad.log" in the per-user product folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace QuorRender {

inline constexpr const wchar_t* kLogFileName = L"archicad.log";
// Appended to the log's path to name the one older generation kept at rotation.
inline constexpr const wchar_t* kOldLogSuffix = L".1";
// A log larger than this is moved to the older generation before the next line.
inline constexpr std::uintmax_t kLogSizeLimit = 4194304;

// The log file in the product folder. The folder is created with its missing parents; failing to
// create it is ignored (the line that follows is then lost). Raises as ProductFolder does.
std::filesystem::path LogFilePath();

// Appends one line: the local time stamp, the text byte for byte, CR LF. A line that cannot be written
// is dropped; nothing is ever reported to the caller.
void WriteLogLine(std::string_view text) noexcept;

// printf-style formatting into a 1024-byte buffer (longer texts are cut to 1023 bytes), then one line
// as WriteLogLine writes it.
void LogPrintf(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace QuorRender
