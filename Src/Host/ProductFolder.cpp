/*
 * Works out the per-user folder for the product's files: the APPDATA directory when the
 * environment gives a usable one, else the temporary folder, with the product's folder name
 * appended. Nothing is created on disk here.
 */
#include "Host/ProductFolder.hpp"

#include <windows.h>

#include <system_error>

#include "BuildConstants.hpp"

namespace QuorRender {
namespace {

constexpr DWORD kEnvironmentBufferUnits = 260;

using GetTempPath2WProc = DWORD(WINAPI*)(DWORD, LPWSTR);

GetTempPath2WProc FindGetTempPath2W()
{
    // Looked up at run time, because a static import would keep the module from loading on a
    // Windows that lacks the function.
    if constexpr (!Build::kPrefersGetTempPath2)
        return nullptr;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // FARPROC to the real signature goes through void* to keep the cast explicit.
    return kernel != nullptr ? reinterpret_cast<GetTempPath2WProc>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))
                             : nullptr;
}

}  // namespace

std::filesystem::path TempFolder()
{
    static const GetTempPath2WProc getTempPath2 = FindGetTempPath2W();
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = getTempPath2 != nullptr ? getTempPath2(MAX_PATH + 1, buffer)
                                                 : GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        const std::error_code error(int(GetLastError()), std::system_category());
        throw std::filesystem::filesystem_error("temp_directory_path", error);
    }
    // For example "C:\Temp\" becomes "C:\Temp", while "C:\" has no relative part and stays as it
    // is.
    std::filesystem::path folder(std::wstring(buffer, length));
    // GetTempPath ends the folder with a separator; the standard library's query does not.
    return folder.has_relative_path() && !folder.has_filename() ? folder.parent_path() : folder;
}

std::filesystem::path ProductFolder()
{
    wchar_t appData[kEnvironmentBufferUnits] = {};
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, kEnvironmentBufferUnits);
    // 0 means unset or empty. A value that does not fit answers the size it needs, so 259
    // characters are the longest accepted.
    const bool present = length != 0 && length < kEnvironmentBufferUnits;
    const std::filesystem::path base = present ? std::filesystem::path(std::wstring(appData, length)) : TempFolder();
    return base / kProductFolderName;
}

}  // namespace QuorRender
