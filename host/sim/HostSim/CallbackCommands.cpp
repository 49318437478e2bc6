// Calls of what the add-on registered: its menu handlers, palette control callbacks and event handlers.
#include "HostSim/CommandTopics.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "HostSim/CommandFields.hpp"
#include "HostSim/Guard.hpp"
#include "HostSim/JsonText.hpp"

namespace HostSim {
namespace {

using AddOn::Int16;
using AddOn::Int32;
using AddOn::UInt32;

// "handler" chooses which registered handler runs and "res" what its record says; without
// "handler", "res" serves for both. With handler 100 and res 200, the handler installed for 100 is
// called with resId 200.
Json MenuCommand(HostState& host, const Json& command)
{
    RequireLoaded(host);
    const Json* params = FindField(command, "params");
    // Only an explicit null makes the handler receive a null pointer; with the field absent the
    // record is built from "res" and "index", which are then required.
    const bool nullParams = params != nullptr && params->is_null();
    if (params != nullptr && !nullParams)
        throw CommandError("\"params\" may only be null");
    const Int16 handlerId =
        FindField(command, "handler") != nullptr ? ResourceIdField(command, "handler") : ResourceIdField(command, "res");
    AddOn::MenuParams menuParams{};
    if (!nullParams) {
        menuParams.resId = ResourceIdField(command, "res");
        menuParams.itemIndex = Int32Field(command, "index");
    }
    AddOn::MenuCommandHandlerProc* handler = nullptr;
    {
        // The lock covers the lookup alone. The handler runs after it is released, so host code
        // that the handler calls back into can take the lock itself.
        std::lock_guard lock(host.registryLock);
        const auto found = host.menuHandlers.find(handlerId);
        if (found != host.menuHandlers.end())
            handler = found->second;
    }
    if (handler == nullptr)
        throw CommandError("no menu handler is installed for resource " + std::to_string(handlerId));
    // A handler that does not return normally leaves the result empty, which the reply shows as
    // null.
    const auto result = GuardedCall(host.Sink(), "MenuCommandHandler",
                                    [&] { return handler(nullParams ? nullptr : &menuParams); });
    return {{"result", ResultOf(result)}};
}

Json PaletteCommand(HostState& host, const Json& command)
{
    RequireLoaded(host);
    const std::string guid = GuidField(command);
    const Int32 message = Int32Field(command, "msg");
    const Json* param = FindField(command, "param");
    if (param != nullptr && !param->is_null())
        throw CommandError("\"param\" may only be null");
    PaletteRegistration registration;
    {
        std::lock_guard lock(host.registryLock);
        const auto found = host.palettes.find(guid);
        if (found == host.palettes.end())
            throw CommandError("no palette control is registered for " + guid);
        // Copied under the lock, so the call below does not depend on the map entry, which may
        // change once the lock is released.
        registration = found->second;
    }
    // The callback gets eight bytes of kFillByte to write to, and the reply gives all eight in
    // hexadecimal: those it leaves alone still read CC. With "param" null it gets a null pointer
    // instead, and the reply's "param" is null too.
    unsigned char buffer[8];
    std::memset(buffer, kFillByte, sizeof buffer);
    void* passed = param != nullptr ? nullptr : buffer;
    const auto result = GuardedCall(host.Sink(), "PaletteControl",
                                    [&] { return registration.control(registration.referenceId, message, passed); });
    return {{"result", ResultOf(result)}, {"param", passed != nullptr ? Json(HexOf(buffer, sizeof buffer)) : Json()}};
}

Json EventCommand(HostState& host, const Json& command)
{
    RequireLoaded(host);
    // Event codes take the whole unsigned 32-bit range, so a code with the top bit set is given as
    // a positive number.
    const auto code = UInt32(IntegerField(command, "code", 0, UINT32_MAX));
    const Int32 param = FindField(command, "param") != nullptr ? Int32Field(command, "param") : 0;
    std::vector<EventSubscription> subscriptions;
    {
        std::lock_guard lock(host.registryLock);
        // The loop runs over a copy taken under the lock, so a handler may change the
        // subscriptions while it runs. Such a change counts from the next event: a handler removed
        // during this one is still called.
        subscriptions = host.subscriptions;
    }
    Json results = Json::array();
    // Results stand in subscription order, one for each handler; a call that did not return puts
    // null in its place, so the positions still match.
    for (const EventSubscription& subscription : subscriptions)
        results.push_back(ResultOf(
            GuardedCall(host.Sink(), "HostEventHandler", [&] { return subscription.handler(code, param, nullptr); })));
    return {{"results", results}};
}

constexpr NamedCommand kCommands[] = {
    {"menu", &MenuCommand},
    {"palette", &PaletteCommand},
    {"event", &EventCommand},
};

}  // namespace

// The span only points at the table, which is static and so outlives every caller.
CommandTable CallbackCommands() { return kCommands; }

}  // namespace HostSim
