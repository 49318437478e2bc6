// The host's side of panels and items: what a palette's window, items and observers are, and the registry of
// the panels that exist. Everything here lives on the user-interface thread and needs no lock.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "DG/DG.hpp"
#include "DG/DGHost.hpp"
#include "GSRoot/HostCalls.hpp"
#include "DialogResource.hpp"

namespace DG {

class BrowserPage;

class ItemImpl {
public:
    PanelImpl* panel = nullptr;  // null once the palette is gone
    DialogItemResource resource;
    HWND window = nullptr;
    // The size the add-on made it: a window cannot be smaller than 0 × 0, the item's arithmetic can.
    int width = 0;
    int height = 0;
    BrowserPage* page = nullptr;  // for a browser
};

class PanelImpl {
public:
    Panel* owner = nullptr;
    std::string guid;  // upper case with braces
    DialogResource dialog;
    std::wstring wideTitle;
    HWND window = nullptr;
    std::vector<HWND> itemWindows;  // in resource order
    std::vector<PanelObserver*> observers;
    std::vector<ItemImpl*> items;  // the Item objects built on this panel
    int clientWidth = 0;           // the client size last seen, from which resize changes count
    int clientHeight = 0;
    GS::Int32 dockFlags = 0;
    bool docked = false;
    bool itemsEnabled = true;
    bool eventProcessing = false;
    int moveResizeDepth = 0;
    GS::UInt64 serial = 0;
};

// Every panel that exists, in the order they were made.
std::vector<PanelImpl*>& LivePanels();
bool IsLive(const PanelImpl* panel, GS::UInt64 serial);
PanelImpl* FindPanel(const std::string& guid);
void RemoveObserverEverywhere(PanelObserver& observer);

DGHost::Observer* HostObserver();

// Reports an exception that left the add-on while the host called it, then goes on.
void ReportEscaped(const char* where, const char* what);
// Reports a rule of the dialog manager that the add-on broke, then goes on.
void ReportMisuse(const char* where, const char* what);
// Every move-and-resize bracket still open when the add-on returns to the host is reported and closed.
void CloseOpenBrackets();

// Calls `call` for each observer attached now that is still attached when its turn comes, each guarded;
// stops when the panel goes away meanwhile.
template <class Call>
void NotifyObservers(PanelImpl& panel, const char* where, Call&& call)
{
    const GS::UInt64 serial = panel.serial;
    const std::vector<PanelObserver*> observers = panel.observers;
    for (PanelObserver* observer : observers) {
        if (!IsLive(&panel, serial))
            return;
        bool attached = false;
        for (PanelObserver* current : panel.observers)
            attached = attached || current == observer;
        if (!attached)
            continue;
        try {
            call(*observer);
        } catch (const std::exception& error) {
            ReportEscaped(where, error.what());
        } catch (...) {
            ReportEscaped(where, nullptr);
        }
        CloseOpenBrackets();
    }
}

// The palette's window: created hidden with the dialog's client size (or as much of it as the screen takes)
// and one child per item, each at its place and size in the dialog.
void CreatePaletteWindow(PanelImpl& panel, HMODULE addOnModule);
void DestroyPaletteWindow(PanelImpl& panel);
// Tells the observers of any change of the window's client size since the size they last heard of.
void ReportClientSize(PanelImpl& panel);

// The user's close request and what the host does after it; whether an observer accepted.
bool CloseRequested(PanelImpl& panel);

}  // namespace DG
