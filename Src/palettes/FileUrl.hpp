// The file URL of a local page, built from the UTF-8 bytes of its path. No Windows, no host types.
#pragma once

#include <string>
#include <string_view>

namespace QuorRender {

inline constexpr std::string_view kFileUrlPrefix = "file:///";

// Letters, digits and - . _ ~ / : stay; every other byte becomes %XX (upper-case hex, high half first).
std::string PercentEncodeUrlBytes(std::string_view bytes);

// Backslashes become slashes, the bytes are percent-encoded and "file:///" goes in front; an empty path
// gives the empty text, without the prefix.
std::string FileUrlFromUtf8Path(std::string_view utf8Path);

}  // namespace QuorRender
