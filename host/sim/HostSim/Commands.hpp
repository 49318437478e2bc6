// The protocol's commands, one function each. A command reads its fields, does the host's part (its events go
// out as they happen) and returns the fields of its reply.
//
// Beyond protocol version 1: any command's "id" comes back in its reply; `start` also replies
// "record_zeroed" (the export record's reserved bytes were zeroed), "table_bytes" and "imported" (the result
// of SetImportedFuncAddrs), null without a table; `palette` and `event` take "param" (null: a null parameter
// pointer; the event's 32-bit value). Events: "bad_context" {service} when a service gets another context
// than InitializeAddon's, "bad_selector" {service, selector}, "host_error" {service, what} when the
// simulator itself fails inside a service.
#pragma once

#include <stdexcept>
#include <string_view>

#include "HostSim/EventSink.hpp"
#include "HostSim/HostState.hpp"

namespace HostSim {

// A command that cannot run as given: its reply carries the text as "error".
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CommandHandler = Json (*)(HostState& host, const Json& command);

// Null for a name that is no command.
CommandHandler FindCommand(std::string_view name);

}  // namespace HostSim
