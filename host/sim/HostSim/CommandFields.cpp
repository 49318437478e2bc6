/*
 * Reads single fields out of a command and raises CommandError, with the field's name, when one
 * does not fit. The readers build on each other: FindField tells absent from present, IntegerOf
 * checks type and range, and the narrower integer readers only choose the limits and convert.
 */
#include "HostSim/CommandFields.hpp"

#include <cstdint>
#include <string>

#include "GSRoot/Guid.hpp"
#include "HostSim/Commands.hpp"
#include "HostSim/JsonText.hpp"

namespace HostSim {

const Json* FindField(const Json& command, const char* name)
{
    // The pointer leads into the command itself and is valid only as long as that is. A field
    // whose value is JSON null is found, not absent.
    const auto found = command.find(name);
    return found != command.end() ? &*found : nullptr;
}

std::int64_t IntegerOf(const Json& value, const char* name, std::int64_t least, std::int64_t most)
{
    // A number written with a fraction, even 1.0, is no integer here and is refused. For unsigned
    // values a negative `least` is skipped rather than cast, since as an unsigned number it would
    // be huge and refuse everything.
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

AddOn::Int16 ResourceIdField(const Json& command, const char* name) { return AddOn::Int16(IntegerField(command, name, -32768, 32767)); }

AddOn::Int32 Int32Field(const Json& command, const char* name)
{
    // Both spellings of a code end in the same 32 bits: 0x81060387, sent as 2164654983, becomes
    // -2130312313, and sending -2130312313 gives the same.
    return AddOn::Int32(AddOn::UInt32(std::uint64_t(IntegerField(command, name, INT32_MIN, UINT32_MAX))));
}

bool BoolField(const Json& command, const char* name, bool absent)
{
    const Json* value = FindField(command, name);
    if (value == nullptr)
        return absent;
    // The default stands in for an absent field only; a JSON null is an error.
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

std::string GuidField(const Json& command)
{
    const std::string text = StringField(command, "guid");
    const GS::Guid guid(text.c_str());
    // A null GUID is accepted only from text made of zeros, braces and hyphens; other text that
    // comes out null is refused.
    if (guid.IsNull() && text.find_first_not_of("{}-0") != std::string::npos)
        throw CommandError("\"guid\" is not a GUID");
    return Utf8Of(guid.ToUniString());
}

}  // namespace HostSim
