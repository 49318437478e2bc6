// The simulator's own process figures, for measurements of the add-on's footprint.
#pragma once

#include <cstdint>

namespace HostSim {

struct ProcessStats {
    std::uint32_t threads = 0;
    std::uint64_t workingSet = 0;
    std::uint64_t peakWorkingSet = 0;
    std::uint64_t privateBytes = 0;
};

ProcessStats ReadProcessStats();

// A monotonic clock in microseconds (QueryPerformanceCounter), for the times that `record` "digest" reports.
std::int64_t MonotonicMicroseconds();

}  // namespace HostSim
