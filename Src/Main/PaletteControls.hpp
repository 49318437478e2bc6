// Registration of both palettes with the host and the control callbacks the host calls for them.
#pragma once

#include <cstdint>

#include "AddOn/AddOnInterface.hpp"

namespace QuorRender {

// The reference id the host keeps for a palette: the wrapping sum of the GUID's four 32-bit words.
std::int32_t PaletteReferenceId(const GS::Guid& guid);

GSErr RenderPaletteControl(std::int32_t referenceValue, std::int32_t message, void* param);
GSErr KeyPaletteControl(std::int32_t referenceValue, std::int32_t message, void* param);

}  // namespace QuorRender
