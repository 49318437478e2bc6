/*
 * Appends a file's bytes to `content` in pieces of up to 64 KiB, until a read succeeds with none.
 */
#include "HostSim/WholeFile.hpp"

#include <windows.h>

namespace HostSim {

bool ReadWholeFile(const std::wstring& path, std::string& content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[65536];
    DWORD count = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &count, nullptr) != FALSE) && count > 0)
        content.append(buffer, count);
    // Kept because CloseHandle may overwrite it; the caller learns from it why reading failed.
    const DWORD readError = GetLastError();
    CloseHandle(file);
    if (!ok)
        SetLastError(readError);
    return ok;
}

}  // namespace HostSim
