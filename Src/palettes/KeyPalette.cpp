#include "palettes/KeyPalette.hpp"

#include "Host/HostBoundary.hpp"
#include "Host/HostServices.hpp"
#include "Main/AddonModule.hpp"
#include "palettes/HostObjects.hpp"
#include "palettes/PageLoading.hpp"
#include "palettes/PageScripting.hpp"
#include "palettes/PaletteBehaviour.hpp"

namespace QuorRender {
namespace {

// Message 3 (show again when hidden) is the render palette's alone: after message 2 the key palette stays
// hidden until it is opened again.
void HandleKeyPaletteMessage(GS::Int32 message, void* param)
{
    switch (message) {
        case kPaletteHide:
            if (HasKeyPalette())
                GetKeyPalette().Hide();
            break;
        case kPaletteHideIfVisible:
            if (HasKeyPalette() && GetKeyPalette().IsVisible())
                GetKeyPalette().Hide();
            break;
        case kPaletteDisableItems:
            if (HasKeyPalette())
                GetKeyPalette().DisableItems();
            break;
        case kPaletteEnableItems:
            if (HasKeyPalette())
                GetKeyPalette().EnableItems();
            break;
        case kPaletteOpen:
            CreateKeyPalette();
            ShowKeyPalette(GetKeyPalette());
            break;
        case kPaletteQueryVisible:
            // "Not visible" stands unless the palette answers otherwise.
            AnswerVisible(param, false);
            AnswerVisible(param, HasKeyPalette() && GetKeyPalette().IsVisible());
            break;
        case kPaletteQueryDockFlags:
            AnswerDockFlags(param);
            break;
        default:
            break;
    }
}

}  // namespace

GS::Ref<KeyPalette>& KeyPaletteRef = *new GS::Ref<KeyPalette>();

KeyPalette::KeyPalette()
    : DG::Palette(ResourceModule(), kKeyPaletteDialogId, ResourceModule(), KeyPaletteGuid()),
      DG::PanelObserver(),
      browser(GetReference(), kBrowserItem)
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
        HandleKeyPaletteMessage(message, param);
        return AddOn::NoError;
    });
}

}  // namespace QuorRender
