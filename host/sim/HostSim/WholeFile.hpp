// A whole file's bytes, read while others may still hold it open, even for writing.
#pragma once

#include <string>

namespace HostSim {

// False when the file cannot be opened or read; GetLastError then tells why.
bool ReadWholeFile(const std::wstring& path, std::string& content);

}  // namespace HostSim
