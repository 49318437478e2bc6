// What both palettes do alike: the host event that releases them, how they answer the host's palette messages,
// and their observer side (called from the host's window procedure, so nothing may leave it).
#pragma once

#include <cstdint>

#include "DG/DG.hpp"
#include "GSRoot/Ref.hpp"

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

// Message 7: one byte, 1 when the palette exists and is visible, else 0.
void AnswerVisible(void* param, bool visible);
// Message 8: the 32-bit integer 3, in the builds that answer it.
void AnswerDockFlags(void* param);

// One palette as its control callback reaches it: its only owner, how it is made, how it is shown, and
// whether message 3 shows it again when hidden.
template <class Palette>
struct PaletteControl {
    GS::Ref<Palette>& owner;
    void (*create)();
    void (*show)(Palette&);
    bool showsAgainWhenHidden;
};

// The host's palette messages 1 to 8; any other number is ignored. Messages that need the palette do
// nothing while it does not exist, but for 6, which makes it.
template <class Palette>
void HandlePaletteMessage(const PaletteControl<Palette>& control, GS::Int32 message, void* param)
{
    GS::Ref<Palette>& palette = control.owner;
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
            if (control.showsAgainWhenHidden && !palette.IsNull() && !palette->IsVisible())
                control.show(*palette);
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
            control.create();
            control.show(*palette);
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

// The close box hides the palette and takes the request; the palette and its page stay alive.
void HideOnCloseRequest(const char* where, DG::Palette& palette, bool* accepted) noexcept;

// The browser grows with the palette, so that it always fills it.
void ResizeBrowserWithPalette(const char* where, DG::Palette& palette, DG::Browser& browser,
                              const DG::PanelResizeEvent& event) noexcept;

// The first of a palette's destruction steps; a destructor must not raise.
void EndPaletteEvents(const char* where, DG::Palette& palette) noexcept;

}  // namespace QuorRender
