// What the host's capture services answer from now on: 'GWIN' (the current window) and 'SAVE' (its picture).
#include "HostSim/CommandTopics.hpp"

#include <charconv>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "HostSim/CommandFields.hpp"
#include "HostSim/JsonText.hpp"

namespace HostSim {
namespace {

using AddOn::Int32;

// 8192 × 8192 is 200 MB of pixels, drawn and encoded in memory.
constexpr int kLargestPictureSide = 8192;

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
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw CommandError("\"hex\" must hold hexadecimal digits in pairs");
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
        bytes[i] = char(value);
    }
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

constexpr NamedCommand kCommands[] = {
    {"window", &WindowCommand},
    {"save", &SaveCommand},
};

}  // namespace

CommandTable CaptureCommands() { return kCommands; }

}  // namespace HostSim
