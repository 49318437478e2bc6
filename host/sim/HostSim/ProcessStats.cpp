/*
 * Samples the current process's thread count and memory figures, and reads the performance counter
 * as microseconds. The figures are gathered afresh on each call, and one that cannot be read stays
 * at zero, so a zero can mean failure.
 */
#include "HostSim/ProcessStats.hpp"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <memory>
#include <type_traits>

namespace HostSim {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        // `CreateToolhelp32Snapshot` fails with this value and not with null, so `unique_ptr`
        // would hand it to the closer.
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using SnapshotHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::uint32_t CountOwnThreads()
{
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    SnapshotHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD self = GetCurrentProcessId();
    std::uint32_t count = 0;
    THREADENTRY32 entry{};
    // The call fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == self)
            ++count;
        entry.dwSize = sizeof entry;
    }
    return count;
}

}  // namespace

ProcessStats ReadProcessStats()
{
    ProcessStats stats;
    stats.threads = CountOwnThreads();
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        stats.workingSet = counters.WorkingSetSize;
        stats.peakWorkingSet = counters.PeakWorkingSetSize;
        // Wine leaves PrivateUsage at 0; Windows keeps both at the process's commit charge.
        stats.privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    }
    return stats;
}

std::int64_t MonotonicMicroseconds()
{
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // Multiplied as double, since the integer product could overflow. At 10 MHz, 25,000,000 ticks
    // give 2,500,000.
    return std::int64_t(double(counter.QuadPart) * 1e6 / double(frequency.QuadPart));
}

}  // namespace HostSim
