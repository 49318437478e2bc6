// Host side only: lets the host application watch the add-on's resource-module calls.
//
// Exported by ordinal only (RS.def), as everything the host keeps to itself: no add-on finds this by name.
#pragma once

#include "RS/RS.hpp"

#ifdef RS_BUILD
#define RS_HOST_SIDE
#else
#define RS_HOST_SIDE __declspec(dllimport)
#endif

namespace RS {
using ModuleObserver = void (*)(const char* operation, GSResModule module);
RS_HOST_SIDE void SetModuleObserver(ModuleObserver observer);
}  // namespace RS
