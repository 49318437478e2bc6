/*
 * Holds the part of the shared palette code that does not depend on the palette's class: answers
 * copied into the host's message parameter, and the observer steps. Each observer step runs its
 * work inside Host::GuardHostCall, with the name under which a failure is reported.
 */
#include "palettes/PagePalette.hpp"

#include <cstring>

#include "Archicad/HostBoundary.hpp"
#include "BuildConstants.hpp"

namespace QuorRender {
namespace {

constexpr std::int32_t kDockFlagsAnswer = 3;

}  // namespace

void AnswerVisible(void* param, bool visible)
{
    if (param == nullptr)
        return;
    const std::uint8_t answer = visible ? 1 : 0;
    // Writes exactly one byte, whatever the alignment of the host's pointer.
    std::memcpy(param, &answer, sizeof answer);
}

void AnswerDockFlags(void* param)
{
    if constexpr (Build::kAnswersPaletteMessage8) {
        if (param != nullptr)
            std::memcpy(param, &kDockFlagsAnswer, sizeof kDockFlagsAnswer);
    }
}

void HideOnCloseRequest(const char* where, DG::Palette& palette, bool* accepted) noexcept
{
    Host::GuardHostCall(where, false, [&] {
        palette.Hide();
        // Reached only once Hide has returned; if it raises, the host's flag keeps its earlier
        // value.
        if (accepted != nullptr)
            *accepted = true;
        return true;
    });
}

void ResizeBrowserWithPalette(const char* where, DG::Palette& palette, DG::Browser& browser,
                              const DG::PanelResizeEvent& event) noexcept
{
    Host::GuardHostCall(where, false, [&] {
        const GS::Int16 horizontal = event.GetHorizontalChange();
        const GS::Int16 vertical = event.GetVerticalChange();
        palette.BeginMoveResizeItems();
        // The bracket is closed however the resize went, or the palette would never be redrawn.
        try {
            // Passes on the change, not the new size: a palette 50 units wider makes the browser
            // 50 wider.
            browser.Resize(horizontal, vertical);
        } catch (...) {
            palette.EndMoveResizeItems();
            // Raised again so that the guard around this step still learns of the failure.
            throw;
        }
        palette.EndMoveResizeItems();
        return true;
    });
}

void EndPaletteEvents(const char* where, DG::Palette& palette) noexcept
{
    Host::GuardHostCall(where, false, [&] {
        palette.EndEventProcessing();
        return true;
    });
}

}  // namespace QuorRender
