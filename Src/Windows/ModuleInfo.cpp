#include "Windows/ModuleInfo.hpp"

#include <vector>

namespace QuorRender {
namespace {

constexpr DWORD kPathBufferUnits = 32768;
constexpr int kUtf8BufferBytes = 65536;

}  // namespace

std::optional<HMODULE> OwnModule()
{
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&OwnModule), &module))
        return std::nullopt;
    return module;
}

std::string ModuleFilePathUtf8(HMODULE module)
{
    std::vector<wchar_t> path(kPathBufferUnits, L'\0');
    GetModuleFileNameW(module, path.data(), kPathBufferUnits);
    std::vector<char> utf8(kUtf8BufferBytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), -1, utf8.data(), kUtf8BufferBytes, nullptr, nullptr);
    utf8.back() = '\0';
    return std::string(utf8.data());
}

}  // namespace QuorRender
