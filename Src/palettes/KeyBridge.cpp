#include "Archicad/HostBoundary.hpp"
#include "palettes/BrowserPalette.hpp"
#include "palettes/KeyPalette.hpp"
#include "palettes/PageScripting.hpp"
#include "palettes/RenderBridge.hpp"
#include "relay/ApiKeyStore.hpp"

namespace QuorRender {
namespace {

constexpr const char* kSaveApiKeyWhere = "QuorRenderKeyBridge.SaveApiKey";

// No capture starts here, even with one owed: the render page learns of the key and may ask itself. Once the
// key is stored the answer is true and the palette hides, whatever the render page's key script raises.
BridgeResult SaveApiKey(const BridgeArgument& argument)
{
    const bool saved = SaveApiKeyToStore(ReadBridgeString(argument));
    if (saved) {
        Host::GuardHostCall(kSaveApiKeyWhere, false, [] {
            if (HasKeyPalette())
                GetKeyPalette().Hide();
            return true;
        });
        Host::GuardHostCall(kSaveApiKeyWhere, false, [] {
            if (!RenderPaletteRef.IsNull())
                SendApiKeyToPage(*RenderPaletteRef);
            return true;
        });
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
    {"Cancel", BridgeFailure::True, &Cancel},
};

}  // namespace

void KeyPalette::RegisterJavaScriptBridge()
{
    RegisterBridgeObject(browser, kKeyBridgeName, kKeyBridgeFunctions);
}

}  // namespace QuorRender
