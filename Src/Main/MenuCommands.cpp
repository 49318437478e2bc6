/*
 * Turns a menu click into opening one of the two palettes. InitializeAddon installs
 * MenuCommandHandler for each menu; it runs HandleMenuCommand inside the host guard, which logs
 * the click and picks the palette by the menu's resource id.
 */
#include "Main/MenuCommands.hpp"

#include "Archicad/HostBoundary.hpp"
#include "Log/AddonLog.hpp"
#include "palettes/BrowserPalette.hpp"
#include "palettes/KeyPalette.hpp"

namespace QuorRender {
namespace {

constexpr const char* kMenuClickLine = "menu click resource=%d index=%d";
constexpr const char* kUnhandledMenuLine = "unhandled menu index=%d";

// The command is the first item of each menu.
constexpr std::int32_t kCommandItemIndex = 1;

GSErr HandleMenuCommand(const AddOn::MenuParams* params)
{
    // Null parameters and other items are ignored without a log line.
    if (params == nullptr || params->itemIndex != kCommandItemIndex)
        return AddOn::NoError;
    LogPrintf(kMenuClickLine, int(params->resId), int(kCommandItemIndex));
    switch (params->resId) {
        // Each creation returns at once when its palette exists.
        case Resources::kRenderMenu:
            // Creation has to come first, since the next line dereferences the palette reference.
            CreateRenderPalette();
            OpenRenderPalette(*RenderPaletteRef);
            break;
        case Resources::kApiKeyMenu:
            CreateKeyPalette();
            ShowKeyPalette(*KeyPaletteRef);
            break;
        default:
            LogPrintf(kUnhandledMenuLine, int(params->itemIndex));
            break;
    }
    return AddOn::NoError;
}

}  // namespace

GSErr MenuCommandHandler(const AddOn::MenuParams* params)
{
    // An error is answered with NoError as well, so it shows only in the log.
    return Host::GuardHostCall("MenuCommandHandler", AddOn::NoError, [&] { return HandleMenuCommand(params); });
}

}  // namespace QuorRender
