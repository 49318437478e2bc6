// What the add-on sets up when Windows loads it and tears down when Windows unloads it.
#pragma once

#include "GSRoot/GSRoot.hpp"

namespace QuorRender {

// The add-on's own module, through which every resource is read.
GSResModule ResourceModule();

const GS::Guid& RenderPaletteGuid();
const GS::Guid& KeyPaletteGuid();

}  // namespace QuorRender
