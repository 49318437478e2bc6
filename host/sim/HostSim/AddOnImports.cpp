/*
 * Redirects chosen imports of an add-on to replacements in this process. The replacements can
 * offer a GetTempPath2W of the simulator's own, count lookups of that function, and track which
 * data protection results have not been freed. HookAddOnImports resets the counters and patches
 * the import slots; the other public functions set the folder or read the results. The shared
 * state is guarded by one lock, since an add-on may call from several threads.
 */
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
    // Copied under the lock, so the rest works on a folder that cannot change meanwhile.
    std::wstring folder;
    {
        std::lock_guard lock(importsLock);
        folder = tempPath2Folder.value_or(std::wstring());
    }
    // A folder of 5 characters needs a size of 6: size 5 returns 6 and writes nothing, size 6
    // copies all and returns 5.
    if (size <= folder.size())
        return DWORD(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), (folder.size() + 1) * sizeof(wchar_t));
    return DWORD(folder.size());
}

// The ordinal test has to come before strcmp, because an ordinal is a small number in place of a
// pointer and cannot be read as text.
FARPROC WINAPI HostGetProcAddress(HMODULE module, LPCSTR name)
{
    // A name, not an ordinal, and the one asked of kernel32.
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "GetTempPath2W") == 0 &&
        module == GetModuleHandleW(L"kernel32.dll")) {
        std::lock_guard lock(importsLock);
        // Counted even when no folder is offered; the lookup then gets the real answer of
        // kernel32.
        ++tempPath2Lookups;
        if (tempPath2Folder.has_value())
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&HostGetTempPath2W));
    }
    return GetProcAddress(module, name);
}

// Records the address of a successful result until HostLocalFree removes it. Failed calls and
// empty results are not counted.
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
        // Erased before the memory is freed. Afterwards another thread could receive the same
        // address and record it, and a late erase would drop that new entry. Addresses not in the
        // set are ignored.
        blobsHeld.erase(memory);
    }
    return LocalFree(memory);
}

struct Hook {
    const char* module;
    const char* function;
    void* replacement;
};

// A replacement must match the signature and calling convention of its function, since the
// pointer's type is lost here.
const Hook kHooks[] = {
    {"kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&HostGetProcAddress)},
    {"kernel32.dll", "LocalFree", reinterpret_cast<void*>(&HostLocalFree)},
    {"crypt32.dll", "CryptProtectData", reinterpret_cast<void*>(&HostCryptProtectData)},
    {"crypt32.dll", "CryptUnprotectData", reinterpret_cast<void*>(&HostCryptUnprotectData)},
};

const void* HookFor(const char* module, const char* function)
{
    for (const Hook& hook : kHooks) {
        // Module names are compared without regard to case, function names exactly, as Windows
        // treats them.
        if (_stricmp(hook.module, module) == 0 && std::strcmp(hook.function, function) == 0)
            return hook.replacement;
    }
    return nullptr;
}

void WriteSlot(void* slot, const void* function)
{
    DWORD protection = 0;
    // Import slots are often read-only, so the page is made writable for the write and then put
    // back. If that fails, the slot keeps the real function.
    if (!VirtualProtect(slot, sizeof function, PAGE_READWRITE, &protection))
        return;
    std::memcpy(slot, &function, sizeof function);
    VirtualProtect(slot, sizeof function, protection, &protection);
}

}  // namespace

// The module must not be the one that contains these replacements: their own calls to the real
// functions would then lead back to themselves.
void HookAddOnImports(HMODULE module, const std::vector<ImportedModule>& imports)
{
    {
        std::lock_guard lock(importsLock);
        tempPath2Lookups = 0;
        blobsHeld.clear();
    }
    auto* base = reinterpret_cast<unsigned char*>(module);
    for (const ImportedModule& imported : imports) {
        for (std::size_t i = 0; i < imported.functions.size(); ++i) {
            // The slot is found by position, so functions must be in import table order. With
            // 8-byte pointers, the third function (i = 2) lies 16 bytes after the start of the
            // table.
            if (const void* hook = HookFor(imported.name.c_str(), imported.functions[i].name.c_str()))
                WriteSlot(base + imported.addresses + i * sizeof(void*), hook);
        }
    }
}

void OfferGetTempPath2W(std::optional<std::wstring> folder)
{
    // The real function returns a path that ends with a backslash, so one is added when it is
    // absent.
    if (folder.has_value() && folder->back() != L'\\')
        folder->push_back(L'\\');
    std::lock_guard lock(importsLock);
    // Without a value, new lookups go to kernel32. A pointer handed out earlier stays callable and
    // then reports an empty folder with length 0.
    tempPath2Folder = std::move(folder);
}

unsigned GetTempPath2WLookups()
{
    std::lock_guard lock(importsLock);
    return tempPath2Lookups;
}

// Counts results of both protecting and unprotecting that the add-on has not yet released through
// its hooked LocalFree.
std::size_t DataProtectionBlobsHeld()
{
    std::lock_guard lock(importsLock);
    return blobsHeld.size();
}

}  // namespace HostSim
