// The key palette: the small page palette whose browser shows key.html, where the user enters the API key. At
// most one exists, owned by KeyPaletteRef; it hides instead of closing. Everything here runs on the host's
// user-interface thread.
#pragma once

#include "AddOn/AddOnInterface.hpp"
#include "DG/DG.hpp"
#include "palettes/PagePalette.hpp"

namespace QuorRender {

inline constexpr const char* kKeyBridgeName = "QuorRenderKeyBridge";
inline constexpr const char* kKeyOpenedScript = "if (window.quorKeyOpened) window.quorKeyOpened();";

// The key palette's identity for the host, built when the module is loaded.
const GS::Guid& KeyPaletteGuid();

class KeyPalette : public PagePalette<KeyPalette> {
public:
    static const PaletteKind<KeyPalette> kKind;

    // Registers "QuorRenderKeyBridge" in the browser; LoadLocalPage calls it before the page is loaded.
    void RegisterJavaScriptBridge();
};

// The only owner of the key palette; never destroyed with the module's static objects.
extern GS::Ref<KeyPalette>& KeyPaletteRef;

// Builds the palette, its bridge and page, unless it exists. On an error everything built so far is
// destroyed, KeyPaletteRef stays empty and the error goes on to the caller.
void CreateKeyPalette();
void ReleaseKeyPalette();
bool HasKeyPalette();
// Raises the host's null-reference error when there is none.
KeyPalette& GetKeyPalette();

// Shown on top, and the page hears of the opening; no dock change and no placing.
void ShowKeyPalette(KeyPalette& palette);

GSErr KeyPaletteEventHandler(GS::UInt32 eventCode, GS::Int32 param, void* data);
GSErr KeyPaletteControl(GS::Int32 referenceValue, GS::Int32 message, void* param);

}  // namespace QuorRender
