// The dialog manager of the stand-in host: palettes built from an add-on's GSDG dialog resource as real
// Win32 top-level windows, their panels and observers, items, and the embedded browser.
//
// A palette's window is created hidden when the palette is constructed; its client area has the dialog's
// size (or less: Windows keeps a new window within the screen), and each item is a child window at the
// item's place. Observers hear of the user's close request and of every change of the palette's size (the
// user's, or SetWindowPos by anyone) from the dialog's size on, while the palette processes events: a change
// before BeginEventProcessing, such as a window made smaller than its dialog, is told then. Every call runs
// on the host's user-interface thread.
#pragma once

#include "GSRoot/GSRoot.hpp"
#include "JavascriptEngine/JavascriptEngine.hpp"

#ifdef DG_BUILD
#define DG_DLL_EXPORT __declspec(dllexport)
#else
#define DG_DLL_EXPORT __declspec(dllimport)
#endif

namespace DG {

class Panel;
class PanelImpl;  // the host's side of a panel: its window, items and observers
class ItemImpl;

// Show's position argument: on top of the other modeless windows.
constexpr GS::Int16 TopModeless = -32768;

class DG_DLL_EXPORT PanelEvent {
public:
    explicit PanelEvent(Panel* source);
    Panel* GetSource() const;

private:
    Panel* source;
};

class DG_DLL_EXPORT PanelCloseEvent : public PanelEvent {
public:
    using PanelEvent::PanelEvent;
};

class DG_DLL_EXPORT PanelCloseRequestEvent : public PanelEvent {
public:
    using PanelEvent::PanelEvent;
};

class DG_DLL_EXPORT PanelResizeEvent : public PanelEvent {
public:
    PanelResizeEvent(Panel* source, GS::Int16 horizontalChange, GS::Int16 verticalChange);
    // Signed changes of the panel's client size, in pixels.
    GS::Int16 GetHorizontalChange() const;
    GS::Int16 GetVerticalChange() const;

private:
    GS::Int16 horizontalChange;
    GS::Int16 verticalChange;
};

// Notifications of a panel, in this slot order. Each default does nothing.
class DG_DLL_EXPORT PanelObserver {
public:
    PanelObserver();
    // Detaches itself from every panel it still observes.
    virtual ~PanelObserver();

    virtual void PanelOpened(const PanelEvent& ev);
    virtual void PanelClosed(const PanelCloseEvent& ev);
    // The user asks to close the panel (its close box). Set *accepted to true to take the request; the host
    // then leaves the window to the observer. Not accepted: the host hides the window itself.
    virtual void PanelCloseRequested(const PanelCloseRequestEvent& ev, bool* accepted);
    virtual void PanelResizing(const PanelResizeEvent& ev);
    // The panel's client size changed by the event's amounts.
    virtual void PanelResized(const PanelResizeEvent& ev);
    virtual void PanelResizeExited(const PanelResizeEvent& ev);
};

class DG_DLL_EXPORT Panel {
public:
    virtual ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // The panel that items of this panel are built on.
    const Panel& GetReference() const;

    void Attach(PanelObserver& observer);
    void Detach(PanelObserver& observer);

    void DisableItems();
    void EnableItems();

protected:
    Panel();
    PanelImpl* impl = nullptr;

private:
    friend class Item;  // builds its item on the panel's side
};

class DG_DLL_EXPORT Dialog : public Panel {
public:
    // Item moves and resizes between these two calls are shown together. Brackets nest; each Begin is ended
    // before the add-on returns to the host.
    void BeginMoveResizeItems();
    void EndMoveResizeItems();
};

class DG_DLL_EXPORT ModelessBase : public Dialog {
public:
    void Show(GS::Int16 position = TopModeless);
    void Hide();
    bool IsVisible() const;

    // Construction ends with the first, destruction begins with the second.
    void BeginEventProcessing();
    void EndEventProcessing();
};

// A floating (and dockable) palette, identified to the host by its GUID.
class DG_DLL_EXPORT Palette : public ModelessBase {
public:
    // Reads GSDG resource `resId` from `dialogModule`: title, client size, items. Raises GS::Exception when the
    // resource is missing or malformed.
    Palette(GSResModule dialogModule, GS::Int16 resId, GSResModule iconModule, const GS::Guid& guid);
    ~Palette() override;

    // Which docking the host may offer; the answer says whether the flags were taken.
    bool DisableDock(GS::Int32 flags);
    bool IsDocked() const;
    void UnDock();
};

class DG_DLL_EXPORT Item {
public:
    // Item `itemNumber` of the panel's dialog resource. Raises GS::Exception when the dialog has no such item.
    Item(const Panel& panel, GS::Int16 itemNumber);
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // Grows the item by the two (signed) amounts.
    void Resize(GS::Int16 horizontalChange, GS::Int16 verticalChange);
    GS::Int16 GetWidth() const;
    GS::Int16 GetHeight() const;

protected:
    ItemImpl* impl = nullptr;
};

#if HOST_MAJOR_VERSION >= 27
// The embedded browser on a dialog item. Its page operations are virtual: the page interface, in this slot
// order, which the host offers by no name (only the constructor and destructor are exported): an add-on reaches
// them through the browser's table, and a call bound to the member itself does not link. Boolean results tell
// whether the host took the request.
class Browser : public Item {
public:
    DG_DLL_EXPORT Browser(const Panel& panel, GS::Int16 itemNumber);
    DG_DLL_EXPORT ~Browser() override;

    virtual bool LoadURL(const GS::UniString& url);
    virtual bool LoadHTML(const GS::UniString& html);
    virtual bool ExecuteJS(const GS::UniString& script);
    virtual bool RegisterAsynchJSObject(GS::Ref<JS::Object> object);
};
#else
// Before Archicad 27 the page operations are plain members of the browser's base, reached by their names.
class DG_DLL_EXPORT BrowserBase : public Item {
public:
    BrowserBase(const Panel& panel, GS::Int16 itemNumber);
    ~BrowserBase() override;

    bool LoadURL(const GS::UniString& url);
    bool LoadHTML(const GS::UniString& html);
    bool ExecuteJS(const GS::UniString& script);
    bool RegisterAsynchJSObject(GS::Ref<JSObject> object);
};

// The embedded browser on a dialog item.
class DG_DLL_EXPORT Browser : public BrowserBase {
public:
    Browser(const Panel& panel, GS::Int16 itemNumber);
    ~Browser() override;
};
#endif

}  // namespace DG
