// What the add-on's entry module provides, for the test programs that link the palettes without it: the
// program itself is the resource module (it carries the add-on's resources where a test needs them), and the
// palette GUIDs are the add-on's own.
#include <windows.h>

#include "Main/AddonModule.hpp"

namespace QuorRender {

GSResModule ResourceModule() { return GetModuleHandleW(nullptr); }

const GS::Guid& RenderPaletteGuid()
{
    static const GS::Guid guid("{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}");
    return guid;
}

const GS::Guid& KeyPaletteGuid()
{
    static const GS::Guid guid("{90D38D68-06ED-472A-9E90-78E7E7D53992}");
    return guid;
}

}  // namespace QuorRender
