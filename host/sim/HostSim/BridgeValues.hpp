// Values crossing between the page and a bridge function, as JSON: what a page passes, what it gets back. Shared
// by the `call` command and the page link.
#pragma once

#include <string>

#include "DG/DGHost.hpp"
#include "HostSim/EventSink.hpp"

namespace HostSim {

// A JSON argument as the page would pass it: an empty reference when absent. Raises CommandError for JSON that
// no page argument stands for (an array, an object that is not empty).
GS::Ref<HostScript::Base> ArgumentOf(const Json* argument);

// Where an exception that leaves a bridge function is reported (`escaped`).
constexpr const char* kBridgeFunctionWhere = "BridgeFunction";

// Raises CommandError unless the palette's browser has a script object `object` with a function `function`.
void RequireBridgeFunction(const std::string& guid, const std::string& object, const std::string& function);

// What the page receives: a string or a bool; anything else (or nothing) is null. A string is reported whole or
// as its digest (`record`).
Json ReturnedValueOf(const GS::Ref<HostScript::Base>& value, bool digest);

}  // namespace HostSim
