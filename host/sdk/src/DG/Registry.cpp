/*
 * Holds the list of live panels and the single host observer that the panel code shares. Palettes
 * enter and leave the list in their constructor and destructor, and the functions here walk it to
 * find a panel, drop an observer or close forgotten brackets. Reports of escaped exceptions and
 * misuse go to the host observer and are dropped while none is set.
 */
#include <algorithm>

#include "PanelImpl.hpp"

namespace DG {
namespace {

DGHost::Observer* hostObserver = nullptr;

}  // namespace

// The list does not own its panels; ~Palette deletes them.
std::vector<PanelImpl*>& LivePanels()
{
    static std::vector<PanelImpl*> panels;
    return panels;
}

// The pointer is compared and not dereferenced, so it may be stale. If a panel with serial 3 is
// gone and serial 5 now sits at its address, asking for serial 3 gives false.
bool IsLive(const PanelImpl* panel, GS::UInt64 serial)
{
    const auto& panels = LivePanels();
    return std::any_of(panels.begin(), panels.end(),
                       [&](const PanelImpl* live) { return live == panel && live->serial == serial; });
}

PanelImpl* FindPanel(const std::string& guid)
{
    for (PanelImpl* panel : LivePanels()) {
        if (panel->guid == guid)
            return panel;
    }
    return nullptr;
}

void RemoveObserverEverywhere(PanelObserver& observer)
{
    for (PanelImpl* panel : LivePanels()) {
        auto& observers = panel->observers;
        observers.erase(std::remove(observers.begin(), observers.end(), &observer), observers.end());
    }
}

DGHost::Observer* HostObserver() { return hostObserver; }

void ReportEscaped(const char* where, const char* what)
{
    if (hostObserver != nullptr)
        hostObserver->AddOnEscaped(where, what != nullptr ? what : "unknown");
}

void ReportMisuse(const char* where, const char* what)
{
    if (hostObserver != nullptr)
        hostObserver->AddOnMisused(where, what);
}

// A depth of 3 is reported once and set to 0 in one step, followed by the repaint that the last
// End would have made.
void CloseOpenBrackets()
{
    for (PanelImpl* panel : LivePanels()) {
        if (panel->moveResizeDepth == 0)
            continue;
        ReportMisuse("DG::Dialog::BeginMoveResizeItems", "the add-on returned to the host with the bracket open");
        panel->moveResizeDepth = 0;
        if (panel->window != nullptr)
            RedrawWindow(panel->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

}  // namespace DG

namespace DGHost {

void SetObserver(Observer* observer)
{
    GSHost::NoteHostCall("DGHost::SetObserver");
    DG::hostObserver = observer;
}

void AddOnReturned() { DG::CloseOpenBrackets(); }

}  // namespace DGHost
