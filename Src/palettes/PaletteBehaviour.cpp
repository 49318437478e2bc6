/*
 * Carries out the palettes' answers to host messages and events. Message answers are written
 * through the host's untyped pointer, and a null pointer is skipped. The observer functions are
 * noexcept and do their work inside GuardHostCall, so that nothing raised by the palette or
 * browser leaves them.
 */
#include "palettes/PaletteBehaviour.hpp"

#include <cstring>

#include "BuildConstants.hpp"
#include "Host/HostBoundary.hpp"

namespace QuorRender {
namespace {

constexpr std::int32_t kDockFlagsAnswer = 3;

// Ends the move-resize bracket however the resize between went.
class MoveResizeEnd {
public:
    MoveResizeEnd(const char* where, DG::Dialog& dialog) : where(where), dialog(dialog) {}
    MoveResizeEnd(const MoveResizeEnd&) = delete;
    MoveResizeEnd& operator=(const MoveResizeEnd&) = delete;
    // A destructor is noexcept by default, so an exception leaving it would end the program;
    // EndMoveResizeItems therefore has its own guard.
    ~MoveResizeEnd()
    {
        Host::GuardHostCall(where, false, [this] {
            dialog.EndMoveResizeItems();
            return true;
        });
    }

private:
    const char* where;
    DG::Dialog& dialog;
};

}  // namespace

void AnswerVisible(void* param, bool visible)
{
    if (param == nullptr)
        return;
    const std::uint8_t answer = visible ? 1 : 0;
    // Exactly one byte is written; whatever follows it in the host's memory stays untouched.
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
        // Set after Hide has returned, so a Hide that raises leaves the caller's value as it was.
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
        // Made only once BeginMoveResizeItems has returned, so a begin that raises gets no end;
        // leaving the lambda closes the bracket, also when Resize raises.
        const MoveResizeEnd end{where, palette};
        browser.Resize(horizontal, vertical);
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
