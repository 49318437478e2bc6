/*
 * Turns an escaped exception into an event, with "unknown" when there is no message text.
 */
#include "HostSim/Guard.hpp"

#include "HostSim/JsonText.hpp"

namespace HostSim {

void ReportEscaped(EventSink& sink, const char* where, const char* what)
{
    sink.Write({{"ev", "escaped"}, {"where", where}, {"what", what != nullptr ? TextValue(what) : Json("unknown")}});
}

}  // namespace HostSim
