#include "Main/AddonModule.hpp"

#include "BuildConstants.hpp"
#include "Host/ModuleInfo.hpp"
#include "RS/RS.hpp"

namespace QuorRender {
namespace {

const GS::Guid renderPaletteGuid("{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}");
const GS::Guid keyPaletteGuid("{90D38D68-06ED-472A-9E90-78E7E7D53992}");

// Constructed while Windows loads the module, destroyed while it unloads it.
class LoadedModule {
public:
    LoadedModule() : module(Host::OwnModule().value_or(nullptr)) { RSInitModuleImageCache(module); }

    ~LoadedModule()
    {
        RSRemoveModuleImageCache(module);
        if constexpr (Build::kReportsResModuleClosed)
            RS::ResModuleClosed(module);
    }

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    GSResModule Get() const { return module; }

private:
    GSResModule module;
};

const LoadedModule loadedModule;

}  // namespace

GSResModule ResourceModule() { return loadedModule.Get(); }
const GS::Guid& RenderPaletteGuid() { return renderPaletteGuid; }
const GS::Guid& KeyPaletteGuid() { return keyPaletteGuid; }

}  // namespace QuorRender
