// The add-on's life in the host: loading and binding it and its entry callbacks in the host's order, FreeData,
// unloading; the message loop; the end of the program.
#include "HostSim/CommandTopics.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HostSim/AddOnImports.hpp"
#include "HostSim/CommandFields.hpp"
#include "HostSim/CommandLoop.hpp"
#include "HostSim/Guard.hpp"
#include "HostSim/ImportTable.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/WholeFile.hpp"

namespace HostSim {
namespace {

constexpr unsigned kLongestPumpMs = 600000;

// A record slot that the add-on left as the host filled it counts as empty.
template <class Proc>
Proc* Filled(Proc* callback)
{
    std::uintptr_t pattern;
    std::memset(&pattern, kFillByte, sizeof pattern);
    return reinterpret_cast<std::uintptr_t>(callback) == pattern ? nullptr : callback;
}

// The version's table: every slot null but those of the services that are not blank.
void BuildServiceTable(HostState& host)
{
    ServiceTable& table = host.table;
    table.bytes = host.layout.tableBytes;
    table.memory = std::make_unique<unsigned char[]>(table.bytes + ServiceTable::kTailBytes);
    std::memset(table.memory.get(), 0, table.bytes);
    std::memset(table.memory.get() + table.bytes, ServiceTable::kTailByte, ServiceTable::kTailBytes);
    for (std::size_t i = 0; i < kServiceCount; ++i) {
        const auto service = Service(i);
        if (host.SettingOf(service).blank)
            continue;
        void* implementation = ImplementationOf(service);
        std::memcpy(table.memory.get() + SlotOf(host.layout, service), &implementation, sizeof implementation);
    }
}

// A host refuses an add-on built for another host, and ends: a line on standard error, then the reply.
Json Refuse(HostState& host, Json reply, const std::string& reason)
{
    const std::string message = reason + ": refused";
    std::fprintf(stderr, "hostsim: %s\n", message.c_str());
    std::fflush(stderr);
    host.quitRequested = true;
    host.exitCode = 3;
    reply["error"] = message;
    return reply;
}

// The add-on file's import table; nullopt for a file that cannot be read as a module (left to the loader).
std::optional<std::vector<ImportedModule>> ImportsOf(const std::wstring& path)
{
    std::string image;
    if (!ReadWholeFile(path, image))
        return std::nullopt;
    return ReadImportTable(image);
}

// Before any of the add-on runs, as Windows' loader would refuse it; Wine's would bind a stub for what is missing,
// which ends the process when the add-on calls it.
std::optional<std::string> ImportThisHostLacks(const std::optional<std::vector<ImportedModule>>& imports)
{
    if (!imports)
        return std::nullopt;
    const std::optional<MissingImport> missing = FindMissingImport(*imports);
    return missing ? std::optional<std::string>(DescribeImport(*missing)) : std::nullopt;
}

Json StartCommand(HostState& host, const Json& command)
{
    const bool passTable = BoolField(command, "table", true);
    if (host.addOn.IsLoaded())
        throw CommandError("the add-on is already started (unload it first)");
    const std::optional<std::vector<ImportedModule>> imports = ImportsOf(host.addOnPath);
    if (const std::optional<std::string> lacking = ImportThisHostLacks(imports))
        return Refuse(host, Json::object(),
                      "the add-on imports " + *lacking + ", which Archicad " + std::to_string(HOST_MAJOR_VERSION) +
                          " does not offer");
    DWORD error = 0;
    if (!host.addOn.Load(host.addOnPath, error))
        throw CommandError("LoadLibraryW failed with error " + std::to_string(error));
    AddOnModule& addOn = host.addOn;
    if (imports)
        HookAddOnImports(addOn.Handle(), *imports);
    if (addOn.getExportedFuncAddrs == nullptr || addOn.setImportedFuncAddrs == nullptr)
        return {{"error", "the add-on does not export GetExportedFuncAddrs and SetImportedFuncAddrs"}};

    EventSink& sink = host.Sink();
    Json reply;
    AddOn::ExportRecord& record = addOn.record;
    // Filled first, so that a record the add-on does not zero-fill shows.
    std::memset(&record, kFillByte, sizeof record);
    if (!GuardedCall(sink, "GetExportedFuncAddrs", [&] { addOn.getExportedFuncAddrs(&record); })) {
        reply["error"] = "GetExportedFuncAddrs did not return";
        return reply;
    }
    reply["version_word"] = record.versionWord;
    reply["host_version"] = record.hostVersion;
    const auto* reserved = reinterpret_cast<const unsigned char*>(&record.reserved);
    reply["record_zeroed"] = record.reserved0 == 0 &&
                             std::all_of(reserved, reserved + sizeof record.reserved, [](unsigned char b) { return b == 0; });
    // A host binds only an add-on built for its own interface: another version's table layout would hand it
    // services at the wrong slots.
    if (record.versionWord != AddOn::kVersionWord) {
        char reason[120];
        std::snprintf(reason, sizeof reason, "the add-on's version word 0x%X is not Archicad %d's 0x%X",
                      unsigned(record.versionWord), HOST_MAJOR_VERSION, unsigned(AddOn::kVersionWord));
        return Refuse(host, std::move(reply), reason);
    }

    if (passTable) {
        BuildServiceTable(host);
        reply["table_bytes"] = host.table.bytes;
        reply["imported"] = ResultOf(GuardedCall(sink, "SetImportedFuncAddrs",
                                                 [&] { return addOn.setImportedFuncAddrs(host.table.memory.get()); }));
    } else {
        reply["table_bytes"] = nullptr;
        reply["imported"] = nullptr;
    }

    AddOn::EnvironmentRecord environment{};
    environment.hostVersion = AddOn::kHostVersion;
    std::optional<GSErr> check;
    if (auto* checkEnvironment = Filled(record.checkEnvironment))
        check = GuardedCall(sink, "CheckEnvironment", [&] { return checkEnvironment(&environment); });
    reply["check"] = ResultOf(check);
    reply["name"] = TextValue(Utf8Of(environment.addOnName));
    reply["description"] = TextValue(Utf8Of(environment.addOnDescription));

    std::optional<GSErr> registered;
    if (auto* registerCommands = Filled(record.registerCommands))
        registered = GuardedCall(sink, "RegisterCommands", [&] { return registerCommands(nullptr); });
    reply["register"] = ResultOf(registered);

    std::optional<GSErr> initialized;
    host.contextForgotten = false;
    if (auto* initializeAddon = Filled(record.initializeAddon))
        initialized = GuardedCall(sink, "InitializeAddon", [&] { return initializeAddon(host.Context()); });
    reply["initialize"] = ResultOf(initialized);
    return reply;
}

Json FreeCommand(HostState& host, const Json&)
{
    RequireLoaded(host);
    std::optional<GSErr> result;
    if (auto* freeData = Filled(host.addOn.record.freeData))
        result = GuardedCall(host.Sink(), "FreeData", [&] { return freeData(); });
    host.contextForgotten = true;
    return {{"result", ResultOf(result)}};
}

Json UnloadCommand(HostState& host, const Json&)
{
    RequireLoaded(host);
    // What the add-on registered points into its code: forgotten before it goes, so nothing can call it.
    host.ForgetRegistrations();
    host.addOn.Unload();
    host.table = ServiceTable{};
    return Json::object();
}

Json PumpCommand(HostState&, const Json& command)
{
    PumpMessagesFor(unsigned(IntegerField(command, "ms", 0, kLongestPumpMs)));
    return Json::object();
}

Json QuitCommand(HostState& host, const Json&)
{
    host.quitRequested = true;
    return Json::object();
}

constexpr NamedCommand kCommands[] = {
    {"start", &StartCommand},
    {"free", &FreeCommand},
    {"unload", &UnloadCommand},
    {"pump", &PumpCommand},
    {"quit", &QuitCommand},
};

}  // namespace

CommandTable LifecycleCommands() { return kCommands; }

}  // namespace HostSim
