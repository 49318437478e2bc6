// The two menu commands and the handler the host calls when the user picks one.
#pragma once

#include <array>
#include <cstdint>

#include "AddOn/AddOnInterface.hpp"

namespace QuorRender {

inline constexpr std::int16_t kRenderMenuId = 32502;
inline constexpr std::int16_t kApiKeyMenuId = 32504;

// Walked front to back by RegisterCommands and InitializeAddon.
inline constexpr std::array<std::int16_t, 2> kMenuIds = {kRenderMenuId, kApiKeyMenuId};

GSErr MenuCommandHandler(const AddOn::MenuParams* params);

}  // namespace QuorRender
