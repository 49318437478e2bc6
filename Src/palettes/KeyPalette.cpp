#include "palettes/KeyPalette.hpp"

#include "AddonResources.hpp"
#include "Archicad/HostBoundary.hpp"
#include "Archicad/HostServices.hpp"
#include "Archicad/ResourceModule.hpp"
#include "palettes/HostObjects.hpp"
#include "palettes/PageLoading.hpp"
#include "palettes/PageScripting.hpp"
#include "palettes/PaletteBehaviour.hpp"

namespace QuorRender {
namespace {

const GS::Guid keyPaletteGuid("{90D38D68-06ED-472A-9E90-78E7E7D53992}");

}  // namespace

GS::Ref<KeyPalette>& KeyPaletteRef = *new GS::Ref<KeyPalette>();

const GS::Guid& KeyPaletteGuid() { return keyPaletteGuid; }

KeyPalette::KeyPalette()
    : DG::Palette(ResourceModule(), Resources::kKeyPaletteDialog, ResourceModule(), KeyPaletteGuid()),
      DG::PanelObserver(),
      browser(GetReference(), Resources::kKeyPaletteBrowserItem)
{
}

KeyPalette::~KeyPalette()
{
    EndPaletteEvents("KeyPalette.Destroy", *this);
}

void KeyPalette::PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted)
{
    HideOnCloseRequest("KeyPalette.PanelCloseRequested", *this, accepted);
}

void KeyPalette::PanelResized(const DG::PanelResizeEvent& ev)
{
    ResizeBrowserWithPalette("KeyPalette.PanelResized", *this, browser, ev);
}

void CreateKeyPalette()
{
    if (HasKeyPalette())
        return;
    GS::Ref<KeyPalette> palette = MakeHostRef<KeyPalette>();
    Host::SubscribeHostEvent(kPaletteReleaseEvent, &KeyPaletteEventHandler);
    palette->Attach(*palette);
    palette->BeginEventProcessing();
    LoadLocalPage(*palette, kKeyPageProfile);
    KeyPaletteRef = std::move(palette);
    Host::KeepAddonLoaded(true);
}

void ReleaseKeyPalette()
{
    // Emptied before the palette goes, so that nothing reached during its destruction finds it.
    if (HasKeyPalette())
        KeyPaletteRef.Clear();
}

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
    return Host::GuardHostCall("KeyPaletteEventHandler", AddOn::NoError, [&] {
        if (eventCode == kPaletteReleaseEvent && HasKeyPalette())
            ReleaseKeyPalette();
        return AddOn::NoError;
    });
}

GSErr KeyPaletteControl(GS::Int32, GS::Int32 message, void* param)
{
    return Host::GuardHostCall("KeyPaletteControl", AddOn::NoError, [&] {
        // Message 3 is the render palette's alone: after message 2 the key palette stays hidden until it
        // is opened again.
        const PaletteControl<KeyPalette> palette{KeyPaletteRef, &CreateKeyPalette, &ShowKeyPalette, false};
        HandlePaletteMessage(palette, message, param);
        return AddOn::NoError;
    });
}

}  // namespace QuorRender
