// The add-on's resource module: the add-on's own module, through which the host reads every resource.
#pragma once

#include "GSRoot/Definitions.hpp"

namespace QuorRender {

GSResModule ResourceModule();

// The host's image cache of the module: opened when Windows loads the add-on, closed when it unloads it (and,
// in the builds that tell it, the host told that the module is closed).
void OpenResourceModule();
void CloseResourceModule();

}  // namespace QuorRender
