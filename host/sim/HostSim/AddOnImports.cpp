#include "HostSim/AddOnImports.hpp"

#include <wincrypt.h>

#include <cstring>
#include <mutex>
#include <set>

namespace HostSim {
namespace {

std::mutex importsLock;
std::optional<std::wstring> tempPath2Folder;  // guarded by importsLock
unsigned tempPath2Lookups = 0;                // guarded by importsLock
std::set<const void*> blobsHeld;              // guarded by importsLock

// As GetTempPath2W answers: the length without the terminator, or the size needed with it when the buffer is
// too small.
DWORD WINAPI HostGetTempPath2W(DWORD size, LPWSTR buffer)
{
    std::wstring folder;
    {
        std::lock_guard lock(importsLock);
        folder = tempPath2Folder.value_or(std::wstring());
    }
    if (size <= folder.size())
        return DWORD(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), (folder.size() + 1) * sizeof(wchar_t));
    return DWORD(folder.size());
}

FARPROC WINAPI HostGetProcAddress(HMODULE module, LPCSTR name)
{
    // A name, not an ordinal, and the one asked of kernel32.
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "GetTempPath2W") == 0 &&
        module == GetModuleHandleW(L"kernel32.dll")) {
        std::lock_guard lock(importsLock);
        ++tempPath2Lookups;
        if (tempPath2Folder.has_value())
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&HostGetTempPath2W));
    }
    return GetProcAddress(module, name);
}

void Hold(const DATA_BLOB* out, BOOL done)
{
    if (done && out != nullptr && out->pbData != nullptr) {
        std::lock_guard lock(importsLock);
        blobsHeld.insert(out->pbData);
    }
}

BOOL WINAPI HostCryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                                 CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out)
{
    const BOOL done = CryptProtectData(in, description, entropy, reserved, prompt, flags, out);
    Hold(out, done);
    return done;
}

BOOL WINAPI HostCryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                                   CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out)
{
    const BOOL done = CryptUnprotectData(in, description, entropy, reserved, prompt, flags, out);
    Hold(out, done);
    return done;
}

HLOCAL WINAPI HostLocalFree(HLOCAL memory)
{
    {
        std::lock_guard lock(importsLock);
        blobsHeld.erase(memory);
    }
    return LocalFree(memory);
}

struct Hook {
    const char* module;
    const char* function;
    void* replacement;
};

const Hook kHooks[] = {
    {"kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&HostGetProcAddress)},
    {"kernel32.dll", "LocalFree", reinterpret_cast<void*>(&HostLocalFree)},
    {"crypt32.dll", "CryptProtectData", reinterpret_cast<void*>(&HostCryptProtectData)},
    {"crypt32.dll", "CryptUnprotectData", reinterpret_cast<void*>(&HostCryptUnprotectData)},
};

const void* HookFor(const char* module, const char* function)
{
    for (const Hook& hook : kHooks) {
        if (_stricmp(hook.module, module) == 0 && std::strcmp(hook.function, function) == 0)
            return hook.replacement;
    }
    return nullptr;
}

void WriteSlot(IMAGE_THUNK_DATA64& slot, const void* function)
{
    DWORD protection = 0;
    if (!VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &protection))
        return;
    slot.u1.Function = reinterpret_cast<ULONGLONG>(function);
    VirtualProtect(&slot, sizeof slot, protection, &protection);
}

}  // namespace

void HookAddOnImports(HMODULE module)
{
    {
        std::lock_guard lock(importsLock);
        tempPath2Lookups = 0;
        blobsHeld.clear();
    }
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    for (auto* imported = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         imported->Name != 0; ++imported) {
        if (imported->OriginalFirstThunk == 0)
            continue;
        const char* moduleName = reinterpret_cast<const char*>(base + imported->Name);
        // The names, and beside them the slots that the loader filled with the functions' addresses.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + imported->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + imported->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (const void* hook = HookFor(moduleName, reinterpret_cast<const char*>(byName->Name)))
                WriteSlot(*slots, hook);
        }
    }
}

void OfferGetTempPath2W(std::optional<std::wstring> folder)
{
    if (folder.has_value() && folder->back() != L'\\')
        folder->push_back(L'\\');
    std::lock_guard lock(importsLock);
    tempPath2Folder = std::move(folder);
}

unsigned GetTempPath2WLookups()
{
    std::lock_guard lock(importsLock);
    return tempPath2Lookups;
}

std::size_t DataProtectionBlobsHeld()
{
    std::lock_guard lock(importsLock);
    return blobsHeld.size();
}

}  // namespace HostSim
