// The render palette: the page palette whose browser shows the render page. At most one exists, owned by
// RenderPaletteRef; it hides instead of closing, and each show undocks and places it anew. Everything here runs
// on the host's user-interface thread.
#pragma once

#include "AddOn/AddOnInterface.hpp"
#include "DG/DG.hpp"
#include "palettes/PagePalette.hpp"

namespace QuorRender {

// What the palette lets the host offer for docking.
inline constexpr GS::Int32 kRenderPaletteDockFlags = 3;

// The render palette's identity for the host, built when the module is loaded.
const GS::Guid& RenderPaletteGuid();

class BrowserPalette : public PagePalette<BrowserPalette> {
public:
    static const PaletteKind<BrowserPalette> kKind;

    // Registers "QuorRenderBridge" in the browser; LoadLocalPage calls it before the page is loaded.
    void RegisterJavaScriptBridge();

    // A capture of the current view is owed to the page.
    bool refreshPending = false;
    // The page has called NotifyReady since the palette was made; never cleared.
    bool pageReady = false;
};

// The only owner of the render palette: it exists exactly when this is not empty. Never destroyed with
// the module's static objects (the unload may run on a worker thread, where no window may go).
extern GS::Ref<BrowserPalette>& RenderPaletteRef;

// Builds the palette, its bridge and page, unless it exists. On an error everything built so far is
// destroyed, RenderPaletteRef stays empty and the error goes on to the caller.
void CreateRenderPalette();
// Destroys the palette at once, if it exists.
void ReleaseRenderPalette();

GSErr RenderPaletteEventHandler(GS::UInt32 eventCode, GS::Int32 param, void* data);

// Undocked, shown on top and placed anew.
void ShowRenderPalette(BrowserPalette& palette);
// The render menu command: show, owe a capture, and run it now if a key is stored and the page is ready.
void OpenRenderPalette(BrowserPalette& palette);
// Frames the palette's window, sizes it to 80% of its monitor's work area, centred, and brings it forward.
void PlacePaletteWindow();

GSErr RenderPaletteControl(GS::Int32 referenceValue, GS::Int32 message, void* param);

}  // namespace QuorRender
