#include "palettes/BrowserPalette.hpp"

#include <windows.h>

#include <cwchar>

#include "AddonResources.hpp"
#include "Archicad/HostBoundary.hpp"
#include "Archicad/HostServices.hpp"
#include "Archicad/ResourceModule.hpp"
#include "palettes/HostObjects.hpp"
#include "palettes/PageLoading.hpp"
#include "palettes/PageScripting.hpp"
#include "palettes/PaletteBehaviour.hpp"
#include "palettes/RenderPageScripts.hpp"
#include "palettes/ViewCapture.hpp"
#include "relay/ApiKeyStore.hpp"

namespace QuorRender {
namespace {

constexpr int kWindowTitleUnits = 512;
constexpr LONG_PTR kPaletteFrameStyle = WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
constexpr UINT kKeepSizeFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
constexpr UINT kPlaceFlags = SWP_SHOWWINDOW | SWP_FRAMECHANGED;
constexpr double kWorkAreaShare = 0.8;

const GS::Guid renderPaletteGuid("{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}");

bool RenderPaletteExists() { return !RenderPaletteRef.IsNull(); }

void PlaceWindow(HWND window)
{
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | kPaletteFrameStyle);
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

GS::Ref<BrowserPalette>& RenderPaletteRef = *new GS::Ref<BrowserPalette>();

const GS::Guid& RenderPaletteGuid() { return renderPaletteGuid; }

BrowserPalette::BrowserPalette()
    : DG::Palette(ResourceModule(), Resources::kRenderPaletteDialog, ResourceModule(), RenderPaletteGuid()),
      DG::PanelObserver(),
      browser(GetReference(), Resources::kRenderPaletteBrowserItem)
{
}

BrowserPalette::~BrowserPalette()
{
    EndPaletteEvents("BrowserPalette.Destroy", *this);
}

void BrowserPalette::PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted)
{
    HideOnCloseRequest("BrowserPalette.PanelCloseRequested", *this, accepted);
}

void BrowserPalette::PanelResized(const DG::PanelResizeEvent& ev)
{
    ResizeBrowserWithPalette("BrowserPalette.PanelResized", *this, browser, ev);
}

void CreateRenderPalette()
{
    if (RenderPaletteExists())
        return;
    GS::Ref<BrowserPalette> palette = MakeHostRef<BrowserPalette>();
    Host::SubscribeHostEvent(kPaletteReleaseEvent, &RenderPaletteEventHandler);
    palette->Attach(*palette);
    palette->BeginEventProcessing();
    palette->DisableDock(kRenderPaletteDockFlags);
    if (palette->IsDocked())
        palette->UnDock();
    LoadLocalPage(*palette, kRenderPageProfile);
    RenderPaletteRef = std::move(palette);
    Host::KeepAddonLoaded(true);
}

void ReleaseRenderPalette()
{
    // Emptied before the palette goes, so that nothing reached during its destruction finds it.
    if (RenderPaletteExists())
        RenderPaletteRef.Clear();
}

GSErr RenderPaletteEventHandler(GS::UInt32 eventCode, GS::Int32, void*)
{
    return Host::GuardHostCall("RenderPaletteEventHandler", AddOn::NoError, [&] {
        if (eventCode == kPaletteReleaseEvent && RenderPaletteExists())
            ReleaseRenderPalette();
        return AddOn::NoError;
    });
}

void ShowRenderPalette(BrowserPalette& palette)
{
    palette.DisableDock(kRenderPaletteDockFlags);
    if (palette.IsDocked())
        palette.UnDock();
    palette.Show(DG::TopModeless);
    if (palette.IsDocked())
        palette.UnDock();
    PlacePaletteWindow();
}

void OpenRenderPalette(BrowserPalette& palette)
{
    ShowRenderPalette(palette);
    palette.refreshPending = true;
    if (ReadApiKey().IsEmpty()) {
        RunPageScript(palette, FixedScript(kKeyDialogScript));
        return;
    }
    if (palette.pageReady) {
        palette.refreshPending = false;
        RefreshCurrentView(palette);
    }
}

void PlacePaletteWindow()
{
    EnumWindows(&PlaceIfRenderPalette, 0);
}

GSErr RenderPaletteControl(GS::Int32, GS::Int32 message, void* param)
{
    return Host::GuardHostCall("RenderPaletteControl", AddOn::NoError, [&] {
        const PaletteControl<BrowserPalette> palette{RenderPaletteRef, &CreateRenderPalette, &ShowRenderPalette, true};
        HandlePaletteMessage(palette, message, param);
        return AddOn::NoError;
    });
}

}  // namespace QuorRender
