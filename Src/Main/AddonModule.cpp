// What the add-on does when Windows loads it and when Windows unloads it.
#include <windows.h>

#include "Archicad/HostBoundary.hpp"
#include "Archicad/ResourceModule.hpp"
#include "palettes/BrowserPalette.hpp"
#include "palettes/KeyPalette.hpp"

namespace QuorRender {
namespace {

// Constructed while Windows loads the module, destroyed while it unloads it.
//
// The unload need not happen on the host's user-interface thread: while HTTP workers run they hold a
// reference on the module, and the last one to finish unloads it, running this destructor on the worker.
// Host code must not run there, so the unload steps run only on the thread that loaded the add-on (the
// host's user-interface thread, which also calls the entry callbacks); elsewhere the host is left alone.
// After FreeData both palette references are empty anyway.
class LoadedModule {
public:
    LoadedModule() : userInterfaceThread(GetCurrentThreadId())
    {
        // An error raised here would end the host's LoadLibrary with the process.
        Host::GuardHostCall("Load.OpenResourceModule", false, [] {
            OpenResourceModule();
            return true;
        });
    }

    ~LoadedModule()
    {
        if (GetCurrentThreadId() != userInterfaceThread)
            return;
        Host::GuardHostCall("Unload.CloseResourceModule", false, [] {
            CloseResourceModule();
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

private:
    DWORD userInterfaceThread;
};

const LoadedModule loadedModule;

}  // namespace
}  // namespace QuorRender
