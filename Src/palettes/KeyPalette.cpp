#include "palettes/KeyPalette.hpp"

#include "AddonResources.hpp"
#include "palettes/PageProfile.hpp"
#include "palettes/PageScripting.hpp"

namespace QuorRender {
namespace {

const GS::Guid keyPaletteGuid("{90D38D68-06ED-472A-9E90-78E7E7D53992}");

}  // namespace

GS::Ref<KeyPalette>& KeyPaletteRef = *new GS::Ref<KeyPalette>();

const GS::Guid& KeyPaletteGuid() { return keyPaletteGuid; }

// There is no dock step: the key palette keeps whatever docking the host gives it. Message 3 is the render
// palette's alone: after message 2 the key palette stays hidden until it is opened again.
const PaletteKind<KeyPalette> KeyPalette::kKind{
    .dialog = Resources::kKeyPaletteDialog,
    .browserItem = Resources::kKeyPaletteBrowserItem,
    .guid = &KeyPaletteGuid,
    .page = kKeyPageProfile,
    .owner = KeyPaletteRef,
    .releaseHandler = &KeyPaletteEventHandler,
    .prepare = nullptr,
    .show = &ShowKeyPalette,
    .showsAgainWhenHidden = false,
    .destroyWhere = "KeyPalette.Destroy",
    .closeRequestedWhere = "KeyPalette.PanelCloseRequested",
    .resizedWhere = "KeyPalette.PanelResized",
};

void CreateKeyPalette() { CreatePagePalette<KeyPalette>(); }

void ReleaseKeyPalette() { ReleasePagePalette<KeyPalette>(); }

bool HasKeyPalette()
{
    return !KeyPaletteRef.IsNull();
}

KeyPalette& GetKeyPalette()
{
    return *KeyPaletteRef;
}

void ShowKeyPalette(KeyPalette& palette)
{
    palette.Show(DG::TopModeless);
    RunPageScript(palette, FixedScript(kKeyOpenedScript));
}

GSErr KeyPaletteEventHandler(GS::UInt32 eventCode, GS::Int32, void*)
{
    return HandlePaletteEvent<KeyPalette>("KeyPaletteEventHandler", eventCode);
}

GSErr KeyPaletteControl(GS::Int32, GS::Int32 message, void* param)
{
    return ControlPagePalette<KeyPalette>("KeyPaletteControl", message, param);
}

}  // namespace QuorRender
