// A command's fields as its handler reads them: each reader raises CommandError, naming the field, when the field
// is missing or not what it must be, and the reply carries that text.
#pragma once

#include <cstdint>
#include <string>

#include "AddOn/AddOnInterface.hpp"
#include "HostSim/EventSink.hpp"

namespace HostSim {

// Null when the command has no such field.
const Json* FindField(const Json& command, const char* name);

// An integer from `least` to `most`; `name` is the field it came from.
std::int64_t IntegerOf(const Json& value, const char* name, std::int64_t least, std::int64_t most);
std::int64_t IntegerField(const Json& command, const char* name, std::int64_t least, std::int64_t most);
AddOn::Int16 ResourceIdField(const Json& command, const char* name);
// Results and messages are 32-bit: given signed, or unsigned as hexadecimal codes are written (0x81060387).
AddOn::Int32 Int32Field(const Json& command, const char* name);

// `absent` when the command has no such field.
bool BoolField(const Json& command, const char* name, bool absent);
std::string StringField(const Json& command, const char* name);

// "guid" as the host writes a GUID's text, so that any spelling of a registered GUID finds it.
std::string GuidField(const Json& command);

}  // namespace HostSim
