// The two exports and the four entry callbacks that the host calls, in the order it calls them.
#include <cstring>
#include <filesystem>
#include <optional>

#include "AddOn/AddOnInterface.hpp"
#include "AddonResources.hpp"
#include "Archicad/HostBoundary.hpp"
#include "Archicad/HostServices.hpp"
#include "Archicad/HostText.hpp"
#include "Archicad/ResourceModule.hpp"
#include "BuildConstants.hpp"
#include "Log/AddonLog.hpp"
#include "Main/MenuCommands.hpp"
#include "Main/PaletteControls.hpp"
#include "RS/RS.hpp"
#include "Windows/ModuleInfo.hpp"
#include "Windows/WideText.hpp"
#include "palettes/BrowserPalette.hpp"
#include "palettes/KeyPalette.hpp"

namespace QuorRender {
namespace {

// Positions in string lists, counted from 1. The first two index the kAddonStrings list, the next
// two the list that carries the menu's own id.
constexpr std::int32_t kNameString = 1;
constexpr std::int32_t kDescriptionString = 2;
constexpr std::int32_t kMenuTitleString = 1;
constexpr std::int32_t kMenuItemString = 2;
constexpr std::int32_t kMenuCommandItem = 1;

// The host's answer for "this add-on runs here".
constexpr GSErr kEnvironmentAccepted = 2;

// The lines with %d or %s are LogPrintf formats, and their %d values are cast to int at the call.
// kLoadedApxLine and kFreeDataLine go to WriteLogLine as plain text.
constexpr const char* kLoadedApxLine = "loaded apx=";
constexpr const char* kMenuStringLine = "resource=%d string=%d text=%s";
constexpr const char* kRegisterMenuLine = "RegisterMenu resource=%d result=%d";
constexpr const char* kInstallMenuHandlerLine = "InstallMenuHandler resource=%d result=%d";
constexpr const char* kMountedLine = "mounted resource=%d index=1 result=%d text=%s";
constexpr const char* kRegisterRenderPaletteLine = "Register render palette result=%d";
constexpr const char* kRegisterKeyPaletteLine = "Register key palette result=%d";
constexpr const char* kFreeDataLine = "FreeData";

// Reads one entry of a string list from the add-on's own module; the host writes it into `text`
// through the pointer.
std::string ReadResourceString(std::int32_t resId, std::int32_t index)
{
    GS::UniString text;
    RSGetIndString_ParamAdapter(&text, resId, index, ResourceModule());
    return HostTextToNarrow(text);
}

// Logs the build and the module's path, then gives the host the add-on's name and description. No
// host context is set at this stage, so it uses only resources and the log.
GSErr CheckEnvironment(AddOn::EnvironmentRecord* environment)
{
    WriteLogLine(Build::kVersionLine);
    if (const std::optional<HMODULE> module = OwnModule()) {
        // A path that cannot be had is logged as empty, so "loaded apx=" with nothing behind it
        // means that this lookup failed.
        const std::filesystem::path file = ModuleFilePath(*module).value_or(std::filesystem::path());
        WriteLogLine(kLoadedApxLine + WideToUtf8(file.native()));
    }
    // A null record skips the two texts only; the add-on is still accepted.
    if (environment != nullptr) {
        RSGetIndString_ParamAdapter(&environment->addOnName, Resources::kAddonStrings, kNameString, ResourceModule());
        RSGetIndString_ParamAdapter(&environment->addOnDescription, Resources::kAddonStrings, kDescriptionString,
                                    ResourceModule());
    }
    return kEnvironmentAccepted;
}

// Registers the menus in the order of kMenuIds and stops at the first one refused, answering the
// host's code. Menus registered before it are not taken back. Each menu's texts are logged before
// its registration, so the log shows them even when the host refuses it.
GSErr RegisterCommands()
{
    for (const std::int16_t menuId : kMenuIds) {
        for (const std::int32_t string : {kMenuTitleString, kMenuItemString})
            LogPrintf(kMenuStringLine, int(menuId), int(string), ReadResourceString(menuId, string).c_str());
        const GSErr result = Host::RegisterMenu(menuId);
        LogPrintf(kRegisterMenuLine, int(menuId), int(result));
        if (result != AddOn::NoError)
            return result;
    }
    return AddOn::NoError;
}

// The reference id is computed from the GUID, so the two cannot drift apart. `logLine` must hold
// exactly one %d, for the result.
GSErr RegisterPalette(const GS::Guid& guid, AddOn::PaletteControlProc* control, const char* logLine)
{
    const GSErr result = Host::RegisterPaletteControl(PaletteReferenceId(guid), control, guid);
    LogPrintf(logLine, int(result));
    return result;
}

// Installs the handler for each menu, then registers the render palette, then the key palette. The
// first failure ends the sequence with its code, and the steps already done stay in place.
GSErr InitializeAddon()
{
    for (const std::int16_t menuId : kMenuIds) {
        const GSErr installed = Host::InstallMenuHandler(menuId, &MenuCommandHandler);
        LogPrintf(kInstallMenuHandlerLine, int(menuId), int(installed));
        if (installed != AddOn::NoError)
            return installed;
        if constexpr (Build::kReadsMenuItemText) {
            GS::UniString text;
            // A diagnostic read: its code goes to the log and is not returned, so a failed read
            // does not stop the initialization.
            const GSErr read = Host::ReadMenuItemText(menuId, kMenuCommandItem, text);
            LogPrintf(kMountedLine, int(menuId), int(read), HostTextToNarrow(text).c_str());
        }
    }
    const GSErr render = RegisterPalette(RenderPaletteGuid(), &RenderPaletteControl, kRegisterRenderPaletteLine);
    if (render != AddOn::NoError)
        return render;
    return RegisterPalette(KeyPaletteGuid(), &KeyPaletteControl, kRegisterKeyPaletteLine);
}

// Lets go of both palettes while the host context is still set. The LoadedModule destructor may
// call the same two release functions again at unload, so they have to accept a palette that is
// already gone.
GSErr FreeData()
{
    WriteLogLine(kFreeDataLine);
    ReleaseRenderPalette();
    ReleaseKeyPalette();
    return AddOn::NoError;
}

// The entry guard: without a service table the add-on does nothing.
GSErr GuardedCheckEnvironment(AddOn::EnvironmentRecord* environment)
{
    // This answer differs from kEnvironmentAccepted, and also from the APIERR_GENERAL that the
    // other three callbacks give without a table.
    if (!Host::HasServiceTable())
        return AddOn::NoError;
    return Host::GuardHostCall("CheckEnvironment", AddOn::APIERR_GENERAL, [&] { return CheckEnvironment(environment); });
}

GSErr GuardedRegisterCommands(void*)
{
    if (!Host::HasServiceTable())
        return AddOn::APIERR_GENERAL;
    return Host::GuardHostCall("RegisterCommands", AddOn::APIERR_GENERAL, [] { return RegisterCommands(); });
}

GSErr GuardedInitializeAddon(AddOn::HostContext context)
{
    if (!Host::HasServiceTable())
        return AddOn::APIERR_GENERAL;
    // Stored before the body runs, because installing menu handlers and registering palettes pass
    // the context to the host.
    Host::SetHostContext(context);
    return Host::GuardHostCall("InitializeAddon", AddOn::APIERR_GENERAL, [] { return InitializeAddon(); });
}

GSErr GuardedFreeData()
{
    if (!Host::HasServiceTable())
        return AddOn::APIERR_GENERAL;
    const GSErr result = Host::GuardHostCall("FreeData", AddOn::APIERR_GENERAL, [] { return FreeData(); });
    // Cleared only after the body. GuardHostCall returns on an error instead of raising, so this
    // line is reached after a failure as well.
    Host::SetHostContext(nullptr);
    return result;
}

}  // namespace
}  // namespace QuorRender

// Hands the host the four guarded callbacks and the version values. It calls no service, as the
// table arrives separately through SetImportedFuncAddrs.
extern "C" void GetExportedFuncAddrs(AddOn::ExportRecord* record)
{
    if (record == nullptr)
        return;
    // Must precede the assignments: it clears whatever the host's memory held, so fields not set
    // below read as zero.
    std::memset(record, 0, sizeof *record);
    record->versionWord = AddOn::kVersionWord;
    record->checkEnvironment = &QuorRender::GuardedCheckEnvironment;
    record->registerCommands = &QuorRender::GuardedRegisterCommands;
    record->initializeAddon = &QuorRender::GuardedInitializeAddon;
    record->freeData = &QuorRender::GuardedFreeData;
    record->hostVersion = AddOn::kHostVersion;
}

// A null table is refused with APIERR_GENERAL; if none was stored before, the guarded callbacks go
// on answering without doing work.
extern "C" GSErr SetImportedFuncAddrs(const void* table)
{
    return QuorRender::Host::SetServiceTable(table);
}
