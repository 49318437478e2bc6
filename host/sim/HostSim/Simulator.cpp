/*
 * Turns a JSON command line into a handler call and one reply, and ties the process-wide hooks of
 * the host modules to the event sink while the simulator exists. The hooked functions get no
 * context argument, so they find the simulator through HostState::Current() and drop the
 * notification when there is none. Whatever a handler emits comes before its reply, because the
 * reply is emitted after the handler returns.
 */
#include "HostSim/Simulator.hpp"

#include <windows.h>

#include <exception>

#include "HostSim/Commands.hpp"
#include "HostSim/JsonText.hpp"
#include "DG/DGHost.hpp"
#include "GSRoot/HostCalls.hpp"
#include "RS/RSHost.hpp"

namespace HostSim {
namespace {

void OnResourceModule(const char* operation, GSResModule)
{
    if (HostState* host = HostState::Current())
        host->Emit({{"ev", "resource_module"}, {"op", operation != nullptr ? operation : ""}});
}

// Runs on the thread that made the call.
void OnWrongThread(const char* function, GS::UInt32 threadId)
{
    if (HostState* host = HostState::Current())
        host->Emit({{"ev", "wrong_thread"}, {"where", TextValue(function != nullptr ? function : "")}, {"thread", threadId}});
}

}  // namespace

Simulator::Simulator(EventSink& sink, std::wstring addOnPath) : state(sink, std::move(addOnPath)), paletteEvents(state)
{
    RS::SetModuleObserver(&OnResourceModule);
    DGHost::SetObserver(&paletteEvents);
    GSHost::SetWrongThreadObserver(&OnWrongThread);
    GSHost::SetUserInterfaceThread(GetCurrentThreadId());
}

Simulator::~Simulator()
{
    // Faults are cleared first, so that none is raised while the add-on unloads. The observers are
    // removed after the unload, so that what it causes is still reported.
    GSHost::SetFault(nullptr, nullptr);
    state.addOn.Unload();
    GSHost::SetUserInterfaceThread(0);
    GSHost::SetWrongThreadObserver(nullptr);
    DGHost::SetObserver(nullptr);
    RS::SetModuleObserver(nullptr);
}

void Simulator::ExecuteLine(std::string_view line)
{
    // With exceptions turned off, malformed text gives a discarded value. No command name or id
    // can be read from it, hence the null reply.
    Json command = Json::parse(line, nullptr, false);
    if (command.is_discarded()) {
        state.Emit({{"reply", nullptr}, {"error", "not a JSON line"}});
        return;
    }
    Execute(command);
}

Json Simulator::Execute(const Json& command)
{
    Json reply = {{"reply", nullptr}};
    try {
        if (!command.is_object())
            throw CommandError("a command is a JSON object");
        const auto name = command.find("cmd");
        if (name == command.end() || !name->is_string())
            throw CommandError("a command names itself in \"cmd\" (a string)");
        reply["reply"] = *name;
        // Copied before the lookup, so that the error for an unknown command still carries the
        // caller's id.
        if (const auto id = command.find("id"); id != command.end())
            reply["id"] = *id;
        const CommandHandler handler = FindCommand(name->get<std::string>());
        if (handler == nullptr)
            throw CommandError("unknown command");
        const Json fields = handler(state, command);
        for (const auto& [key, value] : fields.items())
            reply[key] = value;
    } catch (const CommandError& error) {
        reply["error"] = TextValue(error.what());
    } catch (const std::exception& error) {
        reply["error"] = TextValue(std::string("simulator fault: ") + error.what());
    }
    state.Emit(reply);
    return reply;
}

}  // namespace HostSim
