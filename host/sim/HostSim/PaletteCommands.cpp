// What the user, or the host, does to a palette's window: closing, resizing, moving, docking, maximizing.
#include "HostSim/CommandTopics.hpp"

#include <optional>
#include <string>

#include "DG/DGHost.hpp"
#include "HostSim/CommandFields.hpp"

namespace HostSim {
namespace {

Json CloseCommand(HostState&, const Json& command)
{
    const std::string guid = GuidField(command);
    const std::optional<bool> accepted = DGHost::RequestClose(guid);
    // No value means that the palette does not exist, which is an error; a refused close is a
    // normal reply with "accepted" false.
    if (!accepted.has_value())
        throw CommandError("no palette " + guid + " exists");
    return {{"accepted", *accepted}};
}

Json ResizeCommand(HostState&, const Json& command)
{
    const std::string guid = GuidField(command);
    // The bounds are those of a signed 16-bit number, so the cast to int loses nothing.
    const int dx = int(IntegerField(command, "dx", -32768, 32767));
    const int dy = int(IntegerField(command, "dy", -32768, 32767));
    if (!DGHost::ResizePalette(guid, dx, dy))
        throw CommandError("no palette " + guid + " exists");
    // Read after the resize, so the reply gives the browser size that resulted, not the change
    // that was asked for.
    const DGHost::PaletteState state = PaletteNamed(guid);
    return {{"browser", SizeOf(state.browserWidth, state.browserHeight)}};
}

Json MoveCommand(HostState&, const Json& command)
{
    const std::string guid = GuidField(command);
    const int x = int(IntegerField(command, "x", -32768, 32767));
    const int y = int(IntegerField(command, "y", -32768, 32767));
    // False is reported as a missing palette, as with resize; success has nothing to tell, so the
    // reply is an empty object.
    if (!DGHost::MovePalette(guid, x, y))
        throw CommandError("no palette " + guid + " exists");
    return Json::object();
}

Json DockCommand(HostState&, const Json& command)
{
    const std::string guid = GuidField(command);
    if (!DGHost::DockPalette(guid))
        throw CommandError("no palette " + guid + " exists");
    return Json::object();
}

Json MaximizeCommand(HostState&, const Json& command)
{
    const std::string guid = GuidField(command);
    if (!DGHost::MaximizePalette(guid))
        throw CommandError("no palette " + guid + " exists");
    return Json::object();
}

// The handlers share one signature so that they fit this table, which is why they take a HostState
// they do not use.
constexpr NamedCommand kCommands[] = {
    {"close", &CloseCommand},
    {"resize", &ResizeCommand},
    {"move", &MoveCommand},
    {"dock", &DockCommand},
    {"maximize", &MaximizeCommand},
};

}  // namespace

// The array has static storage, so it outlives this call.
CommandTable PaletteCommands() { return kCommands; }

}  // namespace HostSim
