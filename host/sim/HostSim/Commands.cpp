#include "HostSim/Commands.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DG/DGHost.hpp"
#include "GSRoot/GSRoot.hpp"
#include "GSRoot/HostCalls.hpp"
#include "HostSim/AddOnImports.hpp"
#include "HostSim/BridgeValues.hpp"
#include "HostSim/CommandLoop.hpp"
#include "HostSim/Guard.hpp"
#include "HostSim/ImportTable.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/ProcessStats.hpp"
#include "HostSim/TextDigest.hpp"
#include "HostSim/WholeFile.hpp"

namespace HostSim {
namespace {

using AddOn::Int16;
using AddOn::Int32;
using AddOn::UInt32;

constexpr unsigned kLongestPumpMs = 600000;
constexpr unsigned char kFillByte = 0xCC;
// 8192 × 8192 is 200 MB of pixels, drawn and encoded in memory.
constexpr int kLargestPictureSide = 8192;
// Where an exception that leaves a bridge function is reported.
constexpr const char* kBridgeFunctionWhere = "BridgeFunction";

const Json* FindField(const Json& command, const char* name)
{
    const auto found = command.find(name);
    return found != command.end() ? &*found : nullptr;
}

std::int64_t IntegerOf(const Json& value, const char* name, std::int64_t least, std::int64_t most)
{
    const bool integral = value.is_number_integer();
    // JSON's non-negative integers parse as unsigned.
    const bool inRange = integral && (value.is_number_unsigned()
                                          ? value.get<std::uint64_t>() <= std::uint64_t(most) &&
                                                (least <= 0 || value.get<std::uint64_t>() >= std::uint64_t(least))
                                          : value.get<std::int64_t>() >= least && value.get<std::int64_t>() <= most);
    if (!inRange)
        throw CommandError(std::string("\"") + name + "\" must be an integer from " + std::to_string(least) + " to " +
                           std::to_string(most));
    return value.get<std::int64_t>();
}

std::int64_t IntegerField(const Json& command, const char* name, std::int64_t least, std::int64_t most)
{
    const Json* value = FindField(command, name);
    if (value == nullptr)
        throw CommandError(std::string("\"") + name + "\" is missing");
    return IntegerOf(*value, name, least, most);
}

Int16 ResourceIdField(const Json& command, const char* name) { return Int16(IntegerField(command, name, -32768, 32767)); }

// Results and messages are 32-bit: given signed, or unsigned as hexadecimal codes are written (0x81060387).
Int32 Int32Field(const Json& command, const char* name)
{
    return Int32(UInt32(std::uint64_t(IntegerField(command, name, INT32_MIN, UINT32_MAX))));
}

bool BoolField(const Json& command, const char* name, bool absent)
{
    const Json* value = FindField(command, name);
    if (value == nullptr)
        return absent;
    if (!value->is_boolean())
        throw CommandError(std::string("\"") + name + "\" must be true or false");
    return value->get<bool>();
}

std::string StringField(const Json& command, const char* name)
{
    const Json* value = FindField(command, name);
    if (value == nullptr || !value->is_string())
        throw CommandError(std::string("\"") + name + "\" must be a string");
    return value->get<std::string>();
}

Json ResultOf(const std::optional<GSErr>& result) { return result.has_value() ? Json(*result) : Json(); }

void RequireLoaded(HostState& host)
{
    if (!host.addOn.IsLoaded())
        throw CommandError("no add-on is loaded (start it first)");
}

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

Json EnvCommand(HostState&, const Json& command)
{
    const std::string name = StringField(command, "name");
    if (name.empty() || name.find('=') != std::string::npos)
        throw CommandError("\"name\" must be a variable name");
    const Json* value = FindField(command, "value");
    if (value != nullptr && !value->is_null() && !value->is_string())
        throw CommandError("\"value\" must be a string or null");
    const std::wstring wideName = WideOf(name);
    const bool unset = value == nullptr || value->is_null();
    const std::wstring wideValue = unset ? std::wstring() : WideOf(value->get<std::string>());
    // The C runtime keeps its own copy for getenv; keep it in step (it cannot hold an empty value). The Windows
    // environment is set last and is what counts.
    if (unset || !wideValue.empty())
        _wputenv((wideName + L"=" + wideValue).c_str());
    if (!SetEnvironmentVariableW(wideName.c_str(), unset ? nullptr : wideValue.c_str()) && !unset)
        throw CommandError("SetEnvironmentVariableW failed with error " + std::to_string(GetLastError()));
    return Json::object();
}

Json ServiceCommand(HostState& host, const Json& command)
{
    const std::string name = StringField(command, "name");
    const std::optional<Service> service = ServiceNamed(name);
    if (!service.has_value())
        throw CommandError("unknown service \"" + name + "\"");
    const Json* text = FindField(command, "text");
    if (text != nullptr && *service != Service::ReadMenuItemText)
        throw CommandError("\"text\" is for ReadMenuItemText only");
    if (text != nullptr && !text->is_string() && !text->is_null())
        throw CommandError("\"text\" must be a string or null");
    if (FindField(command, "result") == nullptr && FindField(command, "blank") == nullptr && text == nullptr)
        throw CommandError("give \"result\", \"blank\" or \"text\"");

    ServiceSetting setting = host.SettingOf(*service);
    if (FindField(command, "result") != nullptr)
        setting.result = Int32Field(command, "result");
    setting.blank = BoolField(command, "blank", setting.blank);
    if (text != nullptr) {
        if (text->is_null()) {
            setting.text.reset();
        } else {
            const std::wstring wide = WideOf(text->get<std::string>());
            setting.text = std::u16string(wide.begin(), wide.end());
        }
    }
    std::lock_guard lock(host.registryLock);
    host.settings[std::size_t(*service)] = std::move(setting);
    return Json::object();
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

Json MenuCommand(HostState& host, const Json& command)
{
    RequireLoaded(host);
    const Json* params = FindField(command, "params");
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
        std::lock_guard lock(host.registryLock);
        const auto found = host.menuHandlers.find(handlerId);
        if (found != host.menuHandlers.end())
            handler = found->second;
    }
    if (handler == nullptr)
        throw CommandError("no menu handler is installed for resource " + std::to_string(handlerId));
    const auto result = GuardedCall(host.Sink(), "MenuCommandHandler",
                                    [&] { return handler(nullParams ? nullptr : &menuParams); });
    return {{"result", ResultOf(result)}};
}

// GUID text as the host writes it, so that any spelling of a registered GUID finds it.
std::string CanonicalGuid(const std::string& text)
{
    const GS::Guid guid(text.c_str());
    if (guid.IsNull() && text.find_first_not_of("{}-0") != std::string::npos)
        throw CommandError("\"guid\" is not a GUID");
    return Utf8Of(guid.ToUniString());
}

Json PaletteCommand(HostState& host, const Json& command)
{
    RequireLoaded(host);
    const std::string guid = CanonicalGuid(StringField(command, "guid"));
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
        registration = found->second;
    }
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
    const auto code = UInt32(IntegerField(command, "code", 0, UINT32_MAX));
    const Int32 param = FindField(command, "param") != nullptr ? Int32Field(command, "param") : 0;
    std::vector<EventSubscription> subscriptions;
    {
        std::lock_guard lock(host.registryLock);
        subscriptions = host.subscriptions;
    }
    Json results = Json::array();
    for (const EventSubscription& subscription : subscriptions)
        results.push_back(ResultOf(
            GuardedCall(host.Sink(), "HostEventHandler", [&] { return subscription.handler(code, param, nullptr); })));
    return {{"results", results}};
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

Json StatsCommand(HostState&, const Json&)
{
    const ProcessStats stats = ReadProcessStats();
    return {{"threads", stats.threads},
            {"working_set", stats.workingSet},
            {"peak_working_set", stats.peakWorkingSet},
            {"private_bytes", stats.privateBytes},
            {"data_protection_blobs", DataProtectionBlobsHeld()}};
}

// What kernel32's GetTempPath2W is to the add-on from now on: a function answering "folder", or none (null, as
// in this Wine); left out, it stays as it is. The reply counts the add-on's lookups of it.
Json TempPath2Command(HostState&, const Json& command)
{
    if (const Json* folder = FindField(command, "folder")) {
        if (folder->is_null())
            OfferGetTempPath2W(std::nullopt);
        else if (folder->is_string() && !folder->get<std::string>().empty())
            OfferGetTempPath2W(WideOf(folder->get<std::string>()));
        else
            throw CommandError("\"folder\" must be a folder's path or null");
    }
    return {{"lookups", GetTempPath2WLookups()}};
}

Json SizeOf(int width, int height) { return Json::array({width, height}); }

DGHost::PaletteState PaletteNamed(const std::string& guid)
{
    for (DGHost::PaletteState& state : DGHost::Palettes()) {
        if (state.guid == guid)
            return std::move(state);
    }
    throw CommandError("no palette " + guid + " exists");
}

std::string StyleText(HWND window)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE)));
    return text;
}

Json PaletteStateOf(const DGHost::PaletteState& palette, bool digest)
{
    auto* window = static_cast<HWND>(palette.window);
    RECT frame{};
    RECT client{};
    if (window != nullptr) {
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
    }
    Json state = {{"guid", TextValue(palette.guid)},
                  {"title", TextValue(palette.title)},
                  {"visible", palette.visible},
                  {"docked", palette.docked},
                  {"items_enabled", palette.itemsEnabled},
                  {"rect", Json::array({frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top})},
                  {"style", window != nullptr ? Json(StyleText(window)) : Json()},
                  {"zoomed", window != nullptr && IsZoomed(window)},
                  {"client", SizeOf(client.right, client.bottom)},
                  {"browser", SizeOf(palette.browserWidth, palette.browserHeight)}};
    if (palette.lastLoad == DGHost::LastLoad::Url)
        state["url"] = TextValue(Utf8Of(palette.loaded));
    else if (palette.lastLoad == DGHost::LastLoad::Html)
        state["html"] = RecordedText(Utf8Of(palette.loaded), digest);
    state["foreground"] = window != nullptr && GetForegroundWindow() == window;
    return state;
}

Json RectOf(const RECT& rect)
{
    return Json::array({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
}

Json WorkArea()
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
        return Json();
    return RectOf(info.rcWork);
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        reinterpret_cast<Json*>(list)->push_back({{"rect", RectOf(info.rcMonitor)},
                                                  {"work", RectOf(info.rcWork)},
                                                  {"primary", (info.dwFlags & MONITORINFOF_PRIMARY) != 0}});
    return TRUE;
}

Json MonitorsCommand(HostState&, const Json&)
{
    Json monitors = Json::array();
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return {{"monitors", monitors}};
}

Json WindowTitle(HWND window)
{
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    return TextValue(Utf8Of(GS::UniString(reinterpret_cast<const char16_t*>(title))));
}

Json ForeignWindowOf(HWND window)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    return {{"title", WindowTitle(window)}, {"rect", RectOf(frame)}, {"style", StyleText(window)}};
}

Json StateCommand(HostState& host, const Json&)
{
    const bool digest = host.DigestsTexts();
    Json palettes = Json::array();
    for (const DGHost::PaletteState& palette : DGHost::Palettes())
        palettes.push_back(PaletteStateOf(palette, digest));
    Json state = {{"palettes", palettes}, {"work_area", WorkArea()}};
    if (!host.foreignWindows.Windows().empty()) {
        Json windows = Json::array();
        for (HWND window : host.foreignWindows.Windows())
            windows.push_back(ForeignWindowOf(window));
        state["foreign_windows"] = windows;
    }
    return state;
}

// Another process opens a window titled "title" at "rect" [x, y, w, h] on this desktop, on top of the others.
Json ForeignWindowCommand(HostState& host, const Json& command)
{
    const std::wstring title = WideOf(StringField(command, "title"));
    const Json* rect = FindField(command, "rect");
    if (title.find(L'"') != std::wstring::npos)
        throw CommandError("\"title\" must not hold a quotation mark");
    if (rect == nullptr || !rect->is_array() || rect->size() != 4)
        throw CommandError("\"rect\" must be [x, y, w, h]");
    const int x = int(IntegerOf((*rect)[0], "rect", -32768, 32767));
    const int y = int(IntegerOf((*rect)[1], "rect", -32768, 32767));
    const int width = int(IntegerOf((*rect)[2], "rect", 1, 32767));
    const int height = int(IntegerOf((*rect)[3], "rect", 1, 32767));
    try {
        return ForeignWindowOf(host.foreignWindows.Open(title, RECT{x, y, x + width, y + height}));
    } catch (const std::runtime_error& error) {
        throw CommandError(error.what());
    }
}

Json CallCommand(HostState& host, const Json& command)
{
    const std::string guid = CanonicalGuid(StringField(command, "guid"));
    const std::string object = StringField(command, "object");
    const std::string function = StringField(command, "fn");
    GS::Ref<HostScript::Base> argument = ArgumentOf(FindField(command, "arg"));
    PaletteNamed(guid);
    if (!DGHost::HasBridgeFunction(guid, object, function))
        throw CommandError("the palette " + guid + " has no function " + object + "." + function);
    const std::int64_t started = MonotonicMicroseconds();
    const auto value = GuardedCall(host.Sink(), kBridgeFunctionWhere,
                                   [&] { return DGHost::CallBridgeFunction(guid, object, function, argument); });
    const std::int64_t returned = MonotonicMicroseconds();
    Json reply = Json::object();
    if (value.has_value())
        reply["value"] = ReturnedValueOf(*value, host.DigestsTexts());
    if (host.StampsTimes()) {
        reply["started_us"] = started;
        reply["returned_us"] = returned;
    }
    return reply;
}

Json CloseCommand(HostState&, const Json& command)
{
    const std::string guid = CanonicalGuid(StringField(command, "guid"));
    const std::optional<bool> accepted = DGHost::RequestClose(guid);
    if (!accepted.has_value())
        throw CommandError("no palette " + guid + " exists");
    return {{"accepted", *accepted}};
}

Json ResizeCommand(HostState&, const Json& command)
{
    const std::string guid = CanonicalGuid(StringField(command, "guid"));
    const int dx = int(IntegerField(command, "dx", -32768, 32767));
    const int dy = int(IntegerField(command, "dy", -32768, 32767));
    if (!DGHost::ResizePalette(guid, dx, dy))
        throw CommandError("no palette " + guid + " exists");
    const DGHost::PaletteState state = PaletteNamed(guid);
    return {{"browser", SizeOf(state.browserWidth, state.browserHeight)}};
}

Json MoveCommand(HostState&, const Json& command)
{
    const std::string guid = CanonicalGuid(StringField(command, "guid"));
    const int x = int(IntegerField(command, "x", -32768, 32767));
    const int y = int(IntegerField(command, "y", -32768, 32767));
    if (!DGHost::MovePalette(guid, x, y))
        throw CommandError("no palette " + guid + " exists");
    return Json::object();
}

Json DockCommand(HostState&, const Json& command)
{
    const std::string guid = CanonicalGuid(StringField(command, "guid"));
    if (!DGHost::DockPalette(guid))
        throw CommandError("no palette " + guid + " exists");
    return Json::object();
}

Json MaximizeCommand(HostState&, const Json& command)
{
    const std::string guid = CanonicalGuid(StringField(command, "guid"));
    if (!DGHost::MaximizePalette(guid))
        throw CommandError("no palette " + guid + " exists");
    return Json::object();
}

// The window type and result code of 'GWIN' from now on; the result is the same setting as `service`
// QueryCurrentWindow's, so whichever command came last wins.
Json WindowCommand(HostState& host, const Json& command)
{
    if (FindField(command, "type") == nullptr && FindField(command, "result") == nullptr)
        throw CommandError("give \"type\", \"result\" or both");
    std::lock_guard lock(host.registryLock);
    if (FindField(command, "type") != nullptr)
        host.windowType = Int32Field(command, "type");
    if (FindField(command, "result") != nullptr)
        host.settings[std::size_t(Service::QueryCurrentWindow)].result = Int32Field(command, "result");
    return Json::object();
}

std::string BytesOfHex(const std::string& hex)
{
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw CommandError("\"hex\" must hold hexadecimal digits in pairs");
    };
    if (hex.size() % 2 != 0)
        throw CommandError("\"hex\" must hold hexadecimal digits in pairs");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(char(digit(hex[i]) << 4 | digit(hex[i + 1])));
    return bytes;
}

// What 'SAVE' writes and answers from now on; a field left out keeps its setting. The result is the same
// setting as `service` SaveCurrentWindow's.
Json SaveCommand(HostState& host, const Json& command)
{
    SaveSetting setting;
    {
        std::lock_guard lock(host.registryLock);
        setting = host.saveSetting;
    }
    if (const Json* write = FindField(command, "write")) {
        if (write->is_null()) {
            setting.write = SaveWrite::Nothing;
        } else if (write->is_string() && write->get<std::string>() == "picture") {
            setting.write = SaveWrite::Picture;
        } else if (write->is_object() && write->size() == 1 && write->contains("hex") && (*write)["hex"].is_string()) {
            setting.write = SaveWrite::Bytes;
            setting.bytes = BytesOfHex((*write)["hex"].get<std::string>());
        } else if (write->is_object() && write->size() == 1 && write->contains("file") &&
                   (*write)["file"].is_string()) {
            setting.write = SaveWrite::File;
            setting.file = WideOf((*write)["file"].get<std::string>());
        } else {
            throw CommandError("\"write\" must be {\"hex\": ...}, {\"file\": PATH}, \"picture\" or null");
        }
    }
    if (FindField(command, "width") != nullptr)
        setting.pictureWidth = int(IntegerField(command, "width", 1, kLargestPictureSide));
    if (FindField(command, "height") != nullptr)
        setting.pictureHeight = int(IntegerField(command, "height", 1, kLargestPictureSide));
    const bool hasResult = FindField(command, "result") != nullptr;
    const Int32 result = hasResult ? Int32Field(command, "result") : 0;
    std::lock_guard lock(host.registryLock);
    host.saveSetting = std::move(setting);
    if (hasResult)
        host.settings[std::size_t(Service::SaveCurrentWindow)].result = result;
    return Json::object();
}

// From now on the host function or service `where` raises GS::Exception(what); what null clears it, where
// null clears every fault.
Json FaultCommand(HostState&, const Json& command)
{
    const Json* where = FindField(command, "where");
    const Json* what = FindField(command, "what");
    if (where == nullptr || !(where->is_string() || where->is_null()))
        throw CommandError("\"where\" must be a host function's name, a service's name or null");
    if (what == nullptr || !(what->is_string() || what->is_null()))
        throw CommandError("\"what\" must be a string or null");
    const std::string function = where->is_string() ? where->get<std::string>() : std::string();
    const std::string message = what->is_string() ? what->get<std::string>() : std::string();
    GSHost::SetFault(where->is_string() ? function.c_str() : nullptr, what->is_string() ? message.c_str() : nullptr);
    return Json::object();
}

Json RecordCommand(HostState& host, const Json& command)
{
    const std::string scripts = FindField(command, "scripts") != nullptr ? StringField(command, "scripts") : "full";
    if (scripts != "full" && scripts != "digest")
        throw CommandError("\"scripts\" must be \"full\" or \"digest\"");
    const bool times = BoolField(command, "times", false);
    std::lock_guard lock(host.registryLock);
    host.scriptsRecording = scripts;
    host.stampsTimes = times;
    return Json::object();
}

Json QuitCommand(HostState& host, const Json&)
{
    host.quitRequested = true;
    return Json::object();
}

struct NamedCommand {
    std::string_view name;
    CommandHandler handler;
};

constexpr NamedCommand kCommands[] = {
    {"env", &EnvCommand},         {"service", &ServiceCommand}, {"start", &StartCommand},       {"menu", &MenuCommand},
    {"palette", &PaletteCommand}, {"event", &EventCommand},     {"call", &CallCommand},         {"close", &CloseCommand},
    {"resize", &ResizeCommand},   {"dock", &DockCommand},       {"maximize", &MaximizeCommand}, {"window", &WindowCommand},
    {"save", &SaveCommand},       {"free", &FreeCommand},       {"unload", &UnloadCommand},     {"pump", &PumpCommand},
    {"stats", &StatsCommand},     {"state", &StateCommand},     {"record", &RecordCommand},     {"fault", &FaultCommand},
    {"quit", &QuitCommand},       {"move", &MoveCommand},       {"monitors", &MonitorsCommand},
    {"temp_path2", &TempPath2Command},
    {"foreign_window", &ForeignWindowCommand},
};

}  // namespace

CommandHandler FindCommand(std::string_view name)
{
    for (const NamedCommand& command : kCommands) {
        if (command.name == name)
            return command.handler;
    }
    return nullptr;
}

}  // namespace HostSim
