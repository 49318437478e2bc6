/*
 * Finds a command's function by its name and holds the small helpers that several topics share.
 */
#include "HostSim/Commands.hpp"

#include <utility>

#include "HostSim/CommandTopics.hpp"

namespace HostSim {

Json ResultOf(const std::optional<GSErr>& result) { return result.has_value() ? Json(*result) : Json(); }

void RequireLoaded(HostState& host)
{
    if (!host.addOn.IsLoaded())
        throw CommandError("no add-on is loaded (start it first)");
}

DGHost::PaletteState PaletteNamed(const std::string& guid)
{
    // GUIDs are compared as text, so the caller must pass the spelling the host uses, as GuidField
    // returns it.
    for (DGHost::PaletteState& state : DGHost::Palettes()) {
        if (state.guid == guid)
            return std::move(state);
    }
    throw CommandError("no palette " + guid + " exists");
}

Json SizeOf(int width, int height) { return Json::array({width, height}); }

CommandHandler FindCommand(std::string_view name)
{
    // Topics are searched in this order and the first match wins, so a name used in two tables
    // would reach only the earlier one.
    for (const CommandTable topic : {SettingCommands(), LifecycleCommands(), CallbackCommands(), PaletteCommands(),
                                     PageCommands(), CaptureCommands(), StateCommands()}) {
        for (const NamedCommand& command : topic) {
            if (command.name == name)
                return command.handler;
        }
    }
    return nullptr;
}

}  // namespace HostSim
