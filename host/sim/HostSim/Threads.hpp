// Threads of the simulator that run until the process ends.
#pragma once

#include <memory>
#include <utility>

#include <windows.h>

namespace HostSim {

// Starts `work` (a callable, run once) on a thread of its own that nobody joins; false when Windows made no
// thread. Started with CreateThread rather than std::thread: Wine, under load, now and then reports a thread
// it failed to make, and the C++ library's threads (winpthreads over msvcrt) then start one anyway with their
// start-up state already freed, which crashes the process.
template <typename Work>
bool StartDetachedThread(Work work)
{
    auto owned = std::make_unique<Work>(std::move(work));
    const LPTHREAD_START_ROUTINE run = [](void* parameter) -> DWORD {
        const std::unique_ptr<Work> taken(static_cast<Work*>(parameter));
        (*taken)();
        return 0;
    };
    const HANDLE thread = CreateThread(nullptr, 0, run, owned.get(), 0, nullptr);
    if (thread == nullptr)
        return false;
    owned.release();
    CloseHandle(thread);
    return true;
}

}  // namespace HostSim
