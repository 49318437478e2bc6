// The add-on file as the host holds it: the loaded module, its two exports and the record they filled.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "AddOn/AddOnInterface.hpp"

namespace HostSim {

struct ModuleFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

class AddOnModule {
public:
    // LoadLibraryW; false (with the Windows error) when the file does not load.
    bool Load(const std::wstring& path, DWORD& error);
    // FreeLibrary; the add-on's DLL detach runs inside.
    void Unload();
    bool IsLoaded() const { return module != nullptr; }
    HMODULE Handle() const { return module.get(); }

    AddOn::GetExportedFuncAddrsProc* getExportedFuncAddrs = nullptr;
    AddOn::SetImportedFuncAddrsProc* setImportedFuncAddrs = nullptr;
    AddOn::ExportRecord record{};

private:
    ModuleHandle module;
};

}  // namespace HostSim
