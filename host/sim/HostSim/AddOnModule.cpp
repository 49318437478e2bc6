/*
 * Loads the add-on's DLL, looks up its two exports, and on unload drops the pointers and the
 * record before the library goes.
 */
#include "HostSim/AddOnModule.hpp"

namespace HostSim {

bool AddOnModule::Load(const std::wstring& path, DWORD& error)
{
    module.reset(LoadLibraryW(path.c_str()));
    if (module == nullptr) {
        error = GetLastError();
        return false;
    }
    // An export the file lacks leaves a null pointer here, and Load still returns true.
    getExportedFuncAddrs = reinterpret_cast<AddOn::GetExportedFuncAddrsProc*>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "GetExportedFuncAddrs")));
    setImportedFuncAddrs = reinterpret_cast<AddOn::SetImportedFuncAddrsProc*>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "SetImportedFuncAddrs")));
    record = AddOn::ExportRecord{};
    return true;
}

void AddOnModule::Unload()
{
    getExportedFuncAddrs = nullptr;
    setImportedFuncAddrs = nullptr;
    record = AddOn::ExportRecord{};
    module.reset();
}

}  // namespace HostSim
