/*
 * Looks up the add-on's own module once and hands it to the host's resource calls.
 */
#include "Archicad/ResourceModule.hpp"

#include "BuildConstants.hpp"
#include "RS/RS.hpp"
#include "Windows/ModuleInfo.hpp"

namespace QuorRender {

GSResModule ResourceModule()
{
    // Static, so a failed lookup stays null for later calls too.
    static const GSResModule module = OwnModule().value_or(nullptr);
    return module;
}

void OpenResourceModule()
{
    RSInitModuleImageCache(ResourceModule());
}

void CloseResourceModule()
{
    RSRemoveModuleImageCache(ResourceModule());
    if constexpr (Build::kReportsResModuleClosed)
        RS::ResModuleClosed(ResourceModule());
}

}  // namespace QuorRender
