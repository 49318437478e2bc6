// The render page's script object "QuorRenderBridge" and the key script that hands it the stored key.
#pragma once

#include "palettes/BrowserPalette.hpp"
#include "palettes/PageScripting.hpp"

namespace QuorRender {

inline constexpr const char* kRenderBridgeName = "QuorRenderBridge";

// Runs ApiKeyScript with the key as the key file holds it now (empty literals when none is stored).
void SendApiKeyToPage(BrowserPalette& palette);

// The stored key as a string value; both bridges' "GetApiKey".
BridgeResult GetApiKeyFunction(const BridgeArgument& argument);

}  // namespace QuorRender
