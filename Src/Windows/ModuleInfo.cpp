/*
 * Asks Windows which module holds this code and where a module's file lies, turning failures into
 * nullopt.
 */
#include "Windows/ModuleInfo.hpp"

#include <string>
#include <vector>

namespace QuorRender {
namespace {

// The longest path Windows has, and its terminator.
constexpr DWORD kModulePathUnits = 32768;

}  // namespace

std::optional<HMODULE> OwnModule()
{
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    // With the address flag the second argument is an address inside the module, not a name. The
    // handle is not counted, so callers must not free it.
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&OwnModule), &module))
        return std::nullopt;
    return module;
}

std::optional<std::filesystem::path> ModuleFilePath(HMODULE module)
{
    std::vector<wchar_t> fileName(kModulePathUnits, L'\0');
    const DWORD length = GetModuleFileNameW(module, fileName.data(), kModulePathUnits);
    // A cut-off path answers the full buffer size, so 32767 characters still pass.
    if (length == 0 || length >= kModulePathUnits)
        return std::nullopt;
    return std::filesystem::path(std::wstring(fileName.data(), length));
}

}  // namespace QuorRender
