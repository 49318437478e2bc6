// What the host is to the add-on from now on: its environment, its services' answers, its functions' faults,
// kernel32's GetTempPath2W.
#include "HostSim/CommandTopics.hpp"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "GSRoot/HostCalls.hpp"
#include "HostSim/AddOnImports.hpp"
#include "HostSim/CommandFields.hpp"
#include "HostSim/JsonText.hpp"

namespace HostSim {
namespace {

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

constexpr NamedCommand kCommands[] = {
    {"env", &EnvCommand},
    {"service", &ServiceCommand},
    {"fault", &FaultCommand},
    {"temp_path2", &TempPath2Command},
};

}  // namespace

CommandTable SettingCommands() { return kCommands; }

}  // namespace HostSim
