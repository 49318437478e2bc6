#include "relay/HttpWorkerThread.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include <windows.h>

#include "Windows/WindowsHandle.hpp"
#include "relay/HttpExchange.hpp"

namespace QuorRender {
namespace {

constexpr std::uintptr_t kPageBytes = 4096;

struct ModuleReleaser {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleReference = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleReleaser>;

struct WorkerLaunch {
    ModuleReference module;
    std::function<void()> work;
};

// Wine clears about 1 MB at the top of every new thread's stack before the thread starts, whatever stack size
// was asked for, and those pages stay resident while the thread lives; a worker may wait long on the network.
// The pages below the frame in use are given back: their contents are dead. Windows commits a stack only as it
// grows: there is next to nothing below to give back there.
void ReleaseStackBelowHere()
{
    const char here = 0;
    MEMORY_BASIC_INFORMATION stack{};
    if (VirtualQuery(&here, &stack, sizeof stack) == 0)
        return;
    const auto bottom = reinterpret_cast<std::uintptr_t>(stack.AllocationBase);
    const std::uintptr_t below = (reinterpret_cast<std::uintptr_t>(&here) & ~(kPageBytes - 1)) - kPageBytes;
    if (below > bottom)
        VirtualAlloc(stack.AllocationBase, below - bottom, MEM_RESET, PAGE_READWRITE);
}

DWORD WINAPI HttpWorkerThreadMain(LPVOID parameter)
{
    ReleaseStackBelowHere();
    HMODULE module = nullptr;
    {
        std::unique_ptr<WorkerLaunch> launch(static_cast<WorkerLaunch*>(parameter));
        launch->work();
        module = launch->module.release();
    }
    // The work and everything it held are gone; from here on no code of this module runs. If the add-on
    // was unloaded meanwhile, this drops its last reference and the loader unloads it on this thread;
    // the call returns into nothing of ours.
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool StartHttpWorkerThread(std::function<void()> work) noexcept
{
    HMODULE moduleHandle = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&HttpWorkerThreadMain), &moduleHandle))
        return false;
    ModuleReference module(moduleHandle);

    std::unique_ptr<WorkerLaunch> launch(new (std::nothrow) WorkerLaunch{std::move(module), std::move(work)});
    if (!launch)
        return false;

    const UniqueHandle thread(CreateThread(nullptr, 0, HttpWorkerThreadMain, launch.get(), 0, nullptr));
    if (!thread)
        return false;
    launch.release();
    return true;
}

const HttpRelayPlatform& WinHttpRelayPlatform()
{
    static const HttpRelayPlatform platform{PerformHttpRequest, StartHttpWorkerThread};
    return platform;
}

}  // namespace QuorRender
