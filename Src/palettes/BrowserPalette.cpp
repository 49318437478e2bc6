/*
 * Supplies what sets the render palette apart from the shared page palette code: its kind table,
 * its host callbacks and the way its window is shown. The callbacks hand over to the shared
 * templates, which come back here through the table's function pointers. Showing undocks the
 * palette, makes it visible and then searches the top-level windows for it by process and title,
 * to frame, size and centre it.
 */
#include "palettes/BrowserPalette.hpp"

#include <windows.h>

#include <cwchar>

#include "AddonResources.hpp"
#include "palettes/PageProfile.hpp"
#include "palettes/ViewCapture.hpp"

namespace QuorRender {
namespace {

constexpr int kWindowTitleUnits = 512;
constexpr LONG_PTR kPaletteFrameStyle = WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
// Windows applies a changed frame style only after SetWindowPos with SWP_FRAMECHANGED; the other
// flags leave size, place, order and activation alone.
constexpr UINT kKeepSizeFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
constexpr UINT kPlaceFlags = SWP_SHOWWINDOW | SWP_FRAMECHANGED;
constexpr double kWorkAreaShare = 0.8;

const GS::Guid renderPaletteGuid("{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}");

// Docking stays off, and a docked palette comes loose.
void KeepUndocked(BrowserPalette& palette)
{
    palette.DisableDock(kRenderPaletteDockFlags);
    if (palette.IsDocked())
        palette.UnDock();
}

void PlaceWindow(HWND window)
{
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | kPaletteFrameStyle);
    // A maximized window keeps its size and only has its new frame applied.
    if (IsZoomed(window)) {
        SetWindowPos(window, nullptr, 0, 0, 0, 0, kKeepSizeFlags);
        return;
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const int width = monitor.rcWork.right - monitor.rcWork.left;
    const int height = monitor.rcWork.bottom - monitor.rcWork.top;
    // A work area of 1920 by 1040 gives a window of 1536 by 832, set 192 and 104 units in from the
    // area's own corner, which need not be 0,0 on a second monitor.
    const int cx = int(width * kWorkAreaShare);
    const int cy = int(height * kWorkAreaShare);
    SetWindowPos(window, nullptr, monitor.rcWork.left + (width - cx) / 2, monitor.rcWork.top + (height - cy) / 2,
                 cx, cy, kPlaceFlags);
}

// Called by EnumWindows for each top-level window; places the first one of this process with the
// palette's title and stops the walk there.
BOOL CALLBACK PlaceIfRenderPalette(HWND window, LPARAM) noexcept
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    wchar_t title[kWindowTitleUnits] = {};
    GetWindowTextW(window, title, kWindowTitleUnits);
    if (std::wcscmp(title, Resources::kRenderPaletteTitle) != 0)
        return TRUE;
    PlaceWindow(window);
    SetForegroundWindow(window);
    return FALSE;
}

}  // namespace

// Must stay above kKind, whose owner binds to this object: dynamic initialization within a source
// file follows the order of definition.
GS::Ref<BrowserPalette>& RenderPaletteRef = *new GS::Ref<BrowserPalette>();

const GS::Guid& RenderPaletteGuid() { return renderPaletteGuid; }

const PaletteKind<BrowserPalette> BrowserPalette::kKind{
    .dialog = Resources::kRenderPaletteDialog,
    .browserItem = Resources::kRenderPaletteBrowserItem,
    .guid = &RenderPaletteGuid,
    .page = kRenderPageProfile,
    .owner = RenderPaletteRef,
    .releaseHandler = &RenderPaletteEventHandler,
    .prepare = &KeepUndocked,
    .show = &ShowRenderPalette,
    .showsAgainWhenHidden = true,
    .destroyWhere = "BrowserPalette.Destroy",
    .closeRequestedWhere = "BrowserPalette.PanelCloseRequested",
    .resizedWhere = "BrowserPalette.PanelResized",
};

void CreateRenderPalette() { CreatePagePalette<BrowserPalette>(); }

void ReleaseRenderPalette() { ReleasePagePalette<BrowserPalette>(); }

GSErr RenderPaletteEventHandler(GS::UInt32 eventCode, GS::Int32, void*)
{
    return HandlePaletteEvent<BrowserPalette>("RenderPaletteEventHandler", eventCode);
}

void ShowRenderPalette(BrowserPalette& palette)
{
    KeepUndocked(palette);
    palette.Show(DG::TopModeless);
    // Tested again because KeepUndocked ran before Show; a palette that is docked by now must come
    // loose before its window is placed.
    if (palette.IsDocked())
        palette.UnDock();
    PlacePaletteWindow();
}

void OpenRenderPalette(BrowserPalette& palette)
{
    ShowRenderPalette(palette);
    // Set before the two tests, so that the capture is already owed when either of them keeps it
    // from running here.
    palette.refreshPending = true;
    if (!AskForKeyIfNone(palette) && palette.pageReady)
        RunOwedCapture(palette);
}

void PlacePaletteWindow()
{
    // EnumWindows also answers FALSE when the callback stops the walk, so its result would not
    // tell a failure from a palette found.
    EnumWindows(&PlaceIfRenderPalette, 0);
}

GSErr RenderPaletteControl(GS::Int32, GS::Int32 message, void* param)
{
    return ControlPagePalette<BrowserPalette>("RenderPaletteControl", message, param);
}

}  // namespace QuorRender
