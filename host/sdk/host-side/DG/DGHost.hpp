// Host side only: what the host application sees of the add-on's palettes and does to them as a host (and
// a user) would. Palettes are named by their GUID text, upper case with braces.
//
// Exported by ordinal only (DG.def.in), as everything the host keeps to itself: no add-on finds these by name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DG/DG.hpp"
#include "JavascriptEngine/HostScript.hpp"

#ifdef DG_BUILD
#define DG_HOST_SIDE
#else
#define DG_HOST_SIDE __declspec(dllimport)
#endif

namespace DGHost {

// Told of everything an add-on does with its palettes and pages, as it happens, on the user-interface thread.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void PaletteCreated(const std::string& guid, const std::string& title) = 0;
    virtual void PaletteDestroyed(const std::string& guid, const std::string& title) = 0;
    virtual void BridgeRegistered(const std::string& guid, const std::string& object,
                                  const std::vector<std::string>& functions) = 0;
    virtual void UrlLoaded(const std::string& guid, const GS::UniString& url) = 0;
    virtual void HtmlLoaded(const std::string& guid, const GS::UniString& html) = 0;
    virtual void ScriptExecuted(const std::string& guid, const GS::UniString& script) = 0;
    // An exception left an add-on's observer while the host notified it (`where`: the notification's name).
    virtual void AddOnEscaped(const char* where, const char* what) = 0;
    // The add-on broke a rule of the dialog manager (`where`: the call that tells, `what`: the rule).
    virtual void AddOnMisused(const char* where, const char* what) = 0;
};

// One observer at a time; null: nobody is told.
DG_HOST_SIDE void SetObserver(Observer* observer);

// The host calls this whenever a call into the add-on returns to it: a move-and-resize bracket that the add-on
// left open is a misuse, and the host closes it. (The dialog manager itself checks after each notification.)
DG_HOST_SIDE void AddOnReturned();

enum class LastLoad { None, Url, Html };

struct PaletteState {
    std::string guid;
    std::string title;     // UTF-8
    void* window = nullptr;  // the palette's top-level HWND
    bool visible = false;
    bool docked = false;
    bool itemsEnabled = true;  // DisableItems, EnableItems
    int browserWidth = 0;  // the first browser item's size, 0 × 0 without one
    int browserHeight = 0;
    LastLoad lastLoad = LastLoad::None;
    GS::UniString loaded;  // the URL or HTML last loaded into that browser
};

// Every palette that exists now, in the order they were made.
DG_HOST_SIDE std::vector<PaletteState> Palettes();

// The user clicks the palette's close box: the observers' close request, then what the host does after
// it. Whether an observer accepted; nullopt when no such palette exists.
DG_HOST_SIDE std::optional<bool> RequestClose(const std::string& guid);
// The user drags the palette's frame: its window grows by dx, dy (observers hear of it through the window's
// resize). False when no such palette exists.
DG_HOST_SIDE bool ResizePalette(const std::string& guid, int dx, int dy);
// The user drags the palette by its caption: its window's top left goes to x, y (screen coordinates). False
// when no such palette exists.
DG_HOST_SIDE bool MovePalette(const std::string& guid, int x, int y);
// The host docks the palette (whatever DisableDock said), or maximizes its window.
DG_HOST_SIDE bool DockPalette(const std::string& guid);
DG_HOST_SIDE bool MaximizePalette(const std::string& guid);

// Whether the palette's browser has a script object `object` with a function `function` (so that a caller can
// tell a missing function from a failing one before calling).
DG_HOST_SIDE bool HasBridgeFunction(const std::string& guid, const std::string& object, const std::string& function);

// Calls function `function` of the script object named `object` registered in the palette's browser, as the
// page would. Raises std::invalid_argument when the palette, object or function does not exist; whatever
// the add-on's function raises passes on to the caller.
DG_HOST_SIDE GS::Ref<HostScript::Base> CallBridgeFunction(const std::string& guid, const std::string& object,
                                                          const std::string& function,
                                                          GS::Ref<HostScript::Base> argument);

}  // namespace DGHost
