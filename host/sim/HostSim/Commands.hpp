// The protocol's commands, one function each, in files by topic (CommandTopics.hpp). A command reads its fields
// (CommandFields.hpp), does the host's part (its events go out as they happen) and returns the fields of its reply.
//
// docs/hostsim-protocol.md is the protocol, the contract that the Python and Node clients speak: version 1, which
// never changes, and every addition to it. A new command, field, event or option is written there as an addition
// when it is built.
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
