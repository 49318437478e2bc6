// Registration of both palettes with the host; their control callbacks are the palettes' own.
#pragma once

#include <cstdint>

#include "AddOn/AddOnInterface.hpp"

namespace QuorRender {

// The reference id the host keeps for a palette: the wrapping sum of the GUID's four 32-bit words.
std::int32_t PaletteReferenceId(const GS::Guid& guid);

}  // namespace QuorRender
