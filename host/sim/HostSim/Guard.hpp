// The one guard around every call into the add-on.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include "DG/DGHost.hpp"
#include "HostSim/EventSink.hpp"

namespace HostSim {

// Records {"ev": "escaped", "where": ..., "what": ...}; what is null when it is not a std::exception.
void ReportEscaped(EventSink& sink, const char* where, const char* what);

// Runs `call`. An exception that leaves the add-on is a defect of the add-on: it becomes an `escaped` event and
// the call has no result (an empty optional; false for a call without a result). Then the dialog manager learns
// that the add-on has returned.
template <class Call>
auto GuardedCall(EventSink& sink, const char* where, Call&& call)
{
    using Result = std::invoke_result_t<Call&>;
    struct Returned {
        ~Returned() { DGHost::AddOnReturned(); }
    } returned;
    if constexpr (std::is_void_v<Result>) {
        try {
            call();
            return true;
        } catch (const std::exception& error) {
            ReportEscaped(sink, where, error.what());
        } catch (...) {
            ReportEscaped(sink, where, nullptr);
        }
        return false;
    } else {
        try {
            return std::optional<Result>(call());
        } catch (const std::exception& error) {
            ReportEscaped(sink, where, error.what());
        } catch (...) {
            ReportEscaped(sink, where, nullptr);
        }
        return std::optional<Result>();
    }
}

}  // namespace HostSim
