// The two menu commands and the handler the host calls when the user picks one.
#pragma once

#include <array>
#include <cstdint>

#include "AddOn/AddOnInterface.hpp"
#include "AddonResources.hpp"

namespace QuorRender {

// Walked front to back by RegisterCommands and InitializeAddon.
inline constexpr std::array<std::int16_t, 2> kMenuIds = {Resources::kRenderMenu, Resources::kApiKeyMenu};

GSErr MenuCommandHandler(const AddOn::MenuParams* params);

}  // namespace QuorRender
