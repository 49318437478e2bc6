// What both palettes are: a floating host palette whose only item is a browser showing a local page, of which at
// most one exists, owned by one process-wide reference; it hides instead of closing and goes with the host's
// release event. Each palette derives from PagePalette<itself> and says in its PaletteKind what sets it apart.
// Everything here runs on the host's user-interface thread; the observer side is called from the host's window
// procedure, so nothing may leave it.
#pragma once

#include <cstdint>
#include <utility>

#include "AddOn/AddOnInterface.hpp"
#include "Archicad/HostBoundary.hpp"
#include "Archicad/HostServices.hpp"
#include "Archicad/ResourceModule.hpp"
#include "DG/DG.hpp"
#include "GSRoot/Ref.hpp"
#include "palettes/HostObjects.hpp"
#include "palettes/PageLoading.hpp"
#include "palettes/PageProfile.hpp"

namespace QuorRender {

// The host event after which a palette is released.
inline constexpr std::uint32_t kPaletteReleaseEvent = 0x40;

// The host's palette control messages.
enum PaletteMessage : std::int32_t {
    kPaletteHide = 1,
    kPaletteHideIfVisible = 2,
    kPaletteShowIfHidden = 3,
    kPaletteDisableItems = 4,
    kPaletteEnableItems = 5,
    kPaletteOpen = 6,
    kPaletteQueryVisible = 7,
    kPaletteQueryDockFlags = 8,
};

// What sets one palette apart from the other.
template <class PaletteClass>
struct PaletteKind {
    // Its dialog resource, the browser's item in it, and its identity for the host.
    GS::Int16 dialog;
    GS::Int16 browserItem;
    const GS::Guid& (*guid)();
    const PageProfile& page;
    // Its only owner: the palette exists exactly when this is not empty.
    GS::Ref<PaletteClass>& owner;
    // Subscribed to the release event by each creation.
    AddOn::HostEventHandlerProc* releaseHandler;
    // What a creation does to the window before the page is loaded; null: nothing.
    void (*prepare)(PaletteClass&);
    // How the palette is shown (message 6 and its menu command), and whether message 3 shows it again when hidden.
    void (*show)(PaletteClass&);
    bool showsAgainWhenHidden;
    // Where the guard names its observer side's failures.
    const char* destroyWhere;
    const char* closeRequestedWhere;
    const char* resizedWhere;
};

// Message 7: one byte, 1 when the palette exists and is visible, else 0.
void AnswerVisible(void* param, bool visible);
// Message 8: the 32-bit integer 3, in the builds that answer it.
void AnswerDockFlags(void* param);

// The close box hides the palette and takes the request; the palette and its page stay alive.
void HideOnCloseRequest(const char* where, DG::Palette& palette, bool* accepted) noexcept;
// The browser grows with the palette, so that it always fills it.
void ResizeBrowserWithPalette(const char* where, DG::Palette& palette, DG::Browser& browser,
                              const DG::PanelResizeEvent& event) noexcept;
// The first of a palette's destruction steps; a destructor must not raise.
void EndPaletteEvents(const char* where, DG::Palette& palette) noexcept;

// The palette base, then the observer base, then the browser: built in that order and destroyed in the reverse,
// after the host has stopped sending the palette events.
template <class PaletteClass>
class PagePalette : public DG::Palette, public DG::PanelObserver {
public:
    PagePalette(const PagePalette&) = delete;
    PagePalette& operator=(const PagePalette&) = delete;

    void PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted) override
    {
        HideOnCloseRequest(PaletteClass::kKind.closeRequestedWhere, *this, accepted);
    }

    void PanelResized(const DG::PanelResizeEvent& ev) override
    {
        ResizeBrowserWithPalette(PaletteClass::kKind.resizedWhere, *this, browser, ev);
    }

    DG::Browser browser;

protected:
    PagePalette()
        : DG::Palette(ResourceModule(), PaletteClass::kKind.dialog, ResourceModule(), PaletteClass::kKind.guid()),
          DG::PanelObserver(),
          browser(GetReference(), PaletteClass::kKind.browserItem)
    {
    }

    ~PagePalette() override { EndPaletteEvents(PaletteClass::kKind.destroyWhere, *this); }
};

// Builds the palette, its bridge and page, unless it exists. On an error everything built so far is destroyed,
// the owner stays empty and the error goes on to the caller.
template <class PaletteClass>
void CreatePagePalette()
{
    const PaletteKind<PaletteClass>& kind = PaletteClass::kKind;
    if (!kind.owner.IsNull())
        return;
    GS::Ref<PaletteClass> palette = MakeHostRef<PaletteClass>();
    Host::SubscribeHostEvent(kPaletteReleaseEvent, kind.releaseHandler);
    palette->Attach(*palette);
    palette->BeginEventProcessing();
    if (kind.prepare != nullptr)
        kind.prepare(*palette);
    LoadLocalPage(*palette, kind.page);
    kind.owner = std::move(palette);
    Host::KeepAddonLoaded(true);
}

// Destroys the palette at once, if it exists.
template <class PaletteClass>
void ReleasePagePalette()
{
    // Emptied before the palette goes, so that nothing reached during its destruction finds it.
    if (!PaletteClass::kKind.owner.IsNull())
        PaletteClass::kKind.owner.Clear();
}

// The host event handler: the release event releases the palette; any other event is ignored.
template <class PaletteClass>
GSErr HandlePaletteEvent(const char* where, GS::UInt32 eventCode)
{
    return Host::GuardHostCall(where, AddOn::NoError, [&] {
        if (eventCode == kPaletteReleaseEvent)
            ReleasePagePalette<PaletteClass>();
        return AddOn::NoError;
    });
}

// The host's palette messages 1 to 8; any other number is ignored. Messages that need the palette do nothing
// while it does not exist, but for 6, which makes it.
template <class PaletteClass>
void HandlePaletteMessage(GS::Int32 message, void* param)
{
    const PaletteKind<PaletteClass>& kind = PaletteClass::kKind;
    GS::Ref<PaletteClass>& palette = kind.owner;
    switch (message) {
        case kPaletteHide:
            if (!palette.IsNull())
                palette->Hide();
            break;
        case kPaletteHideIfVisible:
            if (!palette.IsNull() && palette->IsVisible())
                palette->Hide();
            break;
        case kPaletteShowIfHidden:
            if (kind.showsAgainWhenHidden && !palette.IsNull() && !palette->IsVisible())
                kind.show(*palette);
            break;
        case kPaletteDisableItems:
            if (!palette.IsNull())
                palette->DisableItems();
            break;
        case kPaletteEnableItems:
            if (!palette.IsNull())
                palette->EnableItems();
            break;
        case kPaletteOpen:
            CreatePagePalette<PaletteClass>();
            kind.show(*palette);
            break;
        case kPaletteQueryVisible:
            // "Not visible" stands unless the palette answers otherwise.
            AnswerVisible(param, false);
            AnswerVisible(param, !palette.IsNull() && palette->IsVisible());
            break;
        case kPaletteQueryDockFlags:
            AnswerDockFlags(param);
            break;
        default:
            break;
    }
}

// The palette control callback: the reference value is ignored, the answer is always 0.
template <class PaletteClass>
GSErr ControlPagePalette(const char* where, GS::Int32 message, void* param)
{
    return Host::GuardHostCall(where, AddOn::NoError, [&] {
        HandlePaletteMessage<PaletteClass>(message, param);
        return AddOn::NoError;
    });
}

}  // namespace QuorRender
