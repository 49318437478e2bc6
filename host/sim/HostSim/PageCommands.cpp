// A page's call of a bridge function of the add-on's.
#include "HostSim/CommandTopics.hpp"

#include <cstdint>
#include <string>

#include "DG/DGHost.hpp"
#include "HostSim/BridgeValues.hpp"
#include "HostSim/CommandFields.hpp"
#include "HostSim/Guard.hpp"
#include "HostSim/ProcessStats.hpp"

namespace HostSim {
namespace {

// Reads the fields and makes the argument first, then checks the palette and the function, and
// calls last.
Json CallCommand(HostState& host, const Json& command)
{
    const std::string guid = GuidField(command);
    const std::string object = StringField(command, "object");
    const std::string function = StringField(command, "fn");
    GS::Ref<HostScript::Base> argument = ArgumentOf(FindField(command, "arg"));
    PaletteNamed(guid);
    RequireBridgeFunction(guid, object, function);
    // The two clock readings enclose just the guarded call, so neither making the argument nor
    // converting the result counts in the difference.
    const std::int64_t started = MonotonicMicroseconds();
    const auto value = GuardedCall(host.Sink(), kBridgeFunctionWhere,
                                   [&] { return DGHost::CallBridgeFunction(guid, object, function, argument); });
    const std::int64_t returned = MonotonicMicroseconds();
    Json reply = Json::object();
    // Without a value the reply simply has no "value" key; it is still an object, and an empty one
    // when the host stamps no times.
    if (value.has_value())
        reply["value"] = ReturnedValueOf(*value, host.DigestsTexts());
    // The times go out also when the call gave no value.
    if (host.StampsTimes()) {
        reply["started_us"] = started;
        reply["returned_us"] = returned;
    }
    return reply;
}

constexpr NamedCommand kCommands[] = {
    {"call", &CallCommand},
};

}  // namespace

CommandTable PageCommands() { return kCommands; }

}  // namespace HostSim
