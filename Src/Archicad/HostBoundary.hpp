// The one guard around everything the host calls: an error never passes back into the host.
#pragma once

#include <exception>

#include "Log/AddonLog.hpp"

namespace QuorRender::Host {

inline constexpr const char* kBoundaryErrorLine = "%s failed: %s";

// Runs body and answers its result; if it raises, logs one line naming `where` and answers `onError`.
template <class Result, class Body>
Result GuardHostCall(const char* where, Result onError, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& error) {
        LogPrintf(kBoundaryErrorLine, where, error.what());
    } catch (...) {
        LogPrintf(kBoundaryErrorLine, where, "unknown error");
    }
    return onError;
}

}  // namespace QuorRender::Host
