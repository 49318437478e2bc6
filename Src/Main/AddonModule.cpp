#include "Main/AddonModule.hpp"

#include <windows.h>

#include "Archicad/HostBoundary.hpp"
#include "BuildConstants.hpp"
#include "RS/RS.hpp"
#include "Windows/ModuleInfo.hpp"
#include "palettes/BrowserPalette.hpp"
#include "palettes/KeyPalette.hpp"

namespace QuorRender {
namespace {

const GS::Guid renderPaletteGuid("{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}");
const GS::Guid keyPaletteGuid("{90D38D68-06ED-472A-9E90-78E7E7D53992}");

// Constructed while Windows loads the module, destroyed while it unloads it.
//
// The unload need not happen on the host's user-interface thread: while HTTP workers run they hold a
// reference on the module, and the last one to finish unloads it, running this destructor on the worker.
// Host code must not run there, so the unload steps run only on the thread that loaded the add-on (the
// host's user-interface thread, which also calls the entry callbacks); elsewhere the host is left alone.
// After FreeData both palette references are empty anyway.
class LoadedModule {
public:
    LoadedModule()
        : module(OwnModule().value_or(nullptr)),
          userInterfaceThread(GetCurrentThreadId())
    {
        // An error raised here would end the host's LoadLibrary with the process.
        Host::GuardHostCall("Load.OpenResourceModule", false, [this] {
            RSInitModuleImageCache(module);
            return true;
        });
    }

    ~LoadedModule()
    {
        if (GetCurrentThreadId() != userInterfaceThread)
            return;
        Host::GuardHostCall("Unload.CloseResourceModule", false, [this] {
            RSRemoveModuleImageCache(module);
            if constexpr (Build::kReportsResModuleClosed)
                RS::ResModuleClosed(module);
            return true;
        });
        Host::GuardHostCall("Unload.ReleasePalettes", false, [] {
            ReleaseRenderPalette();
            ReleaseKeyPalette();
            return true;
        });
    }

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    GSResModule Get() const { return module; }

private:
    GSResModule module;
    DWORD userInterfaceThread;
};

const LoadedModule loadedModule;

}  // namespace

GSResModule ResourceModule() { return loadedModule.Get(); }
const GS::Guid& RenderPaletteGuid() { return renderPaletteGuid; }
const GS::Guid& KeyPaletteGuid() { return keyPaletteGuid; }

}  // namespace QuorRender
