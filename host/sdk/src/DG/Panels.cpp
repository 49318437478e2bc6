// Panels, their events and observers, and the palette.
#include <algorithm>
#include <memory>

#include "BrowserPage.hpp"
#include "PanelImpl.hpp"

namespace DG {

using GSHost::NoteHostCall;
using GSHost::NoteHostCallNoFault;

namespace {

// Rises by one for each palette made, so IsLive can tell a new PanelImpl from a destroyed one
// whose address was reused.
GS::UInt64 nextSerial = 1;

// Turns a missing PanelImpl into an exception. Palette sets impl late in its constructor and
// clears it first in its destructor, so panel calls made outside that span throw instead of
// dereferencing null.
PanelImpl& Checked(PanelImpl* impl)
{
    if (impl == nullptr)
        throw GS::Exception("the panel has no window");
    return *impl;
}

}  // namespace

PanelEvent::PanelEvent(Panel* source) : source(source) { NoteHostCall("DG::PanelEvent::PanelEvent"); }

Panel* PanelEvent::GetSource() const
{
    NoteHostCall("DG::PanelEvent::GetSource");
    return source;
}

PanelResizeEvent::PanelResizeEvent(Panel* source, GS::Int16 horizontalChange, GS::Int16 verticalChange)
    : PanelEvent(source), horizontalChange(horizontalChange), verticalChange(verticalChange)
{
    NoteHostCall("DG::PanelResizeEvent::PanelResizeEvent");
}

GS::Int16 PanelResizeEvent::GetHorizontalChange() const
{
    NoteHostCall("DG::PanelResizeEvent::GetHorizontalChange");
    return horizontalChange;
}

GS::Int16 PanelResizeEvent::GetVerticalChange() const
{
    NoteHostCall("DG::PanelResizeEvent::GetVerticalChange");
    return verticalChange;
}

PanelObserver::PanelObserver() { NoteHostCall("DG::PanelObserver::PanelObserver"); }

// Panels keep plain pointers to their observers, so a dying observer must leave each live panel's
// list or a later event would call a destroyed object. The call is noted in the form that cannot
// throw, because an exception leaving a destructor ends the process.
PanelObserver::~PanelObserver()
{
    NoteHostCallNoFault("DG::PanelObserver::~PanelObserver");
    RemoveObserverEverywhere(*this);
}

void PanelObserver::PanelOpened(const PanelEvent&) { NoteHostCall("DG::PanelObserver::PanelOpened"); }
void PanelObserver::PanelClosed(const PanelCloseEvent&) { NoteHostCall("DG::PanelObserver::PanelClosed"); }
// The default handler leaves the bool as the caller set it, so the caller's initial value decides
// unless an override writes it.
void PanelObserver::PanelCloseRequested(const PanelCloseRequestEvent&, bool*)
{
    NoteHostCall("DG::PanelObserver::PanelCloseRequested");
}
void PanelObserver::PanelResizing(const PanelResizeEvent&) { NoteHostCall("DG::PanelObserver::PanelResizing"); }
void PanelObserver::PanelResized(const PanelResizeEvent&) { NoteHostCall("DG::PanelObserver::PanelResized"); }
void PanelObserver::PanelResizeExited(const PanelResizeEvent&) { NoteHostCall("DG::PanelObserver::PanelResizeExited"); }

Panel::Panel() { NoteHostCall("DG::Panel::Panel"); }
Panel::~Panel() { NoteHostCallNoFault("DG::Panel::~Panel"); }

const Panel& Panel::GetReference() const
{
    NoteHostCall("DG::Panel::GetReference");
    return *this;
}

// Attaching the same observer twice keeps one entry, so it hears an event once and one Detach is
// enough. The observer is not owned.
void Panel::Attach(PanelObserver& observer)
{
    NoteHostCall("DG::Panel::Attach");
    auto& observers = Checked(impl).observers;
    if (std::find(observers.begin(), observers.end(), &observer) == observers.end())
        observers.push_back(&observer);
}

// Detaching an observer that is not in the list changes nothing.
void Panel::Detach(PanelObserver& observer)
{
    NoteHostCall("DG::Panel::Detach");
    auto& observers = Checked(impl).observers;
    observers.erase(std::remove(observers.begin(), observers.end(), &observer), observers.end());
}

void Panel::DisableItems()
{
    NoteHostCall("DG::Panel::DisableItems");
    PanelImpl& panel = Checked(impl);
    for (HWND item : panel.itemWindows)
        EnableWindow(item, FALSE);
    // The flag records the state for the panel as a whole; the loop reaches just the windows in
    // itemWindows at this moment.
    panel.itemsEnabled = false;
}

void Panel::EnableItems()
{
    NoteHostCall("DG::Panel::EnableItems");
    PanelImpl& panel = Checked(impl);
    for (HWND item : panel.itemWindows)
        EnableWindow(item, TRUE);
    panel.itemsEnabled = true;
}

// Items resized in between are moved without redrawing (SWP_NOREDRAW); the last End repaints once.
// WM_SETREDRAW is not used: its TRUE sets WS_VISIBLE and would show a hidden palette.
void Dialog::BeginMoveResizeItems()
{
    NoteHostCall("DG::Dialog::BeginMoveResizeItems");
    // Brackets nest: Begin, Begin, End, End takes the depth through 1, 2, 1, 0, and the repaint
    // comes at 0.
    ++Checked(impl).moveResizeDepth;
}

void Dialog::EndMoveResizeItems()
{
    NoteHostCall("DG::Dialog::EndMoveResizeItems");
    PanelImpl& panel = Checked(impl);
    // A stray End must not lower the count: from below zero, the next matched pair would not end
    // at 0 and its repaint would be lost.
    if (panel.moveResizeDepth == 0) {
        ReportMisuse("DG::Dialog::EndMoveResizeItems", "no BeginMoveResizeItems is open");
        return;
    }
    // The decrement stands first in the condition, so the depth is kept right even for a panel
    // without a window.
    if (--panel.moveResizeDepth == 0 && panel.window != nullptr)
        RedrawWindow(panel.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The argument is ignored; the window is shown at its present place and size.
void ModelessBase::Show(GS::Int16)
{
    NoteHostCall("DG::ModelessBase::Show");
    ShowWindow(Checked(impl).window, SW_SHOW);
}

void ModelessBase::Hide()
{
    NoteHostCall("DG::ModelessBase::Hide");
    ShowWindow(Checked(impl).window, SW_HIDE);
}

bool ModelessBase::IsVisible() const
{
    NoteHostCall("DG::ModelessBase::IsVisible");
    return IsWindowVisible(Checked(impl).window) != FALSE;
}

void ModelessBase::BeginEventProcessing()
{
    NoteHostCall("DG::ModelessBase::BeginEventProcessing");
    PanelImpl& panel = Checked(impl);
    // Set before ReportClientSize, so that call already finds event processing on.
    panel.eventProcessing = true;
    ReportClientSize(panel);
}

// Has to be called before the palette is destroyed; the destructor reports misuse while the flag
// is still set.
void ModelessBase::EndEventProcessing()
{
    NoteHostCall("DG::ModelessBase::EndEventProcessing");
    Checked(impl).eventProcessing = false;
}

Palette::Palette(GSResModule dialogModule, GS::Int16 resId, GSResModule, const GS::Guid& guid)
{
    NoteHostCall("DG::Palette::Palette");
    // The unique_ptr holds the panel until its window exists. If reading the resource or creating
    // the window throws, the panel is freed and has not yet entered LivePanels.
    auto panel = std::make_unique<PanelImpl>();
    panel->owner = this;
    // FindPanel later compares this text exactly, so a lookup needs the same form: braces and
    // upper-case hex digits.
    panel->guid = guid.ToUniString().ToCStr(0, GS::MaxUIndex, GS::CC_UTF8).Get();
    panel->dialog = ReadDialogResource(static_cast<HMODULE>(dialogModule), resId);
    panel->serial = nextSerial++;
    CreatePaletteWindow(*panel, static_cast<HMODULE>(dialogModule));
    // From here the raw pointer owns the panel, and the destructor deletes it.
    impl = panel.release();
    LivePanels().push_back(impl);
    // Told last, when the palette is already in the list and can be found from the callback.
    if (DGHost::Observer* observer = HostObserver())
        observer->PaletteCreated(impl->guid, impl->dialog.title);
}

Palette::~Palette()
{
    NoteHostCallNoFault("DG::Palette::~Palette");
    PanelImpl* panel = impl;
    // Cleared before the teardown, so a call on this palette from inside it throws in Checked
    // instead of using a half-destroyed panel.
    impl = nullptr;
    if (panel == nullptr)
        return;
    if (panel->eventProcessing)
        ReportMisuse("DG::Palette::~Palette", "destroyed before EndEventProcessing");
    auto& panels = LivePanels();
    // Leaves the list before the window goes, so FindPanel and IsLive no longer find the panel
    // while DestroyPaletteWindow runs.
    panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
    // Items are not deleted here. They lose their links to the panel and window, which would
    // dangle after this destructor.
    for (ItemImpl* item : panel->items) {
        item->panel = nullptr;
        item->window = nullptr;
    }
    DestroyPaletteWindow(*panel);
    // Has to come before the delete, since the guid and title are read from the panel.
    if (DGHost::Observer* observer = HostObserver())
        observer->PaletteDestroyed(panel->guid, panel->dialog.title);
    delete panel;
}

// Stores the flags and reports success; the docked state stays as it is.
bool Palette::DisableDock(GS::Int32 flags)
{
    NoteHostCall("DG::Palette::DisableDock");
    Checked(impl).dockFlags = flags;
    return true;
}

bool Palette::IsDocked() const
{
    NoteHostCall("DG::Palette::IsDocked");
    return Checked(impl).docked;
}

void Palette::UnDock()
{
    NoteHostCall("DG::Palette::UnDock");
    Checked(impl).docked = false;
}

}  // namespace DG
