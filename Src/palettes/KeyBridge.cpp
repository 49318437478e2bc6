#include "palettes/BrowserPalette.hpp"
#include "palettes/KeyPalette.hpp"
#include "palettes/PageScripting.hpp"
#include "palettes/RenderBridge.hpp"
#include "relay/ApiKeyStore.hpp"

namespace QuorRender {
namespace {

// No capture starts here, even with one owed: the render page learns of the key and may ask itself.
BridgeResult SaveApiKey(const BridgeArgument& argument)
{
    const bool saved = SaveApiKeyToStore(ReadBridgeString(argument));
    if (saved) {
        if (!RenderPaletteRef.IsNull())
            SendApiKeyToPage(*RenderPaletteRef);
        if (HasKeyPalette())
            GetKeyPalette().Hide();
    }
    return BridgeBool(saved);
}

BridgeResult Cancel(const BridgeArgument&)
{
    if (HasKeyPalette())
        GetKeyPalette().Hide();
    return BridgeBool(true);
}

// In the order the page sees them.
constexpr BridgeFunction kKeyBridgeFunctions[] = {
    {"GetApiKey", BridgeFailure::EmptyText, &GetApiKeyFunction},
    {"SaveApiKey", BridgeFailure::False, &SaveApiKey},
    {"Cancel", BridgeFailure::False, &Cancel},
};

}  // namespace

void KeyPalette::RegisterJavaScriptBridge()
{
    RegisterBridgeObject(browser, kKeyBridgeName, kKeyBridgeFunctions);
}

}  // namespace QuorRender
