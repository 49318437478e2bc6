// What the host application does to palettes as a host and a user would.
#include <stdexcept>

#include "BrowserPage.hpp"
#include "PanelImpl.hpp"

namespace DGHost {
namespace {

using DG::ItemImpl;
using DG::PanelImpl;

// Searches the items the add-on has built, in the order it built them. A browser that is in the
// dialog resource but has no Item object yet is not found.
ItemImpl* FirstBrowser(const PanelImpl& panel)
{
    for (ItemImpl* item : panel.items) {
        if (item->page != nullptr)
            return item;
    }
    return nullptr;
}

}  // namespace

std::vector<PaletteState> Palettes()
{
    GSHost::NoteHostCall("DGHost::Palettes");
    std::vector<PaletteState> states;
    for (const PanelImpl* panel : DG::LivePanels()) {
        PaletteState state;
        state.guid = panel->guid;
        state.title = panel->dialog.title;
        state.window = panel->window;
        // A panel can be without a window, which counts as not visible.
        state.visible = panel->window != nullptr && IsWindowVisible(panel->window);
        state.docked = panel->docked;
        state.itemsEnabled = panel->itemsEnabled;
        // Without a browser the four browser fields keep the defaults of PaletteState.
        if (const ItemImpl* browser = FirstBrowser(*panel)) {
            state.browserWidth = browser->width;
            state.browserHeight = browser->height;
            state.lastLoad = browser->page->lastLoad;
            state.loaded = browser->page->loaded;
        }
        states.push_back(std::move(state));
    }
    return states;
}

// Three outcomes: empty for an unknown guid, true when an observer accepted, false when none did.
// In the last case CloseRequested has also hidden the window.
std::optional<bool> RequestClose(const std::string& guid)
{
    GSHost::NoteHostCall("DGHost::RequestClose");
    PanelImpl* panel = DG::FindPanel(guid);
    if (panel == nullptr)
        return std::nullopt;
    return DG::CloseRequested(*panel);
}

bool ResizePalette(const std::string& guid, int dx, int dy)
{
    GSHost::NoteHostCall("DGHost::ResizePalette");
    PanelImpl* panel = DG::FindPanel(guid);
    if (panel == nullptr || panel->window == nullptr)
        return false;
    RECT frame;
    GetWindowRect(panel->window, &frame);
    // The change is added to the outer frame, as when a user drags the border: a frame of 300 ×
    // 200 with dx 20 and dy -10 becomes 320 × 190. The zero position is ignored because of
    // SWP_NOMOVE. Observers hear of the new client size through WM_SIZE, before this call returns.
    SetWindowPos(panel->window, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool MovePalette(const std::string& guid, int x, int y)
{
    GSHost::NoteHostCall("DGHost::MovePalette");
    PanelImpl* panel = DG::FindPanel(guid);
    if (panel == nullptr || panel->window == nullptr)
        return false;
    SetWindowPos(panel->window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool DockPalette(const std::string& guid)
{
    GSHost::NoteHostCall("DGHost::DockPalette");
    PanelImpl* panel = DG::FindPanel(guid);
    if (panel == nullptr)
        return false;
    // Docking is only a flag here: the window is not touched and no observer is called, so a panel
    // without a window can be docked too.
    panel->docked = true;
    return true;
}

bool MaximizePalette(const std::string& guid)
{
    GSHost::NoteHostCall("DGHost::MaximizePalette");
    PanelImpl* panel = DG::FindPanel(guid);
    if (panel == nullptr || panel->window == nullptr)
        return false;
    // This also shows a hidden palette, and the new size reaches the observers through WM_SIZE.
    ShowWindow(panel->window, SW_MAXIMIZE);
    return true;
}

bool HasBridgeFunction(const std::string& guid, const std::string& object, const std::string& function)
{
    GSHost::NoteHostCall("DGHost::HasBridgeFunction");
    const PanelImpl* panel = DG::FindPanel(guid);
    if (panel == nullptr)
        return false;
    for (const ItemImpl* item : panel->items) {
        if (item->page != nullptr && !item->page->FindFunction(object, function).IsNull())
            return true;
    }
    return false;
}

GS::Ref<HostScript::Base> CallBridgeFunction(const std::string& guid, const std::string& object,
                                             const std::string& function, GS::Ref<HostScript::Base> argument)
{
    GSHost::NoteHostCall("DGHost::CallBridgeFunction");
    const PanelImpl* panel = DG::FindPanel(guid);
    if (panel == nullptr)
        throw std::invalid_argument("no palette " + guid);
    GS::Ref<HostScript::Base> found;
    for (const ItemImpl* item : panel->items) {
        // The first browser with a match wins; the reference in `found` keeps the function alive
        // during the call.
        if (item->page != nullptr && found.IsNull())
            found = item->page->FindFunction(object, function);
    }
    if (found.IsNull())
        throw std::invalid_argument("no function " + object + "." + function + " in palette " + guid);
    // The cast needs no check because FindFunction returns only entries that passed its
    // dynamic_cast. The panel is not used after this point, so the callback may destroy the
    // palette. Unlike in NotifyObservers, an exception from the callback goes on to the caller.
    return static_cast<const HostScript::Function&>(*found).Call(std::move(argument));
}

}  // namespace DGHost
