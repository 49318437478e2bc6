#include "Windows/ProductFolder.hpp"

#include <windows.h>

#include <string>
#include <system_error>

#include "BuildConstants.hpp"
#include "Windows/OwnerOnlySecurity.hpp"

namespace QuorRender {
namespace {

constexpr DWORD kEnvironmentBufferUnits = 260;
constexpr unsigned kTempPathAttempts = 4;
// The operation that the error of a failed temporary-folder query names, as the standard library's does.
constexpr const char* kTempFolderQuery = "temp_directory_path";

using GetTempPath2WProc = DWORD(WINAPI*)(DWORD, LPWSTR);

GetTempPath2WProc FindGetTempPath2W()
{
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
    const auto query = [](std::wstring& buffer) {
        return getTempPath2 != nullptr ? getTempPath2(DWORD(buffer.size()), buffer.data())
                                       : GetTempPathW(DWORD(buffer.size()), buffer.data());
    };
    // Too small a buffer gets the length needed, terminator included; the variables may grow between
    // two calls, so the query is repeated until the answer fits.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = query(buffer);
    for (unsigned attempt = 0; length >= buffer.size() && attempt < kTempPathAttempts; ++attempt) {
        buffer.assign(length, L'\0');
        length = query(buffer);
    }
    if (length == 0 || length >= buffer.size()) {
        const DWORD lastError = GetLastError();
        const std::error_code error(lastError != ERROR_SUCCESS ? int(lastError) : int(ERROR_BUFFER_OVERFLOW),
                                    std::system_category());
        throw std::filesystem::filesystem_error(kTempFolderQuery, error);
    }
    std::filesystem::path folder(buffer.substr(0, length));
    // GetTempPath ends the folder with a separator; the standard library's query does not.
    if (folder.has_relative_path() && !folder.has_filename())
        folder = folder.parent_path();
    // As the standard library's query: the answer must be an existing directory.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        if (!error)
            error = std::make_error_code(std::errc::not_a_directory);
        throw std::filesystem::filesystem_error(kTempFolderQuery, folder, error);
    }
    return folder;
}

std::filesystem::path ProductFolder()
{
    wchar_t appData[kEnvironmentBufferUnits] = {};
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, kEnvironmentBufferUnits);
    const bool present = length != 0 && length < kEnvironmentBufferUnits;
    const std::filesystem::path base = present ? std::filesystem::path(std::wstring(appData, length)) : TempFolder();
    return base / kProductFolderName;
}

bool CreateProductFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    // A parent that cannot be made shows when the folder itself cannot.
    std::filesystem::create_directories(folder.parent_path(), error);
    OwnerOnlySecurity security(OwnerOnlyKind::Folder);
    if (security.Attributes() == nullptr)
        return false;
    // Made by another process meanwhile, it is there all the same.
    return CreateDirectoryW(folder.c_str(), security.Attributes()) || std::filesystem::is_directory(folder, error);
}

}  // namespace QuorRender
